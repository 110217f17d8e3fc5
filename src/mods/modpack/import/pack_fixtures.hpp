#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <zip.h>

// Pack archives for the tests, written with libzip, and byte patches of their headers for what
// libzip will not write: encryption flags, link modes, understated sizes.
namespace quarnel::mods::modpack::fixtures {

struct ZipEntry {
  std::string name;
  std::string bytes;
};

// Deflated at level 1: the large fixtures are mostly zeros, and zlib's time is the test's.
inline void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
  int code = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(zip, nullptr) << code;
  for (const auto& e : entries) {
    zip_int64_t index = -1;
    if (e.name.ends_with('/')) {
      index = zip_dir_add(zip, e.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* source = zip_source_buffer(zip, e.bytes.data(), e.bytes.size(), 0);
      index = zip_file_add(zip, e.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
      if (index < 0) zip_source_free(source);
      else zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
    }
    ASSERT_GE(index, 0) << e.name << ": " << zip_strerror(zip);
  }
  ASSERT_EQ(zip_close(zip), 0) << zip_strerror(zip);
}

inline std::string slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void spit(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

inline void put_le(std::string& bytes, std::size_t at, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// Header fields of entry `name`, by offset from each header's signature.
struct HeaderPatch {
  enum class Header { Local, Central } header;
  std::size_t offset;
  int width;
  std::uint64_t value;
  bool or_bits = false;
};

inline void patch_entry(const std::filesystem::path& archive, const std::string& name,
                        const std::vector<HeaderPatch>& patches) {
  std::string bytes = slurp(archive);
  for (const auto& p : patches) {
    const bool local = p.header == HeaderPatch::Header::Local;
    const std::string signature = local ? std::string("PK\x03\x04", 4) : std::string("PK\x01\x02", 4);
    const std::size_t name_at = local ? 30 : 46;
    for (auto at = bytes.find(signature); at != std::string::npos; at = bytes.find(signature, at + 1)) {
      if (bytes.compare(at + name_at, name.size(), name) != 0) continue;
      std::uint64_t value = p.value;
      if (p.or_bits) value |= static_cast<unsigned char>(bytes[at + p.offset]);
      put_le(bytes, at + p.offset, value, p.width);
    }
  }
  spit(archive, bytes);
}

using H = HeaderPatch::Header;

inline void mark_encrypted(const std::filesystem::path& archive, const std::string& name) {
  patch_entry(archive, name, {{H::Local, 6, 1, 1, true}, {H::Central, 8, 1, 1, true}});
}

// Made on Unix (version-made-by high byte 3) with the link type in the external attributes.
inline void mark_link(const std::filesystem::path& archive, const std::string& name) {
  patch_entry(archive, name, {{H::Central, 5, 1, 3}, {H::Central, 38, 4, std::uint64_t{0120777} << 16}});
}

inline void declare_size(const std::filesystem::path& archive, const std::string& name, std::uint32_t size) {
  patch_entry(archive, name, {{H::Local, 22, 4, size}, {H::Central, 24, 4, size}});
}

}  // namespace quarnel::mods::modpack::fixtures
