/*
 * Works out everything an install brings with it. One level of a build's dependencies is resolved
 * by platform_query_joined, which also marks the projects that are really loaders.
 * transitive_required_closure follows the required links level by level through a fetch function,
 * leaving out what InstalledIdentity says is present. build_install_plan runs that closure for the
 * primary build first, then for the extra roots, then for each optional dependency, and each stage
 * excludes what earlier ones planned as required. Projects are compared by ProjectIdKey
 * throughout, and the loader answers are shared through a cache guarded by its mutex.
 */
#include "mods/deps/dep_closure.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "diag/diag.hpp"
#include "mods/catalogues/summary_cache.hpp"
#include "util/ascii.hpp"

namespace quarnel::mods {

namespace {

// Versions are ignored, and references to different catalogues are never equal.
bool same_project(const DepProjectRef& a, const DepProjectRef& b) {
  if (const auto* x = std::get_if<DepProjectRef::Modrinth>(&a.value))
    if (const auto* y = std::get_if<DepProjectRef::Modrinth>(&b.value)) return x->project_id == y->project_id;
  if (const auto* x = std::get_if<DepProjectRef::Curseforge>(&a.value))
    if (const auto* y = std::get_if<DepProjectRef::Curseforge>(&b.value)) return x->mod_id == y->mod_id;
  return false;
}

// The first reference to a project stays, together with any version it names.
void append_unique(std::vector<DepProjectRef>& out, const DepProjectRef& ref) {
  if (std::none_of(out.begin(), out.end(), [&](const auto& r) { return same_project(r, ref); }))
    out.push_back(ref);
}

// An id that is not a number gets a key type of its own, so it cannot be mistaken for a Modrinth
// project with the same text.
ProjectIdKey curseforge_key(const std::string& id) {
  if (auto n = parse_curseforge_id(id)) return *n;
  return UnparsedCurseforgeId{id};
}

// Matches whole slugs after folding case, so "fabric-api" is an ordinary mod and not a loader.
bool loader_slug(std::string slug) {
  slug = util::ascii_lower(slug);
  return slug == "forge" || slug == "quilt" || slug == "neoforge" || slug == "fabric-loader" ||
         slug == "fabric" || slug == "minecraft" || slug == "quilt-loader";
}

std::string lower_name(const std::string& name) { return util::ascii_lower(name); }

}  // namespace

ProjectIdKey project_key_of_version(const ModVersion& version) {
  if (version.source == ModSource::Curseforge) return curseforge_key(version.project_id);
  return version.project_id;
}

// Unlike a version's key, a row with an unreadable CurseForge number has no key at all and is then
// recognised only by its file name.
std::optional<ProjectIdKey> project_key_of_row(const std::optional<ModSource>& source,
                                               const std::optional<std::string>& project_id) {
  if (!source || !project_id) return std::nullopt;
  if (*source == ModSource::Modrinth) return ProjectIdKey(*project_id);
  if (*source == ModSource::Curseforge) {
    if (auto n = parse_curseforge_id(*project_id)) return ProjectIdKey(*n);
  }
  return std::nullopt;
}

// Keys come from all rows, switched-off ones included, so a disabled mod still counts as
// installed. File names come from enabled rows only.
InstalledIdentity installed_identity(const std::vector<InstalledMod>& rows, const AliasMap& aliases) {
  InstalledIdentity out;
  for (const auto& row : rows)
    if (auto key = project_key_of_row(row.source, row.project_id)) out.installed_keys.insert(*key);
  // Takes the alias side of each pair, so a project is also found under ids that the rows do not
  // record. Numeric ids become CurseForge keys and the others text keys.
  std::set<Identity> learned;
  for (const auto& [alias, own] : aliases) learned.insert(alias);
  std::vector<AliasId> ids;
  collect_alias_ids(learned, learned, ids);
  for (const auto& id : ids) {
    if (id.number) {
      out.installed_keys.insert(*id.number);
    } else {
      out.installed_keys.insert(id.text);
    }
  }
  for (const auto& row : rows)
    if (row.enabled) out.enabled_names.insert(lower_name(row.filename));
  return out;
}

// Either match is enough. The file name catches a jar whose row has no usable project id.
bool is_installed_version(const ModVersion& version, const InstalledIdentity& identity) {
  return identity.installed_keys.contains(project_key_of_version(version)) ||
         identity.enabled_names.contains(lower_name(version.primary_file.filename));
}

namespace {

// The projects of one level asked in one batch rather than one request each; a project the
// batch does not answer is asked on its own later. Without the summary file a single project is
// left to that later request, which costs the same.
void remember_loader_projects(ModPlatform& client, LoaderProjectCache& cache, const ResolvedDeps& level) {
  std::vector<std::string> ids;
  std::map<std::string, ProjectIdKey> keys;
  {
    std::lock_guard lock(cache.mutex);
    for (const auto* list : {&level.required, &level.optional})
      for (const auto& dep : *list) {
        const auto key = project_key_of_version(dep.version);
        // Skips projects already answered, and `keys` removes repeats within this level, so each
        // project is asked for once.
        if (cache.answers.contains(key) || keys.contains(dep.version.project_id)) continue;
        keys.emplace(dep.version.project_id, key);
        ids.push_back(dep.version.project_id);
      }
  }
  const bool through_file = cache.summary_file && cache.ttl_days;
  if (ids.empty() || (!through_file && ids.size() < 2)) return;
  std::vector<ModSummary> summaries;
  if (through_file) {
    summaries = summaries_cached(*cache.summary_file, *cache.ttl_days, client, ids, SummaryNeeds{});
  } else if (auto asked = client.summaries(ids)) {
    summaries = std::move(*asked);
  }
  // The lock was released during the request so that other threads could use the cache, and is
  // taken again only to store the answers. A summary without a slug is stored as not being a
  // loader.
  std::lock_guard lock(cache.mutex);
  for (const auto& s : summaries)
    if (auto it = keys.find(s.project_id); it != keys.end())
      cache.answers[it->second] = s.slug && loader_slug(*s.slug);
}

}  // namespace

// No lock is held during the request, so two threads may ask about the same project, and the later
// one stores its answer last. A failed request is remembered as "not a loader" and is not repeated
// with this cache.
bool is_loader_project(ModPlatform& client, LoaderProjectCache& cache, const ModVersion& version) {
  const auto key = project_key_of_version(version);
  {
    std::lock_guard lock(cache.mutex);
    if (const auto it = cache.answers.find(key); it != cache.answers.end()) return it->second;
  }
  auto project = client.project(version.project_id);
  const bool answer = project && project->summary.slug && loader_slug(*project->summary.slug);
  std::lock_guard lock(cache.mutex);
  cache.answers[key] = answer;
  return answer;
}

Result<JoinedDeps> platform_query_joined(ModPlatform& client, LoaderProjectCache& cache,
                                         const ModVersion& version, const std::string& mc_version,
                                         instances::LoaderKind loader) {
  auto resolved = client.resolve_deps(version, mc_version, loader);
  if (!resolved) return error::fail(std::move(resolved.error()));
  // Has to come before the loop, where is_loader_project would otherwise send a request of its own
  // for each dependency.
  remember_loader_projects(client, cache, *resolved);
  JoinedDeps out;
  for (auto* list : {&resolved->required, &resolved->optional}) {
    auto& into = list == &resolved->required ? out.required : out.optional;
    for (auto& dep : *list) {
      // Must be read before dep.version is moved away on the next line.
      const bool loader_project = is_loader_project(client, cache, dep.version);
      into.push_back({std::move(dep.version), loader_project, dep.selection_reason});
    }
  }
  out.incompatible = std::move(resolved->incompatible);
  out.unresolvable = std::move(resolved->unresolvable);
  return out;
}

// The returned function holds both shared pointers, so the client and the cache live as long as it
// does.
FetchLevel joined_fetch(std::shared_ptr<ModPlatform> client, std::shared_ptr<LoaderProjectCache> cache,
                        std::string mc_version, instances::LoaderKind loader) {
  return [client, cache, mc_version, loader](const ModVersion& version) {
    return platform_query_joined(*client, *cache, version, mc_version, loader);
  };
}

// Walks required links depth first from the roots, which are not part of the result themselves. If
// a root needs B and C, C is taken off the stack first, and C's own needs are handled before B.
// The first failed fetch ends the walk with no partial plan.
Result<RequiredClosure> transitive_required_closure(const FetchLevel& fetch,
                                                    const std::vector<ModVersion>& roots,
                                                    const InstalledIdentity& identity) {
  RequiredClosure out;
  std::set<ProjectIdKey> visited, loader_seen;
  std::map<ProjectIdKey, JoinedDeps> memo;
  std::vector<PlannedDep> stack;

  // Levels are kept by project, not by version. Visited projects are never fetched again, so a
  // stored level is reused only when two roots belong to the same project; the second then gets
  // the first one's level. Failures are not stored.
  const auto fetched = [&](const ModVersion& version) -> Result<JoinedDeps> {
    const auto key = project_key_of_version(version);
    if (const auto it = memo.find(key); it != memo.end()) return it->second;
    auto level = fetch(version);
    if (!level) return level;
    memo.emplace(key, *level);
    return level;
  };
  // Loaders are collected from required and optional links alike but never walked. Of the rest,
  // only required links go on the stack, so optional dependencies of dependencies are not
  // followed.
  const auto absorb = [&](const JoinedDeps& level) {
    for (const auto* list : {&level.required, &level.optional})
      for (const auto& dep : *list)
        if (dep.is_loader) {
          const auto key = project_key_of_version(dep.version);
          if (loader_seen.insert(key).second) out.loader_keys.push_back(key);
        }
    for (const auto& dep : level.required)
      if (!dep.is_loader) stack.push_back({dep.version, dep.selection_reason});
    for (const auto& ref : level.incompatible) append_unique(out.incompatible, ref);
    for (const auto& ref : level.unresolvable) append_unique(out.unresolvable, ref);
  };

  // All roots are marked before the first fetch, so a root that another root requires is not
  // planned a second time.
  for (const auto& root : roots) visited.insert(project_key_of_version(root));
  for (const auto& root : roots) {
    auto level = fetched(root);
    if (!level) return error::fail(std::move(level.error()));
    absorb(*level);
  }
  while (!stack.empty()) {
    auto entry = std::move(stack.back());
    stack.pop_back();
    const auto key = project_key_of_version(entry.version);
    // Tested when an entry is taken off, because a project can be stacked several times before it
    // is reached; the first one taken off decides the version. The dependencies of an installed
    // build are not followed either.
    if (visited.contains(key) || is_installed_version(entry.version, identity)) continue;
    visited.insert(key);
    auto level = fetched(entry.version);
    if (!level) return error::fail(std::move(level.error()));
    // The move comes after the fetch, which still reads entry.version.
    out.planned.push_back(std::move(entry));
    absorb(*level);
  }
  return out;
}

// An unreadable CurseForge project id becomes 0, and an unreadable file id is left out.
DepProjectRef dep_ref_of_version(const ModVersion& version) {
  if (version.source == ModSource::Curseforge) {
    const auto mod = parse_curseforge_id(version.project_id);
    const auto file = parse_curseforge_id(version.version_id);
    return {DepProjectRef::Curseforge{.mod_id = mod ? *mod : 0u,
                                      .file_id = file ? std::optional(*file) : std::nullopt}};
  }
  return {DepProjectRef::Modrinth{.project_id = version.project_id, .version_id = version.version_id}};
}

Result<InstallPlan> build_install_plan(const std::vector<InstalledMod>& rows, const AliasMap& aliases,
                                       std::shared_ptr<ModPlatform> client,
                                       std::shared_ptr<LoaderProjectCache> cache,
                                       const ModVersion& primary, const std::string& mc_version,
                                       instances::LoaderKind loader,
                                       const std::function<std::vector<ExtraRoot>()>& extra_roots) {
  const auto identity = installed_identity(rows, aliases);
  const auto fetch = joined_fetch(client, cache, mc_version, loader);
  // The closure returns no optional builds, so the primary's direct level is resolved here
  // separately for the later stages.
  auto level = platform_query_joined(*client, *cache, primary, mc_version, loader);
  if (!level) return error::fail(std::move(level.error()));
  auto closure = transitive_required_closure(fetch, {primary}, identity);
  if (!closure) return error::fail(std::move(closure.error()));
  InstallPlan plan;
  plan.required = std::move(closure->planned);

  auto extras = extra_roots ? extra_roots() : std::vector<ExtraRoot>{};
  if (!extras.empty()) {
    // First pass: `known` drops extras that are installed, already planned or repeated. insert()
    // tests and records in one step.
    auto known = identity.installed_keys;
    for (const auto& dep : plan.required) known.insert(project_key_of_version(dep.version));
    std::vector<ExtraRoot> kept;
    for (auto& extra : extras) {
      if (!known.insert(project_key_of_version(extra.version)).second) continue;
      if (identity.enabled_names.contains(lower_name(extra.version.primary_file.filename))) continue;
      kept.push_back(std::move(extra));
    }
    if (!kept.empty()) {
      // Starts again without the kept extras, so that one extra may turn up as the dependency of
      // another. If X requires Y and both are extras, Y is planned through X, and its own turn
      // then ends at the insert.
      auto visited = identity.installed_keys;
      for (const auto& dep : plan.required) visited.insert(project_key_of_version(dep.version));
      for (auto& extra : kept) {
        if (!visited.insert(project_key_of_version(extra.version)).second) continue;
        const InstalledIdentity sub{visited, identity.enabled_names};
        auto own = transitive_required_closure(fetch, {extra.version}, sub);
        if (!own) return error::fail(std::move(own.error()));
        // An extra's dependencies are added ahead of the extra itself, and are marked so that
        // later extras do not plan them again.
        for (auto& dep : own->planned) {
          visited.insert(project_key_of_version(dep.version));
          plan.required.push_back(std::move(dep));
        }
        plan.required.push_back({std::move(extra.version), extra.selection_reason});
      }
    }
  }

  // Includes everything planned so far, so an optional dependency lists only what it needs beyond
  // the required part.
  auto excluded = identity.installed_keys;
  for (const auto& dep : plan.required) excluded.insert(project_key_of_version(dep.version));
  const InstalledIdentity optional_identity{excluded, identity.enabled_names};
  for (const auto& dep : level->optional) {
    if (dep.is_loader) continue;
    if (identity.installed_keys.contains(project_key_of_version(dep.version))) continue;
    if (identity.enabled_names.contains(lower_name(dep.version.primary_file.filename))) continue;
    // Each optional is closed on its own against the same exclusions, so two of them may list the
    // same project.
    auto own = transitive_required_closure(fetch, {dep.version}, optional_identity);
    if (!own) return error::fail(std::move(own.error()));
    OptionalDep optional{dep.version, {}};
    std::set<ProjectIdKey> seen;
    for (auto& sub : own->planned)
      if (seen.insert(project_key_of_version(sub.version)).second)
        optional.requires_.push_back(std::move(sub));
    plan.optional.push_back(std::move(optional));
  }
  for (const auto* list : {&level->required, &level->optional})
    for (const auto& dep : *list)
      if (dep.is_loader) plan.loader_requirements.push_back(dep_ref_of_version(dep.version));
  // Taken from the primary's direct level. What the closures gathered from deeper levels does not
  // enter the plan.
  plan.incompatible = level->incompatible;
  plan.unresolvable = level->unresolvable;
  return plan;
}

}  // namespace quarnel::mods
