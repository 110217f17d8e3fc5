/*
 * Puts a world backup back into an instance's saves folder, either over the live world or beside
 * it as a copy. restore_backup finds the instance's folders, refuses while it is busy and hands
 * over to restore_world_backup, which checks the names and the backup file and picks the mode.
 * Both modes unpack into a stage inside saves/, reduce the archive to one root folder named after
 * the world, then move that root into place by rename. The stage has to outlive that rename, since
 * the root lies inside it, and is removed afterwards whatever the outcome.
 */
#include "worlds/restore.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "core/app.hpp"
#include "data_root/folders/folder_actions.hpp"
#include "diag/diag.hpp"
#include "instances/paths/tree_listing.hpp"
#include "platform/background_removal.hpp"
#include "platform/fs_entry.hpp"
#include "platform/test_stop.hpp"
#include "util/lossy_utf8.hpp"
#include "worlds/backups.hpp"
#include "worlds/level_dat.hpp"
#include "worlds/world_delete.hpp"
#include "worlds/world_list.hpp"
#include "worlds/world_zip.hpp"

namespace quarnel::worlds {
namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

constexpr int kStagingAttempts = 64;
// Highest number a copy's name may carry. With the unnumbered "(restored)" that makes 999
// candidate names, as numbering starts at 2.
constexpr int kMaxCopyCounter = 999;

Error restore_io(const fs::path& path, std::string details) {
  return v::Io{.path = path.string(), .details = std::move(details)};
}

std::string os_text(const std::error_code& ec) { return platform::os_error_text(ec); }

// Unpacks the backup into `stage`, bounded by what the stage's volume has free.
Result<void> unpack_into(const fs::path& backup, const fs::path& stage, const RestoreSeams& seams) {
  // Asked at the moment of unpacking, since the limit passed on below is worked out from this
  // figure. If it cannot be had, nothing is unpacked.
  auto free_bytes = seams.free_bytes();
  if (!free_bytes) return error::fail(std::move(free_bytes.error()));
  return extract_zip_checked(backup, stage, kNoZipCap, restore_unpack_cap(*free_bytes));
}

// Returns the world's folder inside `stage`. On failure the stage may hold a partial unpack, and
// removing it is left to the caller.
Result<fs::path> unpack_world(const fs::path& backup, const fs::path& stage, std::string_view world,
                              const RestoreSeams& seams) {
  if (auto unpacked = unpack_into(backup, stage, seams); !unpacked) return error::fail(std::move(unpacked.error()));
  const std::string filename = backup.has_filename() ? util::lossy_utf8(backup.filename().string()) : "?";
  // find_archive_world_root sees only the stage, so the callback adds which backup file was at
  // fault.
  return find_archive_world_root(stage, world, [&](std::string details) -> Error {
    return v::BackupCorrupt{.filename = filename, .details = std::move(details)};
  });
}

// The order matters: unpack, safety backup, check that the world is free, swap. A failure in the
// first three leaves the live world where it was, with just the stage to remove, and a corrupt
// archive is found before a safety backup is written.
Result<RestoredWorld> restore_replace(const fs::path& saves, const fs::path& backups, std::string_view instance_id,
                                      std::string_view world, const fs::path& backup, const RenameFn& rename,
                                      const RestoreSeams& seams) {
  auto live = world_folder_in(saves, world);
  if (!live) {
    // world_folder_in is not given the instance, so its WorldNotFound is rebuilt here with the
    // instance id. Other errors pass through as they are.
    if (live.error().get<v::WorldNotFound>())
      return error::fail(v::WorldNotFound{.instance_id = std::string(instance_id), .folder_name = std::string(world)});
    return error::fail(std::move(live.error()));
  }
  auto staging = reserve_restore_staging(saves, world);
  if (!staging) return error::fail(std::move(staging.error()));
  // For failures between the reservation and the swap. The parked name needs no clean-up there, as
  // nothing has been moved to it yet.
  const auto fail = [&](Error e) -> Result<RestoredWorld> {
    remove_staging_dir(staging->stage);
    return error::fail(std::move(e));
  };

  auto root = unpack_world(backup, staging->stage, world, seams);
  if (!root) return fail(std::move(root.error()));
  const auto now = seams.now == std::chrono::system_clock::time_point{} ? std::chrono::system_clock::now() : seams.now;
  // Goes into the same folder as the world's other backups, told apart by its prefix. If it cannot
  // be written the restore stops, since the swap deletes the old world once the new one is in
  // place.
  if (auto safety = write_world_backup(*live, world, backups / std::string(world), now, kSafetyBackupPrefix); !safety)
    return fail(std::move(safety.error()));
  // Renaming a world the game has open would move it from under the game; asked just before.
  if (auto free = require_world_free(*live); !free) return fail(std::move(free.error()));

  const SwapOutcome swapped = swap_in_place(*live, staging->parked, *root, rename);
  // After a swap the root has moved out and just the rest of the stage goes; after a failed one
  // the unpacked copy goes with it. The parked folder is a sibling and is not touched by this.
  remove_staging_dir(staging->stage);
  switch (swapped.kind) {
    case SwapOutcome::Kind::Swapped: return RestoredWorld{std::string(world)};
    case SwapOutcome::Kind::ParkFailed:
      // The reservation skipped parked names already in use, so one that exists after a failed
      // park was created in between. The error then names that path instead of the live world.
      if (name_taken(staging->parked)) {
        return error::fail(restore_io(staging->parked,
                                 "staging name was taken between reservation and use: " + os_text(swapped.error)));
      }
      return error::fail(restore_io(*live, os_text(swapped.error)));
    case SwapOutcome::Kind::RolledBack: return error::fail(restore_io(*live, os_text(swapped.error)));
    case SwapOutcome::Kind::Stranded:
      return error::fail(v::WorldRestoreStranded{.world_folder = std::string(world), .recovered_at = swapped.parked_name});
  }
  // Reached only if `kind` holds a value outside the enum, as the cases above all return.
  return error::fail(restore_io(*live, "unknown swap outcome"));
}

// Needs no safety backup and no check for a running game, because the live world is neither moved
// nor written.
Result<RestoredWorld> restore_as_copy(const fs::path& saves, std::string_view world, const fs::path& backup,
                                      const RenameFn& rename, const RestoreSeams& seams) {
  std::string final_name = fmt::format("{} (restored)", world);
  // For a world "Alps" with "Alps (restored)" taken, the first pass sets "Alps (restored 2)",
  // which is tested before n becomes relevant again at 3. When "(restored 999)" is taken too, n is
  // 1000 and the restore gives up.
  for (int n = 2; name_taken(saves / final_name); ++n) {
    if (n > kMaxCopyCounter) return error::fail(v::WorldNameUnresolvable{.folder_name = std::string(world)});
    final_name = fmt::format("{} (restored {})", world, n);
  }
  std::string stage_name = std::string(kAsCopyPrefix) + final_name;
  // "Alps (restored 2)" is staged as ".tmp-as-copy-Alps_(restored_2)". The final name keeps its
  // spaces.
  std::replace(stage_name.begin(), stage_name.end(), ' ', '_');
  const fs::path stage = saves / stage_name;
  // A stage of the same name is a leftover of an earlier copy that ended before its clean-up.
  (void)remove_tree(stage);
  // The comma drops the returned bool, which is false also for a folder that already exists; `ec`
  // alone decides.
  if (std::error_code ec; (fs::create_directories(stage, ec), ec)) return error::fail(restore_io(stage, os_text(ec)));

  auto root = unpack_world(backup, stage, world, seams);
  if (!root) {
    remove_staging_dir(stage);
    return error::fail(std::move(root.error()));
  }
  const fs::path target = saves / final_name;
  // The copy gets its visible name in this one step, after unpacking and checking are done, so a
  // half-unpacked world does not show up under it.
  const std::error_code placed = rename(*root, target);
  remove_staging_dir(stage);
  if (placed) return error::fail(restore_io(target, os_text(placed)));
  return RestoredWorld{std::move(final_name)};
}

}  // namespace

// Returns nothing so that a failed clean-up cannot replace the result of the restore itself.
void remove_staging_dir(const fs::path& path) {
  if (auto removed = remove_tree(path); !removed) {
    diag::write(fmt::format("restore: leftover staging dir {}: {}", path.string(),
                            removed.error().get<v::Io>()->details));
  }
}

SwapOutcome swap_in_place(const fs::path& live, const fs::path& parked, const fs::path& staged,
                          const RenameFn& rename) {
  // Nothing has moved when this fails, so the live world needs no rollback.
  if (auto parked_error = rename(live, parked))
    return {.kind = SwapOutcome::Kind::ParkFailed, .error = parked_error, .parked_name = {}};
  // Between the two renames no folder bears the world's name; a process killed here leaves the old
  // world whole under `parked`.
  const std::error_code swap_error = rename(staged, live);
  if (!swap_error) {
    // Renamed before it goes, so a kill mid-deletion never leaves a partial copy under the name
    // that offers it as the world as it was before the restore; start-up removes the rest.
    const auto aside = platform::park_for_removal(parked);
    // The new world is already in place, so trouble with removing the old one is logged and the
    // outcome stays Swapped.
    if (!aside) {
      diag::write(fmt::format("restore: leftover tmp dir {}: {}", parked.string(), os_text(aside.error())));
    } else {
      platform::stop_point_for_tests("world-restore-old-aside");
      if (auto removed = remove_tree(*aside); !removed)
        diag::write(fmt::format("restore: leftover tmp dir {}: {}", aside->string(), removed.error().get<v::Io>()->details));
    }
    return {.kind = SwapOutcome::Kind::Swapped, .error = {}, .parked_name = {}};
  }
  // `live` is vacant again after the failed swap-in, so the old world can go back under its name.
  const std::error_code back_error = rename(parked, live);
  if (!back_error) {
    diag::write(fmt::format("restore: swap-in failed ({}); world rolled back to {}", os_text(swap_error), live.string()));
    return {.kind = SwapOutcome::Kind::RolledBack, .error = swap_error, .parked_name = {}};
  }
  diag::write(fmt::format("restore: swap-in failed ({}) AND rollback failed ({}); world stranded at {}",
                          os_text(swap_error), os_text(back_error), parked.string()));
  // Here `error` is the rollback's, unlike RolledBack, which reports the swap-in's; the log line
  // above has both.
  return {.kind = SwapOutcome::Kind::Stranded,
          .error = back_error,
          .parked_name = parked.has_filename() ? util::lossy_utf8(parked.filename().string()) : ""};
}

Result<RestoreStaging> reserve_restore_staging(const fs::path& saves, std::string_view world) {
  for (int n = 0; n < kStagingAttempts; ++n) {
    const std::string suffix = fmt::format("{}-{}", world, n);
    RestoreStaging staging{saves / (std::string(kRestoreStagePrefix) + suffix),
                           saves / (std::string(kRestoringPrefix) + suffix)};
    // A parked folder may be a world stranded by an earlier restore, so its counter is passed
    // over. With ".tmp-restoring-Alps-0" present, the call moves on to
    // ".tmp-restore-stage-Alps-1".
    if (name_taken(staging.parked)) continue;
    // mkdir tests and creates in one step, so of two restores racing for a counter one gets EEXIST
    // and tries the next. create_directories would report no error for an existing folder and let
    // both in. The parked folder is not created, as the live world is renamed to that path.
    if (::mkdir(staging.stage.c_str(), 0755) == 0) return staging;
    if (errno == EEXIST) continue;
    return error::fail(restore_io(staging.stage, errno_text(errno)));
  }
  return error::fail(restore_io(saves, fmt::format("could not allocate a staging name after {} attempts", kStagingAttempts)));
}

Result<fs::path> find_archive_world_root(const fs::path& stage, std::string_view world,
                                         const std::function<Error(std::string)>& corrupt) {
  auto listing = instances::read_dir_entries(stage, false, false);
  // Trouble reading the stage is an I/O error and bypasses `corrupt`, so a disk fault is not
  // blamed on the backup.
  if (!listing) return error::fail(restore_io(stage, os_text(listing.error().code)));
  if (listing->empty()) return error::fail(corrupt("archive is empty: it holds no root folder"));
  if (listing->size() > 1) {
    std::string names;
    for (const auto& entry : *listing) names += (names.empty() ? "" : ", ") + util::lossy_utf8(entry.name);
    return error::fail(corrupt(fmt::format(
        "archive has {} top-level entries ({}); a world backup has exactly one root folder", listing->size(), names)));
  }
  const auto& only = listing->front();
  if (only.kind != instances::DirEntryKind::Dir)
    return error::fail(corrupt(fmt::format("archive's only root '{}' is a file, not a folder", util::lossy_utf8(only.name))));
  // The root is given the requested name even for a copy, whose final name is applied later by
  // restore_as_copy.
  const fs::path root = stage / std::string(world);
  if (only.name == world) return root;
  // The world was renamed after this backup was taken: it comes back under its current name.
  if (auto err = platform::rename_no_replace(stage / only.name, root)) {
    return error::fail(restore_io(root, fmt::format("re-root '{}/' as '{}/': {}", util::lossy_utf8(only.name), world, os_text(err))));
  }
  diag::write(fmt::format("restore: archive root '{}' re-rooted as '{}' (the world was renamed after this backup was taken)",
                          util::lossy_utf8(only.name), world));
  return root;
}

Result<RestoredWorld> restore_world_backup(const fs::path& saves, const fs::path& backups, std::string_view instance_id,
                                           std::string_view world, std::string_view backup_file, RestoreMode mode,
                                           const RestoreSeams& seams) {
  // Both names become path components below, so they are checked before a path is built from them.
  if (auto checked = world_name_check(world); !checked) return error::fail(std::move(checked.error()));
  if (auto checked = world_name_check(backup_file); !checked) return error::fail(std::move(checked.error()));
  const fs::path backup = backups / std::string(world) / std::string(backup_file);
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file is accepted. A folder, a missing file
  // and one that cannot be examined are reported alike as BackupNotFound.
  if (::stat(backup.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return error::fail(v::BackupNotFound{.instance_id = std::string(instance_id),
                                         .world_folder = std::string(world),
                                         .filename = std::string(backup_file)});
  }
  const RenameFn rename = seams.rename ? seams.rename : RenameFn(&platform::rename_no_replace);
  switch (mode) {
    case RestoreMode::Replace: return restore_replace(saves, backups, instance_id, world, backup, rename, seams);
    case RestoreMode::AsCopy: return restore_as_copy(saves, world, backup, rename, seams);
  }
  return error::fail(v::Io{.path = backup.string(), .details = "unknown restore mode"});
}

Result<RestoredWorld> restore_backup(core::App& app, std::string instance_id, std::string world_folder_name,
                                     std::string backup_filename, RestoreMode mode) {
  auto saves = saves_dir(app.data_root(), instance_id);
  if (!saves) return error::fail(std::move(saves.error()));
  auto backups = backups_root(app.data_root(), instance_id);
  if (!backups) return error::fail(std::move(backups.error()));
  // Comes before the first change on disk, so a refusal leaves nothing to undo.
  if (auto free = refuse_while_busy(instance_id); !free) return error::fail(std::move(free.error()));
  const fs::path data_folder = app.data_root().app_dir();
  // The lambda holds `data_folder` by reference, which is enough because the seams are used within
  // the call below. The empty `rename` and `now` select the real rename and the system clock.
  const RestoreSeams seams{.free_bytes = [&] { return data_root::data_folder_free_bytes(data_folder); },
                           .rename = {},
                           .now = {}};
  return restore_world_backup(*saves, *backups, instance_id, world_folder_name, backup_filename, mode, seams);
}

}  // namespace quarnel::worlds
