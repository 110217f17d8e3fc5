// The version-conflict fix planner against a local Modrinth and its file host.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

#include "data_root/data_root.hpp"
#include "diag/diag.hpp"
#include "instances/instance_file.hpp"
#include "ipc/codec.hpp"
#include "mods/compat/version_fix_planner.hpp"
#include "mods/compat/version_fix_probe.hpp"
#include "mods/installed/installed_hashes.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/mods_test_support.hpp"
#include "network/client.hpp"
#include "network/digest.hpp"
#include "network/jar_cache.hpp"
#include "network/test_support.hpp"
#include "support/http_fixture.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"

namespace quarnel::mods::compat {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using network::test::ScopedEnv;

// Serves both as the hash a listing publishes and as the key of the cache path, so the two agree
// for the same bytes.
std::string sha(std::string_view bytes) { return network::hex_digest(network::DigestKind::Sha1, bytes); }

// The jar holds a single fabric.mod.json. `depends` is an object from mod id to range, and the
// default is an empty object, meaning no dependencies.
std::string fabric_jar(const std::string& id, const std::string& version, json depends = json::object()) {
  return test::make_jar({{"fabric.mod.json", json{{"id", id}, {"version", version}, {"depends", depends}}.dump()}});
}

// A build that passes vetting as it stands: a SHA-1 that is not blank, a plain file name and
// distribution allowed. Tests take one of these away to see the build dropped.
ModVersion listed(const std::string& version_id, std::optional<std::string> sha1 = "00") {
  ModVersion b;
  b.version_id = version_id;
  b.version_number = version_id;
  b.primary_file.filename = version_id + ".jar";
  b.primary_file.sha1 = std::move(sha1);
  b.primary_file.distribution_allowed = true;
  return b;
}

std::vector<std::string> ids(const std::vector<ModVersion>& builds) {
  std::vector<std::string> out;
  for (const auto& b : builds) out.push_back(b.version_id);
  return out;
}

// Candidates lose the builds that cannot be fetched and checked, but the index of the installed
// build still counts in the list as published.
TEST(VersionFixCandidates, VettingDropsBuildsButNotTheirPlaces) {
  const std::vector<ModVersion> builds = {listed("a"), listed("b", std::nullopt), listed("c"), listed("d"),
                                          listed("e", " ")};
  using V = std::vector<std::string>;
  EXPECT_EQ(ids(newer_fix_candidates(builds, 0)), V{});
  // Index 3 is "d" in the full list, so a, b and c are newer and b then falls out for want of a
  // SHA-1. Vetting first would leave a, c, d, and taking three of those would wrongly offer "d"
  // itself.
  EXPECT_EQ(ids(newer_fix_candidates(builds, 3)), (V{"a", "c"}));
  EXPECT_EQ(ids(all_fix_candidates(builds)), (V{"a", "c", "d"}));
  auto unsafe = builds;
  // A file name with a path in it drops "a" and a refused distribution drops "c". Since b and e
  // still lack a usable SHA-1, only "d" remains.
  unsafe[0].primary_file.filename = "../a.jar";
  unsafe[2].primary_file.distribution_allowed = false;
  EXPECT_EQ(ids(all_fix_candidates(unsafe)), V{"d"});
}

// The installed mod version is found inside the installed version number, which leaves a prefix
// and a suffix. A candidate with the same prefix and suffix yields what stands between them:
// "mc1.20.1-0.5.3" with "0.5.3" gives the prefix "mc1.20.1-", so "mc1.20.1-0.6.0" yields "0.6.0".
TEST(VersionFixCandidates, ModVersionFromVersionNumber) {
  struct Case {
    std::string candidate;
    std::optional<std::string> installed_number;
    std::string installed_version;
    std::optional<std::string> want;
  };
  // The rows without a result matter most, since a wrongly cut number would judge a build by a
  // version it does not have. In the last row the first "0" splits "x-0-y-0" into "x-" and "-y-0",
  // so "x-1-y-0" yields "1".
  const std::vector<Case> cases = {
      {"mc1.20.1-0.6.0", "mc1.20.1-0.5.3", "0.5.3", "0.6.0"},
      {"mc1.20.1-", "mc1.20.1-0.5.3", "0.5.3", std::nullopt},  // nothing between
      {"1.3.0", "1.2.0", "1.2", std::nullopt},                   // followed by '.'
      {"21.3", "v11.2", "1.2", std::nullopt},                    // preceded by a digit
      {"0.6.0+fabric", "0.5.3+fabric", " 0.5.3\u3000", "0.6.0"},  // trimmed, suffix kept
      {"0.6.0+forge", "0.5.3+fabric", "0.5.3", std::nullopt},    // suffix differs
      {"mc1.21-0.6.0", "mc1.20.1-0.5.3", "0.5.3", std::nullopt},  // prefix differs
      {"2.0", "2.0", "2.0", "2.0"},
      {"2.0", std::nullopt, "2.0", std::nullopt},
      {"2.0", "2.0", "  ", std::nullopt},
      {"x-1-y-0", "x-0-y-0", "0", "1"},  // the first occurrence only
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mod_version_from_version_number(c.candidate, c.installed_number, c.installed_version), c.want)
        << c.candidate << " / " << c.installed_number.value_or("none") << " / " << c.installed_version;
  }
}

// An absent side is written as an explicit null and an empty `breaks` as an empty array, so a
// reader of the wire form can rely on the keys being there.
TEST(VersionFixPlanRecords, WireShape) {
  EXPECT_EQ(util::dump_compact(ipc::to_wire(VersionFixPlan{})), R"({"update_dependent":null,"change_provider":null})");
  VersionFixPlan plan;
  plan.change_provider = ProviderChange{listed("v"), ChangeDirection::Unknown, {}};
  const auto wire = ipc::to_wire(plan);
  EXPECT_TRUE(wire["update_dependent"].is_null());
  EXPECT_EQ(util::dump_compact(wire["change_provider"]["breaks"]), "[]");
  EXPECT_EQ(wire["change_provider"]["direction"], "unknown");
  EXPECT_EQ(wire["change_provider"]["version"]["version_id"], "v");
}

class PlanVersionFix : public ::testing::Test {
 protected:
  // Reads fixture_ while building map_, which works because fixture_ is declared earlier and so is
  // already constructed. Keep that order of members.
  PlanVersionFix() : map_(network::kTestHostMapVar, "api.modrinth.com=" + fixture_.base_url() +
                                                        ",cdn.modrinth.com=" + fixture_.base_url()) {}

  void SetUp() override {
    forget_jar_sha1s();
    instances::InstanceFile record;
    record.id = "inst";
    record.name = "inst";
    record.mc_version = "1.20.1";
    record.loader = instances::LoaderKind::Fabric;
    record.loader_version = "0.15.0";
    ASSERT_TRUE(instances::write_instance_json(root_.instances_dir() / "inst" / "instance.json", record));
    // dep 1.0 needs lib >= 2, lib 1.0 is installed; old needs lib < 2.
    add("dep.jar", fabric_jar("dep", "1.0", {{"lib", ">=2"}}), "pd" + tag_, "d1", "1.0");
    // The version number differs from the mod version on purpose: "mc1.20.1-1.0" around "1.0"
    // supplies the prefix that lets a listed build be judged by its number alone.
    add("lib.jar", fabric_jar("lib", "1.0"), "pl" + tag_, "l1", "mc1.20.1-1.0");
    // Belongs to no project and is content with lib 1.0, so it turns into a broken mod as soon as
    // lib moves to 2 or later.
    add("old.jar", fabric_jar("old", "1.0", {{"lib", "<2"}}), std::nullopt, std::nullopt, std::nullopt);
  }

  fs::path inst() const { return root_.instances_dir() / "inst"; }

  // The file must be on disk before the list is read, because the row found there supplies the
  // SHA-1. That hash is kept in sha1s_, and plan() throws from at() if dep.jar has no entry.
  void add(const std::string& file, const std::string& bytes, std::optional<std::string> project,
           std::optional<std::string> version_id, std::optional<std::string> number) {
    testing::write_file(mods_dir(inst()) / file, bytes);
    auto rows = list_installed(inst());
    ASSERT_TRUE(rows);
    for (auto row : *rows) {
      if (row.filename != file) continue;
      // Cuts the four characters of ".jar", so "old.jar" is named "old", the text expected in
      // `breaks`.
      row.name = file.substr(0, file.size() - 4);
      if (project) row.source = ModSource::Modrinth;
      row.project_id = project;
      row.version_id = version_id;
      row.version_number = number;
      ASSERT_TRUE(upsert_installed(inst(), row));
      sha1s_[file] = row.sha1;
    }
  }

  // A listed build whose file the fixture serves (none: the build publishes a blank SHA-1).
  json build(const std::string& project, const std::string& id, const std::optional<std::string>& bytes,
             std::string number = "") {
    if (bytes) fixture_.serve_bytes("/" + project + "/" + id + ".jar", *bytes);
    // The URL names the public host, which the host map turns to the fixture. Its path must equal
    // the one given to serve_bytes and the one downloads() counts.
    json file = {{"url", "https://cdn.modrinth.com/" + project + "/" + id + ".jar"},
                 {"filename", id + ".jar"},
                 {"size", bytes ? bytes->size() : 0},
                 {"primary", true}};
    file["hashes"] = {{"sha1", bytes ? sha(*bytes) : std::string(" ")}};
    return {{"id", id},
            {"project_id", project},
            {"name", project},
            {"version_number", number.empty() ? id : number},
            {"game_versions", {"1.20.1"}},
            {"loaders", {"fabric"}},
            {"status", "listed"},
            {"files", {file}},
            {"dependencies", json::array()}};
  }
  // The builds are served in the order given. Position, not version number, decides what is newer,
  // so tests put the newest first.
  void list(const std::string& project, json builds) { fixture_.serve_json("/v2/project/" + project + "/version", builds); }
  // Zero means the build was never asked for, either because it was passed over or because its jar
  // was already cached.
  std::size_t downloads(const std::string& project, const std::string& id) const {
    return fixture_.request_count("/" + project + "/" + id + ".jar");
  }

  // With the default argument this asks about the conflict from SetUp, ">=2" against lib 1.0.
  Result<VersionFixPlan> plan(const std::string& dep_id = "lib") {
    std::string upper = sha1s_.at("dep.jar");  // the planner folds letters
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    return plan_version_fix(root_, "inst", upper, dep_id);
  }

  // Each test its own projects, so the catalogue's in-process caches do not carry over.
  static inline int serial_ = 0;
  // Each test gets a new fixture object, so the counter rises by one per test. tag_ has to stay
  // ahead of pd_ and pl_, whose initialisers read it.
  std::string tag_ = std::to_string(++serial_);
  std::string pd_ = "pd" + tag_, pl_ = "pl" + tag_;
  testing::TempDir dir_;
  data_root::DataRoot root_{dir_.path()};
  testing::HttpFixture fixture_;
  ScopedEnv map_;
  std::map<std::string, std::string> sha1s_;
};

// The dependent side looks for a newer dep that accepts lib 1.0, the provider side for a lib that
// dep accepts. Opening a jar costs a probe whatever its outcome, and each side has three.
TEST_F(PlanVersionFix, EachSideStopsAfterThreeProbes) {
  const std::string d5 = fabric_jar("dep", "1.5", {{"lib", ">=2"}});  // zip times vary: built once
  // d1 is installed, so everything before it is newer. d7 costs no probe, d6 will not open, and d5
  // and d4 want lib 2 and 3, which uses up all three before d3 with its fitting ">=1" is reached.
  list(pd_, json::array({build(pd_, "d7", std::nullopt),  // blank SHA-1: never a candidate
                         build(pd_, "d6", "not a jar"),
                         build(pd_, "d5", d5),
                         build(pd_, "d4", fabric_jar("dep", "1.4", {{"lib", ">=3"}})),
                         build(pd_, "d3", fabric_jar("dep", "1.3", {{"lib", ">=1"}})),
                         build(pd_, "d1", fabric_jar("dep", "1.0", {{"lib", ">=2"}}))}));
  // Only l5 shares the installed number's prefix, so it reads as 0.4.0 and fails ">=2" without a
  // download. "lib-2.5" and the others give no version that way, so their jars must be opened.
  list(pl_, json::array({build(pl_, "l5", fabric_jar("lib", "0.4.0"), "mc1.20.1-0.4.0"),  // rejected by its number
                         build(pl_, "l4", fabric_jar("lib", "2.5"), "lib-2.5"),
                         build(pl_, "l1", fabric_jar("lib", "1.0"), "mc1.20.1-1.0"),
                         build(pl_, "l3", fabric_jar("lib", "1.5"), "lib-1.5"),
                         build(pl_, "l2", "not a jar either", "lib-1.9"),
                         build(pl_, "l0", fabric_jar("lib", "2.0"), "lib-2.0")}));
  std::vector<std::string> log;
  const auto observer = diag::set_observer([&](std::string_view line) { log.emplace_back(line); });
  auto planned = plan();
  // Puts back the earlier observer before the first assertion: a failed ASSERT leaves the test at
  // once, and the lambda refers to the local `log`.
  diag::set_observer(observer);
  ASSERT_TRUE(planned) << planned.error().debug();

  // d6 (not a jar), d5 and d4 rejected: d3 would pass but is never fetched.
  EXPECT_EQ(planned->update_dependent, std::nullopt);
  for (const char* id : {"d6", "d5", "d4"}) EXPECT_EQ(downloads(pd_, id), 1u) << id;
  EXPECT_EQ(downloads(pd_, "d3"), 0u);
  // A rejected build still stays in the cache under its SHA-1.
  EXPECT_TRUE(fs::exists(network::mod_cache_path(root_.app_dir(), sha(d5))));
  EXPECT_NE(std::find(log.begin(), log.end(), "[mods] version-fix candidate d6 (d6.jar) would not open as a jar"),
            log.end());

  // l5 falls to its number and l1 is the installed build, neither fetched; l4 fits but breaks
  // "old", l3 is rejected, l2 is no jar: the fallback stands and l0 is never fetched.
  ASSERT_TRUE(planned->change_provider);
  // 2.5 satisfies ">=2" but not the "<2" of old. Such a build is kept as a fallback while the
  // remaining probes look for one that breaks nothing.
  EXPECT_EQ(planned->change_provider->version.version_id, "l4");
  EXPECT_EQ(planned->change_provider->direction, ChangeDirection::Upgrade);
  EXPECT_EQ(planned->change_provider->breaks, std::vector<std::string>{"old"});
  for (const char* id : {"l5", "l1", "l0"}) EXPECT_EQ(downloads(pl_, id), 0u) << id;
  for (const char* id : {"l4", "l3", "l2"}) EXPECT_EQ(downloads(pl_, id), 1u) << id;
}

// d2 accepts any lib from 1 up, so updating dep settles the conflict. The lib listing holds only
// the installed build, which leaves the provider side empty.
TEST_F(PlanVersionFix, ACachedBuildIsProbedWithoutARequest) {
  const std::string newer = fabric_jar("dep", "1.1", {{"lib", ">=1"}});
  list(pd_, json::array({build(pd_, "d2", newer), build(pd_, "d1", std::nullopt)}));
  list(pl_, json::array({build(pl_, "l1", std::nullopt)}));
  // The server could deliver d2 as well, since build() registered its bytes, so the zero downloads
  // below show that the cached copy was used.
  testing::write_file(network::mod_cache_path(root_.app_dir(), sha(newer)), newer);

  auto planned = plan();
  ASSERT_TRUE(planned) << planned.error().debug();
  ASSERT_TRUE(planned->update_dependent);
  EXPECT_EQ(planned->update_dependent->version.version_id, "d2");
  EXPECT_EQ(planned->update_dependent->breaks, std::vector<std::string>{});
  EXPECT_EQ(planned->change_provider, std::nullopt);
  EXPECT_EQ(downloads(pd_, "d2"), 0u);

  // No such conflict (or no longer): both sides empty, nothing asked.
  const auto asked = fixture_.requests().size();
  auto none = plan("other");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, VersionFixPlan{});
  EXPECT_EQ(fixture_.requests().size(), asked);

  // A failing provider listing fails the whole plan, even with a dependent build found.
  fixture_.override_status("/v2/project/" + pl_ + "/version", 500);
  EXPECT_FALSE(plan());
  EXPECT_FALSE(plan_version_fix(root_, "../inst", sha1s_.at("dep.jar"), "lib"));
}

}  // namespace
}  // namespace quarnel::mods::compat
