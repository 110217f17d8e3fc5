#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "mods/assets/asset_removal.hpp"
#include "mods/assets/installed_asset.hpp"
#include "mods/catalogues/mod_version.hpp"

// Putting packs into an instance and taking them out. A pack the launcher cannot download again
// (no catalogue row) is never destroyed: whatever would delete or overwrite it sends it to the
// Trash first.
namespace quarnel::mods::assets {

// One catalogue build into the kind's folder and its row. Given `old_filename` (an update), the
// superseded file and its row go afterwards when the name moved; a file that cannot be removed
// stays, and the outcome says why.
Result<AssetUpdateOutcome> install_asset(const std::filesystem::path& data_root,
                                         const std::filesystem::path& instance_dir,
                                         const ModVersion& build, ContentKind kind,
                                         const std::optional<std::string>& old_filename);

// A pack the user picked, already read into memory, under its own name.
Result<InstalledAsset> install_local_asset(const std::filesystem::path& instance_dir,
                                           ContentKind kind, std::string_view filename,
                                           std::string_view bytes);

struct RemovedAsset {
  AssetRemoval outcome = AssetRemoval::AlreadyGone;
  std::string subject;  // the row's name, else the file name
};
// A catalogue file is deleted, anything else (and every unpacked folder) goes to the Trash; a
// link is refused. The row, looked up and dropped by the exact name, goes unless a folder went.
Result<RemovedAsset> remove_asset(const std::filesystem::path& instance_dir, ContentKind kind,
                                  std::string_view filename);

inline constexpr std::string_view kTranslationPackPrefix = "quarnel-translation-";

// Deletes the generated translation packs earlier applies left, file first, then row, keeping
// `keep`. Never fails: every problem is one log line and the sweep goes on.
void sweep_stale_l10n_packs(const std::filesystem::path& instance_dir,
                            const std::optional<std::string>& keep);

}  // namespace quarnel::mods::assets
