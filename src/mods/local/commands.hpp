#pragma once

#include <string>
#include <vector>

#include "error/error.hpp"
#include "ipc/dispatcher.hpp"
#include "mods/compat_verdict.hpp"
#include "mods/installed_mod.hpp"
#include "mods/mod_compat.hpp"

// Local jars: judging one against an instance, installing it, and the offline scan of an
// instance's mods.
namespace quarnel::mods::local {

Result<CompatVerdict> mods_inspect_local(app::App& app, std::string instance_id, std::string jar_path);
Result<InstalledMod> mods_install_local(app::App& app, std::string instance_id, std::string jar_path);
Result<std::vector<ModLocalCompat>> scan_instance_mod_compat(app::App& app, std::string instance_id);

void register_local_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::mods::local
