/*
 * Works out which further mods a toggle drags along, and in what sequence to flip them all. Both
 * impact functions lower-case the target hashes, refuse targets they cannot judge, then call
 * find_violations repeatedly on a hypothetical enabled set until it stops growing. Enabling grows
 * the set with disabled providers; removal shrinks it by the mods left broken. The mods found are
 * sorted by safe_toggle_order, then sorted again together with the targets for the final order.
 * Nothing is toggled here, and the facts are only read.
 */
#include "mods/compat/impact.hpp"

#include <algorithm>
#include <unordered_set>

#include "util/ascii.hpp"

namespace quarnel::mods::compat {

namespace v = error::variants;

namespace {

// Points into `facts.jars`, so the result lives only as long as the facts. If two jars share a
// hash, the first one wins.
const PreflightJar* first_jar(const PreflightFacts& facts, std::string_view sha1) {
  for (const auto& jar : facts.jars)
    if (same_sha1(jar.sha1, sha1)) return &jar;
  return nullptr;
}

Sha1Set folded(const Sha1Set& set) {
  Sha1Set out;
  for (const auto& s : set) out.insert(util::ascii_lower(s));
  return out;
}

// Only the probe is lower-cased here, so the set must already have been through `folded`; an
// upper-case entry in it would never match.
bool in(const Sha1Set& folded_set, std::string_view sha1) {
  return folded_set.contains(util::ascii_lower(sha1));
}

// Enabling rejects every unreadable target, since its requirements are unknown. Removal rejects
// one only if it is enabled: a disabled jar supports nothing at present, so switching it off for
// good breaks nobody. Unreadable rows still count as known below, which lets such a disabled jar
// through.
Result<void> check_targets(const PreflightFacts& facts, const Sha1Set& targets, bool enabling) {
  for (const auto& row : facts.unreadable) {
    if (!in(targets, row.sha1) || (!enabling && !row.enabled)) continue;
    return error::fail(v::Io{
        .path = row.filename,
        .details = enabling ? "the jar could not be read, so what it requires is unknown"
                            : "the jar could not be read, so what depends on it is unknown"});
  }
  for (const auto& target : targets) {
    const bool known =
        first_jar(facts, target) ||
        std::any_of(facts.unreadable.begin(), facts.unreadable.end(),
                    [&](const InstalledMod& row) { return same_sha1(row.sha1, target); });
    if (!known) return error::fail(v::ModsNotFound{.platform = "installed"});
  }
  return {};
}

// `targets` is searched rather than iterated, so ties follow the given list first, then the order
// of the facts. Hashes are deduplicated without regard to case but returned in the spelling first
// added. Unreadable targets are appended as well; having no readable jar, they have no ordering
// constraints.
std::vector<std::string> order_with_targets(const PreflightFacts& facts,
                                            std::vector<std::string> list, const Sha1Set& targets,
                                            ToggleDirection direction) {
  Sha1Set taken;
  std::vector<std::string> combined;
  auto add = [&](const std::string& sha1) {
    if (taken.insert(util::ascii_lower(sha1)).second) combined.push_back(sha1);
  };
  for (const auto& s : list) add(s);
  for (const auto& jar : facts.jars)
    if (in(targets, jar.sha1)) add(jar.sha1);
  for (const auto& row : facts.unreadable)
    if (in(targets, row.sha1)) add(row.sha1);
  std::vector<std::string> out;
  for (std::size_t p : safe_toggle_order(facts, combined, direction)) out.push_back(combined[p]);
  return out;
}

}  // namespace

std::vector<std::string> enforced_requirements(const PreflightFacts& facts, const PreflightJar& jar) {
  std::vector<std::string> out;
  for (const auto& d : jar.deps) {
    if (d.side == local::DeclaredSide::Server || d.kind != DeclaredDepKind::Required) continue;
    if (counts_for(facts, jar, d.source)) out.push_back(d.dep_id);
  }
  return out;
}

// Example: with sha1s {A, B} where A needs B, Enable finds A blocked, places B, then A, and
// returns {1, 0}. Disable swaps the two relations, so A goes first and the result is {0, 1}. If B
// also needs A, each blocks the other, the cycle test lets A through, and Enable returns {0, 1}.
std::vector<std::size_t> safe_toggle_order(const PreflightFacts& facts,
                                           const std::vector<std::string>& sha1s,
                                           ToggleDirection direction) {
  const std::size_t n = sha1s.size();
  std::vector<std::vector<std::string>> requires_(n);
  std::vector<std::unordered_set<std::string>> provides(n);
  for (std::size_t i = 0; i < n; ++i) {
    const PreflightJar* jar = first_jar(facts, sha1s[i]);
    // A hash without a readable jar keeps empty lists: it gets no edges but still receives a
    // position.
    if (!jar) continue;
    requires_[i] = enforced_requirements(facts, *jar);
    for (const auto& p : jar->provided) provides[i].insert(normalize_mod_id(p.mod_id));
    for (const auto& p : jar->jij_provided) provides[i].insert(normalize_mod_id(p.mod_id));
  }
  // needs[a] lists every b that a needs, ascending.
  std::vector<std::vector<std::size_t>> needs(n), needed_by(n);
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = 0; b < n; ++b) {
      // A jar that meets its own requirement must not become its own blocker.
      if (a == b) continue;
      const bool hit = std::any_of(requires_[a].begin(), requires_[a].end(),
                                   [&](const std::string& id) { return lookup_provider(provides[b], id); });
      if (hit) needs[a].push_back(b);
    }
  }
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t b : needs[a]) needed_by[b].push_back(a);
  for (auto& list : needed_by) std::sort(list.begin(), list.end());
  const auto& before = direction == ToggleDirection::Enable ? needs : needed_by;
  const auto& after = direction == ToggleDirection::Enable ? needed_by : needs;

  std::vector<bool> placed(n, false);
  std::vector<std::size_t> out;
  while (out.size() < n) {
    std::optional<std::size_t> chosen;
    for (std::size_t p = 0; p < n && !chosen; ++p) {
      if (placed[p]) continue;
      std::vector<std::size_t> blockers;
      for (std::size_t b : before[p])
        if (!placed[b]) blockers.push_back(b);
      if (blockers.empty()) {
        chosen = p;
        break;
      }
      // Placeable when every blocker lies on a cycle with p.
      std::vector<bool> reached(n, false);
      std::vector<std::size_t> stack{p};
      reached[p] = true;
      while (!stack.empty()) {
        const std::size_t q = stack.back();
        stack.pop_back();
        // Walking the `after` edges from p finds everything that has to wait for p; a blocker
        // found this way both precedes and follows p, so it is on a cycle with it.
        for (std::size_t r : after[q]) {
          if (placed[r] || reached[r]) continue;
          reached[r] = true;
          stack.push_back(r);
        }
      }
      if (std::all_of(blockers.begin(), blockers.end(), [&](std::size_t b) { return reached[b]; }))
        chosen = p;
    }
    if (!chosen) {
      // Cannot happen on a finite graph; stays total rather than looping.
      chosen = static_cast<std::size_t>(std::find(placed.begin(), placed.end(), false) - placed.begin());
    }
    placed[*chosen] = true;
    out.push_back(*chosen);
  }
  return out;
}

Result<EnableImpact> enable_impact(const PreflightFacts& facts, const Sha1Set& raw_targets) {
  const Sha1Set targets = folded(raw_targets);
  if (auto ok = check_targets(facts, targets, true); !ok) return error::fail(std::move(ok.error()));
  // `seen` holds only the targets and the mods pulled in for them. It keeps requirements already
  // unmet elsewhere in the instance out of the result.
  Sha1Set enabled = targets, seen = targets;
  for (const auto& jar : facts.jars)
    if (jar.enabled) enabled.insert(util::ascii_lower(jar.sha1));
  std::vector<std::string> found;
  // Requirements are followed one level per pass. If T needs A and A needs B, both disabled, the
  // first pass adds A and the second adds B. The jar count bounds the passes.
  for (std::size_t pass = 0; pass < facts.jars.size(); ++pass) {
    std::vector<std::string> candidates;
    for (const auto& f : find_violations(facts, enabled)) {
      if (f.kind == ViolationKind::RequiredDisabled && in(seen, f.dependent_sha1))
        candidates.push_back(f.provider_sha1);
    }
    if (candidates.empty()) break;
    for (const auto& c : candidates) {
      if (!enabled.insert(util::ascii_lower(c)).second) continue;
      seen.insert(util::ascii_lower(c));
      found.push_back(c);
    }
  }
  EnableImpact out;
  for (std::size_t p : safe_toggle_order(facts, found, ToggleDirection::Enable)) {
    const PreflightJar* jar = first_jar(facts, found[p]);
    out.requirements.push_back({jar->sha1, jar->name});
  }
  std::vector<std::string> listed;
  for (const auto& r : out.requirements) listed.push_back(r.sha1);
  out.order = order_with_targets(facts, std::move(listed), targets, ToggleDirection::Enable);
  return out;
}

Result<RemovalImpact> removal_impact(const PreflightFacts& facts, const Sha1Set& raw_targets) {
  const Sha1Set targets = folded(raw_targets);
  if (auto ok = check_targets(facts, targets, false); !ok) return error::fail(std::move(ok.error()));
  Sha1Set enabled;
  for (const auto& jar : facts.jars)
    if (jar.enabled) enabled.insert(util::ascii_lower(jar.sha1));
  // Problems that exist before the removal are subtracted later, so that only new ones count as
  // its effect.
  const auto baseline = find_violations(facts, enabled);
  Sha1Set leaving = targets;
  std::vector<ImpactedMod> dependents;
  // Each round removes the mods broken by the previous one. Take out T when A needs T and B needs
  // A: the first wave is A, the second is B, and the third is empty. Each non-empty wave adds mods
  // not yet in `leaving`, so the loop ends.
  for (;;) {
    Sha1Set staying;
    for (const auto& s : enabled)
      if (!leaving.contains(s)) staying.insert(s);
    std::vector<ImpactedMod> wave;
    for (const auto& f : find_violations(facts, staying)) {
      if (std::find(baseline.begin(), baseline.end(), f) != baseline.end()) continue;
      if (in(leaving, f.dependent_sha1)) continue;
      auto entry = std::find_if(wave.begin(), wave.end(),
                                [&](const ImpactedMod& m) { return m.sha1 == f.dependent_sha1; });
      if (entry == wave.end()) {
        wave.push_back({f.dependent_sha1, f.dependent_name, {}});
        entry = wave.end() - 1;
      }
      // Names all the departing jars that provided the missing id, including those from earlier
      // waves, not just the original targets.
      for (const auto& jar : facts.jars) {
        if (!in(leaving, jar.sha1) || !jar_provides(jar, f.dep_id)) continue;
        if (std::find(entry->needs.begin(), entry->needs.end(), jar.name) == entry->needs.end())
          entry->needs.push_back(jar.name);
      }
    }
    if (wave.empty()) break;
    for (auto& m : wave) {
      leaving.insert(util::ascii_lower(m.sha1));
      dependents.push_back(std::move(m));
    }
  }
  std::vector<std::string> sha1s;
  for (const auto& m : dependents) sha1s.push_back(m.sha1);
  RemovalImpact out;
  for (std::size_t p : safe_toggle_order(facts, sha1s, ToggleDirection::Disable))
    out.dependents.push_back(dependents[p]);
  std::vector<std::string> listed;
  for (const auto& m : out.dependents) listed.push_back(m.sha1);
  out.order = order_with_targets(facts, std::move(listed), targets, ToggleDirection::Disable);
  return out;
}

}  // namespace quarnel::mods::compat
