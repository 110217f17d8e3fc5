/*
 * Builds a tree of dependencies for each enabled mod of an instance that has a known catalogue
 * project. dependency_graph reads the rows, gets the installed builds through a cache shared by
 * the whole process, gathers summaries and aliases, and hands it all to graph_from_meta, which
 * makes no catalogue calls. There a Walker turns each build's links into filtered lists, folds
 * aliased projects together and expands them depth-first. Metadata must be complete before
 * summaries are requested, because the builds' links decide which projects need one. The trees are
 * bounded by a depth limit, a cycle check and one node budget shared by all roots.
 */
#include "mods/deps/dep_graph.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <set>

#include "diag/diag.hpp"
#include "mods/catalogues/summary_cache.hpp"
#include "mods/installed/installed_list.hpp"
#include "util/ascii.hpp"

namespace quarnel::mods {

namespace {

constexpr std::size_t kCacheLimit = 4096;
// Direct dependencies are at depth 1. A node at depth 10 is still listed, but gets no children.
constexpr std::uint32_t kMaxDepth = 10;

struct VersionCache {
  std::mutex mutex;
  std::map<std::pair<ModSource, std::string>, ModVersion> entries;
};
// A function-local static is created on first use, and C++ makes that creation thread-safe. Access
// to entries still has to hold the mutex.
VersionCache& version_cache() {
  static VersionCache cache;
  return cache;
}

using Loader = instances::LoaderKind;

// Fabric and Quilt count as one family, Forge and NeoForge as the other. None has no opposite, so
// an instance whose loader is in neither family gets no filtering by loader.
enum class Family { None, Fabric, Forge };
Family family_of(Loader l) {
  if (l == Loader::Fabric || l == Loader::Quilt) return Family::Fabric;
  if (l == Loader::Forge || l == Loader::NeoForge) return Family::Forge;
  return Family::None;
}
Family other(Family f) {
  if (f == Family::Fabric) return Family::Forge;
  if (f == Family::Forge) return Family::Fabric;
  return Family::None;
}

struct DepRef {
  ModSource source;
  std::string project_id;
  std::string name;
};
using RefLists = std::pair<std::vector<DepRef>, std::vector<DepRef>>;
using ProjectRefs = std::variant<RefLists, DepsUnknown>;

// CurseForge numbers become decimal text, so links and installed rows share one key type. The key
// is not yet resolved through aliases; merged does that later.
ProjectKey key_of_link(const DepProjectRef& ref) {
  if (const auto* m = std::get_if<DepProjectRef::Modrinth>(&ref.value))
    return {ModSource::Modrinth, m->project_id};
  return {ModSource::Curseforge, std::to_string(std::get<DepProjectRef::Curseforge>(ref.value).mod_id)};
}

bool loader_or_game_slug(const std::optional<std::string>& slug) {
  if (!slug) return false;
  const auto s = util::ascii_lower(*slug);
  return s == "fabric-loader" || s == "fabric" || s == "quilt-loader" || s == "quilt" ||
         s == "forge" || s == "neoforge" || s == "minecraft";
}

// Splits a build's links into required (first) and optional (second); links of other kinds are
// dropped. Summaries are looked up by the link's own key, so they must be stored under ids from
// before alias resolution.
RefLists version_dep_refs(const ModVersion& build, Loader loader,
                          const std::map<ProjectKey, ModSummary>& summaries) {
  RefLists out;
  const auto mine = family_of(loader);
  const auto theirs = other(mine);
  // A build made only for the other family says nothing useful about this instance: on Fabric, a
  // build for Forge and NeoForge yields two empty lists. An empty loader list is let through,
  // since all_of would be true for it.
  if (mine != Family::None && !build.loaders.empty() &&
      std::all_of(build.loaders.begin(), build.loaders.end(),
                  [&](Loader l) { return family_of(l) == theirs; }))
    return out;
  // A build for both families may list dependencies that matter to just one. On Fabric, a build
  // for Fabric and Forge loses a dependency whose summary names only Forge, but keeps one that
  // names both or has no known loaders.
  const bool mixed = mine != Family::None &&
                     std::any_of(build.loaders.begin(), build.loaders.end(),
                                 [&](Loader l) { return family_of(l) == theirs; });
  for (const auto& link : build.deps) {
    if (link.kind != DepKind::Required && link.kind != DepKind::Optional) continue;
    auto key = key_of_link(link.project_ref);
    const auto summary = summaries.find(key);
    const bool has_summary = summary != summaries.end();
    if (has_summary && loader_or_game_slug(summary->second.slug)) continue;
    if (mixed && has_summary && summary->second.loaders && !summary->second.loaders->empty() &&
        std::all_of(summary->second.loaders->begin(), summary->second.loaders->end(),
                    [&](Loader l) { return family_of(l) == theirs; }))
      continue;
    // Without a summary the project id stands in as the name, and neither the loader slug nor the
    // family check can drop the link.
    DepRef ref{key.first, key.second, has_summary ? summary->second.name : key.second};
    (link.kind == DepKind::Required ? out.first : out.second).push_back(std::move(ref));
  }
  return out;
}

// Holds the installed and disabled keys, display names and a memo of dependency lists for one
// graph. It keeps a reference to the context and spends its node_budget, so the context must
// outlive it.
class Walker {
 public:
  Walker(const std::vector<InstalledMod>& rows, GraphContext& ctx) : ctx_(ctx) {
    for (const auto& row : rows) {
      if (!row.source || !row.project_id) continue;
      ProjectKey key{*row.source, *row.project_id};
      if (row.enabled) {
        installed_.insert(key);
      } else {
        disabled_.insert(key);
      }
      const auto s = ctx.summaries.find(key);
      names_[key] = s != ctx.summaries.end() ? s->second.name : row.name;
    }
  }

  // A key without metadata gets empty lists, not DepsUnknown, so it shows as a plain leaf. The
  // returned reference stays valid while recursion adds entries, because inserting into a std::map
  // does not move existing ones.
  const ProjectRefs& refs(const ProjectKey& key) {
    if (const auto it = memo_.find(key); it != memo_.end()) return it->second;
    ProjectRefs answer = RefLists{};
    if (const auto m = ctx_.meta.find(key); m != ctx_.meta.end()) {
      if (const auto* build = std::get_if<ModVersion>(&m->second)) {
        answer = version_dep_refs(*build, ctx_.loader, ctx_.summaries);
      } else {
        answer = std::get<DepsUnknown>(m->second);
      }
    }
    return memo_.emplace(key, std::move(answer)).first->second;
  }

  // Moves aliased refs to their target project and drops repeats. The required list goes first, so
  // a project in both lists stays required. Repeats are tested after the alias step, which lets
  // two catalogue ids for one project collapse into one. An alias is followed once, not chained.
  RefLists merged(const RefLists& lists) {
    RefLists out;
    std::set<ProjectKey> seen;
    for (const auto* list : {&lists.first, &lists.second}) {
      for (auto ref : *list) {
        if (const auto alias = ctx_.aliases.find({ref.source, ref.project_id}); alias != ctx_.aliases.end()) {
          ref.source = alias->second.first;
          ref.project_id = alias->second.second;
          if (const auto n = names_.find(alias->second); n != names_.end()) ref.name = n->second;
        }
        if (!seen.insert({ref.source, ref.project_id}).second) continue;
        (list == &lists.first ? out.first : out.second).push_back(std::move(ref));
      }
    }
    return out;
  }

  // path holds the keys from the root down to the current node, not every key seen so far. A
  // project shared by two branches is therefore expanded in both, and only a repeat on its own
  // line of ancestors is a cycle.
  std::vector<DepTreeNode> expand(const std::vector<DepRef>& refs_list, std::uint32_t depth,
                                  DepDeclaration declared, std::set<ProjectKey>& path) {
    std::vector<DepTreeNode> out;
    for (const auto& ref : refs_list) {
      // The budget runs across all roots and levels, so when it reaches zero the remaining
      // siblings are left out and later roots may have no children.
      if (ctx_.node_budget == 0) break;
      const ProjectKey key{ref.source, ref.project_id};
      DepTreeNode node;
      node.source = ref.source;
      node.project_id = ref.project_id;
      node.name = ref.name;
      node.installed = installed_.contains(key);
      // With both an enabled and a disabled row for one project, the enabled one wins.
      node.disabled = !node.installed && disabled_.contains(key);
      node.declared = declared;
      --ctx_.node_budget;
      node.cycle = path.contains(key);
      // A node that ends here still reports why its dependencies are unknown, but only if
      // installed; otherwise it would look like a mod that has none.
      if (node.cycle || depth >= kMaxDepth) {
        if (node.installed)
          if (const auto* why = std::get_if<DepsUnknown>(&refs(key))) node.deps_unknown = *why;
      } else {
        path.insert(key);
        const auto& found = refs(key);
        if (const auto* why = std::get_if<DepsUnknown>(&found)) {
          if (node.installed) node.deps_unknown = *why;
        } else {
          const auto lists = merged(std::get<RefLists>(found));
          node.children = expand(lists.first, depth + 1, DepDeclaration::Required, path);
          auto optional = expand(lists.second, depth + 1, DepDeclaration::Optional, path);
          for (auto& n : optional) node.children.push_back(std::move(n));
        }
        // The key was not in path before the insert above, so erasing it restores the caller's
        // path for the next sibling.
        path.erase(key);
      }
      out.push_back(std::move(node));
    }
    return out;
  }

 private:
  GraphContext& ctx_;
  std::set<ProjectKey> installed_, disabled_;
  std::map<ProjectKey, std::string> names_;
  std::map<ProjectKey, ProjectRefs> memo_;
};

}  // namespace

// The context is taken by value because the walk uses up its budget. Roots keep row order and do
// not count against that budget.
DependencyGraph graph_from_meta(const std::vector<InstalledMod>& rows, GraphContext context) {
  Walker walker(rows, context);
  DependencyGraph graph;
  for (const auto& row : rows) {
    if (!row.enabled || !row.source || !row.project_id) continue;
    const ProjectKey key{*row.source, *row.project_id};
    DepRoot root{.sha1 = row.sha1, .source = *row.source, .project_id = *row.project_id,
                 .name = row.name, .required = {}, .optional = {}, .deps_unknown = std::nullopt};
    // Starting with the root's own key makes a dependency that leads back to it a cycle.
    std::set<ProjectKey> path{key};
    const auto& found = walker.refs(key);
    if (const auto* why = std::get_if<DepsUnknown>(&found)) {
      root.deps_unknown = *why;
    } else {
      const auto lists = walker.merged(std::get<RefLists>(found));
      root.required = walker.expand(lists.first, 1, DepDeclaration::Required, path);
      root.optional = walker.expand(lists.second, 1, DepDeclaration::Optional, path);
    }
    graph.roots.push_back(std::move(root));
  }
  return graph;
}

// Trims an oversized batch to its last 4096 entries, then empties the cache if old and new
// together could exceed the limit. With 4000 held and 100 arriving, the sum is 4100, so the old
// entries go and 100 remain. Ids already cached are counted twice, which can only clear it
// earlier.
void installed_version_cache_store(ModSource source, std::vector<ModVersion> versions) {
  if (versions.size() > kCacheLimit)
    versions.erase(versions.begin(), versions.end() - static_cast<std::ptrdiff_t>(kCacheLimit));
  auto& cache = version_cache();
  std::lock_guard lock(cache.mutex);
  if (versions.size() + cache.entries.size() > kCacheLimit) cache.entries.clear();
  for (auto& v : versions) {
    auto key = std::pair{source, v.version_id};
    cache.entries.insert_or_assign(std::move(key), std::move(v));
  }
}

// Returns a copy, so the caller can keep it after the lock is released and the entry is cleared.
std::optional<ModVersion> installed_version_cache_get(ModSource source, const std::string& version_id) {
  auto& cache = version_cache();
  std::lock_guard lock(cache.mutex);
  const auto it = cache.entries.find({source, version_id});
  if (it == cache.entries.end()) return std::nullopt;
  return it->second;
}

std::size_t installed_version_cache_size() {
  auto& cache = version_cache();
  std::lock_guard lock(cache.mutex);
  return cache.entries.size();
}

void installed_version_cache_clear() {
  auto& cache = version_cache();
  std::lock_guard lock(cache.mutex);
  cache.entries.clear();
}

// Gives each enabled, identified project its build or a reason why it has none. Ids are grouped by
// source, so each catalogue gets at most one versions_by_ids call here, and none if the cache
// answers everything.
std::map<ProjectKey, BuildMeta> installed_version_meta(const std::vector<InstalledMod>& rows,
                                                       const PlatformFactory& platforms) {
  std::map<ProjectKey, BuildMeta> meta;
  std::map<ModSource, std::vector<std::pair<std::string, std::string>>> noted;  // project, version
  for (const auto& row : rows) {
    if (!row.enabled || !row.source || !row.project_id) continue;
    // Without a version id there is nothing to look up. If another row of the same project has
    // one, its result replaces this entry below.
    if (!row.version_id) {
      meta.insert_or_assign({*row.source, *row.project_id}, DepsUnknown::Unidentified);
    } else {
      noted[*row.source].emplace_back(*row.project_id, *row.version_id);
    }
  }
  for (const auto& [source, pairs] : noted) {
    std::set<std::string> ids;
    for (const auto& p : pairs) ids.insert(p.second);
    std::map<std::string, ModVersion> used;
    std::vector<std::string> misses;
    for (const auto& id : ids) {
      if (auto hit = installed_version_cache_get(source, id)) {
        used.emplace(id, std::move(*hit));
      } else {
        misses.push_back(id);
      }
    }
    bool failed = false;
    if (!misses.empty()) {
      auto client = platforms(source);
      auto answered = client->versions_by_ids(misses);
      if (!answered) {
        failed = true;
        diag::write(fmt::format("[depgraph] versions_by_ids failed for {} ({} ids): {}",
                                source_log_name(source), misses.size(), answered.error().message()));
      } else {
        // Builds are copied into used before the vector is moved into the cache, so this run does
        // not depend on what the cache keeps.
        for (const auto& v : *answered) used.insert_or_assign(v.version_id, v);
        installed_version_cache_store(source, std::move(*answered));
      }
    }
    // A failed call affects only the ids that were asked for; cached builds of the same source
    // still count. An id that a successful answer leaves out stays Unidentified, while one from a
    // failed call becomes Unreachable.
    const std::set<std::string> failed_ids = failed ? std::set<std::string>(misses.begin(), misses.end())
                                                    : std::set<std::string>{};
    for (const auto& [project, version] : pairs) {
      BuildMeta entry = DepsUnknown::Unidentified;
      if (const auto it = used.find(version); it != used.end()) {
        entry = it->second;
      } else if (failed_ids.contains(version)) {
        entry = DepsUnknown::Unreachable;
      }
      meta.insert_or_assign({source, project}, std::move(entry));
    }
  }
  return meta;
}

// Fails only when the installed list cannot be read. A failed version lookup is logged and ends up
// as DepsUnknown on the nodes concerned.
Result<DependencyGraph> dependency_graph(const std::filesystem::path& instance_dir, Loader loader,
                                         const std::filesystem::path& summary_file,
                                         std::uint32_t ttl_days, const PlatformFactory& platforms) {
  auto rows = list_installed(instance_dir);
  if (!rows) return error::fail(std::move(rows.error()));
  // With no enabled row that names a project there can be no roots, so this returns before any
  // catalogue client is made.
  if (std::none_of(rows->begin(), rows->end(),
                   [](const InstalledMod& r) { return r.enabled && r.source && r.project_id; }))
    return DependencyGraph{};
  GraphContext ctx;
  ctx.loader = loader;
  ctx.meta = installed_version_meta(*rows, platforms);
  std::map<ModSource, std::vector<std::string>> ids;
  // Keeps each id once per source, in the order first seen, since several builds often link to the
  // same library.
  const auto note = [&](ModSource s, const std::string& id) {
    auto& list = ids[s];
    if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
  };
  for (const auto& row : *rows)
    if (row.enabled && row.source && row.project_id) note(*row.source, *row.project_id);
  for (const auto& [key, entry] : ctx.meta)
    if (const auto* build = std::get_if<ModVersion>(&entry))
      for (const auto& link : build->deps) {
        const auto k = key_of_link(link.project_ref);
        note(k.first, k.second);
      }
  for (const auto& [source, list] : ids) {
    auto client = platforms(source);
    for (auto& s : summaries_cached(summary_file, ttl_days, *client, list,
                                    SummaryNeeds{.loaders = true, .library = false}))
      ctx.summaries.insert_or_assign({source, s.project_id}, s);
  }
  ctx.aliases = load_aliases(instance_dir, *rows);
  return graph_from_meta(*rows, std::move(ctx));
}

}  // namespace quarnel::mods
