/*
 * Carries a world into a staging folder inside the target's saves folder, gives it its final name
 * by a rename, and undoes the staging when a step fails. move_or_copy_world claims a stage name
 * and then either renames the world onto it or copies the world into it and verifies the copy; a
 * move refused across devices goes on as a copy in a second stage. The StagedWorld it returns goes
 * to finalise_migration, or to world_migrate_rollback, where its path decides whether undoing
 * means renaming back or deleting. Moving the world and deleting trees go through the FsOps passed
 * in, while empty stages are made and removed directly.
 */
#include "world_migration/stage.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include "diag/diag.hpp"
#include "instances/paths/tree_listing.hpp"
#include "platform/fs_entry.hpp"
#include "platform/tree_walk.hpp"
#include "transfer/engine.hpp"
#include "util/lossy_utf8.hpp"
#include "util/parallel_for.hpp"
#include "worlds/level_dat.hpp"
#include "worlds/world_import.hpp"
#include "worlds/world_list.hpp"

namespace quarnel::world_migration {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

Error io(const fs::path& path, std::string details) {
  return v::Io{.path = path.string(), .details = std::move(details)};
}
Error io(const fs::path& path, const std::error_code& ec) {
  return io(path, platform::os_error_text(ec));
}

// Systems may report an occupied target folder with either code, so both are read as "the name is
// taken".
bool is_exists(const std::error_code& ec) {
  return ec == std::errc::file_exists || ec == std::errc::directory_not_empty;
}

// For messages and error fields only: bytes that are not UTF-8 are replaced, so the result may not
// name the folder on disk. File operations use the path itself.
std::string stage_name(const fs::path& stage) {
  return util::lossy_utf8(stage.filename().string());
}

// Call it directly after the failed system call, since a later library call may overwrite errno.
std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

// Removes an empty stage folder; the given error, or one saying the folder is left.
Error release_empty_stage(const fs::path& stage, Error error) {
  // rmdir refuses a folder with content, so this cannot delete world data even if the stage is not
  // empty after all. A stage that is already gone counts as released.
  if (::rmdir(stage.c_str()) == 0 || errno == ENOENT) return error;
  const std::string failure = platform::os_error_text(last_error());
  diag::write(
      fmt::format("world migration: refused ({}) AND the empty stage {} could not be removed ({})",
                  error.message(), stage.string(), failure));
  return io(
      stage,
      fmt::format("{}; the empty staging folder {} could not be removed ({}) — delete it by hand",
                  error.message(), stage_name(stage), failure));
}

// Whether a link lies anywhere under `folder`, down to 256 levels.
Result<bool> tree_has_link(const fs::path& folder, int depth) {
  if (depth >= 256) return false;
  auto listing = instances::read_dir_entries(folder, false, false);
  if (!listing) {
    // A folder that vanished after its parent was listed has no link left to lose.
    if (listing.error().code == std::errc::no_such_file_or_directory) return false;
    return error::fail(io(folder, listing.error().code));
  }
  for (const auto& entry : *listing) {
    if (entry.kind == instances::DirEntryKind::Link) return true;
    if (entry.kind == instances::DirEntryKind::Dir) {
      auto inner = tree_has_link(folder / entry.name, depth + 1);
      // Both an error and a found link end the whole walk at once and travel up unchanged.
      if (!inner || *inner) return inner;
    }
  }
  return false;
}

// Filled by compare_sizes, then read by compare_contents for the pairs and by verified_copy_tree
// for the paths to flush.
struct CopyCheck {
  std::vector<std::pair<fs::path, fs::path>> files;  // source, copy
  std::vector<fs::path> folders;                     // of the copy
};

// Follows the source's listing, so a source file without a counterpart in the copy fails at the
// stat of the copy. On the way it records the pairs and the copy's folders, a parent before its
// children. On failure the record is incomplete and must not be used.
Result<void> compare_sizes(const fs::path& source, const fs::path& copy, CopyCheck& check) {
  auto listing = instances::read_dir_entries(source, false, false);
  if (!listing) return error::fail(io(source, listing.error().code));
  check.folders.push_back(copy);
  for (const auto& entry : *listing) {
    const fs::path from = source / entry.name;
    const fs::path to = copy / entry.name;
    switch (entry.kind) {
      // The copy leaves links out, so there is nothing on the other side to compare.
      case instances::DirEntryKind::Link:
        break;
      case instances::DirEntryKind::Dir:
        if (auto inner = compare_sizes(from, to, check); !inner) return inner;
        break;
      case instances::DirEntryKind::File: {
        struct stat a {
        }, b{};
        if (::stat(from.c_str(), &a) != 0) return error::fail(io(from, last_error()));
        if (::stat(to.c_str(), &b) != 0) return error::fail(io(to, last_error()));
        if (a.st_size != b.st_size)
          return error::fail(io(
              to, fmt::format(
                      "copy verification failed: the source is {} bytes but the copy is {} bytes",
                      a.st_size, b.st_size)));
        check.files.emplace_back(from, to);
        break;
      }
    }
  }
  return {};
}

// Every pair's SHA-1 read back from disk, a few files at once.
Result<void> compare_contents(const CopyCheck& check) {
  // Guards only the stored failure. Hashing runs outside the lock, so the workers read their files
  // side by side.
  std::mutex mutex;
  std::optional<Error> failure;
  util::parallel_for(check.files.size(), util::worker_count(8), [&](std::size_t i) {
    const auto& [from, to] = check.files[i];
    auto a = file_sha1(from);
    // When the source cannot be hashed, the copy is not read at all. The source's error is tested
    // first below, so the message names the file that failed.
    auto b = a ? file_sha1(to) : a;
    std::optional<Error> e;
    if (!a)
      e = io(from, a.error());
    else if (!b)
      e = io(to, b.error());
    else if (*a != *b)
      e = io(to,
             fmt::format("copy verification failed: the source's SHA-1 is {} but the copy's is {}",
                         *a, *b));
    if (!e) return true;
    std::lock_guard lock(mutex);
    // Several workers can fail at about the same time; the first one to get the lock decides the
    // error returned.
    if (!failure) failure = std::move(e);
    return false;
  });
  if (failure) return error::fail(std::move(*failure));
  return {};
}

// Expects an empty stage that this run has claimed. Either the stage holds a checked and flushed
// copy on return, or it is removed, or the error says a partial copy is left. The source is not
// changed here, even for a move.
Result<StagedWorld> copy_world_into_stage(const MigrationPaths& p, const fs::path& source,
                                          const fs::path& stage, std::uint32_t links, bool move,
                                          const ProgressFn& report, const FsOps& ops) {
  auto stats = worlds::dir_stats(source);
  // Nothing has been copied yet, so removing the empty folder is enough.
  if (!stats) return error::fail(release_empty_stage(stage, std::move(stats.error())));
  const double total = static_cast<double>(stats->first);
  std::uint64_t done = 0;
  // Counter handed to the tree copy for its caps, which are both at their maximum here. Progress
  // has its own count in done, which stops at the maximum instead of wrapping.
  std::uint64_t running = 0;
  auto copied = worlds::copy_tree_capped(
      source, stage, running, UINT64_MAX, UINT64_MAX, [&](std::uint64_t bytes) {
        done = worlds::add_saturating(done, bytes);
        // An empty std::function throws when called, so a caller without progress needs this test.
        if (report) report({MigrationPhase::Copying, static_cast<double>(done), total});
      });
  // A move removes its source later, so its copy is compared byte for byte first; a copy leaves
  // the source, and the sizes are checked.
  if (copied) copied = verified_copy_tree(source, stage, move);
  if (copied) return StagedWorld{stage, links, MigrationPath::Copied};

  Error e = std::move(copied.error());
  // No cap was set, so an error about one would mislead; it is replaced by an I/O error on the
  // source.
  if (e.get<v::WorldImportTooLarge>())
    e = io(source, "the tree copy reported a size cap although migration sets none");
  // Failures of the copy and of the check both arrive here. A stage that is already missing counts
  // as removed.
  const std::error_code removed = ops.remove_tree(stage);
  if (!removed || removed == std::errc::no_such_file_or_directory) return error::fail(std::move(e));
  diag::write(fmt::format(
      "world migration: copy into {} failed ({}) AND rollback failed ({}); partial copy left",
      stage.string(), e.message(), platform::os_error_text(removed)));
  // The flag is false because the source still holds the whole world; what stays in the stage is a
  // spare, partial copy.
  return error::fail(v::WorldMigratePartialLeft{
      .folder_name = stage_name(stage), .target_instance = p.target_name, .only_copy = false});
}

// The claimed folder was removed before the rename was tried, so on entry there is no stage to
// clean up. Only a device crossing leads to a copy; other failures are returned as errors.
Result<StagedWorld> handle_stage_rename_failure(const MigrationPaths& p, const fs::path& source,
                                                const fs::path& stage,
                                                const std::error_code& failure,
                                                const ProgressFn& report, const FsOps& ops) {
  if (failure == std::errc::cross_device_link) {
    diag::write(
        fmt::format("world migration: rename {} -> {} crossed a device ({}); falling back to copy",
                    source.string(), stage.string(), platform::os_error_text(failure)));
    // Claims afresh under the copy prefix, so the folder name on disk tells a copy from a world
    // that was moved there.
    auto copy_stage = claim_migration_stage(p.target_saves, p.world, kCopyStagePrefix);
    if (!copy_stage) return error::fail(std::move(copy_stage.error()));
    // A copy followed by removing the source would lose whatever a link points at; the world
    // folder itself being a link counts too.
    struct stat st {};
    // lstat looks at the link itself where stat would follow it. The check is separate because
    // tree_has_link examines what is inside the folder, not the folder it is given.
    const bool world_is_link = ::lstat(source.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    auto linked = world_is_link ? Result<bool>(true) : tree_has_link(source, 0);
    if (!linked) return error::fail(release_empty_stage(*copy_stage, std::move(linked.error())));
    if (*linked)
      return error::fail(release_empty_stage(
          *copy_stage,
          io(source,
             "the world contains a symbolic link or junction; a move across volumes would drop "
             "its content — move it by hand")));
    // The link count is zero because a world found to hold links was refused above. Passing true
    // for the move makes the verification compare hashes as well as sizes.
    return copy_world_into_stage(p, source, *copy_stage, 0, true, report, ops);
  }
  // Between the rmdir and the rename another process can create the same name. The rename does not
  // replace it, and the error then points to the stage instead of the source.
  if (worlds::name_taken(stage))
    return error::fail(
        io(stage, fmt::format("staging name was taken between reservation and use: {}",
                              platform::os_error_text(failure))));
  return error::fail(io(source, failure));
}

}  // namespace

FsOps system_fs_ops() {
  return FsOps{
      .rename = [](const fs::path& from,
                   const fs::path& to) { return platform::rename_no_replace(from, to); },
      .remove_tree =
          [](const fs::path& folder) {
            std::error_code ec;
            struct stat st {};
            // remove_all treats a missing path as success. The lstat brings out "no such file",
            // which the rollback reports separately as a stage that was already gone.
            if (::lstat(folder.c_str(), &st) != 0) return last_error();
            fs::remove_all(folder, ec);
            return ec;
          },
  };
}

// mkdir is test and claim in one step, so two runs cannot get the same folder. For the world
// "Home" and the copy prefix, if ".tmp-migrate-copy-Home-0" exists, the next try is
// ".tmp-migrate-copy-Home-1". Errors other than "exists", such as a missing permission, end the
// search at once, as another number would not help.
Result<fs::path> claim_migration_stage(const fs::path& folder, std::string_view world,
                                       std::string_view prefix) {
  for (int n = 0; n < kStageAttempts; ++n) {
    const fs::path candidate = folder / fmt::format("{}{}-{}", prefix, world, n);
    if (::mkdir(candidate.c_str(), 0755) == 0) return candidate;
    if (errno != EEXIST) return error::fail(io(candidate, last_error()));
  }
  return error::fail(
      io(folder,
         fmt::format("could not allocate a migration stage after {} attempts", kStageAttempts)));
}

Result<std::uint32_t> count_world_links(const fs::path& folder) {
  std::uint32_t links = 0;
  const auto visit = [&](const platform::TreeEntry& entry) -> Result<platform::TreeStep> {
    // Stops at the maximum instead of wrapping to zero. A link is counted and passed, not entered,
    // so what it points at does not add to the count.
    if (entry.kind == platform::TreeEntryKind::Link && links < UINT32_MAX) ++links;
    return entry.kind == platform::TreeEntryKind::Folder ? platform::TreeStep::Enter : platform::TreeStep::Pass;
  };
  auto walked = platform::walk_tree(folder, {}, visit, [](const fs::path& at, const std::error_code& code) {
    return io(at, code);
  });
  if (!walked) return error::fail(std::move(walked.error()));
  return links;
}

// Sizes come first because they are cheap and because that walk collects the pairs the hash
// comparison needs.
Result<void> verified_copy_tree(const fs::path& source, const fs::path& copy, bool contents) {
  CopyCheck check;
  if (auto sizes = compare_sizes(source, copy, check); !sizes) return sizes;
  if (contents)
    if (auto same = compare_contents(check); !same) return same;
  // The final rename must not make visible a copy whose data is still only in memory.
  std::vector<fs::path> files;
  files.reserve(check.files.size());
  // Moves the copy's paths out of the pairs, so it has to follow the comparison that still reads
  // them.
  for (auto& [from, to] : check.files) files.push_back(std::move(to));
  // Folders are flushed along with the files, since a new file's name is stored in its folder and
  // not in the file.
  return transfer::flush_to_disk(files, check.folders);
}

Result<StagedWorld> move_or_copy_world(const MigrationPaths& p, bool move, const ProgressFn& report,
                                       const FsOps& ops) {
  const fs::path source = p.source_saves / p.world;
  const fs::path& target = p.target_saves;
  // The comma discards the returned bool, which says only whether something was created; an
  // existing folder gives false without an error. The error code is what decides.
  if (std::error_code ec; (fs::create_directories(target, ec), ec))
    return error::fail(io(target, ec));
  // Opening the folder shows that it can be listed, before a stage is claimed or the world is
  // touched.
  if (std::error_code ec; (fs::directory_iterator(target, ec), ec))
    return error::fail(io(target, ec));
  // The game keeps session.lock locked while the world is open.
  if (auto free = worlds::require_world_free(source); !free)
    return error::fail(std::move(free.error()));
  auto stage = claim_migration_stage(target, p.world, move ? kMovedStagePrefix : kCopyStagePrefix);
  if (!stage) return error::fail(std::move(stage.error()));
  if (move) {
    // The rename does not replace an existing folder, so the claimed one has to make way for the
    // world. This gives up the hold on the name for a moment; handle_stage_rename_failure deals
    // with a name taken in between.
    if (::rmdir(stage->c_str()) != 0)
      return error::fail(
          io(*stage, fmt::format("could not release the claimed stage name before the move: {}",
                                 platform::os_error_text(last_error()))));
    const std::error_code renamed = ops.rename(source, *stage);
    // A rename carries links along as they are, so none is skipped.
    if (!renamed) return StagedWorld{*stage, 0, MigrationPath::Renamed};
    return handle_stage_rename_failure(p, source, *stage, renamed, report, ops);
  }
  auto links = count_world_links(source);
  if (!links) return error::fail(release_empty_stage(*stage, std::move(links.error())));
  return copy_world_into_stage(p, source, *stage, *links, false, report, ops);
}

Result<std::string> finalise_migration(const MigrationPaths& p, const StagedWorld& staged,
                                       const FsOps& ops) {
  // Returned if all 999 attempts lose the race for a name.
  Error failure = v::WorldNameUnresolvable{.folder_name = p.world};
  for (int attempt = 0; attempt < 999; ++attempt) {
    // Choosing a name and renaming to it are two steps, so another process can take the name in
    // between; the loop then chooses again. If "Home (1)" is taken after it was chosen, the next
    // round looks for a free name anew.
    auto name = worlds::free_world_folder_name(p.target_saves, p.world);
    if (!name) {
      failure = std::move(name.error());
      break;
    }
    const fs::path final_path = p.target_saves / *name;
    const std::error_code renamed = ops.rename(staged.stage, final_path);
    if (!renamed) return std::move(*name);
    if (is_exists(renamed)) continue;  // taken since the name was chosen
    failure = io(final_path, renamed);
    break;
  }
  return error::fail(world_migrate_rollback(p, staged, ops, std::move(failure)));
}

Error world_migrate_rollback(const MigrationPaths& p, const StagedWorld& staged, const FsOps& ops,
                             Error error) {
  const std::string name = stage_name(staged.stage);
  const bool renamed = staged.path == MigrationPath::Renamed;
  // A renamed stage is the only copy of the world and must go back to the source, not be deleted.
  // A copied stage can be deleted because the source still exists, and that includes a move that
  // fell back to copying.
  const std::error_code undone =
      renamed ? ops.rename(staged.stage, p.source_saves / p.world) : ops.remove_tree(staged.stage);
  if (!undone) {
    diag::write(fmt::format(
        "world migrate: failed before the point of no return ({}); stage {} rolled back",
        error.message(), name));
    return error;
  }
  if (undone == std::errc::no_such_file_or_directory) {
    diag::write(fmt::format(
        "world migrate: failed before the point of no return ({}); stage {} was already gone ({})",
        error.message(), name, platform::os_error_text(undone)));
    return error;
  }
  diag::write(
      fmt::format("world migrate: failed before the point of no return ({}) AND rollback of stage "
                  "{} failed ({}); only_copy={}",
                  error.message(), name, platform::os_error_text(undone), renamed));
  // With only_copy true the stage left behind is the world itself, so it must not be cleaned away
  // as a leftover.
  return v::WorldMigratePartialLeft{
      .folder_name = name, .target_instance = p.target_name, .only_copy = renamed};
}

}  // namespace quarnel::world_migration
