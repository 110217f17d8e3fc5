/*
 * Creates instances, moves their folders and edits their records. Each operation checks its input
 * first, then writes, and answers with the instance as loaded back from disk. Edits of the record
 * go through store_setting, which finds the instance and hands a small change callback to
 * update_instance_json. The folder move instead holds the record's lock itself, so that a setting
 * write and the move cannot overlap, and afterwards updates the app file if it named the old
 * folder.
 */
#include "instances/manage.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

#include "data_root/folders/write_guard.hpp"
#include "instances/paths/path_safety.hpp"
#include "instances/settings/app_file.hpp"
#include "instances/store.hpp"
#include "process/instance_claims.hpp"
#include "process/repair_flag.hpp"
#include "util/utf8.hpp"

namespace quarnel::instances {

namespace fs = std::filesystem;

// Counts UTF-8 sequences rather than bytes, so "é" takes one of the permitted characters although
// it is two bytes long. Only the trimmed view is measured; the caller's string is left as it is.
Result<void> check_instance_name(std::string_view name) {
  const std::string_view trimmed = util::trim_white_space(name);
  if (trimmed.empty()) return error::fail(error::variants::InstanceNameEmpty{});
  std::uint32_t count = 0;
  for (std::size_t i = 0; i < trimmed.size(); ++count) {
    const std::size_t len = util::utf8_sequence_length(trimmed, i);
    // A length of 0 still advances one byte and counts as one character; without that the loop
    // would stay on the same byte forever.
    i += len == 0 ? 1 : len;
  }
  if (count > kMaxNameChars) {
    return error::fail(error::variants::InstanceNameTooLong{.max = kMaxNameChars, .actual = count});
  }
  return {};
}

// The answer holds only for the moment of the call, as nothing is claimed here.
bool instance_busy(std::string_view id) {
  return process::game_busy(id) || process::maintenance_is_active(id);
}

Result<InstanceWithStatus> create_instance_dir(const data_root::DataRoot& root,
                                               const CreateRequest& request) {
  if (auto usable = data_root::reject_if_root_unusable(root); !usable) {
    return error::fail(std::move(usable.error()));
  }
  if (auto named = check_instance_name(request.name); !named) {
    return error::fail(std::move(named.error()));
  }
  auto made = write_new_instance(root, NewInstance{.name = request.name,
                                                   .mc_version = request.mc_version,
                                                   .loader = request.loader,
                                                   .loader_version = request.loader_version,
                                                   .max_heap_mb = request.max_heap_mb,
                                                   .origin = {},
                                                   .imported_from = {},
                                                   .created_from_server = {}});
  // Not yet present: enrolment of the new instance in settings sync (settings sync).
  return made;
}

// The id is the folder name, so a successful move changes it, and callers must continue with the
// id in the returned instance. The checks run before the folder is touched.
Result<InstanceWithStatus> rename_instance_dir_body(const data_root::DataRoot& root,
                                                    std::string_view id,
                                                    std::string_view new_name) {
  // validate_segment yields a value when it refuses the id, hence the missing negation; either
  // refusal is reported as not found.
  const auto safe = root.instance_name(id);
  if (!safe || validate_segment(id)) {
    return error::fail(error::variants::InstanceNotFound{.id = std::string(id)});
  }
  if (auto usable = data_root::reject_if_root_unusable(root); !usable) {
    return error::fail(std::move(usable.error()));
  }
  if (instance_busy(id) || process::repair_in_progress()) {
    return error::fail(error::variants::InstanceBusy{});
  }
  // Done before the move, so a failure here leaves the folder under its old name.
  if (auto uid = ensure_instance_uid(root.instance_json(*safe)); !uid) {
    return error::fail(std::move(uid.error()));
  }
  const fs::path instances = root.instances_dir();
  const std::string target = dir_name_from_display(new_name, std::nullopt, "");
  if (target.empty()) return error::fail(error::variants::InstanceDirNameEmpty{});
  // When the new name gives the present folder name, the move and its checks are skipped;
  // otherwise the instance's own folder would count as a name already taken.
  if (target != id) {
    if (is_windows_reserved_name(target)) {
      return error::fail(error::variants::InstanceDirNameReserved{.name = target});
    }
    std::error_code ec;
    // symlink_status does not follow links, so even a dangling link under the target name counts
    // as taken.
    if (fs::exists(fs::symlink_status(instances / target, ec))) {
      return error::fail(error::variants::InstanceDirNameTaken{.name = target});
    }
    // RENAME_NOREPLACE: an empty folder made under the target name since the test is not
    // silently replaced, as a plain rename would.
    const fs::path from = instances / safe->str();
    const fs::path to = instances / target;
    ec.clear();
    {
      // A setting being written finishes first; one that comes after finds the old folder gone.
      const auto held = lock_instance_json(from / "instance.json");
      int moved = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
      // Only EINVAL leads to the plain rename; other errors, such as EEXIST for a taken target,
      // keep their errno for the mapping below.
      if (moved != 0 && errno == EINVAL) moved = ::rename(from.c_str(), to.c_str());  // no support
      if (moved != 0) ec = std::error_code(errno, std::generic_category());
    }
    if (ec == std::errc::permission_denied || ec == std::errc::device_or_resource_busy) {
      return error::fail(error::variants::InstanceDirLocked{.name = std::string(id)});
    }
    // Both codes mean the target appeared after the test above: file_exists comes from the
    // no-replace call, directory_not_empty can come from the plain rename.
    if (ec == std::errc::directory_not_empty || ec == std::errc::file_exists) {
      return error::fail(error::variants::InstanceDirNameTaken{.name = target});
    }
    if (ec) {
      return error::fail(error::variants::Io{.path = std::string(id),
                                             .details = "rename failed: " + ec.message()});
    }
  }
  // active_instance holds a folder name, so it has to follow the move or it would point at a
  // folder that is gone. The callback returns false when another instance is active, leaving the
  // record unchanged.
  auto followed = update_app_file(root.app_file(), [&](AppFile& file) {
    if (file.active_instance != id) return false;
    file.active_instance = target;
    return true;
  });
  if (!followed) return error::fail(std::move(followed.error()));
  return load_instance_with_status(root, target);
}

// The callback edits the record in place inside update_instance_json, so callers should set just
// the fields they own and leave the rest as loaded. The folder does not move, which is why the
// same id serves for the reload.
Result<InstanceWithStatus> store_setting(const data_root::DataRoot& root, std::string_view id,
                                         const std::function<void(InstanceFile&)>& change) {
  if (validate_segment(id)) {
    return error::fail(error::variants::InstanceNotFound{.id = std::string(id)});
  }
  // The shared lookup: what the list skips is no instance here either.
  const auto safe = root.instance_name(id);
  if (!safe) return error::fail(std::move(safe.error()));
  auto stored = update_instance_json(root.instance_json(*safe), [&](InstanceFile& record) {
    change(record);
    return true;
  });
  if (!stored) return error::fail(std::move(stored.error()));
  return load_instance_with_status(root, id);
}

// Changes the display name in the record only; the folder and the id stay. The name is checked
// before the record is opened, so a refused name writes nothing.
Result<InstanceWithStatus> apply_instance_name(const data_root::DataRoot& root,
                                               std::string_view id, std::string_view name) {
  if (validate_segment(id)) {
    return error::fail(error::variants::InstanceNotFound{.id = std::string(id)});
  }
  if (auto named = check_instance_name(name); !named) {
    return error::fail(std::move(named.error()));
  }
  return store_setting(root, id, [&](InstanceFile& r) { r.name = std::string(name); });
}

// All three fields change in one update, so the record is not written with the new loader beside
// the old loader version.
Result<InstanceWithStatus> write_instance_version(const data_root::DataRoot& root,
                                                  std::string_view id, std::string_view mc_version,
                                                  LoaderKind loader,
                                                  std::optional<std::string> loader_version) {
  return store_setting(root, id, [&](InstanceFile& r) {
    r.mc_version = std::string(mc_version);
    r.loader = loader;
    // For Vanilla a version passed in is dropped, and one stored earlier for another loader is
    // cleared.
    r.loader_version = loader == LoaderKind::Vanilla ? std::nullopt : std::move(loader_version);
  });
}

Result<InstanceWithStatus> write_instance_mc_version(const data_root::DataRoot& root,
                                                     std::string_view id,
                                                     std::string_view mc_version) {
  return store_setting(root, id,
                       [&](InstanceFile& r) { r.mc_version = std::string(mc_version); });
}

}  // namespace quarnel::instances
