#pragma once

#include <string>
#include <vector>

#include "error/error.hpp"
#include "ipc/dispatcher.hpp"
#include "model/loader_kind.hpp"
#include "mods/deps/preflight_report.hpp"
#include "mods/install/install_plan.hpp"
#include "mods/installed/mod_compat.hpp"

// The commands of the dependency pre-flight, the removal impact and the live compatibility check.
namespace quarnel::mods::compat {

Result<PreflightReport> instance_dependency_preflight(core::App& app, std::string instance_id);
Result<RemovalImpact> mods_removal_impact(core::App& app, std::string instance_id,
                                          std::vector<std::string> sha1s);
Result<EnableImpact> mods_enable_impact(core::App& app, std::string instance_id,
                                        std::vector<std::string> sha1s);
Result<std::vector<OrphanRef>> mods_find_orphans(core::App& app, std::string instance_id,
                                                 std::vector<std::string> removing);

Result<std::vector<ModCompat>> check_instance_mod_compat(core::App& app, std::string id,
                                                         std::string mc, instances::LoaderKind loader);

// Each registered where its place in the command table falls.
void register_preflight_command(ipc::CommandRegistry& registry);
void register_find_orphans_command(ipc::CommandRegistry& registry);
// The removal impact, then the enable impact.
void register_impact_commands(ipc::CommandRegistry& registry);
void register_live_compat_command(ipc::CommandRegistry& registry);

}  // namespace quarnel::mods::compat
