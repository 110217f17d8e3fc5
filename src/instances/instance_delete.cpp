#include "instances/instance_delete.hpp"

#include <filesystem>

#include "instances/instance_summary.hpp"
#include "instances/settings/app_file.hpp"

namespace quarnel::instances {

namespace fs = std::filesystem;

Result<void> remove_instance(const data_root::DataRoot& root, std::string_view instance_id) {
  const auto id = util::SafeName::from(instance_id);
  if (!id) return error::fail(error::variants::InstanceNotFound{.id = std::string(instance_id)});

  const auto listed = list_instance_files(root);
  if (listed.size() == 1 && listed.front().id == id->str()) {
    return error::fail(error::variants::LastInstance{});
  }

  // remove_all takes a link for what it is: the link goes, what it points at stays.
  const fs::path dir = root.instance_dir(*id);
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return error::fail(error::io_error(dir.string(), ec));
  }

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
  return {};
}

}  // namespace quarnel::instances
