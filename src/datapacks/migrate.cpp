/*
 * Switches the worlds that hold one library pack over to another library file. migrate_placements
 * hashes both library files, takes the holders from placements_of and turns each into one result
 * row, while move_world does the disk work for a single world. Within a world the order matters:
 * level.dat is edited in memory, the new file placed, level.dat written, and the old entry deleted
 * last, so a stop part way leaves that entry for the next run to find.
 */
#include "datapacks/migrate.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include "datapacks/detect.hpp"
#include "datapacks/placements.hpp"
#include "diag/diag.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/store.hpp"
#include "platform/fs_entry.hpp"
#include "worlds/level_dat.hpp"

namespace quarnel::datapacks {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

Error io_at(const fs::path& path, const std::error_code& ec) {
  return v::Io{.path = path.string(), .details = platform::os_error_text(ec)};
}

// One world: the new file in place, level.dat naming the new id, the old entry gone. Answers
// whether the world had a level.dat and the carried state.
Result<std::optional<bool>> move_world(const fs::path& instance, const WorldPlacement& placement,
                                       const fs::path& new_library, std::string_view new_name,
                                       const std::string& new_sha1) {
  auto dirs = worlds::world_dirs(instance, placement.world);
  if (!dirs) return error::fail(std::move(dirs.error()));
  // Asked before the first change, so a world that is refused here stays as it was.
  if (auto free = worlds::require_world_free(dirs->world); !free) return error::fail(std::move(free.error()));
  auto presence = worlds::level_dat_presence(dirs->world);
  if (!presence) return error::fail(std::move(presence.error()));
  // A world with only level.dat_old is left to the game's own recovery.
  if (*presence == LevelDatPresence::OnlyOld)
    return error::fail(v::WorldLevelDatOnlyOld{.folder_name = placement.world});
  std::optional<worlds::LevelDat> level;
  std::optional<bool> was_enabled;
  bool needs_writing = false;
  if (*presence == LevelDatPresence::Present) {
    auto read = worlds::read_level_dat_packs(dirs->world);
    if (!read) return error::fail(std::move(read.error()));
    level = std::move(*read);
  }
  const std::string old_id = fmt::format("file/{}", placement.name);
  const std::string new_id = fmt::format("file/{}", new_name);
  if (level) {
    // Read before the two edits below, because they change the very lists this state is judged by.
    was_enabled = worlds::pack_enabled_state(worlds::read_pack_lists(level->root), new_id, old_id);
    auto listing = resolve_world_entry(dirs->datapacks, placement.name);
    std::optional<std::vector<std::string>> guard;
    if (listing) {
      guard = std::move(listing->names);
    } else {
      diag::write(fmt::format("datapacks: could not list {}: {}; clearing the exact old id only",
                              dirs->datapacks.string(), platform::os_error_text(listing.error())));
    }
    // With the folder's names at hand the removal can also drop ids that differ from the old one
    // in letter case, such as "file/OLD.zip" in the test; with a null guard just the exact id
    // goes.
    auto removed = worlds::remove_pack_entry(level->root, old_id, guard ? &*guard : nullptr);
    if (!removed) return error::fail(std::move(removed.error()));
    auto set = worlds::set_pack_enabled(level->root, new_id, *was_enabled);
    if (!set) return error::fail(std::move(set.error()));
    // Each edit tells whether it changed the tree. When neither did, level.dat is not written and
    // keeps its bytes.
    needs_writing = *removed || *set;
  }

  std::error_code ec;
  fs::create_directories(dirs->datapacks, ec);
  if (ec) return error::fail(mods::instance_path_error(dirs->datapacks, ec));
  const fs::path target = dirs->datapacks / std::string(new_name);
  struct stat st {};
  // stat follows links, so a link to a folder is refused like a folder. A file already here passes
  // only if its SHA-1 is the new library file's, which lets a re-run go on after an earlier one
  // placed the file and then failed.
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode))
      return error::fail(v::ModsFilenameConflict{.filename = std::string(new_name), .existing_sha = {}, .incoming_sha = new_sha1});
    auto existing = mods::sha1_file(target);
    // A file that cannot be hashed leaves this empty, which matches no real digest, so it ends as
    // a conflict.
    const std::string theirs = existing && *existing ? **existing : std::string();
    if (theirs != new_sha1)
      return error::fail(v::ModsFilenameConflict{.filename = std::string(new_name), .existing_sha = theirs, .incoming_sha = new_sha1});
  } else if (errno != ENOENT) {
    return error::fail(mods::instance_path_error(target, std::error_code(errno, std::generic_category())));
  }
  auto placed = mods::materialize(new_library, target, false);
  if (!placed) return error::fail(mods::instance_path_error(placed.error().path, placed.error().details()));
  if (needs_writing)
    if (auto written = worlds::level_dat::write_at(dirs->world, *level); !written)
      return error::fail(std::move(written.error()));

  struct stat old_entry {};
  // lstat looks at the entry itself, so a link is removed as a link. An entry that is already gone
  // counts as done.
  if (::lstat(placement.path.c_str(), &old_entry) == 0) {
    if (S_ISDIR(old_entry.st_mode)) {
      fs::remove_all(placement.path, ec);
    } else {
      fs::remove(placement.path, ec);
    }
    if (ec) return error::fail(mods::instance_path_error(placement.path, ec));
  } else if (errno != ENOENT) {
    return error::fail(mods::instance_path_error(placement.path, std::error_code(errno, std::generic_category())));
  }
  return was_enabled;
}

}  // namespace

Result<std::vector<WorldMigration>> migrate_placements(const fs::path& instance, std::string_view old_name,
                                                       std::string_view new_name) {
  const fs::path library = instance / "datapacks";
  const fs::path new_library = library / std::string(new_name);
  auto new_sha = mods::sha1_file(new_library);
  // Kept instead of returned, so that entries which are not ours still get their skipped row and
  // each of ours gets a Failed row with this error.
  std::optional<Error> new_unreadable;
  if (!new_sha) new_unreadable = io_at(new_library, new_sha.error());
  else if (!*new_sha) new_unreadable = io_at(new_library, std::make_error_code(std::errc::no_such_file_or_directory));

  // One hold covers the old file's hash, the scan and all the moves, so no other holder of this
  // lock can change an entry between them.
  std::lock_guard link(world_link_lock());
  const fs::path old_library = library / std::string(old_name);
  auto old_sha = mods::sha1_file(old_library);
  if (!old_sha) return error::fail(io_at(old_library, old_sha.error()));
  // The hash is empty when the old library file is not there; then no entry counts as ours and
  // each one found comes back as skipped.
  auto scan = placements_of(instance, old_name, *old_sha);
  if (!scan) return error::fail(std::move(scan.error()));

  std::vector<WorldMigration> out;
  for (const auto& placement : scan->placements) {
    if (!placement.ours) {
      out.push_back({WorldMigration::SkippedNotOurs{{.world = placement.world}}});
      continue;
    }
    if (new_unreadable) {
      out.push_back({WorldMigration::Failed{.world = placement.world, .error = *new_unreadable}});
      continue;
    }
    auto moved = move_world(instance, placement, new_library, new_name, **new_sha);
    // The result has three layers: an error, no state because there was no level.dat, or the state
    // itself. The second test asks whether a state exists, not whether it is on, so a disabled
    // pack still gives Migrated, with was_enabled false.
    if (!moved) {
      out.push_back({WorldMigration::Failed{.world = placement.world, .error = std::move(moved.error())}});
    } else if (*moved) {
      out.push_back({WorldMigration::Migrated{.world = placement.world, .was_enabled = **moved}});
    } else {
      out.push_back({WorldMigration::Relinked{{.world = placement.world}}});
    }
  }
  // Worlds the scan could not judge are added after the others, so the rows are not in world
  // order.
  for (auto& [world, error] : scan->unchecked)
    out.push_back({WorldMigration::Failed{.world = world, .error = std::move(error)}});
  return out;
}

}  // namespace quarnel::datapacks
