/*
 * Prepares a data root at start-up. A look at app.json decides the path: if it is there, only a
 * dangling active instance is cleared; if it is surely missing, an instance folder and its record
 * are put in place and app.json is written last as the sign of completion; any other outcome is
 * returned as an error. Repair failures are logged and do not stop the start, while seeding
 * failures are returned.
 */
#include "instances/seed.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <fmt/format.h>

#include "instances/journal/background.hpp"
#include "instances/settings/app_file.hpp"
#include "instances/store.hpp"
#include "util/uuid.hpp"

namespace quarnel::instances {

namespace fs = std::filesystem;

namespace {

bool is_release_name(std::string_view name) {
  int groups = 0;
  std::size_t digits = 0;
  for (const char c : name) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.') {
      if (digits == 0) return false;
      ++groups;
      digits = 0;
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  ++groups;
  return groups == 2 || groups == 3;
}

void log_repair_failure(const fs::path& app_json, const Error& error) {
  log_line(fmt::format("[migrate] cannot repair active_instance in {}: {}", app_json.string(),
                       error.message()));
}

void repair(const data_root::DataRoot& root, const fs::path& app_json) {
  // Held from the read to the write, so that a change made by another holder is not lost in
  // between. The mutex is not recursive, so update_app_file cannot be called from here.
  std::lock_guard lock(app_file_lock());
  auto file = read_app_json(app_json);
  if (!file) return log_repair_failure(app_json, file.error());
  if (!file->active_instance) return;
  std::error_code ec;
  const fs::path record = root.instances_dir() / *file->active_instance / "instance.json";
  // The name check runs first, so a name that fails it is not looked up on disk and is cleared
  // like a missing one.
  if (util::is_safe_folder_name(*file->active_instance) && fs::exists(record, ec)) return;
  file->active_instance.reset();
  if (auto written = write_app_file(app_json, *file); !written) {
    log_repair_failure(app_json, written.error());
  }
}

// A real folder named "default" in any letter case, as Windows would find it.
std::optional<std::string> existing_default(const fs::path& instances) {
  std::error_code ec;
  for (fs::directory_iterator it(instances, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::string lower = name;
    for (auto& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    std::error_code type_ec;
    // is_directory follows links, so links have to be ruled out separately. The name is returned
    // as spelled on disk, because it becomes the record's id.
    if (lower == "default" && !it->is_symlink(type_ec) && it->is_directory(type_ec)) return name;
  }
  return std::nullopt;
}

Result<void> seed(const data_root::DataRoot& root, const fs::path& app_json) {
  const fs::path instances = root.instances_dir();
  std::error_code ec;
  fs::create_directories(instances, ec);
  if (ec) return error::fail(error::io_error(instances.string(), ec));

  InstanceFile record;
  record.name = "Default";
  record.mc_version = latest_installed_release(root.versions_dir()).value_or("");
  record.uid = util::random_uuid_v4();
  record.max_heap_mb = 2048;
  record.created_unix_ms = now_unix_ms();

  // Set only for a folder reserved here and disarmed only after app.json is written; every error
  // return in between leaves it armed.
  std::optional<PartialDirGuard> guard;
  if (auto existing = existing_default(instances)) {
    record.id = *existing;
  } else {
    auto reserved = reserve_dir_name(instances, "Default", std::nullopt, "instance");
    if (!reserved) return error::fail(std::move(reserved.error()));
    record.id = reserved->name;
    guard.emplace(reserved->path);
    fs::create_directories(reserved->path / ".minecraft", ec);
    if (ec) return error::fail(error::io_error((reserved->path / ".minecraft").string(), ec));
  }
  // A record already in the folder is the user's instance and stays as it is.
  const fs::path json = instances / record.id / "instance.json";
  // symlink_status looks at the entry itself, so even a dangling link counts as present and is not
  // written over.
  if (!fs::exists(fs::symlink_status(json, ec))) {
    if (auto written = write_instance_json(json, record); !written) {
      return error::fail(std::move(written.error()));
    }
  }
  AppFile file = default_app_file();
  file.active_instance = record.id;
  {
    std::lock_guard lock(app_file_lock());
    // Written last: its presence marks the root as set up, so an interrupted start seeds again.
    if (auto written = write_app_file(app_json, file); !written) {
      return error::fail(std::move(written.error()));
    }
  }
  if (guard) guard->disarm();
  return {};
}

}  // namespace

std::optional<std::string> latest_installed_release(const fs::path& versions) {
  std::error_code ec;
  std::optional<std::string> best;
  fs::file_time_type best_time{};
  for (fs::directory_iterator it(versions, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_symlink(type_ec) || !it->is_directory(type_ec)) continue;
    const std::string name = it->path().filename().string();
    if (!is_release_name(name)) continue;
    const auto time = it->last_write_time(type_ec);
    if (type_ec) continue;
    // The first match is taken whatever its time, as the clock's epoch in best_time may lie after
    // real file times. On a tie the folder met first stays.
    if (!best || time > best_time) {
      best = name;
      best_time = time;
    }
  }
  return best;
}

Result<void> migrate_or_seed(const data_root::DataRoot& root) {
  const fs::path app_json = root.app_file();
  struct stat st {};
  if (::stat(app_json.c_str(), &st) == 0) {
    repair(root, app_json);
    return {};
  }
  // Only a file that is surely not there makes a new root; one that cannot be looked at may
  // hold the user's settings and is left alone.
  if (errno != ENOENT) {
    const std::error_code ec(errno, std::generic_category());
    return error::fail(error::io_error(app_json.string(), ec));
  }
  return seed(root, app_json);
}

}  // namespace quarnel::instances
