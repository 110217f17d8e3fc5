// The version list and the loader lists against fixture servers.
#include <gtest/gtest.h>

#include "network/allowlist.hpp"
#include "network/client.hpp"
#include "network/test_support.hpp"
#include "support/http_fixture.hpp"
#include "versions/loaders.hpp"
#include "versions/manifest.hpp"

namespace quarnel::versions {
namespace {

using network::test::ScopedEnv;
using nlohmann::json;
using testing::HttpFixture;
using Clock = std::chrono::steady_clock;

// Members initialise in declaration order, so the fixture has to stand before the variables built
// from its URLs. The clock reads `now` through `this`, so a test moves time by adding to `now` and
// never sleeps.
class Catalogue : public ::testing::Test {
 protected:
  Clock::time_point now = Clock::now();
  SteadyNow clock = [this] { return now; };
  HttpFixture fixture;
  ScopedEnv allow{network::kExtraAllowedHostsVar, std::string("127.0.0.1")};
  ScopedEnv manifest{kManifestUrlVar, fixture.url("/manifest.json")};
  ScopedEnv fabric{kFabricMetaVar, fixture.url("/fabric")};
  ScopedEnv quilt{kQuiltMetaVar, fixture.url("/quilt")};
};

// The url is built from the id, `u/1.1` for 1.1, so a lookup can be checked for the row it
// returned.
json entry(const std::string& id, const std::string& type, const std::string& time) {
  return {{"id", id}, {"type", type}, {"url", "u/" + id}, {"releaseTime", time}, {"sha1", "x"}};
}

TEST_F(Catalogue, ManifestIsOrderedByKindThenNewestAndUnknownKindsAreDropped) {
  // Served out of order on purpose. `x` carries the latest time but a kind that has to be dropped,
  // and 1.0.1 stands before 1.0 with the same time, so keeping the served order for ties would
  // fail the check below.
  fixture.serve_json("/manifest.json",
                     {{"versions",
                       {entry("a1.0", "old_alpha", "2010"), entry("1.1", "release", "2012"),
                        entry("b1.7", "old_beta", "2011"), entry("1.0.1", "release", "2011"),
                        entry("1.0", "release", "2011"), entry("24w1a", "snapshot", "2024"),
                        entry("x", "pending", "2030")}}});
  ManifestCache cache(clock);
  auto list = cache.fetch();
  ASSERT_TRUE(list) << list.error().debug();
  std::vector<std::string> ids;
  for (const auto& row : *list) ids.push_back(row.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"1.1", "1.0", "1.0.1", "24w1a", "b1.7", "a1.0"}));
  EXPECT_EQ(find_version_entry(*list, "1.1")->url, "u/1.1");
  // Lookup is by exact id: a trailing space or another letter case finds nothing.
  EXPECT_EQ(find_version_entry(*list, "1.1 "), nullptr);
  EXPECT_EQ(find_version_entry(*list, "A1.0"), nullptr);
}

TEST_F(Catalogue, ManifestIsServedFromMemoryBelow300SecondsAndErrorsAreNeverCached) {
  fixture.serve_json("/manifest.json", {{"versions", {entry("1.0", "release", "2011")}}});
  ManifestCache cache(clock);
  ASSERT_TRUE(cache.fetch());
  // 299.9 seconds after the first fetch the stored list still answers; the further 100 ms below
  // bring its age to exactly 300 seconds, which already counts as expired.
  now += std::chrono::milliseconds(299900);
  ASSERT_TRUE(cache.fetch());
  EXPECT_EQ(fixture.request_count("/manifest.json"), 1u);
  now += std::chrono::milliseconds(100);
  // With the list expired, the 503 has to come back as an error; the old list must not stand in
  // for it.
  fixture.override_status("/manifest.json", 503);
  auto failed = cache.fetch();
  ASSERT_FALSE(failed);
  const auto* network = failed.error().get<error::variants::Network>();
  ASSERT_NE(network, nullptr);
  EXPECT_EQ(network->details, "HTTP 503");
  fixture.clear_faults("/manifest.json");
  // The clock does not move after the failure, so the third request counted below proves that the
  // error was not stored. An empty version list is a valid answer here, unlike an empty loader
  // list.
  fixture.serve_json("/manifest.json", {{"versions", json::array()}});
  auto empty = cache.fetch();
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(fixture.request_count("/manifest.json"), 3u);
}

TEST_F(Catalogue, AManifestEntryMissingAFieldFailsTheWholeFetch) {
  // One incomplete entry must fail the fetch instead of being skipped. It lacks `sha1` as well,
  // but the message is expected to name `releaseTime`.
  fixture.serve_text("/manifest.json", R"({"versions":[{"id":"1.0","type":"release","url":"u"}]})",
                     "application/json");
  ManifestCache cache(clock);
  auto r = cache.fetch();
  ASSERT_FALSE(r);
  const auto* network = r.error().get<error::variants::Network>();
  ASSERT_NE(network, nullptr);
  EXPECT_TRUE(network->details.starts_with("parse: missing field `releaseTime`"))
      << network->details;
}

TEST_F(Catalogue, FabricAndQuiltListsAreSortedMarkedAndCachedPerKey) {
  // Builds arrive as 5, 12, 7 and are expected as 12, 7, 5, with the stable flag taken over from
  // the answer.
  fixture.serve_json(
      "/fabric/v2/versions/loader/1.20.4",
      json::array({{{"loader", {{"version", "a"}, {"build", 5}, {"stable", false}}}},
                   {{"loader", {{"version", "b"}, {"build", 12}, {"stable", true}}}},
                   {{"loader", {{"version", "c"}, {"build", 7}, {"stable", false}}}}}));
  // Each entry has build 1, so the order can only come from the version text. An unmapped entry
  // has a null `hashed`, and 0.27.0 is left out of the expected rows for that reason although its
  // version is the highest.
  auto quilt_entry = [](const std::string& v, bool mapped) {
    json e = {{"loader", {{"version", v}, {"build", 1}}}, {"intermediary", {{"maven", "i"}}}};
    e["hashed"] = mapped ? json{{"maven", "h"}} : json(nullptr);
    return e;
  };
  fixture.serve_json("/quilt/v3/versions/loader/1.20.4",
                     json::array({quilt_entry("0.26.0-beta.9", true), quilt_entry("0.26.0", true),
                                  quilt_entry("0.25.3", true), quilt_entry("0.26.0-beta.10", true),
                                  quilt_entry("0.27.0", false)}));
  LoaderCache cache(clock);
  auto fabric = cache.list(LoaderFamily::Fabric, "1.20.4");
  ASSERT_TRUE(fabric) << fabric.error().debug();
  EXPECT_EQ(*fabric,
            (std::vector<LoaderVersion>{{"b", true, 12}, {"c", false, 7}, {"a", false, 5}}));
  auto quilt = cache.list(LoaderFamily::Quilt, "1.20.4");
  ASSERT_TRUE(quilt) << quilt.error().debug();
  std::vector<std::pair<std::string, bool>> rows;
  for (const auto& r : *quilt) rows.emplace_back(r.version, r.stable);
  // Beta 10 ranks above beta 9 because the numbers are compared as numbers, and the full release
  // ranks above both. Only the newest full release is marked stable, so 0.25.3 is not.
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, bool>>{{"0.26.0", true},
                                                             {"0.26.0-beta.10", false},
                                                             {"0.26.0-beta.9", false},
                                                             {"0.25.3", false}}));
  // The Quilt call in between must not have displaced the Fabric list, so one request still covers
  // both Fabric calls.
  now += std::chrono::seconds(299);
  ASSERT_TRUE(cache.list(LoaderFamily::Fabric, "1.20.4"));
  EXPECT_EQ(fixture.request_count("/fabric/v2/versions/loader/1.20.4"), 1u);
  // Absent parts count as 0 and a text without a suffix is a full release, so "7" reads as 7.0.0.
  // In the second text `x` reads as 0, `+3` as 3, and `-rc.2` makes it a pre-release numbered 2.
  EXPECT_EQ(quilt_version_key("7"), (QuiltVersionKey{7, 0, 0, true, 0}));
  EXPECT_EQ(quilt_version_key("1.x.+3-rc.2"), (QuiltVersionKey{1, 0, 3, false, 2}));
}

TEST_F(Catalogue, LoaderFailuresAreTypedAndNothingIsCached) {
  // Three kinds of bad answer: an empty list, a server error, and a build number below zero.
  fixture.serve_json("/fabric/v2/versions/loader/9.9", json::array());
  fixture.serve_text("/fabric/v2/versions/loader/5.0", "oops", "text/plain", 500);
  fixture.serve_json(
      "/fabric/v2/versions/loader/6.0",
      json::array({{{"loader", {{"version", "a"}, {"build", -1}, {"stable", true}}}}}));
  LoaderCache cache(clock);
  auto empty = cache.list(LoaderFamily::Fabric, "9.9");
  ASSERT_FALSE(empty);
  EXPECT_EQ(error::error_display(empty.error()), "fabric does not support Minecraft 9.9");
  // The repeated call has to reach the server again, hence two requests: an empty list is not
  // remembered.
  ASSERT_FALSE(cache.list(LoaderFamily::Fabric, "9.9"));
  EXPECT_EQ(fixture.request_count("/fabric/v2/versions/loader/9.9"), 2u);
  // Nothing is served for this Quilt path, and that has to end as an unavailable loader, not as a
  // network error. The 500 below stays a network error.
  auto missing = cache.list(LoaderFamily::Quilt, "1.0");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().tag(), "loader_unavailable");
  auto broken = cache.list(LoaderFamily::Fabric, "5.0");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().get<error::variants::Network>()->details, "HTTP 500");
  // A build of -1 does not read as a build number, so the whole list fails as a parse error.
  auto negative = cache.list(LoaderFamily::Fabric, "6.0");
  ASSERT_FALSE(negative);
  EXPECT_TRUE(negative.error().get<error::variants::Network>()->details.starts_with("parse: "));
  // No Forge hooks are set in this test, so NeoForge has nothing to offer and no fixture path is
  // needed.
  auto forge = cache.list(LoaderFamily::NeoForge, "1.21");
  ASSERT_FALSE(forge);
  EXPECT_EQ(forge.error().tag(), "loader_unavailable");
}

}  // namespace
}  // namespace quarnel::versions
