#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/app.hpp"
#include "instances/instance_summary.hpp"
#include "ipc/dispatcher.hpp"
#include "model/mod_source.hpp"
#include "mods/modpack/schema/status_records.hpp"
#include "mods/modpack/status/update_status.hpp"

// An imported pack's commands that read or mend it in place: its status against the import,
// substitutes for files the import could not fetch, restoring a removed pack file, detaching
// the instance from its pack, and the update checks.
namespace quarnel::mods::modpack {

Result<std::optional<ModpackStatus>> modpack_status(core::App& app, std::string instance_id);
Result<std::monostate> modpack_resolve_missing_with(core::App& app, std::string instance_id,
                                                    std::string entry_filename, std::string entry_mod_name,
                                                    ModSource substitute_source,
                                                    std::string substitute_project_id);
Result<std::monostate> modpack_restore_file(core::App& app, std::string instance_id, std::string sha1);
Result<instances::InstanceWithStatus> detach_instance_pack(core::App& app, std::string id);
Result<ModpackUpdateStatus> modpack_update_status(core::App& app, std::string instance_id);
Result<std::vector<ModpackInstanceUpdate>> modpacks_check_updates(core::App& app,
                                                                  std::vector<std::string> instance_ids);

void register_detach_pack_command(ipc::CommandRegistry& registry);
void register_pack_status_commands(ipc::CommandRegistry& registry);
void register_update_check_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::mods::modpack
