#pragma once

#include <optional>
#include <string>
#include <vector>

#include "worlds/level_dat.hpp"

// Tests' level.dat files: a Data compound with a level name and, when given, the two datapack
// lists.
namespace quarnel::worlds::test {

inline nbt::Tag string_list(const std::vector<std::string>& items) {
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
  return *serialize_level_dat(level_tree(lists), !gzip);
}

}  // namespace quarnel::worlds::test
