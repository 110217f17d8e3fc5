/*
 * Turns the kind of repair a log calls for into a concrete plan for one instance. The entry point
 * loads the instance, checks that the log facts hold what the kind needs, lists the installed mods
 * where they matter and hands over to the helper for that kind. An error means the instance or its
 * mod list could not be read; an empty optional means there is nothing to propose. Catalogue
 * trouble yields a smaller plan or none, not an error. The plan is returned as data and is not
 * carried out here.
 */
#include "mods/repair/plan_builder.hpp"

#include <algorithm>
#include <set>

#include "instances/store.hpp"
#include "mods/compat/jar_scan_cache.hpp"
#include "mods/deps/dep_resolve.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/installed/installed_rows.hpp"
#include "mods/local/compat_scan.hpp"
#include "mods/local/descriptors.hpp"
#include "mods/local/probes.hpp"
#include "mods/repair/cited_resolve.hpp"
#include "mods/repair/fix_mods.hpp"
#include "util/ascii.hpp"
#include "util/safe_id.hpp"
#include "util/utf8.hpp"

namespace quarnel::mods::repair {

namespace {

namespace fs = std::filesystem;
using instances::InstanceFile;
using instances::LoaderKind;
using local::DescriptorSource;

// Entries must be lower case, because the id is lowered before it is compared with them.
constexpr std::string_view kPlatformIds[] = {
    "fml",      "java",      "forge",        "quilt",        "fabric",
    "neoforge", "minecraft", "fabricloader", "quilt_loader", "fabric-loader"};

bool is_platform_id_any_case(std::string_view id) {
  const auto low = util::ascii_lower(id);
  return std::find(std::begin(kPlatformIds), std::end(kPlatformIds), low) != std::end(kPlatformIds);
}

// SHA-1 texts are compared with letters folded.
bool same_sha1(std::string_view a, std::string_view b) { return util::ascii_iequals(a, b); }

std::optional<RepairPlan> plan(RepairPlan::Value value) { return RepairPlan{std::move(value)}; }

// The log may name a switched-off jar by its name on disk: "foo.jar.disabled" finds the row whose
// filename is "foo.jar". The row must know its source, project and version, as all three are
// needed to fetch the same build again.
std::optional<RepairPlan> redownload_plan(const std::string& corrupt,
                                          std::span<const InstalledMod> rows) {
  const auto row = std::find_if(rows.begin(), rows.end(), [&](const InstalledMod& r) {
    return util::ascii_iequals(r.filename, corrupt) ||
           util::ascii_iequals(r.filename + ".disabled", corrupt);
  });
  if (row == rows.end() || !row->source || !row->project_id || !row->version_id)
    return std::nullopt;
  return plan(RepairPlan::RedownloadMod{
      row->sha1, row->filename, VersionRef{*row->source, *row->project_id, *row->version_id}});
}

// The newest build of the row's project, unless the row already has it.
void fill_swap_target(ConflictCandidate& candidate, const InstalledMod& row,
                      const InstanceFile& instance, const RepairServices& services) {
  if (!row.source || !row.project_id) return;
  auto client = services.client(*row.source);
  if (!client) return;
  auto builds = client->versions(*row.project_id, instance.mc_version, instance.loader);
  if (!builds || builds->empty()) return;
  const auto& newest = builds->front();
  // Either equality is enough. The version number also covers a row that has no version id, and a
  // build relisted under another id with the same number is not offered as a swap.
  if ((row.version_id && newest.version_id == *row.version_id) ||
      (row.version_number && newest.version_number == *row.version_number)) {
    return;
  }
  // On the early returns above both swap fields stay empty, and the candidate remains in the plan
  // without a swap.
  candidate.swap_target = VersionRef{*row.source, *row.project_id, newest.version_id};
  candidate.swap_version_label = newest.version_number;
}

std::optional<RepairPlan> conflict_plan(const data_root::DataRoot& root, const fs::path& dir,
                                        const InstanceFile& instance,
                                        std::span<const std::string> names,
                                        std::span<const InstalledMod> rows,
                                        const RepairServices& services) {
  // A failed scan leaves this list empty: the candidates are still proposed, only without the
  // loader-mismatch flag.
  std::vector<std::string> flagged;
  if (auto scan =
          local::scan_mods_folder(dir, instance.mc_version, instance.loader,
                                  instance.loader_version, compat::jar_scan_cache_path(root))) {
    for (const auto& r : *scan) {
      if (r.loader_mismatch) flagged.push_back(r.sha1);
    }
  }
  const auto flagged_has = [&](std::string_view sha1) {
    return std::any_of(flagged.begin(), flagged.end(),
                       [&](const std::string& f) { return same_sha1(f, sha1); });
  };

  std::vector<ConflictCandidate> candidates;
  for (const auto& name : names) {
    // Disabled rows take part too: the conflict may be why the user switched one off.
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const InstalledMod& r) {
      return (r.project_id && util::ascii_iequals(*r.project_id, name)) ||
             util::ascii_iequals(r.name, name);
    });
    if (row == rows.end()) continue;
    // Two names can lead to one row, for example its project id and its display name; the jar is
    // then offered once.
    const bool taken = std::any_of(candidates.begin(), candidates.end(),
                                   [&](const auto& c) { return same_sha1(c.sha1, row->sha1); });
    if (taken) continue;
    candidates.push_back(
        {row->sha1, row->name, flagged_has(row->sha1), std::nullopt, std::nullopt});
  }
  if (candidates.empty()) return std::nullopt;
  // Builds are requested after duplicates are gone, so a candidate costs at most one request.
  // Candidates hold no pointer to their row, which is why it is found again by SHA-1.
  for (auto& candidate : candidates) {
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const InstalledMod& r) {
      return same_sha1(r.sha1, candidate.sha1);
    });
    if (row != rows.end()) fill_swap_target(candidate, *row, instance, services);
  }
  return plan(RepairPlan::ResolveConflict{std::move(candidates)});
}

std::optional<RepairPlan> missing_mods_plan(const InstanceFile& instance,
                                            std::span<const CitedMod> cited,
                                            std::span<const InstalledMod> rows,
                                            const RepairServices& services) {
  // Mods already in the list are taken out first, so that no client is created when nothing
  // remains.
  const auto remaining = cited_not_installed(cited, rows);
  if (remaining.empty()) return std::nullopt;
  auto modrinth = services.client(ModSource::Modrinth);
  auto curseforge = services.client(ModSource::Curseforge);
  // The resolver takes both catalogues by reference, so one missing client means no plan at all.
  if (!modrinth || !curseforge) return std::nullopt;
  return plan(RepairPlan::InstallMissingMods{resolve_cited_mods(
      remaining, instance.mc_version, instance.loader, rows, *modrinth, *curseforge)});
}

}  // namespace

Result<std::vector<std::string>> read_jar_dependency_ids(std::string_view jar) {
  auto manifest = local::read_jar_descriptor(jar);
  if (!manifest) return error::fail(std::move(manifest.error()));
  const auto& present = manifest->sources_present;
  // A jar may carry descriptors for both loaders. When the NeoForge one is present, requirements
  // from mods.toml are skipped, so those meant for Forge are not reported as well.
  const bool neoforge =
      std::find(present.begin(), present.end(), DescriptorSource::NeoForgeToml) != present.end();
  std::vector<std::string> out;
  for (const auto& dep : manifest->deps) {
    if (dep.kind != local::DeclaredDepKind::Required) continue;
    if (neoforge && dep.source == DescriptorSource::ModsToml) continue;
    const auto id = util::trim_white_space(dep.dep_id);
    // The loader, the game and Java are not mods the user could have in the folder, so
    // requirements on them are dropped.
    if (id.empty() || is_platform_id_any_case(id)) continue;
    // Letter case is ignored and the first spelling is kept: "Foo" followed by "foo" leaves "Foo".
    const bool seen = std::any_of(out.begin(), out.end(),
                                  [&](const std::string& o) { return util::ascii_iequals(o, id); });
    if (!seen) out.emplace_back(id);
  }
  return out;
}

// Opens the jar of each enabled row. A jar that cannot be read, or that requires nothing, gets no
// entry, so a missing key does not prove that a mod has no dependencies.
DependencyMap jar_dependency_map(const fs::path& instance_dir, std::span<const InstalledMod> rows) {
  DependencyMap out;
  for (const auto& row : rows) {
    if (!row.enabled) continue;
    // One plain segment, a regular file and no link: a row's name must not lead anywhere else.
    const auto path = row_jar_path(instance_dir, row);
    if (!path) continue;
    auto bytes = local::read_jar_file(*path, false);
    if (!bytes) continue;
    auto ids = read_jar_dependency_ids(*bytes);
    if (!ids || ids->empty()) continue;
    // The key is the lower-cased SHA-1. installed_rows_for_cited folds the hash in the same way
    // before its lookup, and the two have to stay in step.
    out[util::ascii_lower(row.sha1)] = std::move(*ids);
  }
  return out;
}

// Works in two passes: the first collects the enabled rows the ids lead to, the second names the
// mods that would lose a requirement. The second needs the complete set of taken rows. If A and B
// are both cited and B requires A, B is not listed under A, since it is to be disabled itself.
std::vector<BlockingMod> installed_rows_for_cited(std::span<const std::string> ids,
                                                  std::span<const InstalledMod> rows,
                                                  const DependencyMap& dependencies) {
  std::vector<const InstalledMod*> taken;
  std::vector<BlockingMod> out;
  for (const auto& id : ids) {
    const auto* row = find_installed_by_key(id, rows);
    if (!row || !row->enabled) continue;
    // Rows are compared by address, so two ids that reach the same row give one entry, which
    // carries the first id.
    if (std::find(taken.begin(), taken.end(), row) != taken.end()) continue;
    taken.push_back(row);
    out.push_back({id, row->sha1, row->name, {}, row->source, row->project_id});
  }
  for (auto& blocking : out) {
    // Both sides go through the same normalisation, so an id from the log and one from a jar can
    // meet despite different spelling. Only direct requirements count; a mod that needs a broken
    // mod is not listed.
    const auto wanted = normalize_mod_id(blocking.mod_id);
    for (const auto& row : rows) {
      if (std::find(taken.begin(), taken.end(), &row) != taken.end()) continue;
      const auto deps = dependencies.find(util::ascii_lower(row.sha1));
      if (deps == dependencies.end()) continue;
      const bool requires_it =
          std::any_of(deps->second.begin(), deps->second.end(),
                      [&](const std::string& d) { return normalize_mod_id(d) == wanted; });
      if (requires_it) blocking.breaks.push_back(row.name);
    }
  }
  return out;
}

// An unknown memory size gives a fixed 8192 MB. Otherwise the ceiling is worked out for half the
// memory and for all of it, and the smaller one is taken: for 16384 MB, heap_ceiling_mb(8192)
// against heap_ceiling_mb(16384).
std::uint32_t repair_heap_target(std::optional<std::uint64_t> total_mb) {
  if (!total_mb) return 8192;
  // Never more than half the memory: the rest is the system's and the game's own off-heap use.
  return std::min(instances::heap_ceiling_mb(*total_mb / 2), instances::heap_ceiling_mb(*total_mb));
}

Result<std::optional<RepairPlan>> build_repair_plan_for(
    const data_root::DataRoot& root, std::string_view instance_id, RepairKind kind,
    std::string_view pattern_id, const LogFacts& facts, const RepairServices& services) {
  const auto id = root.instance_name(instance_id);
  if (!id) return error::fail(error::variants::InstanceNotFound{.id = std::string(instance_id)});
  auto instance = instances::load_instance_file(root, id->str());
  if (!instance) return error::fail(std::move(instance.error()));
  const fs::path dir = root.instance_dir(*id);
  // A function and not a value, so the list is read only by the kinds that need it, and only after
  // their log facts turned out not to be empty.
  const auto installed = [&]() { return list_installed(dir); };
  std::optional<RepairPlan> none;

  switch (kind) {
    case RepairKind::RaiseHeap: {
      const auto target = repair_heap_target(services.ram_mb());
      // The heap is only ever raised. With a limit of 8192 MB and a target of 8192 MB there is no
      // plan.
      if (target <= instance->max_heap_mb) return none;
      return plan(RepairPlan::RaiseHeap{instance->max_heap_mb, target});
    }
    case RepairKind::ReinstallLoader:
      // A vanilla instance has no loader that could be installed again.
      if (instance->loader == LoaderKind::Vanilla) return none;
      return plan(RepairPlan::ReinstallLoader{instance->loader});
    case RepairKind::RedownloadMod: {
      if (!facts.corrupt_jar) return none;
      auto rows = installed();
      if (!rows) return error::fail(std::move(rows.error()));
      return redownload_plan(*facts.corrupt_jar, *rows);
    }
    case RepairKind::ResolveConflict: {
      if (facts.conflict_names.empty()) return none;
      auto rows = installed();
      if (!rows) return error::fail(std::move(rows.error()));
      return conflict_plan(root, dir, *instance, facts.conflict_names, *rows, services);
    }
    case RepairKind::InstallMissingMods: {
      if (facts.cited.empty()) return none;
      auto rows = installed();
      if (!rows) return error::fail(std::move(rows.error()));
      return missing_mods_plan(*instance, facts.cited, *rows, services);
    }
    case RepairKind::DisableBlockingMods: {
      if (facts.mismatched_ids.empty()) return none;
      auto rows = installed();
      if (!rows) return error::fail(std::move(rows.error()));
      // Reads the enabled jars from disk, which makes this the costly step; the check for
      // mismatched ids above keeps it from running for nothing.
      auto blocking =
          installed_rows_for_cited(facts.mismatched_ids, *rows, jar_dependency_map(dir, *rows));
      if (blocking.empty()) return none;
      return plan(RepairPlan::DisableBlockingMods{std::move(blocking)});
    }
    case RepairKind::RemoveClientServerMods:
      return none;
    case RepairKind::InstallFixMod: {
      // The one kind that uses the pattern id. A known pattern gets a plan even when no build can
      // be installed, as the project link is still of use.
      const auto* fix = fix_for_pattern(pattern_id);
      if (!fix) return none;
      return plan(resolve_fix_plan(*fix, instance->mc_version, instance->loader, services));
    }
  }
  // Reached only if kind holds a value outside the cases above.
  return none;
}

}  // namespace quarnel::mods::repair
