/*
 * Declares the handlers as plain functions, so C++ code can call them directly as well as through
 * the command registry. Each handler reports failure through its Result, and those that need the
 * data root or the settings take the App by reference. The register functions add the catalogue
 * and the jar cache commands separately, so both must run for the full set.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "error/error.hpp"
#include "ipc/dispatcher.hpp"
#include "mods/catalogues/changelog.hpp"
#include "mods/catalogues/mod_version.hpp"
#include "mods/catalogues/search.hpp"
#include "servers_runtime/server_core.hpp"

// The commands that browse the online catalogues and manage the shared jar cache.
namespace quarnel::mods {

Result<ModSearchPage> mods_search(ModSearchQuery query);
Result<ModProject> mods_project(ModSource source, std::string project_id);
Result<std::vector<ModSummary>> mods_projects(core::App& app, ModSource source,
                                              std::vector<std::string> project_ids);
Result<std::vector<ModVersion>> mods_versions(ModSource source, std::string project_id,
                                              std::optional<std::string> mc_version,
                                              std::optional<instances::LoaderKind> loader);
// Takes a server core instead of a mod loader; plugin_lineage_slugs turns it into the slugs to
// match.
Result<std::vector<ModVersion>> mods_plugin_versions(ModSource source, std::string project_id,
                                                     std::optional<std::string> mc_version,
                                                     servers_runtime::ServerCore core);
// Fails with ChangelogUnsupported for sources other than Modrinth and CurseForge.
Result<ChangelogResult> mods_changelog(ModSource source, std::string project_id,
                                       std::string target_version_id,
                                       std::optional<std::string> base_version_id);
Result<double> mods_cache_size_bytes(core::App& app);
Result<double> mods_clear_cache(core::App& app);

// The plugin-loader slugs a server core's plugins may target.
std::vector<std::string> plugin_lineage_slugs(servers_runtime::ServerCore core);

void register_catalogue_commands(ipc::CommandRegistry& registry);
void register_jar_cache_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::mods
