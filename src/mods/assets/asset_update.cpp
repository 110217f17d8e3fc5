/*
 * Compares the installed version id with the first offered build only.
 */
#include "mods/assets/asset_update.hpp"

namespace quarnel::mods {

AssetUpdateState classify_asset_update(const std::optional<std::string>& installed_version_id,
                                       std::span<const ModVersion> offered_newest_first) {
  // Both emptiness tests come first: front() needs an element and the dereference needs a value.
  if (!installed_version_id || offered_newest_first.empty() ||
      offered_newest_first.front().version_id == *installed_version_id)
    return AssetUpdateState{AssetUpdateState::UpToDate{}};
  return AssetUpdateState{AssetUpdateState::UpdateAvailable{offered_newest_first.front()}};
}

}  // namespace quarnel::mods
