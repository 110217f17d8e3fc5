// Changing an instance's game version against fixture loader metadata and stand-in Forge lists.
#include "versions/instance_version.hpp"

#include <gtest/gtest.h>

#include "instances/store.hpp"
#include "network/allowlist.hpp"
#include "network/test_support.hpp"
#include "process/instance_claims.hpp"
#include "support/http_fixture.hpp"
#include "support/temp_dir.hpp"
#include "versions/forge_hooks.hpp"

namespace quarnel::versions {
namespace {

using instances::LoaderKind;
using network::test::ScopedEnv;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
using Outcome = instances::LoaderOutcome;

// Builds the shape the Fabric rows are served in: an array of objects, each with a "loader" object
// holding version, build and stable. Rows keep the order given, so the caller decides which build
// comes first.
json fabric_builds(std::vector<std::tuple<std::string, int, bool>> rows) {
  json out = json::array();
  for (const auto& [version, build, stable] : rows)
    out.push_back({{"loader", {{"version", version}, {"build", build}, {"stable", stable}}}});
  return out;
}

// Quilt rows carry no "stable" key and all share build 1, so neither can rank them. With
// 0.26.0-beta.2 listed before 0.27.0-beta.1, simply taking the first row would give the wrong
// answer.
json quilt_builds(std::vector<std::string> versions) {
  json out = json::array();
  for (const auto& v : versions)
    out.push_back({{"loader", {{"version", v}, {"build", 1}}}, {"intermediary", {{"maven", "i"}}}, {"hashed", {{"maven", "h"}}}});
  return out;
}

// Each test gets its own server, data root, cache and clock. Declaration order matters: fixture_
// must exist before fabric_ and quilt_ ask it for URLs, and dir_ before root_ takes its path.
class ChangeVersion : public ::testing::Test {
 protected:
  void SetUp() override {
    ForgeHooks hooks;
    // Forge and NeoForge lists come from this function and not from the HTTP fixture, which is why
    // their cases expect no new requests. The "broken" check comes first, so that version fails
    // for both flavors.
    hooks.list_versions = [](const std::string& mc, bool neoforge) -> Result<std::vector<LoaderVersion>> {
      if (mc == "broken") return error::fail(error::variants::ForgePromotionsUnavailable{.flavor = "forge"});
      if (neoforge) return std::vector<LoaderVersion>{};
      return std::vector<LoaderVersion>{{"47.3.1", false, 0}, {"47.2.0", true, 0}};
    };
    previous_hooks_ = replace_forge_hooks(std::move(hooks));
    // The highest build, 0.16.2, is marked unstable, so an answer of 0.16.0 shows that stability
    // outranks the build number.
    fixture_.serve_json("/fabric/v2/versions/loader/1.21",
                        fabric_builds({{"0.16.2", 20, false}, {"0.16.0", 12, true}, {"0.15.0", 7, true}}));
    // A known version with an empty list, as opposed to 9.9, which has no route at all. Both must
    // end in a reset to vanilla.
    fixture_.serve_json("/quilt/v3/versions/loader/1.30", json::array());
    fixture_.serve_json("/quilt/v3/versions/loader/1.22", quilt_builds({"0.26.0-beta.2", "0.27.0-beta.1"}));
    // The body is not JSON, so this case must surface as an error and must not be taken for an
    // empty list.
    fixture_.serve_text("/fabric/v2/versions/loader/1.23", "oops");
  }
  void TearDown() override { replace_forge_hooks(previous_hooks_); }

  void instance(const std::string& id, LoaderKind loader, std::optional<std::string> loader_version,
                const std::string& mc = "1.20.1") {
    instances::InstanceFile record;
    record.id = id;
    record.name = id;
    record.mc_version = mc;
    record.loader = loader;
    record.loader_version = std::move(loader_version);
    // A failed ASSERT here leaves this helper only, not the test that called it, so the test would
    // carry on without its record.
    ASSERT_TRUE(instances::write_instance_json(root_.instances_dir() / id / "instance.json", record));
  }

  // A running total since the fixture was built; tests take the difference around a call.
  std::size_t requests() const { return fixture_.requests().size(); }

  // Time stands still until a test adds to it, so cache expiry is tested without sleeping.
  Clock::time_point now_ = Clock::now();
  testing::HttpFixture fixture_;
  ScopedEnv allow_{network::kExtraAllowedHostsVar, std::string("127.0.0.1")};
  ScopedEnv fabric_{kFabricMetaVar, fixture_.url("/fabric")};
  ScopedEnv quilt_{kQuiltMetaVar, fixture_.url("/quilt")};
  // The clock function captures this and reads now_ on each call, so a later change to now_ is
  // seen by the cache.
  LoaderCache cache_{[this] { return now_; }};
  testing::TempDir dir_;
  data_root::DataRoot root_{dir_.path()};
  ForgeHooks previous_hooks_;
};

// The cases are not independent: they share one cache and one clock and must run in this order.
// The Fabric 1.21 list fetched by one row answers the next at 299 s with no request, and one more
// second makes its age 300 s, which costs a request again.
TEST_F(ChangeVersion, OutcomesAcrossLoadersAndTheCache) {
  struct Case {
    std::string name;
    LoaderKind loader;
    std::optional<std::string> loader_version;
    std::string mc;
    // Added to the clock before the call, on top of the waits of earlier rows.
    int wait_seconds;
    // Expected: an error tag, or the outcome with the record's loader and loader version.
    std::string error;
    // Left empty for rows that expect an error, so it may be read only after the error branch has
    // been passed.
    std::optional<Outcome> outcome;
    LoaderKind loader_after;
    std::optional<std::string> version_after;
    // Requests that reach the fixture during this one call: 0 for a cached list, a refused version
    // or a hook's answer.
    std::size_t new_requests;
  };
  const auto updated = [](LoaderKind l, std::string v) { return Outcome{Outcome::LoaderUpdated{l, std::move(v)}}; };
  const auto reset = [](LoaderKind l) { return Outcome{Outcome::LoaderResetToVanilla{l}}; };
  const Outcome unchanged{Outcome::Unchanged{}};
  const std::vector<Case> cases = {
      {"vanilla asks nobody", LoaderKind::Vanilla, std::nullopt, "1.21", 0, "", unchanged, LoaderKind::Vanilla, std::nullopt, 0},
      {"fabric meta knows no such version (404)", LoaderKind::Fabric, "0.14", "9.9", 0, "", reset(LoaderKind::Fabric),
       LoaderKind::Vanilla, std::nullopt, 1},
      {"quilt lists nothing", LoaderKind::Quilt, "0.20", "1.30", 0, "", reset(LoaderKind::Quilt), LoaderKind::Vanilla, std::nullopt, 1},
      {"an empty list is not cached", LoaderKind::Quilt, "0.20", "1.30", 0, "", reset(LoaderKind::Quilt), LoaderKind::Vanilla,
       std::nullopt, 1},
      {"the newest stable build, not a newer unstable one", LoaderKind::Fabric, "0.14", "1.21", 0, "",
       updated(LoaderKind::Fabric, "0.16.0"), LoaderKind::Fabric, "0.16.0", 1},
      {"the same version again within 299 s: cached, still reported", LoaderKind::Fabric, "0.16.0", "1.21", 299, "",
       updated(LoaderKind::Fabric, "0.16.0"), LoaderKind::Fabric, "0.16.0", 0},
      {"300 s later the list is fetched again", LoaderKind::Fabric, "0.16.0", "1.21", 1, "",
       updated(LoaderKind::Fabric, "0.16.0"), LoaderKind::Fabric, "0.16.0", 1},
      {"no stable build: the newest", LoaderKind::Quilt, "0.20", "1.22", 0, "", updated(LoaderKind::Quilt, "0.27.0-beta.1"),
       LoaderKind::Quilt, "0.27.0-beta.1", 1},
      {"meta answering garbage: its error, record kept", LoaderKind::Fabric, "0.14", "1.23", 0, "network", std::nullopt,
       LoaderKind::Fabric, "0.14", 1},
      {"forge builds", LoaderKind::Forge, "47.1.0", "1.20.1", 0, "", updated(LoaderKind::Forge, "47.2.0"), LoaderKind::Forge,
       "47.2.0", 0},
      {"neoforge offers nothing", LoaderKind::NeoForge, "20.4.1", "1.20.1", 0, "", reset(LoaderKind::NeoForge),
       LoaderKind::Vanilla, std::nullopt, 0},
      {"forge list failing", LoaderKind::Forge, "47.1.0", "broken", 0, "forge_promotions_unavailable", std::nullopt,
       LoaderKind::Forge, "47.1.0", 0},
      {"a path is no version", LoaderKind::Fabric, "0.14", "../1.21", 0, "unknown_version", std::nullopt,
       LoaderKind::Fabric, "0.14", 0},
      {"a control character is no version", LoaderKind::Fabric, "0.14", "1.21\n", 0, "unknown_version", std::nullopt,
       LoaderKind::Fabric, "0.14", 0},
      {"broken UTF-8 is no version", LoaderKind::Fabric, "0.14", "1.21\xff", 0, "unknown_version", std::nullopt,
       LoaderKind::Fabric, "0.14", 0},
      {"empty is no version", LoaderKind::Vanilla, std::nullopt, "", 0, "unknown_version", std::nullopt,
       LoaderKind::Vanilla, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The two rows that ask for 1.21 with loader 0.16.0 start from a record already on 1.21, so
    // they change to the same version. All other rows start at 1.20.1, which the error branch
    // relies on.
    instance("inst", c.loader, c.loader_version, c.mc == "1.21" && c.loader_version == "0.16.0" ? "1.21" : "1.20.1");
    now_ += std::chrono::seconds(c.wait_seconds);
    const auto before = requests();
    auto changed = change_instance_version(root_, "inst", c.mc, cache_);
    EXPECT_EQ(requests() - before, c.new_requests);
    // Read back from disk, so the checks cover what was written and not just what the report says.
    const auto record = instances::load_instance_file(root_, "inst");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->loader, c.loader_after);
    EXPECT_EQ(record->loader_version, c.version_after);
    // After an error the record must keep its loader, loader version and game version. The
    // continue is needed because there is no report to look into.
    if (!c.error.empty()) {
      ASSERT_FALSE(changed);
      EXPECT_EQ(changed.error().tag(), c.error);
      EXPECT_EQ(record->mc_version, "1.20.1");
      continue;
    }
    ASSERT_TRUE(changed) << changed.error().debug();
    EXPECT_EQ(changed->loader_outcome, *c.outcome);
    EXPECT_EQ(record->mc_version, c.mc);
    EXPECT_EQ(changed->instance.mc_version, c.mc);
    EXPECT_EQ(changed->instance.loader_version, c.version_after);
  }
  // Successes, resets and errors alike must have given the claim back by now.
  EXPECT_FALSE(process::maintenance_is_active("inst"));
}

// Covers the two ways an instance can be busy, then ids that are not a plain folder name. The
// version asked for is valid and served, so a refusal can come only from the instance.
TEST_F(ChangeVersion, BusyInstancesAndUnsafeIdsAreRefusedUntouched) {
  instance("inst", LoaderKind::Fabric, "0.14");
  {
    // The claim is held by this object and ends with the block, so the launch check below meets
    // only its own obstacle.
    auto claim = process::claim_write("inst");
    ASSERT_TRUE(claim);
    auto busy = change_instance_version(root_, "inst", "1.21", cache_);
    ASSERT_FALSE(busy);
    EXPECT_TRUE(busy.error().get<error::variants::InstanceBusy>()) << busy.error().debug();
  }
  ASSERT_TRUE(process::games().begin_start("inst"));
  auto starting = change_instance_version(root_, "inst", "1.21", cache_);
  // Ended before the assertions, because a failing ASSERT would leave the test with the shared
  // registry still marking the instance as starting.
  process::games().end_start("inst");
  ASSERT_FALSE(starting);
  EXPECT_TRUE(starting.error().get<error::variants::InstanceBusy>());
  // No request at all shows that the claim is tried before the loader list is queried.
  EXPECT_EQ(requests(), 0u);
  EXPECT_EQ(instances::load_instance_file(root_, "inst")->mc_version, "1.20.1");

  // Parent folder, nested path and empty name are all reported as an instance that does not exist.
  for (const char* id : {"..", "a/b", ""}) {
    auto refused = change_instance_version(root_, id, "1.21", cache_);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().get<error::variants::InstanceNotFound>()) << id;
  }
  // The claim is given back, so the next change goes through.
  EXPECT_TRUE(change_instance_version(root_, "inst", "1.21", cache_));
  EXPECT_FALSE(process::maintenance_is_active("inst"));
}

}  // namespace
}  // namespace quarnel::versions
