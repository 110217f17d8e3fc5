#pragma once

#include <string>
#include <string_view>

#include "error/error.hpp"
#include "ipc/dispatcher.hpp"
#include "mods/deps/version_fix_plan.hpp"

namespace quarnel::data_root {
class DataRoot;
}

// For one version conflict the pre-flight found: a newer build of the dependent that accepts
// the provider as installed, and a build of the provider that the dependent accepts, each with
// the enabled mods it would newly break. Installs nothing.
namespace quarnel::mods::compat {

Result<VersionFixPlan> plan_version_fix(const data_root::DataRoot& root,
                                        std::string_view instance_id,
                                        std::string_view dependent_sha1, std::string_view dep_id);

Result<VersionFixPlan> mods_plan_version_fix(core::App& app, std::string instance_id,
                                             std::string dependent_sha1, std::string dep_id);

void register_version_fix_command(ipc::CommandRegistry& registry);

}  // namespace quarnel::mods::compat
