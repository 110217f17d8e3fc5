#pragma once

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "data_root/data_root.hpp"
#include "error/error.hpp"
#include "model/installed_mod.hpp"
#include "model/loader_kind.hpp"
#include "mods/deps/preflight_report.hpp"
#include "mods/install/install_plan.hpp"

// The libraries nothing needs once some mods are removed, and the enable impact, judged from
// the instance's pre-flight facts. The jar scan, the violation finder and the impact
// computation are the dependency checks' own; they come in through PreflightFunctions.
//
// `Facts` is the pre-flight facts record: `jars` (each with `sha1` and `enabled`) and
// `unreadable` (the registry rows whose jar is missing or unreadable).
namespace quarnel::mods {

using Sha1Set = std::set<std::string>;

template <class Facts, class Finding>
struct PreflightFunctions {
  std::function<Result<Facts>(const std::filesystem::path& instance_dir,
                              const std::string& mc_version, instances::LoaderKind loader,
                              const std::optional<std::string>& loader_version,
                              const std::optional<std::filesystem::path>& cache_path)>
      scan_jars_for_preflight;
  std::function<std::vector<Finding>(const Facts& facts, const Sha1Set& enabled)> find_violations;
  std::function<Result<EnableImpact>(const Facts& facts, const Sha1Set& targets)> enable_impact;
};

// What the scan starts from: the instance, its game version and loader, the jar-scan cache.
// Display names are refreshed from the summary cache first (a failure is only logged).
struct PreflightInputs {
  std::filesystem::path instance_dir;
  std::string mc_version;
  instances::LoaderKind loader = instances::LoaderKind::Vanilla;
  std::optional<std::string> loader_version;
  std::optional<std::filesystem::path> cache_path;
};
Result<PreflightInputs> list_with_display_names(const data_root::DataRoot& root,
                                                std::string_view instance_id);

// Rows proposed from the `requires` edges alone: in no removed row, needed by a removed row and
// by no row that stays. One pass: a library only another candidate needs is not proposed.
std::vector<OrphanRef> orphan_candidates(const std::vector<InstalledMod>& rows,
                                         const std::vector<std::string>& removing);

template <class Facts, class Finding>
Result<Facts> load_preflight_facts(const data_root::DataRoot& root, std::string_view instance_id,
                                   const PreflightFunctions<Facts, Finding>& fns) {
  auto in = list_with_display_names(root, instance_id);
  if (!in) return error::fail(std::move(in.error()));
  return fns.scan_jars_for_preflight(in->instance_dir, in->mc_version, in->loader,
                                     in->loader_version, in->cache_path);
}

// What the finder reports once the jars and rows in `without` are gone.
template <class Facts, class Finding>
std::vector<Finding> violations_without(const Facts& facts, const Sha1Set& without,
                                        const PreflightFunctions<Facts, Finding>& fns) {
  Facts rest = facts;
  std::erase_if(rest.jars, [&](const auto& jar) { return without.contains(jar.sha1); });
  std::erase_if(rest.unreadable,
                [&](const InstalledMod& row) { return without.contains(row.sha1); });
  Sha1Set enabled;
  for (const auto& jar : rest.jars)
    if (jar.enabled) enabled.insert(jar.sha1);
  return fns.find_violations(rest, enabled);
}

// The candidates (in order) whose removal, with `removing` and the candidates kept before them,
// adds no violation. A candidate whose enabled jar could not be read is never kept.
template <class Facts, class Finding>
std::vector<std::string> confirm_orphans(const Facts& facts, const Sha1Set& removing,
                                         const std::vector<std::string>& candidates,
                                         const PreflightFunctions<Facts, Finding>& fns) {
  Sha1Set gone = removing;
  auto base = violations_without(facts, gone, fns);
  std::vector<std::string> kept;
  for (const auto& c : candidates) {
    const bool judged =
        std::any_of(facts.jars.begin(), facts.jars.end(),
                    [&](const auto& j) { return j.sha1 == c; }) ||
        std::any_of(facts.unreadable.begin(), facts.unreadable.end(),
                    [&](const InstalledMod& r) { return r.sha1 == c && !r.enabled; });
    if (!judged) continue;
    Sha1Set trial_set = gone;
    trial_set.insert(c);
    auto trial = violations_without(facts, trial_set, fns);
    const bool harmless = std::all_of(trial.begin(), trial.end(), [&](const Finding& f) {
      return std::find(base.begin(), base.end(), f) != base.end();
    });
    if (!harmless) continue;
    kept.push_back(c);
    gone = std::move(trial_set);
    base = std::move(trial);
  }
  return kept;
}

// The body of mods_find_orphans, with `rows` the instance's reconciled listing.
template <class Facts, class Finding>
Result<std::vector<OrphanRef>> find_orphans(const data_root::DataRoot& root,
                                            std::string_view instance_id,
                                            const std::vector<InstalledMod>& rows,
                                            const std::vector<std::string>& removing,
                                            const PreflightFunctions<Facts, Finding>& fns) {
  auto candidates = orphan_candidates(rows, removing);
  if (candidates.empty()) return candidates;
  auto facts = load_preflight_facts(root, instance_id, fns);
  if (!facts) return error::fail(std::move(facts.error()));
  std::vector<std::string> shas;
  for (const auto& c : candidates) shas.push_back(c.sha1);
  const auto kept = confirm_orphans(*facts, Sha1Set(removing.begin(), removing.end()), shas, fns);
  std::erase_if(candidates, [&](const OrphanRef& c) {
    return std::find(kept.begin(), kept.end(), c.sha1) == kept.end();
  });
  return candidates;
}

// Resolves the instance and lists its mods (the listing may save a reconciled registry).
Result<std::vector<InstalledMod>> orphan_rows(const data_root::DataRoot& root,
                                              std::string_view instance_id);

template <class Facts, class Finding>
Result<std::vector<OrphanRef>> mods_find_orphans(const data_root::DataRoot& root,
                                                 std::string_view instance_id,
                                                 const std::vector<std::string>& removing,
                                                 const PreflightFunctions<Facts, Finding>& fns) {
  auto rows = orphan_rows(root, instance_id);
  if (!rows) return error::fail(std::move(rows.error()));
  return find_orphans(root, instance_id, *rows, removing, fns);
}

template <class Facts, class Finding>
Result<EnableImpact> mods_enable_impact(const data_root::DataRoot& root,
                                        std::string_view instance_id,
                                        const std::vector<std::string>& sha1s,
                                        const PreflightFunctions<Facts, Finding>& fns) {
  auto facts = load_preflight_facts(root, instance_id, fns);
  if (!facts) return error::fail(std::move(facts.error()));
  return fns.enable_impact(*facts, Sha1Set(sha1s.begin(), sha1s.end()));
}

}  // namespace quarnel::mods
