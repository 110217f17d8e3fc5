/*
 * Builds level.dat bytes for tests: level_tree makes the tag tree, level_bytes serializes it plain
 * or gzipped, and gzip_bytes compresses any bytes at all. Results are used unchecked, so the input
 * has to be something that can be encoded.
 */
#pragma once

#include <zlib.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "worlds/level_dat.hpp"

// Tests' level.dat files: a Data compound with a level name and, when given, the two datapack
// lists; gzip of any bytes.
namespace quarnel::worlds::test {

inline nbt::Tag string_list(const std::vector<std::string>& items) {
  // 8 is the tag id of a string, and it is set for an empty list too.
  nbt::List out{.element_type = 8, .items = {}};
  for (const auto& item : items) out.items.push_back(nbt::Tag{item});
  return nbt::Tag{std::move(out)};
}

inline nbt::NamedTag level_tree(const std::optional<PackLists>& lists) {
  nbt::Compound data;
  data.entries.push_back({"LevelName", nbt::Tag{std::string("World")}});
  if (lists) {
    nbt::Compound packs;
    packs.entries.push_back({"Enabled", string_list(lists->enabled)});
    packs.entries.push_back({"Disabled", string_list(lists->disabled)});
    data.entries.push_back({"DataPacks", nbt::Tag{std::move(packs)}});
  }
  nbt::Compound root;
  root.entries.push_back({"Data", nbt::Tag{std::move(data)}});
  return {"", nbt::Tag{std::move(root)}};
}

inline std::string level_bytes(const std::optional<PackLists>& lists, bool gzip = false) {
  // The serializer's flag asks for uncompressed output, hence the negation.
  return *serialize_level_dat(level_tree(lists), !gzip);
}

inline std::string gzip_bytes(std::string_view plain) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip wrapper.
  deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string bytes(deflateBound(&z, static_cast<uLong>(plain.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(bytes.data());
  z.avail_out = static_cast<uInt>(bytes.size());
  // deflateBound sized the buffer so that this one call can finish the stream.
  deflate(&z, Z_FINISH);
  bytes.resize(z.total_out);
  deflateEnd(&z);
  return bytes;
}

}  // namespace quarnel::worlds::test
