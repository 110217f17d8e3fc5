/*
 * Serves the catalogue and jar cache commands. Catalogue handlers pick the client of the requested
 * source through platform_for and hand back its answer or its error. Single project pages are
 * shared between calls through an in-memory map, while batches of summaries go through a cache
 * file under the data root. The jar cache handlers work on the app folder and ask no catalogue.
 * The two register functions at the end bind the handlers to their command names.
 */
#include "mods/catalogues/catalogue_commands.hpp"

#include <map>
#include <mutex>

#include "instances/settings/app_file.hpp"
#include "mods/catalogues/jar_cache_admin.hpp"
#include "mods/catalogues/platform.hpp"
#include "mods/catalogues/summary_cache.hpp"
#include "network/throttle.hpp"

namespace quarnel::mods {

namespace {

// Project pages once loaded stay for the life of the process.
struct ProjectCache {
  // Guards entries. It is held just for the map access, not during a fetch.
  std::mutex mutex;
  // The source is part of the key because two catalogues may use the same id for different
  // projects. Failed lookups are not stored.
  std::map<std::pair<ModSource, std::string>, ModProject> entries;
};

// The local static is built on the first call, and the language makes that first call thread-safe.
ProjectCache& project_cache() {
  static ProjectCache cache;
  return cache;
}

}  // namespace

// Purpur gets Paper's three slugs plus its own. Cores other than these two give an empty list,
// which mods_plugin_versions passes on as it is.
std::vector<std::string> plugin_lineage_slugs(servers_runtime::ServerCore core) {
  using servers_runtime::ServerCore;
  if (core == ServerCore::Paper) return {"bukkit", "spigot", "paper"};
  if (core == ServerCore::Purpur) return {"bukkit", "spigot", "paper", "purpur"};
  return {};
}

// The lambda borrows query by reference, so it must not outlive this call. The other platform
// calls in this file are made without run_in_foreground.
Result<ModSearchPage> mods_search(ModSearchQuery query) {
  return network::run_in_foreground([&] { return platform_for(query.source)->search(query); });
}

Result<ModProject> mods_project(ModSource source, std::string project_id) {
  auto& cache = project_cache();
  {
    // The inner block releases the lock before the fetch, so one slow catalogue does not hold up
    // lookups of pages already loaded.
    std::lock_guard lock(cache.mutex);
    // The page is copied out while the lock is held, since another thread may assign to the same
    // entry later.
    if (auto it = cache.entries.find({source, project_id}); it != cache.entries.end())
      return it->second;
  }
  auto project = platform_for(source)->project(project_id);
  // An error returns before the store, so the next call for this id asks the catalogue again.
  if (!project) return project;
  std::lock_guard lock(cache.mutex);
  // Two calls that miss at the same time both fetch; the later one overwrites the entry. The id
  // can be moved here because nothing reads it afterwards.
  cache.entries.insert_or_assign({source, std::move(project_id)}, *project);
  return project;
}

Result<std::vector<ModSummary>> mods_projects(core::App& app, ModSource source,
                                              std::vector<std::string> project_ids) {
  const auto& root = app.data_root();
  auto settings = instances::read_app_json(root.app_file());
  if (!settings) return error::fail(std::move(settings.error()));
  // Checked after the settings, so unreadable settings fail even a request for no projects.
  if (project_ids.empty()) return std::vector<ModSummary>{};
  auto platform = platform_for(source);
  return summaries_cached(root.mods_cache_file(), settings->general.mod_metadata_ttl_days,
                          *platform, project_ids, SummaryNeeds{.loaders = false, .library = true});
}

Result<std::vector<ModVersion>> mods_versions(ModSource source, std::string project_id,
                                              std::optional<std::string> mc_version,
                                              std::optional<instances::LoaderKind> loader) {
  return platform_for(source)->versions(project_id, mc_version, loader);
}

Result<std::vector<ModVersion>> mods_plugin_versions(ModSource source, std::string project_id,
                                                     std::optional<std::string> mc_version,
                                                     servers_runtime::ServerCore core) {
  return platform_for(source)->plugin_versions(project_id, mc_version, plugin_lineage_slugs(core));
}

Result<ChangelogResult> mods_changelog(ModSource source, std::string project_id,
                                       std::string target_version_id,
                                       std::optional<std::string> base_version_id) {
  // Checked before platform_for, so other sources get ChangelogUnsupported without a client being
  // asked.
  if (source != ModSource::Modrinth && source != ModSource::Curseforge)
    return error::fail(error::variants::ChangelogUnsupported{});
  return platform_for(source)->changelog(project_id, target_version_id, base_version_id);
}

Result<double> mods_cache_size_bytes(core::App& app) {
  auto size = mod_cache_size(app.data_root().app_dir());
  if (!size) return error::fail(std::move(size.error()));
  // A double holds whole numbers exactly up to 2^53, far above the size of a cache folder.
  return static_cast<double>(*size);
}

Result<double> mods_clear_cache(core::App& app) {
  // Clears under the same app folder that mods_cache_size_bytes measures.
  auto size = clear_mod_cache(app.data_root().app_dir());
  if (!size) return error::fail(std::move(size.error()));
  return static_cast<double>(*size);
}

void register_catalogue_commands(ipc::CommandRegistry& registry) {
  using ipc::Mode;
  // The braces list the handler's parameters by name and in order; a changed signature needs its
  // list changed too.
  registry.add(ipc::def_command<&mods_search>("mods_search", Mode::Async, {"query"}, ""));
  registry.add(ipc::def_command<&mods_project>(
      "mods_project", Mode::Async, {"source", "project_id"},
      " One project's detail page; kept in memory once loaded."));
  registry.add(ipc::def_command<&mods_projects>(
      "mods_projects", Mode::Async, {"app", "source", "project_ids"},
      " Summaries of many projects at once, from the on-disk cache where fresh; ids the\n"
      " catalogue does not know are left out."));
  registry.add(ipc::def_command<&mods_versions>(
      "mods_versions", Mode::Async, {"source", "project_id", "mc_version", "loader"},
      " The builds of a project for a game version and loader, newest first."));
  registry.add(ipc::def_command<&mods_changelog>(
      "mods_changelog", Mode::Async,
      {"source", "project_id", "target_version_id", "base_version_id"},
      " The cumulative changelog of an update from the base build up to the target build."));
  registry.add(ipc::def_command<&mods_plugin_versions>(
      "mods_plugin_versions", Mode::Async, {"source", "project_id", "mc_version", "core"},
      " The plugin builds of a project that fit a server core, newest first."));
}

void register_jar_cache_commands(ipc::CommandRegistry& registry) {
  using ipc::Mode;
  registry.add(ipc::def_command<&mods_cache_size_bytes>(
      "mods_cache_size_bytes", Mode::Async, {"app"},
      " Size in bytes of the shared mod cache folder (under the data root)."));
  registry.add(ipc::def_command<&mods_clear_cache>(
      "mods_clear_cache", Mode::Async, {"app"},
      " Deletes every cached mod jar and returns the number of bytes reclaimed. Instance\n"
      " copies are untouched, only the shared cache."));
}

}  // namespace quarnel::mods
