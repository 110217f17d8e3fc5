/*
 * Declares the handlers behind the version and loader commands, and the two functions that enter
 * them in a registry; each handler returns a Result, so failures travel as values.
 */
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "core/app.hpp"
#include "error/error.hpp"
#include "ipc/dispatcher.hpp"
#include "versions/loaders.hpp"
#include "versions/manifest.hpp"

namespace quarnel::versions {

Result<std::vector<versions::VersionEntry>> list_versions();
// Fails before installing when the data root is unusable; success carries no data.
Result<std::monostate> install_version(core::App& app, std::string version_id);
Result<std::vector<versions::LoaderVersion>> list_fabric_loaders(std::string mc_id);
Result<std::vector<versions::LoaderVersion>> list_quilt_loaders(std::string mc_id);
Result<std::vector<versions::LoaderVersion>> list_forge_loaders(std::string mc_id);
Result<std::vector<versions::LoaderVersion>> list_neoforge_loaders(std::string mc_id);

// list_versions and install_version.
void register_version_commands(ipc::CommandRegistry& registry);
// The four loader lists.
void register_loader_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::versions
