/*
 * Declares the command that runs an update check and the one that returns the stored check, with
 * the functions that register them.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "ipc/dispatcher.hpp"
#include "mods/updates/update_check.hpp"

namespace quarnel::mods::updates {

Result<std::vector<ModUpdateCheck>> mods_check_updates(core::App& app, std::string instance_id);
// An empty optional is a success and means no check is stored.
Result<std::optional<StoredUpdateCheck>> mods_last_update_check(core::App& app,
                                                                std::string instance_id);

// Each at its place among the installed-mod commands.
void register_check_updates_command(ipc::CommandRegistry& registry);
void register_last_update_check_command(ipc::CommandRegistry& registry);

}  // namespace quarnel::mods::updates
