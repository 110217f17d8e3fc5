// The required closure and the install plan over a catalogue in memory.
#include <gtest/gtest.h>

#include "diag/log_capture.hpp"
#include "mods/deps/dep_closure.hpp"
#include "mods/deps/fake_platform_test_support.hpp"

namespace quarnel::mods {
namespace {

using testing::FakePlatform;
using testing::mv;
using testing::rd;
using L = instances::LoaderKind;

// Keeps list order, so comparing the result checks the order of the plan as well as its contents.
std::vector<std::string> projects(const std::vector<PlannedDep>& list) {
  std::vector<std::string> out;
  for (const auto& d : list) out.push_back(d.version.project_id);
  return out;
}

// The fetch member has to come after cat and cache, because its initializer reads both and members
// are initialized in declaration order. Walks within one test share them, so call counts add up
// and later edits to cat are seen by the next walk.
struct Closure : ::testing::Test {
  std::shared_ptr<FakePlatform> cat = std::make_shared<FakePlatform>();
  std::shared_ptr<LoaderProjectCache> cache = std::make_shared<LoaderProjectCache>();
  FetchLevel fetch = joined_fetch(cat, cache, "1.20.1", L::Fabric);

  Result<RequiredClosure> walk(std::vector<ModVersion> roots, const InstalledIdentity& id = {}) {
    return transitive_required_closure(fetch, roots, id);
  }
};

// The slug is mixed case on purpose: "Fabric-Loader" must still be recognised as a loader. Such a
// project goes to loader_keys and stays out of planned. A root with no entry in the fake's deps
// gives a successful, empty closure.
TEST_F(Closure, LoadersAreNotedNotPlanned) {
  cat->deps["P"].required = {rd(mv("fapi")), rd(mv("floader"))};
  cat->slugs["floader"] = "Fabric-Loader";
  auto c = walk({mv("P")});
  ASSERT_TRUE(c);
  EXPECT_EQ(projects(c->planned), std::vector<std::string>{"fapi"});
  EXPECT_EQ(c->loader_keys, std::vector<ProjectIdKey>{ProjectIdKey(std::string("floader"))});
  auto empty = walk({mv("lonely")});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->planned.empty() && empty->loader_keys.empty() && empty->incompatible.empty());
}

// The dependency listed last is visited first: R lists A then B, so B is planned, then B's own C,
// and A only after that. C is therefore first met through B, and that build wins over the one A
// names. B's link back to R ends there, since a root is never planned.
TEST_F(Closure, OrderCycleMemoAndSharedDependencies) {
  cat->deps["R"].required = {rd(mv("A")), rd(mv("B"))};
  cat->deps["A"].required = {rd(mv("C", ModSource::Modrinth, "C-from-A"))};
  cat->deps["B"].required = {rd(mv("C", ModSource::Modrinth, "C-from-B")), rd(mv("R"))};
  auto c = walk({mv("R"), mv("R")});
  ASSERT_TRUE(c);
  EXPECT_EQ(projects(c->planned), (std::vector<std::string>{"B", "C", "A"}));
  EXPECT_EQ(c->planned[1].version.version_id, "C-from-B");
  EXPECT_EQ(cat->count("resolve:R"), 1);  // the second root reuses the answer
  EXPECT_EQ(cat->count("project:C"), 1);  // loader answers are kept for the run
}

// A row can match in two ways. A is matched by project id although its row is disabled, and B by
// file name alone, ignoring case, because by_name has no source or id. Neither is planned, and A's
// level is never fetched, so "deep" cannot appear.
TEST_F(Closure, InstalledProjectsStopTheWalk) {
  cat->deps["R"].required = {rd(mv("A")), rd(mv("B")), rd(mv("cf-x", ModSource::Curseforge, "1"))};
  cat->deps["A"].required = {rd(mv("deep"))};
  InstalledMod disabled;
  disabled.filename = "whatever.jar";
  disabled.source = ModSource::Modrinth;
  disabled.project_id = "A";
  disabled.enabled = false;
  InstalledMod by_name;
  by_name.filename = "B.JAR";
  by_name.enabled = true;
  const auto identity = installed_identity({disabled, by_name}, {});
  auto c = walk({mv("R")}, identity);
  ASSERT_TRUE(c);
  EXPECT_EQ(projects(c->planned), std::vector<std::string>{"cf-x"});
  EXPECT_EQ(cat->count("resolve:A"), 0);
}

// If unparsable ids fell back to 0, alpha and beta would share a key and one would vanish from the
// plan. A leading plus still parses, so "+42" gives 42. A row with such an id yields no key at
// all, while a version gets a distinct one.
TEST_F(Closure, NonNumericCurseforgeIdsStayApart) {
  cat->deps["R"].required = {rd(mv("alpha", ModSource::Curseforge)), rd(mv("beta", ModSource::Curseforge))};
  auto c = walk({mv("R")});
  ASSERT_TRUE(c);
  EXPECT_EQ(projects(c->planned), (std::vector<std::string>{"beta", "alpha"}));
  EXPECT_NE(project_key_of_version(mv("alpha", ModSource::Curseforge)), ProjectIdKey(0u));
  EXPECT_EQ(project_key_of_version(mv("+42", ModSource::Curseforge)), ProjectIdKey(42u));
  EXPECT_EQ(project_key_of_row(ModSource::Curseforge, std::string("x")), std::nullopt);
}

// Both refs name project "bad", one with a version and one without. The project is listed once,
// with the ref that was met first.
TEST_F(Closure, IncompatibleListedOnceAndLateFailureFailsAll) {
  const DepProjectRef inc_a{DepProjectRef::Modrinth{"bad", std::string("v1")}};
  const DepProjectRef inc_b{DepProjectRef::Modrinth{"bad", std::nullopt}};
  cat->deps["R"].required = {rd(mv("A"))};
  cat->deps["R"].incompatible = {inc_a};
  cat->deps["A"].incompatible = {inc_b};
  auto c = walk({mv("R")});
  ASSERT_TRUE(c);
  EXPECT_EQ(c->incompatible, std::vector<DepProjectRef>{inc_a});
  // Z sits two levels below R, so its failure comes after R and A have been resolved; no partial
  // closure is returned.
  cat->deps["A"].required = {rd(mv("Z"))};
  cat->failing_deps.insert("Z");
  EXPECT_FALSE(walk({mv("R")}));
}

// Only the left side of each alias becomes a key, even with no rows: 2001 and "mr" are added,
// while "m", "n" and 5 are not. The non-numeric "oops" is skipped and leaves one log line.
TEST(InstalledIdentity, AliasesJoinTheKeys) {
  diag::LogCapture log;
  AliasMap aliases{{{ModSource::Curseforge, "2001"}, {ModSource::Modrinth, "m"}},
                   {{ModSource::Curseforge, "oops"}, {ModSource::Modrinth, "n"}},
                   {{ModSource::Modrinth, "mr"}, {ModSource::Curseforge, "5"}}};
  const auto id = installed_identity({}, aliases);
  EXPECT_TRUE(id.installed_keys.contains(ProjectIdKey(2001u)));
  EXPECT_TRUE(id.installed_keys.contains(ProjectIdKey(std::string("mr"))));
  EXPECT_EQ(id.installed_keys.size(), 2u);
  EXPECT_EQ(log.lines().size(), 1u);
}

// Each call to plan starts with a new LoaderProjectCache, so no loader answer carries over between
// plans.
struct Plan : ::testing::Test {
  std::shared_ptr<FakePlatform> cat = std::make_shared<FakePlatform>();
  Result<InstallPlan> plan(const std::vector<InstalledMod>& rows = {}, const AliasMap& aliases = {},
                           std::vector<ExtraRoot> extra = {}) {
    return build_install_plan(rows, aliases, cat, std::make_shared<LoaderProjectCache>(), mv("P"),
                              "1.20.1", L::Fabric, [extra] { return extra; });
  }
};

// The CurseForge dependency 2001 counts as installed because an alias ties it to the installed
// Modrinth project "m", so its own level is never fetched. The loader is reported in
// loader_requirements, with its version id, instead of being planned.
TEST_F(Plan, LoaderOnlyPrimaryAndAliasInstalledDependency) {
  cat->deps["P"].required = {rd(mv("floader")), rd(mv("2001", ModSource::Curseforge, "77"))};
  cat->deps["2001"].required = {rd(mv("never"))};
  cat->slugs["floader"] = "fabric-loader";
  InstalledMod row;
  row.filename = "m.jar";
  row.source = ModSource::Modrinth;
  row.project_id = "m";
  auto p = plan({row}, {{{ModSource::Curseforge, "2001"}, {ModSource::Modrinth, "m"}}});
  ASSERT_TRUE(p) << p.error().debug();
  EXPECT_TRUE(p->required.empty());
  ASSERT_EQ(p->loader_requirements.size(), 1u);
  EXPECT_EQ(p->loader_requirements[0],
            (DepProjectRef{DepProjectRef::Modrinth{"floader", std::string("floader-v")}}));
  EXPECT_EQ(cat->count("resolve:2001"), 0);
}

// An optional that is also required stays in the list but needs nothing more. For the others,
// requires_ holds what the required plan lacks: o1 drops lib and keeps D. D appears under both o1
// and o2, since either may be chosen alone. The installed "have" is left out.
TEST_F(Plan, OptionalsKeepTheirOwnRequirements) {
  cat->deps["P"].required = {rd(mv("lib"))};
  cat->deps["P"].optional = {rd(mv("lib")), rd(mv("o1")), rd(mv("o2")), rd(mv("have"))};
  cat->deps["o1"].required = {rd(mv("D")), rd(mv("lib"))};
  cat->deps["o2"].required = {rd(mv("D"))};
  InstalledMod have;
  have.filename = "have.jar";
  have.source = ModSource::Modrinth;
  have.project_id = "have";
  auto p = plan({have});
  ASSERT_TRUE(p);
  EXPECT_EQ(projects(p->required), std::vector<std::string>{"lib"});
  ASSERT_EQ(p->optional.size(), 3u);
  EXPECT_EQ(p->optional[0].version.project_id, "lib");
  EXPECT_TRUE(p->optional[0].requires_.empty());
  EXPECT_EQ(projects(p->optional[1].requires_), std::vector<std::string>{"D"});
  EXPECT_EQ(projects(p->optional[2].requires_), std::vector<std::string>{"D"});
}

// Roots declared by the jar are added after the catalogue's requirements, each behind what it
// needs, so Y precedes X. The declared lib and Y are already planned by then and are not repeated.
// X keeps the selection reason it was declared with.
TEST_F(Plan, JarDeclaredRootsComeAfterTheirOwnDependencies) {
  cat->deps["P"].required = {rd(mv("lib"))};
  cat->deps["X"].required = {rd(mv("Y"))};
  auto p = plan({}, {},
                {{"lib", mv("lib"), SelectionReason::NewestNoPin},
                 {"x", mv("X"), SelectionReason::RangeConstrained},
                 {"y", mv("Y"), SelectionReason::NewestNoPin}});
  ASSERT_TRUE(p);
  EXPECT_EQ(projects(p->required), (std::vector<std::string>{"lib", "Y", "X"}));
  EXPECT_EQ(p->required[2].selection_reason, SelectionReason::RangeConstrained);
}

// A failed level under one optional ends the whole plan, even though o1 resolves. The assignment
// then replaces the failing set, so the second check depends on P alone.
TEST_F(Plan, FailuresEndThePlan) {
  cat->deps["P"].optional = {rd(mv("o1")), rd(mv("o2"))};
  cat->failing_deps.insert("o2");
  EXPECT_FALSE(plan());
  cat->failing_deps = {"P"};
  EXPECT_FALSE(plan());
}

}  // namespace
}  // namespace quarnel::mods
