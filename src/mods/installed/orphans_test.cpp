/*
 * Checks which libraries are offered for removal, with fake jars and a fake violation finder in
 * place of the real dependency checks. The table test runs rows through orphan_candidates and
 * hands the resulting hashes to confirm_orphans, so each case pins both steps. The other two tests
 * pin what the finder sees after a removal, and that the search ends before the jar scan when
 * there is nothing to propose or no instance to read.
 */
#include "mods/installed/orphans.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace quarnel::mods {
namespace {

// A jar that needs mod ids and provides one; the fake finder judges only that.
struct FakeJar {
  // The defaults let a case write {"A"} for an enabled jar that needs nothing.
  FakeJar(std::string s, bool on = true, std::vector<std::string> n = {}, std::string p = {})
      : sha1(std::move(s)), enabled(on), needs(std::move(n)), provides(std::move(p)) {}
  std::string sha1;
  bool enabled = true;
  std::vector<std::string> needs;
  std::string provides;
};
struct FakeFacts {
  std::vector<FakeJar> jars;
  std::vector<InstalledMod> unreadable;
};
struct FakeFinding {
  std::string dependent;
  std::string dep;
  bool provider_disabled = false;
  // confirm_orphans looks findings up with ==, so provider_disabled counts: the same unmet need
  // with and without a disabled provider makes two different findings.
  bool operator==(const FakeFinding&) const = default;
};

using Fns = PreflightFunctions<FakeFacts, FakeFinding>;

// Leaves enable_impact unset, and calling an empty std::function throws, so a test using these
// functions must not get that far. The scan lambda keeps the scans pointer, so the counter must
// outlive the returned object.
Fns fake_functions(int* scans = nullptr) {
  Fns fns;
  fns.scan_jars_for_preflight = [scans](auto&&...) -> Result<FakeFacts> {
    if (scans) ++*scans;
    return FakeFacts{};
  };
  fns.find_violations = [](const FakeFacts& facts, const Sha1Set& enabled) {
    std::vector<FakeFinding> out;
    for (const auto& jar : facts.jars) {
      // The enabled set passed in decides which jars count, not the jar's own flag.
      if (!enabled.contains(jar.sha1)) continue;
      for (const auto& need : jar.needs) {
        // A need is violated only if on stays false after all jars are checked; off merely records
        // that a disabled jar could have met it.
        bool on = false, off = false;
        for (const auto& p : facts.jars) {
          if (p.provides != need) continue;
          (enabled.contains(p.sha1) ? on : off) = true;
        }
        if (!on) out.push_back({jar.sha1, need, off});
      }
    }
    return out;
  };
  return fns;
}

// The entries of requires_list are project ids, since orphan_candidates compares them with the
// project_id of other rows.
InstalledMod row(std::string sha1, std::optional<std::string> project,
                 std::vector<std::string> requires_list = {}, bool enabled = true) {
  InstalledMod r;
  r.sha1 = sha1;
  r.filename = sha1 + ".jar";
  r.name = "Mod " + sha1;
  r.project_id = std::move(project);
  r.requires_ = std::move(requires_list);
  r.enabled = enabled;
  return r;
}

TEST(Orphans, CandidatesAreProposedByEdgesAndConfirmedByTheJars) {
  struct Case {
    std::string label;
    std::vector<InstalledMod> rows;
    std::vector<FakeJar> jars;
    std::vector<InstalledMod> unreadable;
    std::vector<std::string> removing;
    // The hashes orphan_candidates must return from the edges alone, in row order.
    std::vector<std::string> candidates;
    // The part of candidates that confirm_orphans must keep after judging the jars.
    std::vector<std::string> offered;
  };
  // In the "breaking together" case M needs x, which L1 and L2 both provide. Dropping L1 leaves
  // L2, so L1 is kept and counts as gone from then on; dropping L2 as well adds the finding {M, x,
  // false}, so L2 is refused. In the "disabled sole provider" case the finding is {M, y, true}
  // before D goes and {M, y, false} after, which counts as new.
  const Case cases[] = {
      {"nothing removed", {row("A", "a", {"lib"}), row("L", "lib")}, {}, {}, {}, {}, {}},
      {"also required by a mod that stays",
       {row("A", "a", {"lib"}), row("B", "b", {"lib"}), row("L", "lib")},
       {{"A"}, {"B"}, {"L"}},
       {},
       {"A"},
       {},
       {}},
      {"listed only by two removed mods is offered once",
       {row("A", "a", {"lib"}), row("B", "b", {"lib"}), row("L", "lib")},
       {{"A"}, {"B"}, {"L"}},
       {},
       {"A", "B"},
       {"L"},
       {"L"}},
      {"a library of a library stays needed by its row",
       {row("A", "a", {"l1"}), row("L1", "l1", {"l2"}), row("L2", "l2")},
       {{"A"}, {"L1"}, {"L2"}},
       {},
       {"A"},
       {"L1"},
       {"L1"}},
      {"an enabled mod without an edge still needs it",
       {row("A", "a", {"lib"}), row("H", std::nullopt), row("L", "lib")},
       {{"A"}, {"H", true, {"libid"}}, {"L", true, {}, "libid"}},
       {},
       {"A"},
       {"L"},
       {}},
      {"harmless alone, breaking together: the earlier one only",
       {row("A", "a", {"l1", "l2"}), row("M", std::nullopt), row("L1", "l1"), row("L2", "l2")},
       {{"A"}, {"M", true, {"x"}}, {"L1", true, {}, "x"}, {"L2", true, {}, "x"}},
       {},
       {"A"},
       {"L1", "L2"},
       {"L1"}},
      {"a disabled sole provider changes the finding when it goes",
       {row("A", "a", {"d"}), row("M", std::nullopt), row("D", "d", {}, false)},
       {{"A"}, {"M", true, {"y"}}, {"D", false, {}, "y"}},
       {},
       {"A"},
       {"D"},
       {}},
      {"an enabled candidate whose jar could not be read",
       {row("A", "a", {"lib"}), row("L", "lib")},
       {{"A"}},
       {row("L", "lib")},
       {"A"},
       {"L"},
       {}},
      {"a disabled candidate whose jar could not be read is judged",
       {row("A", "a", {"lib"}), row("L", "lib", {}, false)},
       {{"A"}},
       {row("L", "lib", {}, false)},
       {"A"},
       {"L"},
       {"L"}},
      {"digests compare byte for byte",
       {row("A", "a", {"lib"}), row("L", "lib")},
       {{"A"}, {"L"}},
       {},
       {"a"},
       {},
       {}},
  };
  const Fns fns = fake_functions();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto candidates = orphan_candidates(c.rows, c.removing);
    std::vector<std::string> shas;
    for (const auto& o : candidates) {
      shas.push_back(o.sha1);
      EXPECT_EQ(o.name, "Mod " + o.sha1);
    }
    EXPECT_EQ(shas, c.candidates);
    const FakeFacts facts{c.jars, c.unreadable};
    EXPECT_EQ(confirm_orphans(facts, Sha1Set(c.removing.begin(), c.removing.end()), shas, fns),
              c.offered);
  }
}

TEST(Orphans, ViolationsWithoutTakesJarsAndRowsAway) {
  const Fns fns = fake_functions();
  // M needs x, which the enabled P and the disabled Q both provide. Taking P away leaves only Q,
  // so provider_disabled is true; taking both away turns it false.
  const FakeFacts facts{{{"M", true, {"x"}}, {"P", true, {}, "x"}, {"Q", false, {}, "x"}},
                        {row("U", "u")}};
  EXPECT_TRUE(violations_without(facts, {}, fns).empty());
  EXPECT_EQ(violations_without(facts, {"P"}, fns), (std::vector<FakeFinding>{{"M", "x", true}}));
  EXPECT_EQ(violations_without(facts, {"P", "Q"}, fns),
            (std::vector<FakeFinding>{{"M", "x", false}}));
}

// The scan count shows that find_orphans returns before loading any facts when no row is proposed.
TEST(Orphans, NoCandidateMeansTheJarsAreNotRead) {
  testing::TempDir tmp;
  const data_root::DataRoot root(tmp.path());
  int scans = 0;
  const Fns fns = fake_functions(&scans);
  auto none = find_orphans(root, "inst", {row("A", "a", {"lib"}), row("L", "lib")}, {}, fns);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(scans, 0);
  // With a candidate the facts are needed, and an instance that does not exist is the answer.
  auto missing = find_orphans(root, "inst", {row("A", "a", {"lib"}), row("L", "lib")}, {"A"}, fns);
  // The fake scan always succeeds, so this failure has to come from list_with_display_names,
  // before the scan; the same holds for the impact call below.
  EXPECT_FALSE(missing);
  EXPECT_FALSE(mods_enable_impact(root, "../x", {"A"}, fns));
}

}  // namespace
}  // namespace quarnel::mods
