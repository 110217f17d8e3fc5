/*
 * Installs one catalogue build with the dependencies it needs, and optional builds the caller
 * chose. It first resolves: installed rows and aliases give the identities to leave out, then the
 * required closure, the jar-declared extras and each optional's closure are merged into one
 * sequence with dependencies ahead of the primary. Next it vets and warms every jar and screens
 * them for duplicate mod ids. Only then does the batch place files, after which events, the
 * report, the journal and the requires edges are written. One Run carries progress, counters and
 * downloaded hashes through these steps.
 */
#include "mods/install/kernel.hpp"

#include <fmt/format.h>

#include <map>

#include "diag/diag.hpp"
#include "instances/journal/journal.hpp"
#include "instances/journal/task_reports.hpp"
#include "mods/catalogues/version_cache.hpp"
#include "mods/deps/dep_resolve.hpp"
#include "mods/deps/version_range.hpp"
#include "mods/install/helpers.hpp"
#include "mods/install/mod_install_failed.hpp"
#include "mods/install/mod_installed.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/local/jar_meta.hpp"
#include "network/jar_cache.hpp"
#include "util/ascii.hpp"
#include "util/byte_view.hpp"
#include "util/record_reader.hpp"

namespace quarnel::mods::install {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

// Holds the target by reference, so it must not outlive the call it serves.
struct Run {
  const InstallTarget& target;
  std::shared_ptr<InstallCounters> counters;
  InstallProgressSink progress;
  // Hashes of jars fetched during this run. The batch gets a pointer to it, as by commit time
  // these jars already come from the cache.
  RunDownloads downloads;

  std::unique_ptr<ModPlatform> platform(ModSource source) const { return platform_of(target, source); }
  // Announces the failure, if there is a hub, and hands the same error back so the caller can
  // return it. Errors returned without this call produce no event.
  Error failed(const std::string& project_id, Error error) const {
    if (target.events)
      (void)ipc::emit(*target.events, ModInstallFailed{target.instance_id, project_id, error});
    return error;
  }
};

// One level of dependencies per project for the whole run, whichever walk asks.
FetchLevel memoised(FetchLevel inner) {
  // Shared ownership lets copies of the returned callable use one map. The key is the project and
  // not the build, so the first build asked about settles that project's dependencies for the run.
  auto memo = std::make_shared<std::map<ProjectIdKey, JoinedDeps>>();
  return [inner = std::move(inner), memo](const ModVersion& build) -> Result<JoinedDeps> {
    const auto key = project_key_of_version(build);
    if (auto it = memo->find(key); it != memo->end()) return it->second;
    auto level = inner(build);
    // Only successes are kept; a failed fetch is tried again when the project comes up next.
    if (level) memo->emplace(key, *level);
    return level;
  };
}

// Plans what `root` needs, leaving out whatever `exclusions` names, and passes a failure on. Only
// the planned builds are returned, in the order the walk gave them.
Result<std::vector<ModVersion>> closure_of(const FetchLevel& fetch, const ModVersion& root,
                                           const InstalledIdentity& exclusions) {
  auto closure = transitive_required_closure(fetch, {root}, exclusions);
  if (!closure) return error::fail(std::move(closure.error()));
  std::vector<ModVersion> out;
  for (auto& dep : closure->planned) out.push_back(std::move(dep.version));
  return out;
}

// Dependencies only the primary's jar declares, each checked to provide the id it stands for,
// with their own requirements before them.
Result<std::vector<ModVersion>> jar_declared_extras(Run& run, const ModVersion& primary,
                                                    const InstalledIdentity& identity,
                                                    const std::vector<ModVersion>& required,
                                                    const FetchLevel& fetch) {
  const auto& t = run.target;
  auto candidates = fetch_then_resolve_deps(t.data_root, t.mc_version, primary, t.loader);
  std::set<ProjectIdKey> required_keys;
  for (const auto& b : required) required_keys.insert(project_key_of_version(b));
  std::vector<ExtraRoot> kept;
  std::set<ProjectIdKey> seen;
  for (auto& c : candidates) {
    const auto key = project_key_of_version(c.version);
    // These filters run before any download: the project is installed, already planned, seen among
    // the candidates, or its filename matches an enabled jar regardless of case.
    if (identity.installed_keys.contains(key) || required_keys.contains(key)) continue;
    if (!seen.insert(key).second) continue;
    if (identity.enabled_names.contains(util::ascii_lower(c.version.primary_file.filename)))
      continue;
    kept.push_back(std::move(c));
  }
  // Grows as extras are accepted, so each later closure leaves out what earlier ones brought in.
  std::set<ProjectIdKey> taken = identity.installed_keys;
  taken.insert(required_keys.begin(), required_keys.end());
  std::vector<ModVersion> extras;
  for (auto& c : kept) {
    const auto key = project_key_of_version(c.version);
    // Checked again because an earlier candidate's closure may have added this project. If the jar
    // declares A and B, and A needs B, then B is already taken when its turn comes.
    if (taken.contains(key)) continue;
    const auto& file = c.version.primary_file;
    // The cache is addressed by hash, so a build without one can't be fetched here and is passed
    // over.
    if (!file.sha1 || trim_space(*file.sha1).empty()) continue;
    const auto sha = util::ascii_lower(trim_space(*file.sha1));
    auto entry = network::fetch_to_cache(t.data_root, file.url, sha, "mods", file.size,
                                         cache_ticks(run.progress));
    // A candidate that can't be fetched is dropped without failing the install, unlike a required
    // dependency.
    if (!entry) continue;
    if (entry->fetched == instances::Fetched::Downloaded) run.downloads.insert(sha);
    std::string bytes;
    // read_file_bytes returns something truthy on failure, so this skips an unreadable jar.
    if (util::read_file_bytes(entry->path, bytes)) continue;
    // The candidate was only matched to the id, so its jar has to confirm it. In the tests
    // ghost-mod turns out to hold something_else and is left out.
    if (!jar_provided_ids(util::byte_view(bytes), c.dep_id)) {
      diag::write(
          fmt::format("dep_resolve: skipping '{}' — candidate did not provide it", c.dep_id));
      continue;
    }
    // Taken before its closure is walked, so a dependency cycle back to this project can't plan it
    // twice.
    taken.insert(key);
    auto own = closure_of(fetch, c.version, InstalledIdentity{taken, identity.enabled_names});
    if (!own) return error::fail(std::move(own.error()));
    for (auto& b : *own) {
      taken.insert(project_key_of_version(b));
      extras.push_back(std::move(b));
    }
    extras.push_back(std::move(c.version));
  }
  return extras;
}

// The builds at `positions` of `seq`, in that order.
std::vector<ModVersion> builds_in_order(const std::vector<std::size_t>& positions,
                                        const std::vector<ModVersion>& seq) {
  // at() throws on a position outside `seq`, so an indexing mistake fails loudly.
  std::vector<ModVersion> out;
  out.reserve(positions.size());
  for (const auto i : positions) out.push_back(seq.at(i));
  return out;
}

// Adds the project of the build at each of `positions`, so dropped builds leave `requires`.
void project_ids_at(const std::set<std::size_t>& positions, const std::vector<ModVersion>& seq,
                    std::set<std::string>& out) {
  for (const auto i : positions) out.insert(seq.at(i).project_id);
}

}  // namespace

// A target may supply its own factory; otherwise the standard client is used, with listings kept
// between requests.
std::unique_ptr<ModPlatform> platform_of(const InstallTarget& target, ModSource source) {
  return target.platforms ? target.platforms(source) : with_cached_listings(platform_for(source));
}

Result<KernelResult> install_with_deps(const InstallTarget& t, KernelRequest request) {
  // The progress sink starts empty and stays so when the target has no event hub.
  Run run{t, std::make_shared<InstallCounters>(), {}, {}};
  const ModVersion& primary = request.primary;
  if (t.events)
    run.progress = progress_to_event(*t.events, t.instance_id, primary.project_id, run.counters);

  // Resolution: nothing is written.
  auto rows = list_installed(t.instance_dir);
  if (!rows) return error::fail(std::move(rows.error()));
  const auto aliases = load_aliases(t.instance_dir, *rows);
  // Aliases count as installed identities, so a mod known from another catalogue isn't planned
  // again under this one's id.
  const auto identity = installed_identity(*rows, aliases);
  std::shared_ptr<ModPlatform> client = run.platform(primary.source);
  auto loader_projects = std::make_shared<LoaderProjectCache>();
  loader_projects->summary_file = t.summary_file;
  loader_projects->ttl_days = t.ttl_days;
  // One memoised fetch serves the primary, the extras and every optional, so shared dependencies
  // are asked for once.
  const auto fetch = memoised(joined_fetch(client, loader_projects, t.mc_version, t.loader));
  const bool modern = local::mc_is_1_13_or_later(t.mc_version);
  const auto scanned =
      preflight_install(t.instance_dir, t.data_root, t.mc_version, t.loader, modern);
  if (!scanned) return error::fail(std::move(scanned.error()));
  const auto& installed_jars = *scanned;

  // The primary is fetched before its dependencies are resolved, so a clash with an installed mod
  // ends the run early. The scan is kept for the screening below.
  auto primary_scan =
      warm_and_scan_jar(t.data_root, primary, run.progress, t.loader, modern, run.downloads);
  if (!primary_scan) return error::fail(std::move(primary_scan.error()));
  // The inner optional may be empty, and then there are no mod ids to compare and the check is
  // skipped.
  if (*primary_scan) {
    std::vector<ModIdSet> ids;
    // Keeps the order of installed_jars, because clash->index is used to index that list.
    for (const auto& j : installed_jars) ids.push_back(j.jar.mod_ids);
    const auto verdict = classify_same_mods({*primary_scan}, ids).front();
    if (const auto* clash = std::get_if<SameModVerdict::Installed>(&verdict.value)) {
      const auto& jar = installed_jars[clash->index].jar;
      // Remembered although the install is refused, so the next attempt can be recognised by
      // project id without fetching the jar.
      const auto learned = remember_same_mod_alias(t.instance_dir, jar, primary.source,
                                                   primary.project_id, **primary_scan);
      if (t.events) emit_cross_ids_learned(*t.events, t.instance_id, learned);
      diag::write(fmt::format("[same-mod] {} refused: {} is already installed with the mod id {}",
                              primary.name, jar.name, clash->shared_id));
      return error::fail(v::ModsAlreadyInstalled{.name = jar.name});
    }
  }

  auto required = closure_of(fetch, primary, identity);
  if (!required) return error::fail(std::move(required.error()));
  auto extras = jar_declared_extras(run, primary, identity, *required, fetch);
  if (!extras) return error::fail(std::move(extras.error()));

  // Collected before the optionals are added, so neither they nor their dependencies are recorded
  // as requirements of the primary.
  std::vector<std::string> requires_list;
  for (const auto* list : {&*required, &*extras})
    for (const auto& b : *list)
      if (!identity.installed_keys.contains(project_key_of_version(b)))
        requires_list.push_back(b.project_id);
  requires_list = sorted_unique(std::move(requires_list));

  std::vector<ModVersion> optionals;
  std::unique_ptr<ModPlatform> optional_client;
  for (const auto& ref : request.optional_refs) {
    if (!optional_client) optional_client = run.platform(primary.source);
    auto build = find_version(*optional_client, t.mc_version, t.loader, ref, false);
    if (!build) return error::fail(std::move(build.error()));
    std::set<ProjectIdKey> excluded = identity.installed_keys;
    for (const auto* list : {&*required, &*extras, &optionals})
      for (const auto& b : *list) excluded.insert(project_key_of_version(b));
    // Leaves out the optional itself, so a dependency that points back at it doesn't plan it a
    // second time.
    excluded.insert(project_key_of_version(*build));
    auto own = closure_of(fetch, *build, InstalledIdentity{excluded, identity.enabled_names});
    if (!own) return error::fail(std::move(own.error()));
    // An optional's dependencies join the required builds and so land ahead of the primary, while
    // the optional itself is kept for after it.
    for (auto& b : *own) required->push_back(std::move(b));
    optionals.push_back(std::move(*build));
  }
  {
    std::set<ProjectIdKey> seen;
    // Keeps the first build of each project, and with it the order of the rest.
    std::erase_if(*required, [&](const ModVersion& b) {
      return !seen.insert(project_key_of_version(b)).second;
    });
  }
  std::vector<ModVersion> seq = std::move(*required);
  seq.insert(seq.end(), std::make_move_iterator(extras->begin()),
             std::make_move_iterator(extras->end()));
  // The primary's index, equal to the number of builds ahead of it. With libb, core, liba and
  // optdep before it, this is 4.
  const std::size_t primary_at = seq.size();
  seq.push_back(primary);
  seq.insert(seq.end(), std::make_move_iterator(optionals.begin()),
             std::make_move_iterator(optionals.end()));

  // Checks and warming: still nothing written.
  for (const auto& b : seq)
    if (auto sha = vet_primary_file(b); !sha)
      return error::fail(run.failed(b.project_id, std::move(sha.error())));
  run.counters->total = static_cast<std::uint32_t>(seq.size());
  // The primary goes first here, though not in `seq`, so when two builds share a mod id the later
  // one is never the primary. With primary_at 4 and six builds the order is 4, 0, 1, 2, 3, 5.
  std::vector<std::size_t> order{primary_at};
  for (std::size_t i = 0; i < seq.size(); ++i)
    if (i != primary_at) order.push_back(i);
  std::vector<std::optional<ModIdSet>> scans;
  // Runs parallel to `order` and `scans`: position p means the same build in all three.
  const std::vector<ModVersion> warmed = builds_in_order(order, seq);
  for (std::size_t p = 0; p < order.size(); ++p) {
    run.counters->current = static_cast<std::uint32_t>(p + 1);
    const auto& b = warmed[p];
    if (order[p] == primary_at) {
      scans.push_back(*primary_scan);
      continue;
    }
    auto scan = warm_and_scan_jar(t.data_root, b, run.progress, t.loader, modern, run.downloads);
    if (!scan) return error::fail(run.failed(b.project_id, std::move(scan.error())));
    scans.push_back(std::move(*scan));
  }
  auto screened = refuse_duplicate_mod_id(t.instance_dir, installed_jars, scans, warmed);
  if (t.events) emit_cross_ids_learned(*t.events, t.instance_id, screened.learned);
  std::set<std::size_t> dropped;
  // Dropped positions count in warming order and are mapped back to `seq`. For dup2, dup1, dprim
  // the order is 2, 0, 1, so dropped position 2 is index 1, dup1.
  for (const auto p : screened.dropped) dropped.insert(order[p]);
  std::set<std::string> dropped_projects;
  project_ids_at(dropped, seq, dropped_projects);
  std::vector<ModVersion> final_list;
  for (std::size_t i = 0; i < seq.size(); ++i)
    if (!dropped.contains(i)) final_list.push_back(seq[i]);
  // A dropped build is never installed, so an edge to it would name a project that isn't there.
  std::erase_if(requires_list,
                [&](const std::string& id) { return dropped_projects.contains(id); });

  auto names = display_names(t.summary_file, t.ttl_days, final_list,
                             [&](ModSource s) { return run.platform(s); });
  // A name from the caller overrides the catalogue's, and has to be set before the batch takes the
  // names.
  if (request.display_name) names[{primary.source, primary.project_id}] = *request.display_name;

  // Commit.
  auto outcomes = install_batch(Batch{t.data_root, t.instance_dir, final_list, names, run.progress,
                                      run.counters, &run.downloads, t.commit});
  // The batch reports which project failed, so the event names that one and not the primary.
  if (!outcomes)
    return error::fail(run.failed(outcomes.error().project_id, std::move(outcomes.error().error)));

  KernelResult result;
  std::optional<std::string> primary_sha;
  // Outcomes and final_list are read by the same index; the smaller size keeps both in range.
  const std::size_t n = std::min(outcomes->size(), final_list.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto& out = (*outcomes)[i];
    const auto& b = final_list[i];
    if (t.events)
      (void)ipc::emit(*t.events, ModInstalled{t.instance_id, out.sha1, out.filename, out.name});
    // Source, project and version must all match. The matching build's hash is kept for the edges
    // below, and each other build counts as an installed dependency.
    if (b.source == primary.source && b.project_id == primary.project_id &&
        b.version_id == primary.version_id) {
      primary_sha = out.sha1;
    } else {
      result.summary.installed_dependencies.push_back(out.name);
    }
    result.summary.details.push_back(installed_detail(b, out));
  }
  // Skipped builds are added after the installed ones and before the report is recorded, so the
  // report includes them.
  for (auto& row : screened.rows) result.summary.details.push_back(std::move(row));
  // Comes before the journal entry, which carries the report's id.
  const auto report_id = instances::mint_and_record(t.instance_dir, result.summary.details);
  result.summary.primary_name = display_name_for(primary, names);
  instances::journal::journal_record(
      t.instance_dir,
      {instances::journal::JournalEvent::Content{
          instances::journal::ContentAction::ModInstalled, result.summary.primary_name,
          std::nullopt, primary.version_number, static_cast<double>(n), report_id}});
  // Runs last, because the primary's row must exist before edges can be set on it. The outcome
  // goes only to the logging helper, so a failure here doesn't turn a finished install into an
  // error.
  if (primary_sha)
    log_requires_edges_failure(t.instance_id, *primary_sha,
                               set_requires(t.instance_dir, *primary_sha, requires_list));
  // The rows as read before the install, so the new builds appear only in final_list.
  result.installed = std::move(*rows);
  result.final_list = std::move(final_list);
  result.known = identity.installed_keys;
  return result;
}

}  // namespace quarnel::mods::install
