/*
 * Finds what interrupted world operations left in an instance and puts a parked world back under
 * its own name. A parked folder carries its origin in its name, so parse_parked_name is the base
 * of both scans and of the recovery, and no separate record is read. The scan for orphaned backups
 * first runs the one for parked worlds, because a parked world can still come back to its backups.
 * The functions taking an app resolve the instance's folders and pass them to the ones that work
 * on plain paths; the recovery also refuses while the instance is busy.
 */
#include "worlds/leftovers.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <set>

#include "core/app.hpp"
#include "diag/diag.hpp"
#include "instances/paths/tree_listing.hpp"
#include "platform/fs_entry.hpp"
#include "util/lossy_utf8.hpp"
#include "util/record_writer.hpp"
#include "util/safe_id.hpp"
#include "worlds/restore.hpp"
#include "worlds/world_list.hpp"

namespace quarnel::worlds {
namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

// A folder that cannot be read gives an empty list, so the scans treat a missing saves or backups
// folder as having nothing in it.
std::vector<instances::DirEntryInfo> real_folders(const fs::path& folder) {
  auto listing = instances::read_dir_entries(folder, false, false);
  if (!listing) return {};
  std::erase_if(*listing, [](const auto& e) { return e.kind != instances::DirEntryKind::Dir; });
  return std::move(*listing);
}

// stat follows links, so a linked archive counts with its target's time. A failed stat or a time
// before 1970 gives 0, which never wins the max in the caller. Nanoseconds are cut to whole
// milliseconds.
double backup_mtime_ms(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return 0;
  return static_cast<double>(st.st_mtim.tv_sec) * 1000.0 + static_cast<double>(st.st_mtim.tv_nsec / 1000000);
}

// The start-up sweep passes a parked world by, so copies a relink was cut off writing beside the
// world's packs are dropped when the world comes back.
void drop_pack_temporaries(const fs::path& packs) {
  auto listing = instances::read_dir_entries(packs, false, false);
  if (!listing) return;
  for (const auto& entry : *listing) {
    // Both conditions must hold: a pack folder stays whatever its name, and so does a file that
    // merely resembles a temporary.
    if (entry.kind != instances::DirEntryKind::File || !util::is_record_temp_name(entry.name)) continue;
    const fs::path temp = packs / entry.name;
    std::error_code ec;
    fs::remove(temp, ec);
    // A failed removal is only logged, since the world is already back in place and the recovery
    // still counts as done.
    diag::write(ec ? fmt::format("worlds: could not remove {} (unfinished datapack copy): {}", temp.string(), ec.message())
                   : fmt::format("worlds: removed {} (unfinished datapack copy)", temp.string()));
  }
}

}  // namespace

// ".tmp-restoring-a-b-12" loses its prefix to give "a-b-12"; the last dash is at index 3, so the
// world is "a-b" and the counter "12". The world part is not checked as a path segment here, so
// callers that build a path to write to must do that.
std::optional<ParkedName> parse_parked_name(std::string_view name) {
  StrandedKind kind;
  if (name.starts_with(kRestoringPrefix)) {
    kind = StrandedKind::Restore;
    name.remove_prefix(kRestoringPrefix.size());
  } else if (name.starts_with(kMigrateMovedPrefix)) {
    kind = StrandedKind::Migration;
    name.remove_prefix(kMigrateMovedPrefix.size());
  } else {
    return std::nullopt;
  }
  const std::size_t dash = name.rfind('-');
  // A dash at index 0 means an empty world name, as in ".tmp-restoring--5".
  if (dash == std::string_view::npos || dash == 0) return std::nullopt;
  const std::string_view counter = name.substr(dash + 1);
  // all_of is true for an empty range, so the empty counter of "World-" needs its own test.
  if (counter.empty() || !std::all_of(counter.begin(), counter.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return ParkedName{std::string(name.substr(0, dash)), kind};
}

std::vector<StrandedWorld> scan_stranded_worlds(const fs::path& saves) {
  std::vector<StrandedWorld> out;
  for (const auto& entry : real_folders(saves)) {
    std::string name = util::lossy_utf8(entry.name);
    auto parked = parse_parked_name(name);
    if (!parked) continue;
    // Has to be worked out before the next line moves the world name away.
    const bool occupied = name_taken(saves / parked->world);
    out.push_back({std::move(name), std::move(parked->world), occupied, parked->kind});
  }
  // Directory order is not specified; sorting by name keeps the list the same between calls.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.dir_name < b.dir_name; });
  return out;
}

std::vector<OrphanedBackupSet> scan_orphaned_backup_sets(const fs::path& saves, const fs::path& backups) {
  std::set<std::string> parked;
  // A parked world's backups are not orphaned, whichever operation parked it.
  for (auto& stranded : scan_stranded_worlds(saves)) parked.insert(std::move(stranded.world_folder));
  std::vector<OrphanedBackupSet> out;
  for (const auto& entry : real_folders(backups)) {
    std::string name = util::lossy_utf8(entry.name);
    // Folders whose world exists are passed over before they are listed.
    if (name_taken(saves / name) || util::validate_segment(name) || parked.count(name)) continue;
    // Built from the name on disk, not the converted one, which may differ when the bytes are not
    // valid UTF-8 and would then miss the folder.
    const fs::path folder = backups / entry.name;
    auto listing = instances::read_dir_entries(folder, false, false);
    if (!listing) continue;
    OrphanedBackupSet set{std::move(name), 0, 0};
    for (const auto& backup : *listing) {
      // Unfinished ".zip.part" files and stray notes count neither as backups nor towards the
      // newest time.
      if (!has_zip_extension(backup.name)) continue;
      // Stops at the 32-bit maximum instead of wrapping to 0, which would drop the whole set
      // below.
      if (set.backup_count < std::numeric_limits<std::uint32_t>::max()) ++set.backup_count;
      set.newest_unix_ms = std::max(set.newest_unix_ms, backup_mtime_ms(folder / backup.name));
    }
    if (set.backup_count > 0) out.push_back(std::move(set));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.world_folder < b.world_folder; });
  return out;
}

Result<std::string> recover_stranded_at(const fs::path& saves, std::string_view dir_name) {
  auto parked = parse_parked_name(dir_name);
  if (!parked) {
    return error::fail(v::WorldPathInvalid{.name = std::string(dir_name), .reason = "not a stranded-world directory"});
  }
  // A name can parse and still be no valid world: ".tmp-restoring-..-4" yields "..", which would
  // point the target outside saves.
  if (auto checked = world_name_check(parked->world); !checked) return error::fail(std::move(checked.error()));
  const fs::path target = saves / parked->world;
  // Putting an older copy over the live world would lose more than it repairs.
  if (name_taken(target)) return error::fail(v::WorldRecoverTargetOccupied{.world_folder = parked->world});
  // Something may take the name between the check above and this call, so the rename itself must
  // also refuse to replace.
  if (auto err = platform::rename_no_replace(saves / std::string(dir_name), target))
    return error::fail(v::Io{.path = target.string(), .details = platform::os_error_text(err)});
  // Runs only after the rename succeeded, so a refused recovery leaves the parked folder as it
  // was.
  drop_pack_temporaries(target / "datapacks");
  return std::move(parked->world);
}

Result<std::vector<StrandedWorld>> list_stranded_worlds(core::App& app, std::string instance_id) {
  auto saves = saves_dir(app.data_root(), instance_id);
  if (!saves) return error::fail(std::move(saves.error()));
  return scan_stranded_worlds(*saves);
}

Result<std::vector<OrphanedBackupSet>> list_orphaned_backup_worlds(core::App& app, std::string instance_id) {
  auto saves = saves_dir(app.data_root(), instance_id);
  if (!saves) return error::fail(std::move(saves.error()));
  auto backups = backups_root(app.data_root(), instance_id);
  if (!backups) return error::fail(std::move(backups.error()));
  return scan_orphaned_backup_sets(*saves, *backups);
}

Result<std::string> recover_stranded_world(core::App& app, std::string instance_id, std::string dir_name) {
  auto saves = saves_dir(app.data_root(), instance_id);
  if (!saves) return error::fail(std::move(saves.error()));
  // Checked before the folder is touched, so a world is not renamed while other work holds the
  // instance.
  if (auto free = refuse_while_busy(instance_id); !free) return error::fail(std::move(free.error()));
  return recover_stranded_at(*saves, dir_name);
}

}  // namespace quarnel::worlds
