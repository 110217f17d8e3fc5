/*
 * Checks how a game version becomes its release line and how that line's catalogue turns into
 * datapack builds. The fixture serves the catalogue path locally and maps the service's host name
 * to itself, so the code under test asks for its usual address and passes the usual host check.
 * Serving the path again replaces the answer, and the next call is expected to see the new one.
 */
#include "mods/vanillatweaks/catalogue.hpp"

#include <gtest/gtest.h>

#include "network/client.hpp"
#include "network/test_support.hpp"
#include "support/http_fixture.hpp"

namespace quarnel::mods::vanillatweaks {
namespace {

// The patch part and what hangs on it are dropped, so 1.21.4-rc1 still gives 1.21, while in
// 1.21-pre1 the suffix spoils the minor part itself. Leading zeros and plus signs vanish from the
// result, and a minor that does not fit in 32 bits gives none.
TEST(VanillaTweaksFamily, MajorAndMinorOfVersionsWithDatapacks) {
  struct Row {
    const char* version;
    std::optional<std::string> family;
  };
  const Row rows[] = {{"1.21.4", "1.21"}, {"1.20", "1.20"}, {"1.21.4-rc1", "1.21"}, {"01.021", "1.21"},
                      {"+1.+21", "1.21"}, {"1.21-pre1", std::nullopt}, {"24w14a", std::nullopt},
                      {"1.12.2", std::nullopt}, {"1.", std::nullopt}, {"1.99999999999", std::nullopt}};
  for (const Row& row : rows) EXPECT_EQ(version_prefix_key(row.version), row.family) << row.version;
}

// The order of the members matters: map puts the server's address into its value, so http has to
// be built first.
struct VanillaTweaksCatalogue : ::testing::Test {
  testing::HttpFixture http;
  network::test::ScopedEnv map{network::kTestHostMapVar, "vanillatweaks.net=" + http.base_url()};
  const std::string path = "/assets/resources/json/1.21/dpcategories.json";
};

TEST_F(VanillaTweaksCatalogue, ReadsTheLineAndFindsAPackByItsId) {
  // The unknown keys must be skipped, and the missing versionName and description must come out as
  // empty strings.
  http.serve_text(path, R"({"categories":[{"category":"items","extra":1,"packs":[
      {"name":"some-pack","display":"Some Pack","version":"2.8.21","unknown":true},
      {"name":"other","display":"Other","version":"1.0","description":"d","incompatible":["some-pack"]}]}]})",
                  "application/json");
  auto catalogue = vt_catalogue("1.21.4");
  ASSERT_TRUE(catalogue) << catalogue.error().message();
  EXPECT_EQ(catalogue->version_name, "");
  ASSERT_EQ(catalogue->categories.at(0).packs.size(), 2u);
  EXPECT_EQ(catalogue->categories[0].packs[0].description, "");
  EXPECT_EQ(catalogue->categories[0].packs[1].incompatible, std::vector<std::string>{"some-pack"});

  VanillaTweaksPlatform platform;
  // The id is matched without regard to case. The build keeps the id as it was asked for, while
  // the file name uses the catalogue's own spelling.
  auto builds = platform.datapack_versions("Items/Some-Pack", std::string("1.21.4"));
  ASSERT_TRUE(builds) << builds.error().message();
  ASSERT_EQ(builds->size(), 1u);
  EXPECT_EQ((*builds)[0].project_id, "Items/Some-Pack");
  EXPECT_EQ((*builds)[0].version_id, "2.8.21");
  EXPECT_EQ((*builds)[0].primary_file.filename, "some-pack v2.8.21.zip");
  // A pack missing from the catalogue is an empty list, not an error; an id without a slash is an
  // error.
  EXPECT_TRUE(platform.datapack_versions("items/gone", std::string("1.21"))->empty());
  EXPECT_EQ(platform.datapack_versions("loose-pack", std::string("1.21")).error().tag(),
            "vanilla_tweaks_build_failed");
  EXPECT_EQ(platform.datapack_versions("items/x", std::nullopt).error().get<error::variants::VanillaTweaksUnavailable>()->mc_version,
            "");
  EXPECT_EQ(platform.search({}).error().tag(), "mods_platform_unsupported");
}

TEST_F(VanillaTweaksCatalogue, RefusalsNameTheLineOrTheStatus) {
  const std::size_t before = http.requests().size();
  EXPECT_EQ(vt_catalogue("1.21-pre1").error().get<error::variants::VanillaTweaksUnavailable>()->mc_version,
            "1.21-pre1");
  EXPECT_EQ(http.requests().size(), before);  // no request for a version without a line

  // The version has a line, so a request goes out and the refusal names the line, not the full
  // version.
  auto missing = vt_catalogue("1.22.1");  // nothing served for 1.22: 404
  EXPECT_EQ(missing.error().get<error::variants::VanillaTweaksUnavailable>()->mc_version, "1.22");
  http.serve_text(path, "{}", "application/json", 503);
  EXPECT_EQ(vt_catalogue("1.21").error().get<error::variants::VanillaTweaksBuildFailed>()->message,
            "the pack list request failed with HTTP 503");
  // In turn: a pack without the required display, text after the end of the JSON, and a repeated
  // key.
  for (const char* body : {R"({"categories":[{"category":"a","packs":[{"name":"n","version":"1"}]}]})",
                           R"({"categories":[]} trailing)", R"({"categories":[],"categories":[]})"}) {
    http.serve_text(path, body, "application/json");
    auto refused = vt_catalogue("1.21");
    ASSERT_FALSE(refused) << body;
    EXPECT_TRUE(refused.error().get<error::variants::VanillaTweaksBuildFailed>()->message.starts_with(
        "the pack list was not the expected JSON: "))
        << body;
  }
}

}  // namespace
}  // namespace quarnel::mods::vanillatweaks
