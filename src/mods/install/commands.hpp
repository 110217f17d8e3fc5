#pragma once

#include <string>
#include <vector>

#include "core/app.hpp"
#include "error/error.hpp"
#include "ipc/dispatcher.hpp"
#include "model/mod_source.hpp"
#include "mods/catalogues/mod_version.hpp"
#include "mods/install/install_plan.hpp"
#include "mods/install/kernel.hpp"

// The commands that install a catalogue mod with its dependencies, a dependency an installed mod
// needs, or a requirement known only by its mod id.
namespace quarnel::mods::install {

// The instance folder, data root, game version and loader of an instance, and the summary cache.
Result<InstallTarget> target_for(core::App& app, const std::string& instance_id);

// The bodies, for an instance already claimed.
Result<InstallSummary> install_with_deps_body(const InstallTarget& target, const VersionRef& primary,
                                              std::vector<VersionRef> optional_deps,
                                              bool allow_off_platform);
Result<InstallSummary> install_dependency_body(const InstallTarget& target,
                                               const std::string& dependent_sha1, ModSource source,
                                               const std::string& project_id);
Result<InstallMissingOutcome> install_missing_required_body(const InstallTarget& target,
                                                            const std::string& dependent_sha1,
                                                            const std::string& dep_id);

Result<InstallSummary> mods_install_with_deps(core::App& app, std::string instance_id, VersionRef primary,
                                              std::vector<VersionRef> optional_deps,
                                              bool allow_off_platform);
Result<InstallSummary> mods_install_dependency(core::App& app, std::string instance_id,
                                               std::string dependent_sha1, ModSource source,
                                               std::string project_id);
Result<InstallMissingOutcome> mods_install_missing_required(core::App& app, std::string instance_id,
                                                            std::string dependent_sha1,
                                                            std::string dep_id);

// The table places them apart: the first beside the install plan, the other two among the
// dependency commands.
void register_install_with_deps_command(ipc::CommandRegistry& registry);
void register_install_missing_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::mods::install
