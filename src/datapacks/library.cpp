/*
 * Installs a datapack into an instance's library folder and carries the new bytes into the worlds
 * that held the old ones. A picked file or folder first becomes one zip in memory, which goes to
 * install_named_at together with a file name. That function checks the name, size and contents,
 * compares them with the registry and the file already there, writes the library file, refreshes
 * the worlds and saves the registry row last. The SHA-1 of the old library file, taken before the
 * write, decides which world copies may be replaced.
 */
#include "datapacks/library.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include "datapacks/pack_zip.hpp"
#include "datapacks/placements.hpp"
#include "datapacks/registry.hpp"
#include "diag/diag.hpp"
#include "mods/assets/folder.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/store.hpp"
#include "network/digest.hpp"
#include "platform/fs_entry.hpp"
#include "platform/trash.hpp"
#include "util/ascii.hpp"
#include "util/record_reader.hpp"
#include "util/utf8.hpp"

namespace quarnel::datapacks {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

error::Error io(const fs::path& path, std::string details) {
  return v::Io{.path = path.string(), .details = std::move(details)};
}

error::Error too_large(std::string_view name, std::uint64_t size) {
  return v::DatapackTooLarge{.filename = std::string(name),
                             .size_bytes = static_cast<double>(size),
                             .limit_bytes = static_cast<double>(kDatapackCap)};
}

error::Error invalid(std::string_view name, error::DatapackRejection reason) {
  return v::DatapackInvalid{.filename = std::string(name), .reason = reason};
}

// A pack with no recorded source compares unequal to both values, so it counts as one that cannot
// be downloaded again.
bool catalogue_can_serve_again(const std::optional<mods::ModSource>& source) {
  return source == mods::ModSource::Modrinth || source == mods::ModSource::Curseforge;
}

// Worlds that held the old library copy get the new bytes; a same-named file of other bytes
// is the player's and stays.
std::vector<WorldMigration> refresh_worlds(const fs::path& instance, const fs::path& target,
                                           const std::string& name,
                                           const std::optional<std::string>& old_sha1) {
  std::vector<WorldMigration> out;
  // Held across both the listing and the copying, so other holders of this lock cannot change the
  // world files between the two steps.
  std::lock_guard link(world_link_lock());
  auto scan = placements_of(instance, name, old_sha1);
  if (!scan) {
    // With an old hash some worlds may still hold the old copy, so the result has to say that none
    // was checked. Without one there was nothing to refresh, and a log line is enough.
    if (old_sha1) {
      diag::write(fmt::format("datapacks: reinstall of {} could not list the worlds; none was refreshed: {}",
                              name, scan.error().message()));
      out.push_back({WorldMigration::WorldsUnchecked{.error = std::move(scan.error())}});
    } else {
      diag::write(fmt::format(
          "datapacks: fresh install of {} could not list the worlds; none was refreshed, and none would "
          "have been (there is no old library copy to refresh from): {}",
          name, scan.error().message()));
    }
    return out;
  }
  for (const auto& placement : scan->placements) {
    if (!placement.ours) {
      out.push_back({WorldMigration::SkippedNotOurs{{.world = placement.world}}});
      continue;
    }
    // The placement is a path such as saves/One/datapacks/pack.zip, so two parents up is the world
    // folder, saves/One. A world that is not free gets a Failed row and the loop goes on with the
    // next one.
    if (auto free = worlds::require_world_free(placement.path.parent_path().parent_path()); !free) {
      out.push_back({WorldMigration::Failed{.world = placement.world, .error = std::move(free.error())}});
      continue;
    }
    auto placed = mods::materialize(target, placement.path, false);
    if (placed) {
      out.push_back({WorldMigration::Refreshed{{.world = placement.world}}});
    } else {
      out.push_back({WorldMigration::Failed{
          .world = placement.world,
          .error = io(placed.error().path, placed.error().details())}});
    }
  }
  // Worlds the scan could not check matter just when an old library copy existed; on a fresh
  // install they are left out of the result.
  if (old_sha1)
    for (auto& [world, error] : scan->unchecked)
      out.push_back({WorldMigration::Failed{.world = world, .error = std::move(error)}});
  return out;
}

}  // namespace

// Also refuses "/" and an embedded NUL. The NUL needs its own search, because the character list
// given to find_first_of is a C string and ends at its first NUL.
bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("/\\:") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

error::Result<LibraryInstall> install_named_at(const fs::path& instance, std::string_view filename,
                                               std::string bytes,
                                               const std::optional<PackProvenance>& provenance) {
  const std::string name = normalize_zip_suffix(filename);
  // The checks run on the normalized name, since that is the name joined to the library path
  // below.
  if (!is_plain_file_name(name)) return error::fail(v::ModsUnsafeFilename{.filename = name});
  if (!name.ends_with(".zip")) return error::fail(invalid(name, error::DatapackRejection::NotAZip));
  // A pack of exactly 268,435,456 bytes is accepted; one byte more is refused.
  if (bytes.size() > kDatapackCap) return error::fail(too_large(name, bytes.size()));

  const std::vector<InstalledDatapack> rows = reconcile_registry(instance);
  const std::string lower_name = util::unicode_lower(name);
  for (const auto& row : rows) {
    // Rows ending in lower-case ".zip" are skipped, which leaves legacy names such as "Old.ZIP".
    // Installing "old.zip" beside that row is refused, because the two differ in letter case
    // alone.
    if (row.filename == name || row.filename.ends_with(".zip")) continue;
    if (util::unicode_lower(row.filename) == lower_name)
      return error::fail(v::DatapackLegacyCaseName{.filename = name, .legacy = row.filename});
  }

  switch (mods::assets::zip_pack_kind(bytes)) {
    case mods::assets::ZipPackKind::Datapack: break;
    case mods::assets::ZipPackKind::ResourcePack:
      return error::fail(invalid(name, error::DatapackRejection::IsAResourcePack));
    case mods::assets::ZipPackKind::Neither:
      return error::fail(invalid(name, error::DatapackRejection::NotAPack));
  }
  McmetaReading reading = read_pack_mcmeta_entry(bytes);
  // The hash of the incoming bytes serves three steps: the conflict error, the test for changed
  // bytes before the Trash step, and the registry row.
  const std::string sha1 = network::hex_digest(network::DigestKind::Sha1, bytes);

  const fs::path library = instance / "datapacks";
  const fs::path target = library / name;
  auto old = mods::sha1_file(target);
  // An unreadable old file stops the install. Treating it as absent would skip the ownership check
  // and the Trash step and leave no hash to match world copies against.
  if (!old) return error::fail(mods::instance_path_error(target, old.error()));
  const std::optional<std::string> old_sha1 = *old;
  const InstalledDatapack* old_row = nullptr;
  for (const auto& row : rows)
    if (row.filename == name) old_row = &row;

  // A catalogue install may replace an existing file just when its registry row has the same
  // source and project id. A file installed from Modrinth project p1 accepts another version of
  // p1, while a picked pack has no source and gives the conflict. Installs without provenance skip
  // this check.
  if (provenance && old_sha1) {
    std::vector<DatapackRow> with_rows;
    for (const auto& row : rows) with_rows.push_back({.pack = row, .mcmeta = std::nullopt});
    const DatapackRow* owner = find_entry_by_filename(with_rows, name);
    if (!owner || owner->pack.source != provenance->source ||
        owner->pack.project_id != provenance->project_id)
      return error::fail(v::ModsFilenameConflict{.filename = name, .existing_sha = *old_sha1, .incoming_sha = sha1});
  }

  std::error_code ec;
  fs::create_directories(library, ec);
  if (ec) return error::fail(mods::instance_path_error(library, ec));
  // A pack the catalogues cannot give back goes to the Trash before other bytes replace it.
  if (old_sha1 && *old_sha1 != sha1 && !catalogue_can_serve_again(old_row ? old_row->source : std::nullopt)) {
    // A failed move to the Trash ends the install here, before write_atomic puts other bytes at
    // the same path.
    if (auto failed = platform::recycle_path(target))
      return error::fail(mods::instance_path_error(target, *failed));
  }
  if (auto written = mods::write_atomic(target, bytes); !written)
    return error::fail(mods::instance_path_error(written.error().path, written.error().details()));

  // Has to follow the write, because the worlds are filled from the file now at target, and it
  // needs the hash taken before that write.
  std::vector<WorldMigration> refreshed = refresh_worlds(instance, target, name, old_sha1);

  DatapackRow row{
      .pack = {.filename = name,
               .sha1 = sha1,
               .size_bytes = static_cast<double>(bytes.size()),
               .name = reading.description ? *reading.description : without_zip_suffixes(name),
               .source = provenance ? std::optional(provenance->source) : std::nullopt,
               .project_id = provenance ? std::optional(provenance->project_id) : std::nullopt,
               .version_id = provenance ? std::optional(provenance->version_id) : std::nullopt,
               .version_number = provenance ? provenance->version_number : std::nullopt,
               .installed_at = mods::rfc3339_now()},
      .mcmeta = std::move(reading.mcmeta)};
  {
    // The registry is loaded again under its lock instead of reusing rows, which were read before
    // the file work and may be out of date by now.
    std::lock_guard guard(datapack_registry_lock());
    LoadedRegistry loaded = load_registry(instance);
    if (!loaded.writable)
      return error::fail(mods::instance_path_error(registry_path_at(instance),
                                                   "the registry could not be read; not saving over it"));
    // Dropping the old row before adding the new one keeps one row per file name.
    std::erase_if(loaded.record.datapacks, [&](const DatapackRow& r) { return r.pack.filename == name; });
    loaded.record.datapacks.push_back(row);
    if (auto saved = save_registry(instance, loaded.record); !saved) return error::fail(std::move(saved.error()));
  }
  return LibraryInstall{.pack = std::move(row.pack), .refreshed = std::move(refreshed)};
}

error::Result<LibraryInstall> library_install_from_path(const fs::path& instance, const fs::path& source) {
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0)
    return error::fail(io(source, platform::os_error_text(std::error_code(errno, std::generic_category()))));
  const std::string name = source.filename().native();
  if (name.empty() || !util::valid_utf8(name)) return error::fail(io(source, "source path has no file name"));

  if (!S_ISDIR(st.st_mode)) {
    // The length test comes first so that size() - 4 cannot wrap around. For "Loud.ZIP" the last
    // four characters are ".ZIP", which lower-cased match ".zip".
    if (name.size() < 4 || util::ascii_lower(std::string_view(name).substr(name.size() - 4)) != ".zip")
      return error::fail(invalid(name, error::DatapackRejection::NotAZip));
    // The size from the metadata: a file over the cap is refused unread.
    if (static_cast<std::uint64_t>(st.st_size) > kDatapackCap)
      return error::fail(too_large(normalize_zip_suffix(name), static_cast<std::uint64_t>(st.st_size)));
    std::string bytes;
    // The cap is given to the read as well, since the file can grow after the stat call above.
    if (auto ec = util::read_file_bytes(source, bytes, kDatapackCap)) {
      // The reader reports just that the cap was passed, so the error carries the smallest size
      // that breaks it, 268,435,457 bytes.
      if (ec == util::FileReadErrc::TooLarge) return error::fail(too_large(normalize_zip_suffix(name), kDatapackCap + 1));
      return error::fail(io(source, platform::os_error_text(ec)));
    }
    return install_named_at(instance, name, std::move(bytes), std::nullopt);
  }
  const std::string archive = name + ".zip";
  // The cap also goes to the zipping step, and install_named_at later tests the finished archive
  // against the same limit.
  auto bytes = zip_folder_to_bytes(source, archive, kDatapackCap);
  if (!bytes) return error::fail(std::move(bytes.error()));
  return install_named_at(instance, archive, std::move(*bytes), std::nullopt);
}

}  // namespace quarnel::datapacks
