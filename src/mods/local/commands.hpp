#pragma once

#include <string>
#include <vector>

#include "error/error.hpp"
#include "ipc/dispatcher.hpp"
#include "model/installed_mod.hpp"
#include "mods/compat/compat_verdict.hpp"
#include "mods/installed/mod_compat.hpp"

// Local jars: judging one against an instance, installing it, and the offline scan of an
// instance's mods.
namespace quarnel::mods::local {

Result<CompatVerdict> mods_inspect_local(core::App& app, std::string instance_id, std::string jar_path);
Result<InstalledMod> mods_install_local(core::App& app, std::string instance_id, std::string jar_path);
Result<std::vector<ModLocalCompat>> scan_instance_mod_compat(core::App& app, std::string instance_id);

// Registered where their places in the command table fall (see mods::register_installed_commands).
void register_compat_scan_command(ipc::CommandRegistry& registry);
void register_local_jar_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::mods::local
