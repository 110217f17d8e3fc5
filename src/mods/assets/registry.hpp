#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "model/content_kinds.hpp"
#include "mods/assets/installed_asset.hpp"

// An instance's resource packs and shader packs: <instance>/installed-assets.json, one row per
// pack file, and where each kind's files live. Every change is load-change-save under the
// file's registry lock.
namespace quarnel::mods::assets {

inline constexpr std::string_view kRegistryName = "installed-assets.json";

std::filesystem::path asset_registry_path(const std::filesystem::path& instance_dir);

// Only resource packs and shaders are assets; the other kinds are refused with a text naming
// them.
Result<void> require_asset_kind(ContentKind kind);

// "resourcepacks", "shaderpacks", ... by kind.
std::string_view kind_folder_name(ContentKind kind);
// <instance>/.minecraft/shaderpacks for shaders, .../resourcepacks for every other kind.
std::filesystem::path pack_folder(const std::filesystem::path& instance_dir, ContentKind kind);

Error asset_registry_error(const std::filesystem::path& path, const std::string& details);

// An absent file is an empty registry; one that does not parse is ModsDecode and is left as it
// is, so that no save can destroy what it still says.
Result<std::vector<InstalledAsset>> load_asset_registry(const std::filesystem::path& instance_dir);
// Written whole through the record writer; the instance folder must exist.
Result<void> save_asset_registry(const std::filesystem::path& instance_dir,
                                 const std::vector<InstalledAsset>& rows);
Result<bool> asset_registry_missing(const std::filesystem::path& instance_dir);
Result<std::vector<InstalledAsset>> asset_rows_of_kind(const std::filesystem::path& instance_dir,
                                                       ContentKind kind);

// Rows are (kind, filename) with the name compared byte for byte. Both take the registry lock.
Result<void> add_asset_row(const std::filesystem::path& instance_dir, InstalledAsset row);
// The rows in order, as many add_asset_row calls would leave them, in one registry write.
Result<void> add_asset_rows(const std::filesystem::path& instance_dir, std::vector<InstalledAsset> rows);
Result<void> remove_asset_row(const std::filesystem::path& instance_dir, ContentKind kind,
                              std::string_view filename);

InstalledAsset new_asset_row(ContentKind kind, std::string filename, std::string_view sha1,
                             std::optional<ModSource> source, std::optional<std::string> project_id,
                             std::optional<std::string> version_id, std::string name,
                             std::string installed_at);

// A relative entry of plain names joined by "/": no backslash, no leading "/" or drive, no "."
// or ".." part, no empty part.
bool plain_relative_entry(std::string_view entry);

// `filename` inside the kind's folder, refused when the name or the folder (through a link)
// would reach outside the game folder. A folder not there yet is answered unchecked.
Result<std::filesystem::path> asset_file_path(const std::filesystem::path& instance_dir,
                                              ContentKind kind, std::string_view filename);

// The name a pack shows when nothing better is known: without a final lower-case ".zip".
std::string name_without_zip(std::string_view filename);

}  // namespace quarnel::mods::assets
