#include "instances/commands.hpp"

#include "data_root/move_state.hpp"
#include "instances/app_file.hpp"
#include "instances/instance_delete.hpp"
#include "process/game_registry.hpp"

namespace quarnel::instances {

Result<instances::CleanupResult> apply_log_retention(app::App& app, std::string instance_id) {
  const auto& root = app.data_root();
  auto file = instances::read_app_json(root.app_file());
  if (!file) return error::fail(std::move(file.error()));
  const auto& policy = file->general.log_retention;
  return instances::enforce_log_retention(root, instance_id,
                                          {policy.enabled, policy.max_files, policy.max_total_mb});
}

Result<std::vector<instances::InstanceWithStatus>> list_instances(app::App& app) {
  return instances::list_instances_with_status(app.data_root());
}

Result<std::optional<instances::InstanceWithStatus>> get_active_instance(app::App& app) {
  const auto& root = app.data_root();
  auto listed = instances::list_instances_with_status(root);
  if (listed.empty()) return std::optional<instances::InstanceWithStatus>();
  std::size_t chosen = 0;
  auto updated = instances::update_app_file(root.app_file(), [&](instances::AppFile& file) {
    for (std::size_t i = 0; i < listed.size(); ++i) {
      if (file.active_instance == listed[i].id) {
        chosen = i;
        return false;
      }
    }
    // The folder being moved away is not written; the choice is made again after the restart.
    if (data_root::move_holds_root()) return false;
    file.active_instance = listed.front().id;
    return true;
  });
  if (!updated) return error::fail(std::move(updated.error()));
  return std::optional<instances::InstanceWithStatus>(std::move(listed[chosen]));
}

Result<std::monostate> delete_instance(app::App& app, std::string id) {
  // The game or a start in progress still has the folder open.
  for (const auto& game : process::games().running_snapshot()) {
    if (game.instance_id == id) return error::fail(error::variants::InstanceBusy{});
  }
  if (process::games().is_starting(id)) return error::fail(error::variants::InstanceBusy{});
  if (auto removed = instances::remove_instance(app.data_root(), id); !removed) {
    return error::fail(std::move(removed.error()));
  }
  return std::monostate{};
}

void register_log_retention_command(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&apply_log_retention>(
      "apply_log_retention", ipc::Mode::Sync, {"app", "instance_id"},
      " Applies the stored log retention policy to the instance's logs. Zero counts while the\n"
      " policy is disabled; `latest.log` and `debug.log` are never deleted."));
}

void register_instance_commands(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&list_instances>(
      "list_instances", ipc::Mode::Sync, {"app"},
      " Every instance on disk, oldest first, with whether its version is installed and whether\n"
      " it has a custom icon. Unreadable records are skipped."));
  registry.add(ipc::def_command<&get_active_instance>(
      "get_active_instance", ipc::Mode::Sync, {"app"},
      " The active instance; the oldest one when none is chosen or the chosen one is gone, which\n"
      " is then stored. Null when there are no instances."));
  registry.add(ipc::def_command<&delete_instance>(
      "delete_instance", ipc::Mode::Async, {"app", "id"},
      " Deletes the instance's folder with everything in it. If it was active, the oldest\n"
      " remaining instance becomes active. The last instance cannot be deleted."));
}

}  // namespace quarnel::instances
