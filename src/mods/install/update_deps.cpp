/*
 * Works out which extra jars an update of one mod brings along and which requirement edges its new
 * row should carry. gather_update_deps resolves the new build's dependencies, prunes those the
 * instance already has, vets, downloads and scans the rest, then screens them for clashing mod
 * ids. The outgoing jar, named by its SHA-1, is disregarded when pruning and screening, but its
 * old edges are kept. The first failing step ends the run with its error.
 */
#include "mods/install/update_deps.hpp"

#include "mods/install/helpers.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/local/jar_meta.hpp"
#include "util/ascii.hpp"

namespace quarnel::mods::install {

namespace {

bool is_outgoing(const InstalledMod& row, std::string_view old_sha1) {
  return util::ascii_iequals(row.sha1, old_sha1);
}

// Ids that yield no project key are passed over without an error.
void insert_key(std::set<ProjectIdKey>& keys, const Identity& id) {
  if (auto key = project_key_of_row(id.first, id.second)) keys.insert(std::move(*key));
}

}  // namespace

// Keeps the order of resolved and copies the builds it keeps, so the caller's list stays whole for
// the edges computed later.
std::vector<ModVersion> prune_update_deps(const std::vector<InstalledMod>& rows, const AliasMap& aliases,
                                          std::string_view old_sha1, const ModVersion& target,
                                          const std::vector<ModVersion>& resolved) {
  std::set<ProjectIdKey> installed;
  std::set<Identity> owners;
  std::set<std::string> enabled_names;
  for (const auto& row : rows) {
    if (is_outgoing(row, old_sha1)) continue;
    if (auto key = project_key_of_row(row.source, row.project_id)) installed.insert(std::move(*key));
    if (row.source && row.project_id) owners.insert({*row.source, *row.project_id});
    // Only enabled rows block by file name; a disabled row still blocks through its project key.
    if (row.enabled) enabled_names.insert(util::ascii_lower(row.filename));
  }
  const Identity target_id{target.source, target.project_id};
  std::set<ProjectIdKey> seen{project_key_of_version(target)};
  // Aliases widen both sets by one step. If X is an alias of installed Y, a build of X counts as
  // installed; if X and the update target are aliases in either direction, a build of X counts as
  // the target itself.
  for (const auto& [alias, own] : aliases) {
    if (owners.contains(own)) insert_key(installed, alias);
    if (own == target_id) insert_key(seen, alias);
    if (alias == target_id) insert_key(seen, own);
  }
  std::vector<ModVersion> kept;
  for (const auto& build : resolved) {
    const auto key = project_key_of_version(build);
    if (installed.contains(key)) continue;
    if (enabled_names.contains(util::ascii_lower(build.primary_file.filename))) continue;
    // Seeded with the target, this drops a dependency pointing back at the mod being updated as
    // well as the second of two builds of one project.
    if (!seen.insert(key).second) continue;
    kept.push_back(build);
  }
  return kept;
}

// Starts from the outgoing row's edges and adds the resolved projects that are neither installed
// nor skipped. With old edges [A] and resolved B and C, C being skipped, the result is [A, B];
// sorting and deduplicating makes it independent of resolve order.
std::vector<std::string> requires_edges(const std::vector<InstalledMod>& rows,
                                        const std::set<ProjectIdKey>& installed_keys,
                                        std::string_view old_sha1,
                                        const std::vector<ModVersion>& resolved,
                                        const std::set<std::string>& skipped_projects) {
  std::vector<std::string> edges;
  const auto outgoing = std::find_if(rows.begin(), rows.end(),
                                     [&](const InstalledMod& r) { return is_outgoing(r, old_sha1); });
  if (outgoing != rows.end()) edges = outgoing->requires_;
  for (const auto& build : resolved) {
    if (skipped_projects.contains(build.project_id)) continue;
    if (installed_keys.contains(project_key_of_version(build))) continue;
    edges.push_back(build.project_id);
  }
  return sorted_unique(std::move(edges));
}

Result<UpdateDeps> gather_update_deps(const InstallTarget& t, ModPlatform& client,
                                      const ModVersion& build, std::string_view old_sha1,
                                      const InstallProgressSink& progress, InstallCounters& counters) {
  auto resolved = client.resolve_deps(build, t.mc_version, t.loader);
  if (!resolved) return error::fail(std::move(resolved.error()));
  std::vector<ModVersion> required;
  for (auto& dep : resolved->required) required.push_back(std::move(dep.version));

  UpdateDeps out;
  auto rows = list_installed(t.instance_dir);
  if (!rows) return error::fail(std::move(rows.error()));
  out.installed = std::move(*rows);
  const auto aliases = load_aliases(t.instance_dir, out.installed);
  auto kept = prune_update_deps(out.installed, aliases, old_sha1, build, required);

  std::set<std::string> skipped_projects;
  if (!kept.empty()) {
    // Every refusal before the first download.
    for (const auto& dep : kept)
      if (auto sha = vet_primary_file(dep); !sha) return error::fail(std::move(sha.error()));
    const bool modern = local::mc_is_1_13_or_later(t.mc_version);
    // The outgoing jar leaves with this update, so it clashes with nothing.
    auto installed_jars = preflight_install(t.instance_dir, t.data_root, t.mc_version, t.loader, modern);
    if (!installed_jars) return error::fail(std::move(installed_jars.error()));
    std::erase_if(*installed_jars, [&](const InstalledJar& j) { return util::ascii_iequals(j.sha1, old_sha1); });

    counters.total = static_cast<std::uint32_t>(kept.size());
    RunDownloads downloads;
    std::vector<std::optional<ModIdSet>> scans;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      // Counted from 1 and set before the jar is fetched, so progress sent meanwhile can name the
      // right jar.
      counters.current = static_cast<std::uint32_t>(i + 1);
      auto scan = warm_and_scan_jar(t.data_root, kept[i], progress, t.loader, modern, downloads);
      if (!scan) return error::fail(std::move(scan.error()));
      scans.push_back(std::move(*scan));
    }
    // Scans were pushed in the order of kept, and the dropped indices refer to it too, so kept
    // must not be reordered or moved from before this call.
    auto screened = refuse_duplicate_mod_id(t.instance_dir, *installed_jars, scans, kept);
    if (t.events) emit_cross_ids_learned(*t.events, t.instance_id, screened.learned);
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (screened.dropped.contains(i)) {
        skipped_projects.insert(kept[i].project_id);
      } else {
        out.to_add.push_back(std::move(kept[i]));
      }
    }
    out.skipped = std::move(screened.rows);
  }
  // Uses the full required list, not the pruned one, whose elements may have been moved out by
  // now.
  out.edges = requires_edges(out.installed, installed_identity(out.installed, aliases).installed_keys,
                             old_sha1, required, skipped_projects);
  return out;
}

}  // namespace quarnel::mods::install
