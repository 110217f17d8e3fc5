/*
 * Holds the bodies of the identity and dependency commands and the functions that register them.
 * Most bodies turn an instance id into its directory, load what the work needs, such as the
 * installed rows, aliases, instance record or cache lifetime, and pass it to the module that does
 * the work. The first failing step ends the command with its own error, except where an unreadable
 * cache lifetime is tolerated. The install for servers is not registered here: it reaches the
 * server runtime through the callbacks in ServerServices and holds a write claim while it works.
 */
#include "mods/identity/ident_commands.hpp"

#include <chrono>

#include "instances/instance_file.hpp"
#include "instances/settings/app_file.hpp"
#include "mods/catalogues/platform.hpp"
#include "mods/catalogues/version_cache.hpp"
#include "mods/deps/dep_closure.hpp"
#include "mods/deps/dep_graph.hpp"
#include "mods/deps/dep_names.hpp"
#include "mods/deps/version_range.hpp"
#include "mods/identity/cross_ids.hpp"
#include "mods/identity/cross_ids_learn.hpp"
#include "mods/identity/enrich.hpp"
#include "mods/install/install_events.hpp"
#include "mods/install/optimise.hpp"
#include "mods/installed/installed_list.hpp"

namespace quarnel::mods {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

// The key of the source in force (tests set their own), not the store's copy.
std::optional<std::string> current_curseforge_key() {
  const auto source = curseforge_key_source();
  // The source's function object may be empty, and calling an empty std::function throws, so it is
  // tested first. No source and no key look the same to callers.
  return source.current ? source.current() : std::nullopt;
}

// A system clock set before 1970 would give a negative count; it is raised to 0.
std::int64_t now_seconds() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  return s < 0 ? 0 : s;
}

// Reads the settings file anew on each call, so a changed lifetime applies to the next command.
// Callers differ on failure: the dependency graph returns the error, while the install plan and
// the name lookup go on without a lifetime.
Result<std::uint32_t> ttl_days(const core::App& app) {
  auto file = instances::read_app_json(app.data_root().app_file());
  if (!file) return error::fail(std::move(file.error()));
  return file->general.mod_metadata_ttl_days;
}

}  // namespace

Result<std::vector<CrossAlias>> mods_cross_aliases(core::App& app, std::string instance_id) {
  auto dir = app.data_root().instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  return cross_aliases(*dir);
}

Result<CrossIdsOutcome> mods_learn_cross_ids(core::App& app, std::string instance_id) {
  auto dir = app.data_root().instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  // The key is optional and is passed on even when absent, so a missing key does not stop the
  // command here.
  auto learned = learn_cross_ids(*dir, std::string(kModrinthApi), std::string(kCurseForgeApi),
                                 current_curseforge_key(), now_seconds());
  if (!learned) return error::fail(std::move(learned.error()));
  // Sent only after the pass has succeeded, and before the command returns, with the same value
  // that goes into the outcome.
  emit_cross_ids_learned(app.events(), instance_id, *learned);
  return CrossIdsOutcome{*learned};
}

Result<std::uint32_t> mods_enrich_pack_mods(core::App& app, std::string instance_id) {
  auto dir = app.data_root().instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  return enrich_instance(*dir, std::string(kModrinthApi), std::string(kCurseForgeApi), current_curseforge_key());
}

std::vector<std::uint32_t> mods_filter_satisfying(std::vector<std::string> versions,
                                                  std::string needed, RangeFamily family) {
  return filter_satisfying(versions, needed, family);
}

Result<ResolvedDeps> mods_resolve_deps(ModVersion version, std::string mc_version,
                                       instances::LoaderKind loader) {
  // The build's own source picks the catalogue, so its dependencies are resolved where the build
  // came from.
  return platform_for(version.source)->resolve_deps(version, mc_version, loader);
}

// Gathers the installed rows, their aliases, a catalogue client and the loader-project cache, then
// leaves the planning to build_install_plan. Only the directory and the installed rows can fail
// the command before that.
Result<InstallPlan> mods_resolve_install_plan(core::App& app, std::string instance_id,
                                              ModVersion primary, std::string mc_version,
                                              instances::LoaderKind loader) {
  auto dir = app.data_root().instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  auto rows = list_installed(*dir);
  if (!rows) return error::fail(std::move(rows.error()));
  const auto aliases = load_aliases(*dir, *rows);
  // The wrapper is held by shared_ptr, as is the loader-project cache below, so the planner can
  // share ownership of both.
  std::shared_ptr<ModPlatform> client = with_cached_listings(platform_for(primary.source));
  auto loader_projects = std::make_shared<LoaderProjectCache>();
  // When the settings cannot be read, both cache fields keep their defaults and the plan is still
  // built.
  if (auto ttl = ttl_days(app)) {
    loader_projects->summary_file = app.data_root().mods_cache_file();
    loader_projects->ttl_days = *ttl;
  }
  const auto app_dir = app.data_root().app_dir();
  // Nothing is fetched at this point; the work happens if the planner calls the function. It
  // captures locals and parameters by reference, so it must not be called after this command
  // returns.
  const auto jar_declared = [&] { return fetch_then_resolve_deps(app_dir, mc_version, primary, loader); };
  return build_install_plan(*rows, aliases, client, loader_projects, primary, mc_version, loader,
                            jar_declared);
}

Result<DependencyGraph> mods_dependency_graph(core::App& app, std::string instance_id) {
  auto dir = app.data_root().instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  // The loader comes from the instance's own record, not from the caller, unlike in the install
  // plan.
  auto record = instances::read_instance_json(*dir / "instance.json");
  if (!record) return error::fail(std::move(record.error()));
  auto ttl = ttl_days(app);
  if (!ttl) return error::fail(std::move(ttl.error()));
  // Passed as a function so that the graph can pick a catalogue for each source it meets, rather
  // than being tied to one.
  return dependency_graph(*dir, record->loader, app.data_root().mods_cache_file(), *ttl,
                          [](ModSource s) { return platform_for(s); });
}

Result<std::vector<DepNameResolved>> mods_resolve_dep_names(core::App& app, std::string instance_id,
                                                            std::vector<DepNameQuery> queries) {
  auto dir = app.data_root().instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  std::error_code ec;
  // Tested before reading so that a missing record is reported as an unknown instance and not as a
  // read failure. The error_code form does not throw; if the check itself fails it yields false,
  // which also ends as InstanceNotFound.
  if (!fs::exists(*dir / "instance.json", ec)) return error::fail(v::InstanceNotFound{.id = instance_id});
  auto record = instances::read_instance_json(*dir / "instance.json");
  if (!record) return error::fail(std::move(record.error()));
  auto rows = list_installed(*dir);
  if (!rows) return error::fail(std::move(rows.error()));
  auto ttl = ttl_days(app);
  // A failed settings read becomes nullopt here instead of an error, so names can still be
  // resolved. The game version and loader come from the instance record.
  return resolve_dep_names(app.data_root().mods_cache_file(),
                           ttl ? std::optional(*ttl) : std::nullopt, *rows, queries,
                           record->mc_version, record->loader);
}

// Uses Modrinth alone. The installed rows and aliases go to the planner along with a callback that
// lists a project's builds for the requested game version and loader.
Result<OptimisePlan> optimise_resolve(core::App& app, std::string instance_id, std::string mc_version,
                                      instances::LoaderKind loader) {
  auto dir = app.data_root().instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  auto rows = list_installed(*dir);
  if (!rows) return error::fail(std::move(rows.error()));
  const auto aliases = load_aliases(*dir, *rows);
  auto client = platform_for(ModSource::Modrinth);
  // Captures by reference, so it is valid only while this call runs.
  return optimise_resolve_plan(*rows, aliases, loader, [&](const std::string& project) {
    return client->versions(project, mc_version, loader);
  });
}

// Installs the missing mods into a server's mods directory under a write claim. The order matters:
// claim, check that the server is stopped, find its target, install, then mark the log as handled.
Result<InstallMissingReport> server_install_missing_dep_body(const fs::path& app_dir,
                                                             const std::string& server_id,
                                                             const std::vector<std::string>& mod_ids,
                                                             const ServerServices& services) {
  // A refused claim returns before the guard below exists, so a claim held by someone else is not
  // released.
  if (auto claimed = services.claim_content_write(server_id); !claimed)
    return error::fail(std::move(claimed.error()));
  // Releases the claim on every way out from here, early returns and exceptions included. It holds
  // references only, to parameters that outlive it.
  struct Release {
    const ServerServices& s;
    const std::string& id;
    ~Release() { s.release_content_write(id); }
  } release{services, server_id};
  // Checked with the claim already held, so the state is read after the claim and a refusal gives
  // the claim back.
  if (services.is_running(server_id)) return error::fail(v::ServerAlreadyRunning{.id = server_id});
  auto target = services.mods_target(server_id);
  if (!target) return error::fail(std::move(target.error()));
  // Two layers: the check above handles a lookup that failed, this one a lookup that succeeded but
  // found a core that loads no mods.
  if (!*target)
    return error::fail(v::ServerCoreUnsupported{.reason = "this server core does not load mods"});
  auto modrinth = platform_for(ModSource::Modrinth);
  auto curseforge = platform_for(ModSource::Curseforge);
  // The target pair is game version first, loader second.
  auto report = install_missing_into_dir(app_dir, services.mods_dir(server_id), mod_ids,
                                         (*target)->first, (*target)->second, *modrinth, *curseforge);
  if (!report) return report;
  // Reached only when the install returned a report; after a failure the log stays unmarked. The
  // claim is still held here and is released on return.
  services.mark_log_handled(server_id);
  return report;
}

// Each name list follows the order of the function's parameters, including "app" where the
// function takes it. When a signature changes, change its list too.
void register_dependency_plan_commands(ipc::CommandRegistry& registry) {
  using ipc::Mode;
  // The one command in these groups that runs in Sync mode; it needs neither the app nor an
  // instance and works on its arguments alone.
  registry.add(ipc::def_command<&mods_filter_satisfying>(
      "mods_filter_satisfying", Mode::Sync, {"versions", "needed", "family"},
      " Positions of the versions that satisfy a declared range; the first is the newest."));
  registry.add(ipc::def_command<&mods_resolve_deps>(
      "mods_resolve_deps", Mode::Async, {"version", "mc_version", "loader"},
      " The builds of a catalogue build's declared dependencies for a game version and loader."));
  registry.add(ipc::def_command<&optimise_resolve>(
      "optimise_resolve", Mode::Async, {"app", "instance_id", "mc_version", "loader"},
      " The one-click performance set for the instance: each curated mod with its status and,\n"
      " when it will be installed, the exact build."));
  registry.add(ipc::def_command<&mods_resolve_install_plan>(
      "mods_resolve_install_plan", Mode::Async,
      {"app", "instance_id", "primary", "mc_version", "loader"},
      " What installing a build would bring: required dependencies, optional ones with their\n"
      " own requirements, incompatibilities, unresolvable requirements and loader projects."));
}

// All three commands take just the app and an instance id; the catalogue addresses and the key are
// supplied by the bodies and are not arguments.
void register_identity_commands(ipc::CommandRegistry& registry) {
  using ipc::Mode;
  registry.add(ipc::def_command<&mods_enrich_pack_mods>(
      "mods_enrich_pack_mods", Mode::Async, {"app", "instance_id"},
      " Gives modpack-carried jars without a catalogue identity their project and build, found\n"
      " by hash; answers how many were identified."));
  registry.add(ipc::def_command<&mods_learn_cross_ids>(
      "mods_learn_cross_ids", Mode::Async, {"app", "instance_id"},
      " Looks the instance's jars up on the other catalogue by their bytes and stores the links\n"
      " found; best-effort, cheap when nothing is new."));
  registry.add(ipc::def_command<&mods_cross_aliases>(
      "mods_cross_aliases", Mode::Async, {"app", "instance_id"},
      " Aliases of installed projects: their ids on the other catalogue, each mapped to the\n"
      " installed project's own identity."));
}

void register_dependency_graph_command(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&mods_dependency_graph>(
      "mods_dependency_graph", ipc::Mode::Async, {"app", "instance_id"},
      " The declared-dependency tree of every enabled catalogue mod of the instance. Facts, never\n"
      " a verdict; writes nothing in the instance."));
}

void register_dep_names_command(ipc::CommandRegistry& registry) {
  using ipc::Mode;
  // Takes a list of queries, so one call can name many ids while the instance record and installed
  // rows are read once.
  registry.add(ipc::def_command<&mods_resolve_dep_names>(
      "mods_resolve_dep_names", Mode::Async, {"app", "instance_id", "queries"},
      " Display names and projects for dependency ids that installed jars declare, from the\n"
      " caches first; a pair that cannot be named is left out."));
}

}  // namespace quarnel::mods
