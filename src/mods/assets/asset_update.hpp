#pragma once

#include <optional>
#include <span>
#include <string>

#include "mods/assets/installed_asset.hpp"
#include "mods/catalogues/mod_version.hpp"

namespace quarnel::mods {

// Up to date unless the newest offered build differs from the installed one. An asset without
// a version id, or one the catalogue offers nothing for, never reports an update.
AssetUpdateState classify_asset_update(const std::optional<std::string>& installed_version_id,
                                       std::span<const ModVersion> offered_newest_first);

}  // namespace quarnel::mods
