#pragma once

#include <string>
#include <vector>

#include "core/app.hpp"
#include "error/error.hpp"
#include "instances/clone/clone.hpp"
#include "instances/content/mod_data.hpp"
#include "ipc/dispatcher.hpp"

// The clone dialog's commands and the mod-data summary.
namespace quarnel::instances {

// The game folder of an instance whose record reads.
Result<std::filesystem::path> game_dir_of(const data_root::DataRoot& root, std::string_view id);

Result<std::vector<ContentEntry>> clone_instance_scan(core::App& app, std::string id);
Result<ModDataSummary> mod_data_scan(core::App& app, std::string id);
Result<InstanceWithStatus> clone_instance(core::App& app, std::string source_id,
                                          std::string new_name, CloneOptions options,
                                          ipc::Channel<CloneProgress> on_progress);

// clone_instance and clone_instance_scan; the scans of mod data are registered with the copy.
void register_clone_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::instances
