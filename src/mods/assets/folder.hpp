#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <tl/expected.hpp>
#include <vector>

#include "error/error.hpp"
#include "mods/assets/installed_asset.hpp"
#include "mods/installed/installed_pack_origin.hpp"

// What the pack folders hold: the pack tests on ZIP archives, and the listing that reconciles the
// registry with the kind's folder.
namespace quarnel::mods::assets {

// A shader: some entry has "shaders" as its first or second segment. Any other kind: an entry
// named exactly "pack.mcmeta". Not a ZIP archive: false; the file unreadable: the error.
tl::expected<bool, std::error_code> archive_is_pack(const std::filesystem::path& path,
                                                    ContentKind kind);

enum class ZipPackKind { Datapack, ResourcePack, Neither };
ZipPackKind zip_pack_kind(std::string_view bytes);

// The bytes must be a readable ZIP archive and, when `resource_pack`, look like a resource pack.
Result<void> check_resource_pack_zip(std::string_view bytes, bool resource_pack);

struct FolderEntry {
  enum class Type { File, Folder, Link };
  std::string name;
  Type type = Type::File;
};

struct RowMatch {
  std::vector<InstalledAsset> kept;
  std::vector<std::string> adopt;  // entry names, in listing order
  bool changed = false;
};
RowMatch match_rows_to_files(std::vector<InstalledAsset> rows,
                             const std::vector<FolderEntry>& entries);

InstalledAsset adopted_asset_row(ContentKind kind, std::string filename, std::string_view sha1,
                                 const std::optional<PackOrigin>& origin);

// Seeds a registry that does not exist yet from the instance's modpack origin.
Result<void> backfill_asset_registry(const std::filesystem::path& instance_dir);

// The kind's rows, reconciled with its folder when `may_reconcile`, and its unpacked packs.
Result<AssetListing> reconcile_asset_folder(const std::filesystem::path& instance_dir,
                                            ContentKind kind, bool may_reconcile);

}  // namespace quarnel::mods::assets
