#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "error/error.hpp"
#include "ipc/dispatcher.hpp"
#include "mods/catalogues/platform.hpp"
#include "mods/deps/dep_resolve.hpp"
#include "servers_runtime/server_core.hpp"

// Catalogue plugins into a Paper or Purpur server's plugins folder: the picked build first, then
// its required plugins breadth first, each the newest the catalogue offers; what is present is
// judged by file name.
namespace quarnel::servers {

struct PluginKernelRequest {
  std::filesystem::path app_dir;
  std::filesystem::path folder;
  std::string mc_version;
  std::string project_id;
  std::string version_id;
  mods::ModSource source = mods::ModSource::Modrinth;
  servers_runtime::ServerCore core = servers_runtime::ServerCore::Paper;
  // An update's old enabled jar (lower-cased name and SHA-1): a new build of that same name
  // replaces it when its bytes differ, rather than counting as already present.
  std::optional<std::pair<std::string, std::string>> replacing;
};

Result<mods::InstallMissingReport> install_plugin_into_dir(const PluginKernelRequest& request);
// The distribution and name checks, then by SHA-1 through the jar cache, else straight into the
// folder checked by SHA-256.
Result<std::string> place_plugin_build_in_folder(const std::filesystem::path& app_dir,
                                                 const std::filesystem::path& folder, const mods::ModVersion& build);

// install, check for updates, update one
void register_server_plugin_install_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::servers
