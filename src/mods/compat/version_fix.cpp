/*
 * Works over plain jar facts: whether a jar's declarations on one mod accept a provider version,
 * which version a candidate would provide, and which other mods gain a finding once the candidate
 * stands in for an installed jar. Mod ids are normalised before they are compared, so callers may
 * pass either spelling. The recheck edits a copy, so the facts passed in stay as they were.
 */
#include "mods/compat/version_fix.hpp"

#include <set>
#include <utility>

#include "mods/deps/version_range.hpp"
#include "util/ascii.hpp"

namespace quarnel::mods::compat {

DepCheck version_fix_dep_check(const PreflightJar& jar, std::string_view dep_id,
                               std::string_view provider_version, const PreflightFacts& facts) {
  const std::string wanted = normalize_mod_id(dep_id);
  bool undecided = false;
  for (const auto& d : jar.deps) {
    if (d.side == local::DeclaredSide::Server || d.kind == DeclaredDepKind::Discouraged) continue;
    if (!counts_for(facts, jar, d.source) || normalize_mod_id(d.dep_id) != wanted) continue;
    const Satisfaction s = version_satisfies(provider_version, d.range, d.family);
    // An unknown result is only remembered, as a later declaration may still prove a conflict,
    // which outranks it. With no matching declaration the answer is Clear.
    if (s == Satisfaction::Unknown) {
      undecided = true;
      continue;
    }
    const bool inside = s == Satisfaction::Satisfied;
    // An Incompatible range lists versions to keep away from, so there being inside it is the
    // conflict.
    if (d.kind == DeclaredDepKind::Incompatible ? inside : !inside) return DepCheck::Conflict;
  }
  return undecided ? DepCheck::Undetermined : DepCheck::Clear;
}

std::optional<std::string> version_fix_provider_lookup(const PreflightJar& candidate,
                                                       std::string_view dep_id,
                                                       instances::LoaderKind loader, bool modern) {
  PreflightFacts facts;
  facts.loader = loader;
  facts.modern = modern;
  PreflightJar jar = candidate;
  jar.sha1.clear();
  jar.name.clear();
  const auto index = build_provider_index(facts, {&jar});
  auto it = index.find(normalize_mod_id(dep_id));
  // Empty both for an id the candidate does not provide and for one indexed without a version.
  return it == index.end() ? std::nullopt : it->second;
}

std::vector<std::string> version_fix_recheck(const PreflightFacts& facts,
                                             const std::vector<PreflightFinding>& baseline,
                                             std::string_view replaced_sha1,
                                             const PreflightJar& candidate) {
  // SHA-1 texts compare with letters folded, so the keys are kept folded.
  auto key = [](const PreflightFinding& f) {
    return std::pair(util::ascii_lower(f.dependent_sha1), normalize_mod_id(f.dep_id));
  };
  std::set<std::pair<std::string, std::string>> known;
  for (const auto& f : baseline) known.insert(key(f));
  PreflightFacts changed = facts;
  for (auto& jar : changed.jars) {
    if (!same_sha1(jar.sha1, replaced_sha1)) continue;
    // Only the lists change: the jar keeps its old SHA-1, by which its own findings are recognised
    // and skipped below.
    jar.provided = candidate.provided;
    jar.deps = candidate.deps;
    jar.sources_present = candidate.sources_present;
    jar.platform = candidate.platform;
    jar.jij_provided = candidate.jij_provided;
  }
  std::vector<std::string> names;
  std::set<std::string> named;
  for (const auto& f : find_violations(changed, enabled_sha1s(changed))) {
    if (same_sha1(f.dependent_sha1, replaced_sha1)) continue;
    if (known.contains(key(f))) continue;
    if (named.insert(util::ascii_lower(f.dependent_sha1)).second) names.push_back(f.dependent_name);
  }
  return names;
}

}  // namespace quarnel::mods::compat
