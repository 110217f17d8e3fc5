/*
 * Declares the commands that uninstall one or several mods into an instance's trash and undo that
 * by token, with the function that registers them.
 */
#pragma once

#include <string>
#include <vector>

#include "error/error.hpp"
#include "ipc/dispatcher.hpp"
#include "mods/trash/trash_records.hpp"

// Uninstalling into the trash and restoring from it, as commands.
namespace quarnel::mods::trash {

Result<UninstallReceipt> mods_uninstall(core::App& app, std::string instance_id, std::string sha1);
Result<UninstallReceipt> mods_uninstall_many(core::App& app, std::string instance_id,
                                             std::vector<std::string> sha1s);
// A token whose trash entry is gone gives a successful report with `expired` set, not an error.
Result<RestoreReport> mods_restore_uninstalled(core::App& app, std::string instance_id,
                                               std::string token);

void register_trash_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::mods::trash
