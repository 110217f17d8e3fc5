#pragma once

#include <cstdint>
#include <string>

#include "settings_sync/engine/facts.hpp"
#include "worlds/level_dat.hpp"

// What the settings-sync tests build their cases from.
namespace quarnel::settings_sync::test {

inline GameVersionFacts release_facts(std::string version, std::int32_t data_version) {
  return {std::move(version), FactsState::Release, data_version, ReleaseFlag::Yes, LoaderKind::Vanilla};
}

// A hotbar.nbt with one empty row and its DataVersion.
inline std::string hotbar_bytes(std::int32_t data_version, bool gzip = false) {
  worlds::nbt::Compound root;
  root.entries.push_back({"0", worlds::nbt::Tag{worlds::nbt::List{}}});
  root.entries.push_back({"DataVersion", worlds::nbt::Tag{data_version}});
  return *worlds::serialize_level_dat(worlds::nbt::NamedTag{"", worlds::nbt::Tag{std::move(root)}}, !gzip);
}

}  // namespace quarnel::settings_sync::test
