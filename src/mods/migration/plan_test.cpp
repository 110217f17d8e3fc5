// Planning a migration against a local Modrinth: the phases' ticks, at most six questions in
// flight, and where each mod of a real instance lands.
#include "mods/migration/plan.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "data_root/data_root.hpp"
#include "instances/store.hpp"
#include "mods/installed/installed_hashes.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/mods_test_support.hpp"
#include "mods/txn/test_catalogue.hpp"
#include "network/client.hpp"
#include "network/test_support.hpp"
#include "support/http_fixture.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::mods::migration {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using network::test::ScopedEnv;
using Phase = MigrationPlanPhase;

// A listed build for the game version and loader the fixture's instance uses. Required projects
// are given with a null version_id, so the build to install has to be found in that project's own
// list, which the test must serve as well.
json modrinth_build(const std::string& id, const std::string& project, const std::string& sha1,
                    const std::vector<std::string>& requires_projects = {}) {
  json deps = json::array();
  for (const auto& p : requires_projects)
    deps.push_back({{"project_id", p}, {"version_id", nullptr}, {"dependency_type", "required"}});
  return {{"id", id},
          {"project_id", project},
          {"name", project + " " + id},
          {"version_number", id},
          {"game_versions", {"1.20.1"}},
          {"loaders", {"fabric"}},
          {"status", "listed"},
          {"files",
           {{{"url", "https://cdn.modrinth.com/data/" + id + ".jar"},
             {"filename", id + ".jar"},
             {"hashes", {{"sha1", sha1}}},
             {"size", 3},
             {"primary", true}}}},
          {"dependencies", deps}};
}

class PlanMigration : public ::testing::Test {
 protected:
  // Requests for the Modrinth API host are mapped to the local fixture, so nothing here depends on
  // the real service. The instance record is stored before a test adds jars, since planning reads
  // the game version and loader from it.
  PlanMigration() : map_(network::kTestHostMapVar, "api.modrinth.com=" + fixture_.base_url()) {
    forget_jar_sha1s();
    instances::InstanceFile record;
    record.id = "inst";
    record.name = "Inst";
    record.mc_version = "1.20.1";
    record.loader = instances::LoaderKind::Fabric;
    record.loader_version = "0.15.0";
    fs::create_directories(inst());
    EXPECT_TRUE(instances::store_instance_file(root_, record));
    // The hash batch is refused, so fitting mods are asked project by project.
    fixture_.on("POST", "/v2/version_files", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  }

  fs::path inst() const { return dir_.path() / "instances" / "inst"; }

  // A Fabric jar declaring `mc`, recorded as the Modrinth project `project` (unique per test, so
  // the process-wide catalogue caches do not carry over).
  InstalledMod add(const std::string& project, const std::string& mc, bool enabled = true) {
    // The declared range decides the verdict against 1.20.1: ">=1.20" and "*" accept it, while
    // "1.19.2" is violated.
    const std::string bytes = test::make_jar(
        {{"fabric.mod.json", R"({"id":")" + project + R"(","version":"1","depends":{"minecraft":")" + mc + R"("}})"}});
    return txn::test::add_mod(inst(), id(project), project + ".jar", bytes, enabled);
  }
  std::string id(const std::string& project) const { return project + "-" + std::to_string(serial_); }

  // Answers a project's build list after a pause, so that the questions in flight overlap.
  void serve(const std::string& project, json builds) {
    fixture_.on("GET", "/v2/project/" + id(project) + "/version",
                [builds = std::move(builds)](const httplib::Request&, httplib::Response& res) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(40));
                  res.set_content(builds.dump(), "application/json");
                });
  }

  // The ticks reach the caller's vector under a lock, so the recording does not rely on how the
  // planner calls its sink.
  Result<McMigrationPlan> plan(std::vector<MigrationPlanProgress>& ticks) {
    std::mutex m;
    return plan_mc_migration(root_, "inst", [&](const MigrationPlanProgress& p) {
      std::lock_guard lock(m);
      ticks.push_back(p);
    });
  }

  static inline int next_serial_ = 0;
  // Each test gets a fresh fixture object and so a new number: "have" is "have-1" in the first one
  // built and "have-2" in the next.
  int serial_ = ++next_serial_;
  testing::TempDir dir_;
  data_root::DataRoot root_{dir_.path()};
  testing::HttpFixture fixture_;
  // Must stay below fixture_: members are built in declaration order, and this one's initialiser
  // reads the fixture's address. In the same way, root_ needs dir_ above it.
  ScopedEnv map_;
};

// Fourteen enabled mods and one disabled: three fit, ten are violated with a build on offer, and
// one is violated with no answer. This single plan checks the ticks, the limit on parallel
// questions and the place of each row.
TEST_F(PlanMigration, PhasesTickInOrderWithAtMostSixQuestionsInFlight) {
  std::vector<std::string> violated;
  for (const std::string p : {"have", "f1", "f2"}) {
    const auto row = add(p, ">=1.20");
    // The served build carries the hash of the jar just added, so the project's list contains the
    // very file that is installed.
    serve(p, json::array({modrinth_build(p + "-1", id(p), row.sha1)}));
  }
  for (int i = 0; i < 10; ++i) {
    const std::string p = "v" + std::to_string(i);
    violated.push_back(p);
    add(p, "1.19.2");
    // The first build is taken; it requires a library, and one of them a project already here.
    std::vector<std::string> needs{id("lib")};
    if (i == 0) needs.push_back(id("have"));
    serve(p, json::array({modrinth_build(p + "-new", id(p), std::string(40, 'e'), needs),
                          modrinth_build(p + "-old", id(p), std::string(40, 'd'))}));
  }
  add("gone", "1.19.2");  // its project is not served: the question fails
  add("lib", "*", false);  // switched off, so the library still counts as new
  // The dependency names no version, so the build the plan proposes, lib-1, comes from this list.
  serve("lib", json::array({modrinth_build("lib-1", id("lib"), std::string(40, 'c'))}));

  std::vector<MigrationPlanProgress> ticks;
  auto got = plan(ticks);
  ASSERT_TRUE(got) << got.error().debug();
  // The upper bound is kQueriesInFlight. The lower one shows that questions really overlap;
  // without it, a planner asking one at a time would pass too.
  EXPECT_LE(fixture_.most_in_flight(), 6);
  EXPECT_GE(fixture_.most_in_flight(), 2);

  // Each phase opens at 0 and closes at its total, one answer per tick after the first.
  std::vector<std::pair<Phase, std::uint32_t>> phases;
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    const auto& t = ticks[i];
    // A change of phase opens a new entry, so a phase that came back after another had started
    // would appear twice and fail the comparison below.
    if (phases.empty() || phases.back().first != t.phase) {
      EXPECT_EQ(t.done, 0u) << i;
      phases.push_back({t.phase, t.total});
    } else {
      EXPECT_GT(t.done, ticks[i - 1].done) << i;
    }
    EXPECT_EQ(t.total, phases.back().second) << i;
    if (i + 1 == ticks.size() || ticks[i + 1].phase != t.phase) {
      EXPECT_EQ(t.done, t.total) << i;
    }
  }
  // Three fitting mods are checked one by one, eleven violated ones are asked for builds (v0 to v9
  // and gone), and the ten that got a target are asked for dependencies.
  EXPECT_EQ(phases, (std::vector<std::pair<Phase, std::uint32_t>>{
                        {Phase::CheckingInstalled, 3}, {Phase::FindingReplacements, 11},
                        {Phase::ResolvingDependencies, 10}}));
  // Eleven answers plus the opening tick. As done rises strictly from 0 to 11 over twelve ticks,
  // each step must be exactly one.
  EXPECT_EQ(std::count_if(ticks.begin(), ticks.end(),
                          [](const auto& t) { return t.phase == Phase::FindingReplacements; }),
            12);

  // Rows follow the installed list whatever order the answers came in.
  std::vector<std::string> fits, replaceable, targets;
  for (const auto& r : got->fits) fits.push_back(r.name);
  for (const auto& r : got->replaceable) {
    replaceable.push_back(r.name);
    targets.push_back(r.target.version_id);
  }
  // The expected order is read from the listing instead of the order of the add calls, since the
  // plan promises only the former. The name prefix "v" leaves gone out of the violated names.
  std::vector<std::string> listed_fits, listed_violated;
  const auto listed = list_installed(inst());
  ASSERT_TRUE(listed);
  for (const auto& row : *listed) {
    if (!row.enabled) continue;
    if (row.name == id("have") || row.name == id("f1") || row.name == id("f2")) listed_fits.push_back(row.name);
    if (row.name.starts_with("v")) listed_violated.push_back(row.name);
  }
  EXPECT_EQ(fits, listed_fits);
  EXPECT_EQ(replaceable, listed_violated);
  // Both builds on offer suit the instance, so the suffix shows that the first in the list won.
  for (std::size_t i = 0; i < targets.size(); ++i) EXPECT_TRUE(targets[i].ends_with("-new")) << targets[i];
  ASSERT_EQ(got->stranded.size(), 1u);
  EXPECT_EQ(got->stranded[0].name, id("gone"));
  EXPECT_TRUE(std::holds_alternative<StrandedReason::QueryFailed>(got->stranded[0].reason.value));
  // All ten targets need lib, yet it appears once, with the ten names in row order. The project
  // have, which v0 also requires, is absent because an enabled jar already provides it.
  ASSERT_EQ(got->new_dependencies.size(), 1u);
  EXPECT_EQ(got->new_dependencies[0].project_id, id("lib"));
  EXPECT_EQ(got->new_dependencies[0].target.version_id, "lib-1");
  EXPECT_EQ(got->new_dependencies[0].needed_by, listed_violated);
  EXPECT_TRUE(got->unjudged.empty());
  EXPECT_TRUE(got->no_platform_build.empty());
}

// The only mod is violated but switched off. It must leave no row, tick or request, so the plan
// equals an empty one.
TEST_F(PlanMigration, NothingToAskSendsNoTick) {
  add("off", "1.19.2", false);
  std::vector<MigrationPlanProgress> ticks;
  auto got = plan(ticks);
  ASSERT_TRUE(got) << got.error().debug();
  EXPECT_EQ(*got, McMigrationPlan{});
  EXPECT_TRUE(ticks.empty());
  EXPECT_TRUE(fixture_.requests().empty());
}

TEST_F(PlanMigration, AnUnknownOrUnsafeIdFailsBeforeAnyTick) {
  // A violated mod is present, so a plan that wrongly went ahead would have something to ask and
  // would show up in the ticks or requests.
  add("v", "1.19.2");
  std::vector<MigrationPlanProgress> ticks;
  const auto tick = [&](const MigrationPlanProgress& p) { ticks.push_back(p); };
  // Only failure is asserted here: the id is well formed, and the test leaves open which error
  // reports the absent instance.
  EXPECT_FALSE(plan_mc_migration(root_, "missing", tick));
  // The first of these would lead back to the real instance if joined to the instances folder, so
  // it has to be refused for its form, not because nothing is there.
  for (const char* bad : {"../instances/inst", "", ".."}) {
    auto got = plan_mc_migration(root_, bad, tick);
    ASSERT_FALSE(got) << bad;
    EXPECT_TRUE(got.error().get<error::variants::InstanceNotFound>()) << bad << got.error().debug();
  }
  EXPECT_TRUE(ticks.empty());
  EXPECT_TRUE(fixture_.requests().empty());
}

}  // namespace
}  // namespace quarnel::mods::migration
