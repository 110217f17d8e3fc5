/*
 * Looks up the curated fix mod for a crash pattern and turns it into an install plan. The table
 * gives the mod and its pinned build for a game version and loader; the catalogue is then asked
 * whether that build can still be offered. Whatever fails on the way, the plan keeps the title,
 * source and slug, so the user can still be led to the project.
 */
#include "mods/repair/fix_mods.hpp"

#include <algorithm>

#include "mods/catalogues/modrinth.hpp"

namespace quarnel::mods::repair {

namespace {

// The pinned build as the catalogue lists it now, if it still qualifies.
std::optional<ModVersion> listed_pinned_build(const FixMod& fix, const FixBuild& pinned,
                                              const std::string& mc_version,
                                              instances::LoaderKind loader,
                                              const RepairServices& services) {
  auto client = services.client(ModSource::Curseforge);
  if (!client) return std::nullopt;
  auto builds = client->versions(std::string(fix.project_id), mc_version, loader);
  if (!builds) return std::nullopt;
  // The hint filter can drop the pinned build as well; the result is then empty, as if it were no
  // longer listed.
  auto narrowed = filter_by_file_loader_hint(std::move(*builds), loader);
  // Only the pinned id: a newer build is never offered instead.
  const auto it = std::find_if(narrowed.begin(), narrowed.end(),
                               [&](const ModVersion& b) { return b.version_id == pinned.file_id; });
  if (it == narrowed.end()) return std::nullopt;
  const auto& sha1 = it->primary_file.sha1;
  if (!sha1 || sha1->empty() || !it->primary_file.distribution_allowed) return std::nullopt;
  return *it;
}

}  // namespace

// The pointer leads into the constant table, so it stays valid for the whole run.
const FixMod* fix_for_pattern(std::string_view pattern_id) {
  for (const auto& fix : KNOWN_FIXES) {
    if (fix.pattern_id == pattern_id) return &fix;
  }
  return nullptr;
}

// Versions are compared as text: an entry for "1.20.1" on Forge does not serve "1.20", nor
// "1.20.1" on another loader.
const FixBuild* find_fix_build(const FixMod& fix, std::string_view mc_version,
                               instances::LoaderKind loader) {
  for (const auto& build : fix.builds) {
    if (build.mc_version == mc_version && build.loader == loader) return &build;
  }
  return nullptr;
}

RepairPlan::InstallFixMod resolve_fix_plan(const FixMod& fix, const std::string& mc_version,
                                           instances::LoaderKind loader,
                                           const RepairServices& services) {
  RepairPlan::InstallFixMod plan{.title = std::string(fix.title),
                                 .source = fix.source,
                                 .slug = std::string(fix.slug),
                                 .version_label = std::nullopt,
                                 .install = std::nullopt};
  const auto* pinned = find_fix_build(fix, mc_version, loader);
  // Without a pin no catalogue request is made. The install reference and the version label are
  // set together or not at all.
  if (!pinned) return plan;
  if (auto build = listed_pinned_build(fix, *pinned, mc_version, loader, services)) {
    plan.install = VersionRef{fix.source, build->project_id, build->version_id};
    plan.version_label = build->version_number;
  }
  return plan;
}

}  // namespace quarnel::mods::repair
