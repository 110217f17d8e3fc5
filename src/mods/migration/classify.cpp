/*
 * Sorts installed mods into the lists of a migration plan and gathers the projects their
 * replacements would add. An item that violates the target goes to resolve_replacement, which
 * either picks a build or records why there is none; the others follow compat::classify. Rows take
 * over the items' strings by move. collect_new_dependencies is a separate step whose result the
 * caller gets on its own.
 */
#include "mods/migration/classify.hpp"

#include <algorithm>

#include "util/ascii.hpp"

namespace quarnel::mods::migration {

namespace {

using compat::LiveAnswer;
using compat::LoaderFit;
using compat::PlatformVerdict;
using compat::ProbeIdentity;

StrandedReason unit_reason(StrandedReason::Value value) { return StrandedReason{std::move(value)}; }

// A violated item: replaceable when its catalogue lists another build for the platform.
void resolve_replacement(MigrationItem& item, McMigrationPlan& plan) {
  const auto& facts = item.facts;
  // Empties the item's hash and name, so each use returns at once and nothing reads them
  // afterwards.
  auto stranded = [&](StrandedReason::Value reason) {
    plan.stranded.push_back({std::move(item.sha1), std::move(item.name), unit_reason(std::move(reason))});
  };
  // Identity is judged before the catalogue answer, so a pack-owned mod is stranded even when
  // builds are listed for it.
  switch (facts.identity.kind) {
    case ProbeIdentity::Kind::PackOwned: return stranded(StrandedReason::PackOrigin{});
    case ProbeIdentity::Kind::NoIdentity: return stranded(StrandedReason::NoProjectToAsk{});
    case ProbeIdentity::Kind::Platform: break;
  }
  // NotAsked ends here as well as Failed: without a listing, an empty builds vector says nothing
  // about the project.
  if (item.replacement.state != Replacement::State::Listed) return stranded(StrandedReason::QueryFailed{});
  if (item.replacement.builds.empty()) return stranded(StrandedReason::NoBuildForTarget{});
  ModVersion& first = item.replacement.builds.front();
  // Catalogues differ in the case of their hex digits; the same bytes are the same jar.
  const auto& listed = first.primary_file.sha1;
  // Only the front build is compared. One without a hash cannot be shown to be the same jar, so it
  // is offered as a replacement.
  if (listed && util::ascii_iequals(*listed, item.sha1)) {
    // The loader's age is blamed only when the loader family is not a mismatch. With a mismatch, a
    // violated loader axis still gives NoBuildForTarget.
    const bool loader_axis = facts.loader_fit != LoaderFit::Mismatch &&
                             facts.platform.kind == PlatformVerdict::Kind::Violated &&
                             facts.platform.axis == PlatformAxis::Loader;
    if (loader_axis) return stranded(StrandedReason::LoaderTooOld{facts.declared_mc_range});
    return stranded(StrandedReason::NoBuildForTarget{});
  }
  plan.replaceable.push_back({std::move(item.sha1), std::move(item.name), facts.identity.source,
                              facts.identity.project_id, std::move(first)});
}

}  // namespace

bool is_violated(const compat::CompatFacts& facts) {
  // A mismatch counts even when has_facts is false; the platform verdict counts only when it is
  // true.
  return facts.loader_fit == LoaderFit::Mismatch ||
         (facts.has_facts && facts.platform.kind == PlatformVerdict::Kind::Violated);
}

McMigrationPlan classify_migration(std::vector<MigrationItem> items) {
  McMigrationPlan plan;
  for (auto& item : items) {
    if (is_violated(item.facts)) {
      resolve_replacement(item, plan);
      continue;
    }
    // The same judgement the mod list's compatibility indicator shows.
    const auto cls = compat::classify(item.facts);
    switch (cls.kind) {
      case compat::ModPlatformClass::Kind::Confirmed:
        plan.fits.push_back({std::move(item.sha1), std::move(item.name)});
        break;
      case compat::ModPlatformClass::Kind::NoBuild:
        plan.no_platform_build.push_back({std::move(item.sha1), std::move(item.name)});
        break;
      // Every remaining kind lands here with its reason, so no item drops out of the plan.
      default:
        plan.unjudged.push_back({std::move(item.sha1), std::move(item.name), cls.reason});
        break;
    }
  }
  return plan;
}

std::vector<NewDependencyRow> collect_new_dependencies(const std::vector<DependencyNeed>& needs,
                                                       const std::set<ProjectIdKey>& installed) {
  std::vector<NewDependencyRow> out;
  std::vector<ProjectIdKey> keys;  // beside `out`, one per row
  for (const auto& [name, builds] : needs) {
    for (const auto& build : builds) {
      const ProjectIdKey key = project_key_of_version(build);
      if (installed.contains(key)) continue;
      const auto at = std::find(keys.begin(), keys.end(), key);
      // Both vectors grow together, so a position in keys is also the row's position in out. A
      // project met again keeps its first build as target and only gains a name in needed_by.
      if (at == keys.end()) {
        keys.push_back(key);
        out.push_back({build.source, build.project_id, build, {name}});
        continue;
      }
      auto& needed_by = out[static_cast<std::size_t>(at - keys.begin())].needed_by;
      if (std::find(needed_by.begin(), needed_by.end(), name) == needed_by.end()) needed_by.push_back(name);
    }
  }
  return out;
}

}  // namespace quarnel::mods::migration
