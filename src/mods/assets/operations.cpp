/*
 * Installs, replaces and removes packs while keeping files and registry rows in step. Target paths
 * are resolved through asset_file_path before a file is touched, and the file is dealt with before
 * its row, so a failed file step leaves the registry unchanged. What a catalogue can serve again
 * is deleted or overwritten; other files go to the Trash. The sweep of translation packs is the
 * exception: it deletes outright and logs its failures instead of returning them.
 */
#include "mods/assets/operations.hpp"

#include <fmt/format.h>

#include <system_error>

#include "diag/diag.hpp"
#include "mods/assets/folder.hpp"
#include "mods/assets/registry.hpp"
#include "mods/install/install.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/store.hpp"
#include "network/digest.hpp"
#include "network/jar_cache.hpp"
#include "platform/fs_entry.hpp"
#include "platform/trash.hpp"
#include "util/safe_id.hpp"

namespace quarnel::mods::assets {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

// A null source equals neither value, so a pack placed by hand counts as irreplaceable.
bool downloadable_again(const std::optional<ModSource>& source) {
  return source == ModSource::Modrinth || source == ModSource::Curseforge;
}

// The row of exactly this name, when the registry can be read.
std::optional<InstalledAsset> row_named(const fs::path& instance_dir, ContentKind kind,
                                        std::string_view filename) {
  auto rows = asset_rows_of_kind(instance_dir, kind);
  // An unreadable registry looks the same as a missing row. Callers then take the file for one
  // that cannot be downloaded again and choose the Trash, which is the milder course.
  if (!rows) return std::nullopt;
  for (auto& r : *rows)
    if (r.filename == filename) return std::move(r);
  return std::nullopt;
}

// The Trash, through the same fault seam as a removal: a game holding the file refuses both.
std::optional<std::string> recycle(const fs::path& path) {
  // Returns the error text on failure and none on success, so a true result at the call sites
  // means the file is still there.
  if (const auto fault = injected_fault("remove", path)) return platform::os_error_text(fault);
  return platform::recycle_path(path);
}

// A file about to be overwritten that could not be had again goes to the Trash first; the
// same bytes, or a file the catalogue still serves, are simply replaced.
Result<void> keep_replaced_file(const fs::path& instance_dir, ContentKind kind,
                                const fs::path& dest, std::string_view filename,
                                std::string_view new_sha1) {
  std::error_code ec;
  // The link itself is examined, not its target, so a link is not a regular file here and falls
  // through to the placement step.
  const auto status = fs::symlink_status(dest, ec);
  if (ec == std::errc::no_such_file_or_directory) return {};
  if (ec) return error::fail(instance_path_error(dest, platform::os_error_text(ec)));
  if (!fs::is_regular_file(status)) return {};  // the placement itself refuses what is no file
  const auto row = row_named(instance_dir, kind, filename);
  if (row && downloadable_again(row->source)) return {};
  // If the hash cannot be read, the file counts as different and is moved to the Trash rather than
  // overwritten.
  auto sha = sha1_file(dest);
  if (sha && *sha && **sha == new_sha1) return {};
  if (const auto failed = recycle(dest)) return error::fail(instance_path_error(dest, *failed));
  return {};
}

// Removes a superseded file by its disposition; the error text when it stays.
std::optional<std::string> drop_superseded(const fs::path& path, bool delete_it) {
  // The Trash branch looks for the file first, because an old file that is already absent counts
  // as dropped and must not be reported as kept.
  if (!delete_it) {
    std::error_code ec;
    (void)fs::symlink_status(path, ec);
    if (ec == std::errc::no_such_file_or_directory) return std::nullopt;
    return recycle(path);
  }
  // An injected fault stands in for a failed removal, so the real one is skipped. Otherwise remove
  // returns false with no error when nothing was there, which is success too.
  std::error_code ec = injected_fault("remove", path);
  if (!ec && !fs::remove(path, ec) && !ec) return std::nullopt;  // already gone
  if (ec == std::errc::no_such_file_or_directory) return std::nullopt;
  if (ec) return platform::os_error_text(ec);
  return std::nullopt;
}

}  // namespace

// An update is an install followed by retiring the old file. With "a-1.zip" replaced by "a-2.zip",
// the new file is placed and recorded before the old one is touched, so a failure up to that point
// leaves the old pack usable.
Result<AssetUpdateOutcome> install_asset(const fs::path& data_root, const fs::path& instance_dir,
                                         const ModVersion& build, ContentKind kind,
                                         const std::optional<std::string>& old_filename) {
  // Vetted before any download: "a/b.zip" would land in a subfolder nothing lists.
  auto sha1 = vet_primary_file(build);
  if (!sha1) return error::fail(std::move(sha1.error()));
  const auto& file = build.primary_file;
  const std::string rel = std::string(kind_folder_name(kind)) + "/" + file.filename;
  auto dest = asset_file_path(instance_dir, kind, file.filename);
  if (!dest) return error::fail(std::move(dest.error()));

  network::JarCacheHold hold;  // the entry stays from the download to the copy
  // Fetched before the file at the destination is moved away, so a failed download costs the user
  // nothing. The placement below asks for the same URL and hash.
  auto cached = network::fetch_to_cache(data_root, file.url, *sha1, "modpacks", file.size, {});
  if (!cached) return error::fail(std::move(cached.error()));
  if (auto kept = keep_replaced_file(instance_dir, kind, *dest, file.filename, *sha1); !kept)
    return error::fail(std::move(kept.error()));
  auto placed = place_version_file(data_root, instance_dir, file.url, *sha1, rel, file.size, {});
  if (!placed) return error::fail(std::move(placed.error()));

  InstalledAsset row = new_asset_row(kind, file.filename, *sha1, build.source, build.project_id,
                                     build.version_id, build.name, rfc3339_now());
  row.version_number = build.version_number;
  if (auto added = add_asset_row(instance_dir, std::move(row)); !added)
    return error::fail(std::move(added.error()));

  // Nothing is superseded by a first install, or when the new file took over the old name.
  if (!old_filename || *old_filename == file.filename) return AssetUpdateOutcome{};
  auto old = asset_file_path(instance_dir, kind, *old_filename);
  if (!old) return error::fail(std::move(old.error()));
  // A name that differs only where the folder does not tell names apart is the new file.
  std::error_code ec;
  // On a folder that ignores case, "Pack.zip" and "pack.zip" are one file, and dropping the old
  // name would remove the pack just installed. A missing old file is not equivalent, so the code
  // goes on and clears its row.
  if (fs::equivalent(*old, *dest, ec) && !ec) return AssetUpdateOutcome{};
  const auto old_row = row_named(instance_dir, kind, *old_filename);
  // The disposition comes from the old row, not from the new build: a file placed by hand goes to
  // the Trash even when a catalogue build replaces it. On failure the old row stays, so the file
  // is still listed.
  if (const auto kept = drop_superseded(*old, old_row && downloadable_again(old_row->source))) {
    diag::write(fmt::format("assets: could not remove the superseded {}: {}", old->string(), *kept));
    return AssetUpdateOutcome{*kept};
  }
  if (auto removed = remove_asset_row(instance_dir, kind, *old_filename); !removed)
    return error::fail(std::move(removed.error()));
  return AssetUpdateOutcome{};
}

// The name and content are checked before anything is created, so a rejected file leaves the
// instance unchanged. Only resource packs have their content examined; a shader needs just to be a
// readable archive.
Result<InstalledAsset> install_local_asset(const fs::path& instance_dir, ContentKind kind,
                                           std::string_view filename, std::string_view bytes) {
  if (!util::is_safe_folder_name(filename))
    return error::fail(v::ModsUnsafeFilename{.filename = std::string(filename)});
  if (auto valid = check_resource_pack_zip(bytes, kind == ContentKind::ResourcePack); !valid)
    return error::fail(std::move(valid.error()));
  const std::string sha1 = network::hex_digest(network::DigestKind::Sha1, bytes);
  const std::string rel = std::string(kind_folder_name(kind)) + "/" + std::string(filename);
  if (!plain_relative_entry(rel)) return error::fail(v::ModpackOverridesPathEscape{.entry = rel});
  const fs::path folder = pack_folder(instance_dir, kind);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return error::fail(instance_path_error(folder, platform::os_error_text(ec)));
  auto dest = asset_file_path(instance_dir, kind, filename);
  if (!dest) {
    // The path error is rebuilt so that it names the entry relative to the instance, as the check
    // above does.
    if (dest.error().get<v::ModpackOverridesPathEscape>())
      return error::fail(v::ModpackOverridesPathEscape{.entry = rel});
    return error::fail(std::move(dest.error()));
  }
  // Must come before the write, which would otherwise replace the previous file with no copy left.
  if (auto kept = keep_replaced_file(instance_dir, kind, *dest, filename, sha1); !kept)
    return error::fail(std::move(kept.error()));
  if (auto written = write_atomic(*dest, bytes); !written)
    return error::fail(instance_path_error(*dest, written.error().details()));
  // With no source or ids, this pack never reports an update, and removing it later uses the
  // Trash.
  InstalledAsset row = new_asset_row(kind, std::string(filename), sha1, std::nullopt, std::nullopt,
                                     std::nullopt, name_without_zip(filename), rfc3339_now());
  if (auto added = add_asset_row(instance_dir, row); !added)
    return error::fail(std::move(added.error()));
  return row;
}

Result<RemovedAsset> remove_asset(const fs::path& instance_dir, ContentKind kind,
                                  std::string_view filename) {
  auto path = asset_file_path(instance_dir, kind, filename);
  if (!path) return error::fail(std::move(path.error()));
  // One comparison for lookup and removal: a hand-placed "Pack.zip" beside a catalogue
  // "pack.zip" must not take the catalogue's disposition and be deleted for good.
  const auto row = row_named(instance_dir, kind, filename);
  // Starts as AlreadyGone, which stands if no branch below finds an entry to remove. The row is
  // still cleared in that case, so a stale row can be removed by the same call.
  RemovedAsset out{AssetRemoval::AlreadyGone, row ? row->name : std::string(filename)};
  const bool delete_it = row && downloadable_again(row->source);

  const auto entry = platform::classify_entry(*path);
  if (const auto* ec = std::get_if<std::error_code>(&entry))
    return error::fail(instance_path_error(*path, platform::os_error_text(*ec)));
  const auto& kind_of = std::get<platform::EntryKind>(entry).value;
  // A link is refused before any removal, and its row stays too.
  if (std::holds_alternative<platform::EntryKind::Link>(kind_of))
    return error::fail(v::AddonEntryIsLink{.name = std::string(filename)});
  // An unpacked pack goes to the Trash whatever the source, since delete_it is consulted only for
  // files.
  if (std::holds_alternative<platform::EntryKind::Folder>(kind_of)) {
    if (const auto failed = recycle(*path)) return error::fail(instance_path_error(*path, *failed));
    out.outcome = AssetRemoval::RecycleBin;
    return out;  // a folder has no row of its own
  }
  if (std::holds_alternative<platform::EntryKind::File>(kind_of)) {
    if (delete_it) {
      std::error_code ec = injected_fault("remove", *path);
      if (!ec) fs::remove(*path, ec);
      if (ec && ec != std::errc::no_such_file_or_directory)
        return error::fail(instance_path_error(*path, platform::os_error_text(ec)));
      out.outcome = ec ? AssetRemoval::AlreadyGone : AssetRemoval::Deleted;
    } else {
      if (const auto failed = recycle(*path))
        return error::fail(instance_path_error(*path, *failed));
      out.outcome = AssetRemoval::RecycleBin;
    }
  }
  // Reached only once the file is gone. Each failure above returns first, so a file that could not
  // be removed keeps its row.
  if (auto removed = remove_asset_row(instance_dir, kind, filename); !removed)
    return error::fail(std::move(removed.error()));
  return out;
}

// Removes resource packs whose names carry the translation prefix, except the one to keep; with no
// name to keep, all of them go. It works from registry rows, so a file without a row is not
// touched. A failure with one pack is logged and the loop moves on to the next.
void sweep_stale_l10n_packs(const fs::path& instance_dir, const std::optional<std::string>& keep) {
  auto rows = asset_rows_of_kind(instance_dir, ContentKind::ResourcePack);
  if (!rows) {
    diag::write("[l10n] apply: could not list resource packs to sweep: " + rows.error().message());
    return;
  }
  for (const auto& row : *rows) {
    const auto& name = row.filename;
    if (!name.starts_with(kTranslationPackPrefix) || (keep && name == *keep)) continue;
    auto path = asset_file_path(instance_dir, ContentKind::ResourcePack, name);
    if (!path) {
      diag::write(fmt::format("[l10n] apply: refusing to remove stale pack {} ({})", name,
                              path.error().message()));
      continue;
    }
    std::error_code ec = injected_fault("remove", *path);
    if (!ec) fs::remove(*path, ec);
    // A file that is already missing is no obstacle: the code goes on to clear its row.
    if (ec && ec != std::errc::no_such_file_or_directory) {
      diag::write(fmt::format("[l10n] apply: could not remove stale pack {}: {}", name,
                              platform::os_error_text(ec)));
      continue;
    }
    if (auto removed = remove_asset_row(instance_dir, ContentKind::ResourcePack, name); !removed)
      diag::write(fmt::format("[l10n] apply: could not remove stale pack's registry row {}: {}",
                              name, removed.error().message()));
  }
}

}  // namespace quarnel::mods::assets
