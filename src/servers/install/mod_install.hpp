#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "ipc/dispatcher.hpp"
#include "mods/catalogues/mod_version.hpp"
#include "mods/deps/dep_closure.hpp"
#include "mods/deps/dep_resolve.hpp"

// Catalogue builds installed into a server's mods folder with their required dependencies:
// everything is resolved first, then placed one file after another from the shared jar cache,
// dependencies first and the picked build last.
namespace quarnel::servers {

struct ModKernelRequest {
  std::filesystem::path app_dir;
  std::filesystem::path folder;
  mods::InstalledIdentity installed;  // projects with an enabled jar in the folder
  std::string mc_version;
  mods::ModSource source = mods::ModSource::Modrinth;
  instances::LoaderKind loader = instances::LoaderKind::Fabric;
  std::string project_id;
  std::string version_id;
};

using PlacedBuild = std::pair<std::string, mods::ModVersion>;  // file name as placed, the build

struct ModKernelRun {
  mods::InstallMissingReport report;
  std::vector<PlacedBuild> placed;
};

Result<ModKernelRun> install_version_into_dir(const ModKernelRequest& request);
// One build's file, by SHA-1 through the jar cache, copied over any file of its name.
Result<std::string> place_build_in_folder(const std::filesystem::path& app_dir, const std::filesystem::path& folder,
                                          const mods::ModVersion& build);
// Sidecar rows for the placed builds; a failure is only logged.
void record_installed_builds(const std::filesystem::path& folder, const std::vector<PlacedBuild>& placed);
// The ASCII lower-cased names of the folder's ".jar" entries.
std::set<std::string> jar_names_in_folder(const std::filesystem::path& folder);
// The projects of the folder's enabled jars that the sidecar gives an identity, leaving out the
// jar of `skip_sha1`.
Result<mods::InstalledIdentity> installed_projects(const std::filesystem::path& folder, std::string_view skip_sha1 = {});

// After an update's kernel run: the old jar removed under its on-disk name (unless the new jar
// took its name), the new one set aside when the old was, the old row swapped for the new.
Result<void> update_swap(const std::filesystem::path& folder, const std::string& new_name,
                         const std::string& old_filename, const std::string& old_sha1, bool old_enabled,
                         const mods::ModVersion& target, std::string_view escape_reason);

// install, check for updates, update one
void register_server_mod_install_command(ipc::CommandRegistry& registry);

}  // namespace quarnel::servers
