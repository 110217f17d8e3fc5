#pragma once

#include <string>
#include <variant>

#include "core/app.hpp"
#include "ipc/command.hpp"
#include "ipc/dispatcher.hpp"
#include "mods/install/install.hpp"
#include "mods/modpack/import/import.hpp"
#include "mods/modpack/schema/status_records.hpp"

// Moving a pack instance to another version of its pack, and writing its overrides again.
namespace quarnel::mods::modpack {

Result<ModpackUpdateDiff> modpack_compute_update(core::App& app, std::string instance_id, std::string mrpack_path);
Result<ModpackUpdateOutcome> modpack_apply_update(core::App& app, std::string instance_id, std::string mrpack_path,
                                                  std::string new_version_id, bool backup_worlds,
                                                  ipc::Channel<ModpackProgress> on_progress,
                                                  ipc::Channel<ProgressTick> on_install_progress);
Result<std::monostate> modpack_reimport_overrides(core::App& app, std::string instance_id,
                                                  ipc::Channel<ModpackProgress> on_progress);

void register_pack_update_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::mods::modpack
