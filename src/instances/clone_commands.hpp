#pragma once

#include <string>
#include <vector>

#include "core/app.hpp"
#include "error/error.hpp"
#include "instances/clone.hpp"
#include "instances/mod_data.hpp"
#include "instances/transfer_preview.hpp"
#include "ipc/dispatcher.hpp"

// The clone dialog's commands and the read-only mod-data preview.
namespace quarnel::instances {

Result<std::vector<ContentEntry>> clone_instance_scan(core::App& app, std::string id);
Result<ModDataSummary> mod_data_scan(core::App& app, std::string id);
Result<InstanceWithStatus> clone_instance(core::App& app, std::string source_id,
                                          std::string new_name, CloneOptions options,
                                          ipc::Channel<CloneProgress> on_progress);
Result<transfer::TransferPreview> transfer_scan(core::App& app, std::string source_id,
                                                std::string target_id);

// clone_instance and clone_instance_scan; the scans of mod data are registered with the copy.
void register_clone_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::instances
