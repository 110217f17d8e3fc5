#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/app.hpp"
#include "error/error.hpp"
#include "instances/instance_summary.hpp"
#include "instances/log_retention.hpp"
#include "ipc/dispatcher.hpp"

// The instance list, the active instance, deleting an instance, and the stored log policy.
namespace quarnel::instances {

// Applies the stored log retention policy to one instance; zero counts while it is disabled.
Result<instances::CleanupResult> apply_log_retention(app::App& app, std::string instance_id);

// Every instance on disk, oldest first.
Result<std::vector<instances::InstanceWithStatus>> list_instances(app::App& app);

// The active instance; the oldest when app.json names none that exists (and it is stored then);
// null when there are no instances.
Result<std::optional<instances::InstanceWithStatus>> get_active_instance(app::App& app);

// Deletes an instance that no game and no other operation holds.
Result<std::monostate> delete_instance(app::App& app, std::string id);

void register_log_retention_command(ipc::CommandRegistry& registry);
void register_instance_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::instances
