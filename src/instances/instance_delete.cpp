#include "instances/instance_delete.hpp"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "instances/instance_summary.hpp"
#include "instances/settings/app_file.hpp"
#include "platform/background_removal.hpp"
#include "platform/test_stop.hpp"

namespace quarnel::instances {

namespace fs = std::filesystem;

Result<InstanceDeleted> remove_instance(const data_root::DataRoot& root,
                                        std::string_view instance_id) {
  const auto id = util::SafeName::from(instance_id);
  if (!id) return error::fail(error::variants::InstanceNotFound{.id = std::string(instance_id)});

  const auto listed = list_instance_files(root);
  if (listed.size() == 1 && listed.front().id == id->str()) {
    return error::fail(error::variants::LastInstance{});
  }

  const fs::path dir = root.instance_dir(*id);
  InstanceDeleted deleted{.linked_folder = data_root::link_destination(dir)};
  if (deleted.linked_folder) {
    // Only the link goes, in one step that leaves nothing half done.
    if (::unlink(dir.c_str()) != 0 && errno != ENOENT) {
      return error::fail(
          error::io_error(dir.string(), std::error_code(errno, std::generic_category())));
    }
  } else if (const auto ec = platform::park_and_remove(dir, "delete instance")) {
    // One rename takes the instance out of the list; the parked folder is deleted in the
    // background, and start-up removes one a kill left.
    return error::fail(error::io_error(dir.string(), ec));
  }
  platform::stop_point_for_tests("instance-delete-parked");

  auto updated = update_app_file(root.app_file(), [&](AppFile& file) {
    if (file.active_instance != id->str()) return false;
    file.active_instance.reset();
    for (const auto& record : listed) {
      if (record.id != id->str()) {
        file.active_instance = record.id;  // the oldest that remains
        break;
      }
    }
    return true;
  });
  if (!updated) return error::fail(std::move(updated.error()));
  return deleted;
}

}  // namespace quarnel::instances
