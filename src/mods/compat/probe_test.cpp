// The live compatibility pass against a local catalogue server reached through the host map.
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "mods/compat/probe.hpp"
#include "mods/installed/installed_hashes.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/mods_test_support.hpp"
#include "network/client.hpp"
#include "network/test_support.hpp"
#include "support/http_fixture.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::mods::compat {
namespace {

namespace fs = std::filesystem;
using instances::LoaderKind;
using nlohmann::json;
using network::test::ScopedEnv;

// One version object as the catalogue would send it, always for Fabric and with a single primary
// file. The version number is the id plus ".0", so id "9" is what the tests later see as "9.0".
json modrinth_build(const std::string& id, const std::string& project, const std::string& sha1,
                    const std::string& mc) {
  return {{"id", id},
          {"project_id", project},
          {"name", project},
          {"version_number", id + ".0"},
          {"game_versions", {mc}},
          {"loaders", {"fabric"}},
          {"status", "listed"},
          {"files",
           {{{"url", "https://cdn.modrinth.com/" + project + ".jar"},
             {"filename", project + ".jar"},
             {"hashes", {{"sha1", sha1}}},
             {"size", 3},
             {"primary", true}}}},
          {"dependencies", json::array()}};
}

// Installs twenty small Fabric jars, m0 to m19, and ties each to a Modrinth project p0 to p19, so
// that each row qualifies for a catalogue question. The jars declare no game range, which leaves
// the live answer to decide.
class LiveProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    // Hashes remembered from an earlier test must not be taken for those of the files written
    // here.
    forget_jar_sha1s();
    for (int i = 0; i < 20; ++i) {
      const std::string name = "m" + std::to_string(i);
      testing::write_file(mods() / (name + ".jar"),
                          test::make_jar({{"fabric.mod.json", R"({"id":")" + name + R"(","version":"1"})"}}));
    }
    auto rows = list_installed(inst());
    ASSERT_TRUE(rows);
    for (auto row : *rows) {
      row.source = ModSource::Modrinth;
      // Drops the leading "m" and the trailing ".jar": for "m12.jar", 7 characters long, this
      // takes 2 from position 1 and gives "p12".
      row.project_id = "p" + row.filename.substr(1, row.filename.size() - 5);
      ASSERT_TRUE(upsert_installed(inst(), row));
    }
    // Listed again so that the rows carry the source and project id just stored.
    rows_ = *list_installed(inst());
  }
  fs::path inst() const { return dir_.path() / "inst"; }
  fs::path mods() const { return inst() / ".minecraft" / "mods"; }
  // Runs the pass for Fabric without pack origin or scan cache. The sink can be called from worker
  // threads, hence the lock around the shared list.
  std::vector<CompatFacts> run(std::vector<MigrationPlanProgress>* ticks = nullptr) {
    std::mutex m;
    return gather_compat_facts(inst(), rows_, mc_, LoaderKind::Fabric, std::nullopt, std::nullopt,
                               std::nullopt, [&](const MigrationPlanProgress& p) {
                                 std::lock_guard lock(m);
                                 if (ticks) ticks->push_back(p);
                               });
  }
  // Each test its own game version, so the process-wide catalogue caches do not carry over.
  std::string mc_ = "1.20.1-" + std::to_string(++serial_);
  // Static because the test framework builds a new fixture object for each test; a plain member
  // would give them all the same version.
  static inline int serial_ = 0;
  testing::TempDir dir_;
  testing::HttpFixture fixture_;
  std::vector<InstalledMod> rows_;
};

// The 404 makes the batch unusable, so all twenty mods must be settled by their own project
// question.
TEST_F(LiveProbe, ARefusedBatchFallsBackPerProjectSixAtATime) {
  ScopedEnv map{network::kTestHostMapVar, "api.modrinth.com=" + fixture_.base_url()};
  fixture_.on("POST", "/v2/version_files", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  for (const auto& row : rows_) {
    const std::string project = *row.project_id;
    const int n = std::stoi(project.substr(1));
    // Even projects list this very file, odd ones only another.
    const std::string listed = n % 2 == 0 ? row.sha1 : std::string(40, 'f');
    // The project and listed hash are copied into the handler because both are gone by the time a
    // request arrives.
    fixture_.on("GET", "/v2/project/" + project + "/version",
                [&, project, listed](const httplib::Request&, httplib::Response& res) {
                  // Holds each reply long enough for requests to overlap; instant replies could
                  // leave the lower bound on requests in flight unmet.
                  std::this_thread::sleep_for(std::chrono::milliseconds(40));
                  res.set_content(json::array({modrinth_build("9", project, listed, mc_)}).dump(), "application/json");
                });
  }
  std::vector<MigrationPlanProgress> ticks;
  const auto facts = run(&ticks);
  // The upper bound checks the worker limit, the lower one that questions really run in parallel.
  EXPECT_LE(fixture_.most_in_flight(), 6);
  EXPECT_GE(fixture_.most_in_flight(), 2);
  ASSERT_EQ(facts.size(), 20u);
  for (std::size_t i = 0; i < facts.size(); ++i) {
    const int n = std::stoi(rows_[i].project_id->substr(1));
    EXPECT_EQ(facts[i].live, n % 2 == 0 ? LiveAnswer::FileListed : LiveAnswer::OtherFilesListed) << i;
    EXPECT_EQ(facts[i].available_version, "9.0");
  }
  ASSERT_FALSE(ticks.empty());
  EXPECT_EQ(ticks.front(), (MigrationPlanProgress{MigrationPlanPhase::CheckingInstalled, 0, 20}));
  // Counting and reporting happen under one lock, so the last report must be the full 20 of 20.
  EXPECT_EQ(ticks.back(), (MigrationPlanProgress{MigrationPlanPhase::CheckingInstalled, 20, 20}));
}

// Both batch replies name the right project for each file, so nothing is left to ask per project.
TEST_F(LiveProbe, ABatchAnswerSettlesWithoutPerProjectQuestions) {
  ScopedEnv map{network::kTestHostMapVar, "api.modrinth.com=" + fixture_.base_url()};
  fixture_.on("POST", "/v2/version_files", [&](const httplib::Request& req, httplib::Response& res) {
    json out = json::object();
    const json asked = json::parse(req.body);
    for (const auto& h : asked.at("hashes")) {
      for (const auto& row : rows_)
        if (row.sha1 == h) out[h.get<std::string>()] = modrinth_build("1", *row.project_id, row.sha1, mc_);
    }
    res.set_content(out.dump(), "application/json");
  });
  // Offers a newer build "2" whose hash matches no installed jar. FileListed can then come only
  // from the installed version "1", while the available version is still 2.0.
  fixture_.on("POST", "/v2/version_files/update_many", [&](const httplib::Request& req, httplib::Response& res) {
    json out = json::object();
    const json asked = json::parse(req.body);
    for (const auto& h : asked.at("hashes")) {
      for (const auto& row : rows_)
        if (row.sha1 == h)
          out[h.get<std::string>()] = json::array({modrinth_build("2", *row.project_id, "ee", mc_)});
    }
    res.set_content(out.dump(), "application/json");
  });
  const auto facts = run();
  for (const auto& f : facts) {
    EXPECT_EQ(f.live, LiveAnswer::FileListed);
    EXPECT_EQ(f.available_version, "2.0");
  }
  // One request to each batch endpoint for all twenty files, and none per project.
  EXPECT_EQ(fixture_.requests().size(), 2u);
}

// A catalogue that cannot be reached must leave the mods unjudged; reading silence as
// NothingListed would turn them into NoBuild.
TEST_F(LiveProbe, NoAnswerIsUnknownNeverIncompatible) {
  // Nothing listens on the discard port: every question goes unanswered.
  ScopedEnv map{network::kTestHostMapVar, "api.modrinth.com=http://127.0.0.1:9"};
  for (const auto& f : run()) {
    EXPECT_EQ(f.live, LiveAnswer::QueryFailed);
    EXPECT_EQ(classify(f), (ModPlatformClass{ModPlatformClass::Kind::Unjudged, UnjudgedReason::PlatformUnavailable}));
  }
}

// Vanilla yields no targets, so the total is zero and even the opening progress report is left
// out. The mods keep NotAsked, which classify turns into NoLoader because they do have a project.
TEST_F(LiveProbe, AVanillaTargetAsksNothing) {
  std::vector<MigrationPlanProgress> ticks;
  const auto facts = gather_compat_facts(inst(), rows_, "1.20.1", LoaderKind::Vanilla, std::nullopt,
                                         std::nullopt, std::nullopt,
                                         [&](const MigrationPlanProgress& p) { ticks.push_back(p); });
  EXPECT_TRUE(ticks.empty());
  for (const auto& f : facts)
    EXPECT_EQ(classify(f), (ModPlatformClass{ModPlatformClass::Kind::Unjudged, UnjudgedReason::NoLoader}));
  EXPECT_TRUE(fixture_.requests().empty());
}

}  // namespace
}  // namespace quarnel::mods::compat
