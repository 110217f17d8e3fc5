/*
 * Creates, lists and deletes the backup archives of a world. The entry points taking an App check
 * the ids and names first, then build the folder path and hand it on. Writing goes through a fixed
 * order under a lock per folder: clear stale part files, claim a name by creating its part file,
 * fill that file, then rename it to the final name. Listing and deleting do not take that lock.
 * Times reported to callers come from the file name, with the modification time as the fallback in
 * listings.
 */
#include "worlds/backups.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

#include "core/app.hpp"
#include "diag/diag.hpp"
#include "instances/paths/tree_listing.hpp"
#include "platform/fs_entry.hpp"
#include "process/instance_claims.hpp"
#include "util/lossy_utf8.hpp"
#include "util/utf8.hpp"
#include "worlds/backup_names.hpp"
#include "worlds/world_list.hpp"
#include "worlds/world_zip.hpp"

namespace quarnel::worlds {
namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

// Ten minutes, in milliseconds.
constexpr std::int64_t kUnfinishedAgeMs = 600 * 1000;

std::int64_t unix_ms(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// One lock per backups folder: two backups of one world never race for a name or take the
// other's part file for a leftover.
std::shared_ptr<std::mutex> folder_lock(const fs::path& folder) {
  static std::mutex guard;
  static std::map<std::string, std::weak_ptr<std::mutex>> locks;
  // Guards the map only and is released on return, so waiting for one folder's mutex does not
  // block other folders.
  std::lock_guard lock(guard);
  auto& slot = locks[folder.lexically_normal().string()];
  auto held = slot.lock();
  if (!held) {
    held = std::make_shared<std::mutex>();
    slot = held;
  }
  return held;
}

}  // namespace

void remove_unfinished_backup(const fs::path& path) {
  // A part file that is already gone is the wanted result, so ENOENT is not logged.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    diag::write(fmt::format("world backup: could not remove the unfinished {}: {}", path.string(), errno_text(errno)));
  }
}

void clear_unfinished_backups(const fs::path& folder, std::chrono::system_clock::time_point now) {
  auto listing = instances::read_dir_entries(folder, false, false);
  if (!listing) {
    diag::write(fmt::format("world backup: cannot list {} to clear unfinished backups: {}", folder.string(),
                            platform::os_error_text(listing.error().code)));
    return;
  }
  const std::int64_t now_ms = unix_ms(now);
  for (const auto& entry : *listing) {
    // The converted name serves only the suffix test; the path below uses the name as listed, so
    // files with invalid UTF-8 names can be removed too.
    const std::string name = util::lossy_utf8(entry.name);
    if (name.size() <= 8 || !name.ends_with(".zip.part")) continue;
    // A file dated in the future is kept, since its age is unknown. At 599999 ms a file stays, at
    // 600000 ms it goes.
    if (entry.modified_ms > now_ms || now_ms - entry.modified_ms < kUnfinishedAgeMs) continue;
    remove_unfinished_backup(folder / entry.name);
  }
}

Result<Backup> write_world_backup(const fs::path& world, std::string_view world_name, const fs::path& folder,
                                  std::chrono::system_clock::time_point now) {
  // The folder has to exist before a part file can be claimed in it. The comma expression makes
  // the call and then tests `ec`.
  if (std::error_code ec; (fs::create_directories(folder, ec), ec))
    return error::fail(v::Io{.path = folder.string(), .details = platform::os_error_text(ec)});
  // Declared before `serial`, so the mutex is unlocked before the pointer that keeps it alive is
  // released.
  const auto lock = folder_lock(folder);
  std::lock_guard serial(*lock);
  clear_unfinished_backups(folder, now);

  // The part file is created exclusively, so a name whose part another writer holds is taken.
  int claim_error = 0;
  const auto claim = [&](const fs::path& final_path) {
    const fs::path part = final_path.string() + ".part";
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      // Only an existing part file means that the name is taken, and the search tries the next
      // number.
      if (errno == EEXIST) return false;
      // Any other error, such as a missing permission, would likely repeat for every number and
      // end as WorldNameUnresolvable. Keeping errno and accepting the name lets the real cause be
      // returned as Io.
      claim_error = errno;
      return true;  // stops the search; reported below
    }
    ::close(fd);
    return true;
  };
  auto final_path = unique_backup_zip_path(folder, backup_stamp(now), claim);
  if (!final_path) return error::fail(std::move(final_path.error()));
  // Must be built just as in `claim`, since this is the file that was created there.
  const fs::path part = final_path->string() + ".part";
  // Checked before writing: a set error means that no part file was created by this call.
  if (claim_error) return error::fail(v::Io{.path = part.string(), .details = errno_text(claim_error)});

  // On failure the part file is removed at once, which frees the name without waiting for the age
  // limit.
  if (auto written = write_world_zip(world, part, world_name); !written) {
    remove_unfinished_backup(part);
    return error::fail(std::move(written.error()));
  }
  // The name was free when it was chosen, but something may have appeared there during the
  // writing. If the rename fails, the finished archive is dropped along with its part name.
  if (auto err = platform::rename_no_replace(part, *final_path)) {
    remove_unfinished_backup(part);
    return error::fail(v::Io{.path = final_path->string(), .details = platform::os_error_text(err)});
  }
  struct stat st {};
  if (::stat(final_path->c_str(), &st) != 0)
    return error::fail(v::Io{.path = final_path->string(), .details = errno_text(errno)});
  std::string filename = final_path->filename().string();
  // Taken from the name and not from `now`, so the value has no fraction of a second and equals
  // what a later listing reports. It is also read before `filename` is moved from.
  const double created = parse_timestamp_from_filename(filename).value_or(0);
  return Backup{std::move(filename), static_cast<double>(st.st_size), created};
}

Result<std::vector<Backup>> backups_in(const fs::path& folder) {
  std::vector<Backup> out;
  struct stat st {};
  // A world that was never backed up has no folder, and that gives an empty list. A stat that
  // fails for another reason does the same, while a folder that exists but cannot be listed is an
  // error.
  if (::stat(folder.c_str(), &st) != 0) return out;
  auto listing = instances::read_dir_entries(folder, false, false);
  if (!listing) {
    return error::fail(v::Io{.path = folder.string(), .details = platform::os_error_text(listing.error().code)});
  }
  for (auto& entry : *listing) {
    if (!has_zip_extension(entry.name) || !util::valid_utf8(entry.name)) continue;
    // A ZIP whose name carries no stamp, such as "holiday.zip", is listed under its modification
    // time, or 0 when that is not positive. This has to come before the name is moved into the
    // result.
    const double created = parse_timestamp_from_filename(entry.name)
                               .value_or(entry.modified_ms > 0 ? static_cast<double>(entry.modified_ms) : 0.0);
    out.push_back({std::move(entry.name), static_cast<double>(entry.size), created});
  }
  // Backups of the same second, such as "<stamp>.zip" and "<stamp>.2.zip", compare equal and keep
  // their listing order.
  std::stable_sort(out.begin(), out.end(),
                   [](const Backup& a, const Backup& b) { return a.created_unix_ms > b.created_unix_ms; });
  return out;
}

// Writing starts only after the backups root, the busy check and the world folder have all
// succeeded. The world's folder name is used both for the subfolder of the root and as its name in
// the archive.
Result<Backup> backup_world(core::App& app, std::string instance_id, std::string world_folder_name) {
  auto root = backups_root(app.data_root(), instance_id);
  if (!root) return error::fail(std::move(root.error()));
  if (auto free = refuse_while_busy(instance_id); !free) return error::fail(std::move(free.error()));
  auto world = resolve_world_folder(app.data_root(), instance_id, world_folder_name);
  if (!world) return error::fail(std::move(world.error()));
  return write_world_backup(*world, world_folder_name, *root / world_folder_name, std::chrono::system_clock::now());
}

// The world itself is not looked up, only its name is checked, so backups of a world that no
// longer exists can still be listed.
Result<std::vector<Backup>> list_backups(core::App& app, std::string instance_id, std::string world_folder_name) {
  auto root = backups_root(app.data_root(), instance_id);
  if (!root) return error::fail(std::move(root.error()));
  if (auto checked = world_name_check(world_folder_name); !checked) return error::fail(std::move(checked.error()));
  return backups_in(*root / world_folder_name);
}

Result<std::monostate> delete_backup(core::App& app, std::string instance_id, std::string world_folder_name,
                           std::string backup_filename) {
  auto root = backups_root(app.data_root(), instance_id);
  if (!root) return error::fail(std::move(root.error()));
  if (process::maintenance_is_active(instance_id)) return error::fail(v::InstanceBusy{});
  if (auto checked = world_name_check(world_folder_name); !checked) return error::fail(std::move(checked.error()));
  // The file name is checked like the world name before either becomes part of a path.
  if (auto checked = world_name_check(backup_filename); !checked) return error::fail(std::move(checked.error()));
  const fs::path path = *root / world_folder_name / backup_filename;
  struct stat st {};
  // Uses lstat so that a dangling link is still found and can be deleted. Any failure here is
  // reported as BackupNotFound.
  if (::lstat(path.c_str(), &st) != 0) {
    return error::fail(v::BackupNotFound{
        .instance_id = instance_id, .world_folder = world_folder_name, .filename = backup_filename});
  }
  // A link goes as a link; what it points at stays.
  if (std::error_code ec; (fs::remove(path, ec), ec))
    return error::fail(v::Io{.path = path.string(), .details = platform::os_error_text(ec)});
  // Removing a path that is already gone sets no error, so a file that vanishes after the check
  // above also counts as deleted.
  return std::monostate{};
}

}  // namespace quarnel::worlds
