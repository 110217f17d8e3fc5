#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "error/error.hpp"
#include "ipc/dispatcher.hpp"
#include "mods/catalogues/mod_version.hpp"
#include "mods/install/helpers.hpp"
#include "mods/install/install.hpp"
#include "mods/install/install_plan.hpp"
#include "mods/install/kernel.hpp"

// Replacing one installed mod by another build of a catalogue project, together with the required
// dependencies the new build brings along; every download happens before the instance changes.
namespace quarnel::mods::install {

// The summary of an update: the install list (target first) paired with what landed.
InstallSummary update_summary(const std::vector<ModVersion>& install_list,
                              const std::vector<InstalledFile>& landed, const DisplayNames& names);

// The body, for an instance already claimed. Only the target's source, project and version ids
// are used: the build is asked of the catalogue again.
Result<InstallSummary> update_one_body(const InstallTarget& target, const std::string& old_sha1,
                                       const ModVersion& wanted, bool allow_off_platform);

// Checks the id, takes the shared claim and runs the body on what `target_of` answers.
using TargetOf = std::function<Result<InstallTarget>(const std::string& instance_id)>;
Result<InstallSummary> update_one_claimed(const std::string& instance_id, const TargetOf& target_of,
                                          const std::string& old_sha1, const ModVersion& wanted,
                                          bool allow_off_platform);

Result<InstallSummary> mods_update_one(core::App& app, std::string instance_id, std::string old_sha1,
                                       ModVersion target, bool allow_off_platform);

void register_update_one_command(ipc::CommandRegistry& registry);

}  // namespace quarnel::mods::install
