/*
 * Finishes a world migration by deleting the source folder and moving its backup zips beside the
 * new world. Deletion waits until the target has been checked and flushed, and its outcome is
 * returned as a state: removed, left intact or left partial. Entry counts from before and after a
 * failed deletion decide between the last two. Backups are moved one by one, with counts for moved
 * and left; when the move fails as a whole, the counts are worked out from what is on disk.
 */
#include "world_migration/cleanup.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <vector>

#include "diag/diag.hpp"
#include "instances/paths/tree_listing.hpp"
#include "platform/fs_entry.hpp"
#include "transfer/engine.hpp"
#include "util/ascii.hpp"
#include "util/utf8.hpp"
#include "worlds/backup_names.hpp"
#include "worlds/level_dat.hpp"
#include "worlds/world_list.hpp"

namespace quarnel::world_migration {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

// Keeps a failed count apart from a real zero; with `counted` false, `count` says nothing.
struct Counted {
  bool counted = false;
  std::uint32_t count = 0;
};

Counted count_world_backups(const fs::path& root, std::string_view name) {
  auto n = worlds::count_backups(root, name);
  if (n) return {true, *n};
  diag::write(fmt::format("world migrate: could not count backups under {}/{}: {}", root.string(),
                          name, n.error().message()));
  return {};
}

// The length test must come before `substr`, since `size() - 4` would wrap for a shorter name. It
// also demands a stem: `a.ZIP` is a backup, a bare `.zip` is not.
bool is_backup_name(std::string_view name) {
  return util::valid_utf8(name) && name.size() > 4 &&
         util::ascii_iequals(name.substr(name.size() - 4), ".zip");
}

}  // namespace

// Each check returns early with the source untouched, so the order is the protection: target
// present, world not in use, names flushed, and only then the removal. A check that itself fails
// counts as a reason to keep.
SourceState remove_migrated_source(const MigrationPaths& p, std::string_view final_name,
                                   const FsOps& ops) {
  const fs::path source = p.source_saves / p.world;
  const fs::path final_world = p.target_saves / std::string(final_name);
  const auto kept = [](std::string reason) {
    return SourceState{SourceState::LeftIntact{.reason = std::move(reason)}};
  };
  // Looked up in the source first because the target needs a `level.dat` only if the source had
  // one.
  auto has_level = platform::entry_exists(source / "level.dat");
  if (!has_level)
    return kept(fmt::format("{} could not be checked ({}); source kept", source.string(),
                            platform::os_error_text(has_level.error())));
  std::vector<fs::path> required{p.target_instance / "instance.json", final_world};
  if (*has_level) required.push_back(final_world / "level.dat");
  for (const auto& path : required) {
    auto there = platform::entry_exists(path);
    if (!there)
      return kept(fmt::format("{} could not be checked ({}); source kept", path.string(),
                              platform::os_error_text(there.error())));
    if (!*there) return kept(fmt::format("{} is missing; source kept", path.string()));
  }
  if (auto free = worlds::require_world_free(source); !free)
    return kept(fmt::format("{}: {}; source kept", source.string(), free.error().message()));
  // The final name must be on disk before the only other copy goes.
  if (auto flushed = transfer::flush_to_disk({}, {p.target_saves}); !flushed)
    return kept(fmt::format("{}; source kept", flushed.error().message()));

  // Has to be taken before the removal, as it is the reference for judging a failed one.
  const EntryCount before = count_tree_entries(source);
  const std::error_code removed = ops.remove_tree(source);
  if (!removed) return {SourceState::Removed{}};
  const std::string reason =
      fmt::format("{}: {}", source.string(), platform::os_error_text(removed));
  // An error from the removal does not tell what is left, so the folder is looked up again before
  // a state is chosen.
  auto still = platform::entry_exists(source);
  if (!still)
    return {
        SourceState::LeftPartial{.reason = fmt::format("{}; state unknown: {}", reason,
                                                       platform::os_error_text(still.error()))}};
  if (!*still) {
    diag::write(fmt::format("world migrate: source removal reported {} but the directory is gone",
                            platform::os_error_text(removed)));
    return {SourceState::Removed{}};
  }
  const EntryCount after = count_tree_entries(source);
  // Equal counts mean that nothing went, but only if both walks reached the end. With 12 entries
  // before and 12 after the source is intact; with 11, or with either walk cut short, it is
  // reported as partial.
  if (before.complete && after.complete && before.count == after.count) return kept(reason);
  return {SourceState::LeftPartial{.reason = reason}};
}

// Walks with an explicit stack instead of recursion and does not count the folder itself. A
// listing that fails ends the walk, returning the entries seen so far with `complete` still unset.
EntryCount count_tree_entries(const fs::path& folder) {
  EntryCount out;
  std::vector<fs::path> pending{folder};
  while (!pending.empty()) {
    const fs::path at = std::move(pending.back());
    pending.pop_back();
    auto listing = instances::read_dir_entries(at, false, false);
    if (!listing) return out;
    for (const auto& entry : *listing) {
      ++out.count;
      if (entry.kind == instances::DirEntryKind::Dir) pending.push_back(at / entry.name);
    }
  }
  out.complete = true;
  return out;
}

// The pair holds zips moved and zips left in place. A zip that cannot be moved adds to the second
// number and the loop goes on; an error result means that listing `from` or creating `to` failed.
// A missing `from` is simply (0, 0).
Result<std::pair<std::uint32_t, std::uint32_t>> move_backups(const fs::path& from,
                                                             const fs::path& to) {
  std::pair<std::uint32_t, std::uint32_t> out;
  auto listing = instances::read_dir_entries(from, false, true);
  if (!listing) {
    if (listing.error().code == std::errc::no_such_file_or_directory) return out;
    return error::fail(
        v::Io{.path = from.string(), .details = platform::os_error_text(listing.error().code)});
  }
  std::vector<std::string> backups;
  bool others = false;
  for (const auto& entry : *listing) {
    if (is_backup_name(entry.name))
      backups.push_back(entry.name);
    else
      others = true;
  }
  // Returns before the target folder is created, so a world without backups leaves no empty folder
  // there.
  if (backups.empty()) return out;
  // The error code decides, not the return value, which is also false when the folder already
  // exists.
  if (std::error_code ec; (fs::create_directories(to, ec), ec))
    return error::fail(v::Io{.path = to.string(), .details = platform::os_error_text(ec)});
  for (const auto& name : backups) {
    const fs::path source = from / name;
    std::error_code failed;
    const std::string_view ext = std::string_view(name).substr(name.size() - 4);
    // The callback does the rename itself, so finding a free name and taking it are one step. It
    // returns false only when the name is taken, which asks for the next candidate. Any other
    // failure returns true, so `placed` can hold a path while `failed` is set; both must be
    // checked.
    auto placed = worlds::unique_stamped_path(
        to, std::string_view(name).substr(0, name.size() - 4), ext, [&](const fs::path& candidate) {
          failed = platform::rename_no_replace(source, candidate);
          // A name taken meanwhile moves on; any other failure stops here.
          return !(failed == std::errc::file_exists);
        });
    if (!placed) {
      diag::write(fmt::format("backup move: no free name for {} under {}: {}; left in place", name,
                              to.string(), placed.error().message()));
      ++out.second;
    } else if (failed) {
      diag::write(fmt::format("backup move: {} -> {} failed: {}; left in place", source.string(),
                              placed->string(), platform::os_error_text(failed)));
      ++out.second;
    } else {
      ++out.first;
    }
  }
  // With `a.zip`, `b.ZIP` and `notes.txt`, both zips move but the folder stays because of the text
  // file. `fs::remove` deletes a directory only when it is empty, so anything added since the
  // listing is kept and the failure logged.
  if (out.second == 0 && !others) {
    std::error_code ec;
    fs::remove(from, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
      diag::write(fmt::format(
          "backup move: all {} zips moved to {}, but the emptied {} could not be removed: {}",
          out.first, to.string(), from.string(), platform::os_error_text(ec)));
  }
  return out;
}

std::pair<std::uint32_t, std::uint32_t> move_world_backups(const MigrationPaths& p,
                                                           std::string_view final_name) {
  // Both counts are taken before the move because the fallback below works by difference.
  const Counted before = count_world_backups(p.source_backups, p.world);
  const Counted there = count_world_backups(p.target_backups, final_name);
  const fs::path from = p.source_backups / p.world;
  const fs::path to = p.target_backups / std::string(final_name);
  auto moved = move_backups(from, to);
  if (moved) return *moved;
  diag::write(fmt::format("world migrate: backups {} -> {}: {}; reporting what is on disk",
                          from.string(), to.string(), moved.error().message()));
  const Counted after = count_world_backups(p.target_backups, final_name);
  // Backups already under the final name must not count as moved: 2 before and 5 after give 3. If
  // a count is missing or the number fell, the result is 0, which also keeps the unsigned
  // subtraction from wrapping. With 7 in the source before, the estimate below is then 4.
  const std::uint32_t n =
      there.counted && after.counted && after.count >= there.count ? after.count - there.count : 0;
  const std::uint32_t estimate = before.count < n ? 0 : before.count - n;
  return {n, backups_left_after(p.source_backups, p.world, before.counted, estimate)};
}

// Prefers a fresh count, then the caller's estimate if it rests on a count that succeeded, and
// last 0 with a log entry, because that 0 does not mean the folder is empty.
std::uint32_t backups_left_after(const fs::path& backups_root, std::string_view name,
                                 bool earlier_valid, std::uint32_t estimate) {
  const Counted now = count_world_backups(backups_root, name);
  if (now.counted) return now.count;
  if (earlier_valid) return estimate;
  diag::write(fmt::format(
      "world migrate: backups_left reported as 0 for {}/{} although the set could not be counted; "
      "the orphan panel shows the real list",
      backups_root.string(), name));
  return 0;
}

}  // namespace quarnel::world_migration
