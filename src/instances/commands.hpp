#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/app.hpp"
#include "error/error.hpp"
#include "instances/instance_delete.hpp"
#include "instances/instance_summary.hpp"
#include "instances/log_retention.hpp"
#include "instances/paths/path_safety.hpp"
#include "instances/settings/memory_bounds.hpp"
#include "ipc/dispatcher.hpp"
#include "model/content_kinds.hpp"

// The instance list, the active instance, deleting an instance, and the stored log policy.
namespace quarnel::instances {

// Every instance on disk, oldest first.
Result<std::vector<instances::InstanceWithStatus>> list_instances(core::App& app);

// The active instance; the oldest when app.json names none that exists (and it is stored then);
// null when there are no instances.
Result<std::optional<instances::InstanceWithStatus>> get_active_instance(core::App& app);

// Deletes an instance that no game and no other operation holds.
Result<InstanceDeleted> delete_instance(core::App& app, std::string id);

Result<std::monostate> set_active_instance(core::App& app, std::string id);
Result<instances::InstanceWithStatus> create_instance(core::App& app, std::string name,
                                                      std::string mc_version, LoaderKind loader,
                                                      std::optional<std::string> loader_version,
                                                      std::optional<std::uint32_t> max_heap_mb);
Result<instances::InstanceWithStatus> set_instance_name(core::App& app, std::string id,
                                                        std::string name);
Result<instances::InstanceWithStatus> rename_instance_dir(core::App& app, std::string id,
                                                          std::string new_name);
std::string preview_instance_dir_name(std::string name);
Result<PathStatus> instance_path_status(core::App& app, std::string id);
Result<instances::InstanceWithStatus> set_instance_loader(core::App& app, std::string id,
                                                          LoaderKind loader,
                                                          std::optional<std::string> loader_version);
Result<instances::InstanceWithStatus> set_instance_memory(core::App& app, std::string id,
                                                          std::uint32_t max_heap_mb);
Result<instances::InstanceWithStatus> set_instance_min_heap(core::App& app, std::string id,
                                                            std::optional<std::uint32_t> min_heap_mb);
Result<instances::InstanceWithStatus> set_instance_jvm_args(core::App& app, std::string id,
                                                            std::string args);
MemoryBounds instance_memory_bounds();
Result<std::monostate> open_instance_folder(core::App& app, std::string id);
Result<std::monostate> open_mods_folder(core::App& app, std::string instance_id);
Result<std::monostate> open_addon_folder(core::App& app, std::string instance_id,
                                         mods::ContentKind kind);
Result<std::monostate> open_kept_folder(core::App& app, std::string instance_id, std::string name);
// The list, the active instance, creation, naming, renaming and deletion.
void register_instance_commands(ipc::CommandRegistry& registry);
// The loader and the launch settings.
void register_instance_setting_commands(ipc::CommandRegistry& registry);
// The open-folder buttons of an instance's add-on pages.
void register_instance_folder_commands(ipc::CommandRegistry& registry);
// The heap slider's bounds, and opening the game folder (apart for the command table's order).
void register_instance_bounds_commands(ipc::CommandRegistry& registry);
void register_instance_folder_open_command(ipc::CommandRegistry& registry);

}  // namespace quarnel::instances
