/*
 * Runs the catalogue functions against a local HTTP server that stands in for Modrinth's API and
 * CDN. The fixture maps both hosts to that server, creates an instance in a temporary data root,
 * and lets a test publish builds whose zips and hashes agree. One test follows a pack from listing
 * through install to the update check; the other shows that refused installs never reach the CDN.
 */
#include "datapacks/catalogue.hpp"

#include <gtest/gtest.h>

#include "core/app.hpp"
#include "datapacks/datapacks_test_support.hpp"
#include "datapacks/registry.hpp"
#include "ipc/event_hub.hpp"
#include "mods/mods_test_support.hpp"
#include "network/client.hpp"
#include "network/digest.hpp"
#include "network/test_support.hpp"
#include "support/http_fixture.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::datapacks {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;
using testing::write_file;

// The marker makes the bytes, and so the SHA-1, differ from build to build. The description is the
// text the install test later expects as the pack's name.
std::string pack_bytes(const char* marker) {
  return mods::test::make_jar({{"pack.mcmeta", R"({"pack":{"description":"Catalogue pack","pack_format":15}})"},
                               {"data/x/marker.json", marker}});
}

// Member order matters: the host map needs the server's address, and the app needs the temporary
// folder and the event hub, so each is declared after what it uses.
struct DatapackCatalogue : ::testing::Test {
  testing::TempDataRoot home;
  testing::HttpFixture http;
  network::test::ScopedEnv map{network::kTestHostMapVar,
                               "api.modrinth.com=" + http.base_url() + ",cdn.modrinth.com=" + http.base_url()};
  ipc::EventHub events;
  core::App app{data_root::DataRoot(home.path() / "root"), events};

  void SetUp() override { instance("inst", "1.20.1"); }
  void instance(const std::string& id, const std::string& mc) { test::write_instance(app.data_root(), id, mc); }
  // Builds newest first, each a zip on the CDN.
  void publish(const std::vector<std::pair<std::string, std::string>>& builds, std::int64_t declared_size = -1) {
    json versions = json::array();
    for (const auto& [id, marker] : builds) {
      const std::string bytes = pack_bytes(marker.c_str());
      http.serve_bytes("/data/dp/" + id + ".zip", bytes);
      // The hash is taken from the very bytes served, so a download passes verification. A
      // negative `declared_size` means the true length; any other value is announced as given
      // while the served zip stays the same.
      versions.push_back({{"id", id}, {"project_id", "dp"}, {"name", "DP " + id}, {"version_number", id},
                          {"game_versions", {"1.20.1"}}, {"loaders", {"datapack"}},
                          {"files", {{{"url", "https://cdn.modrinth.com/data/dp/" + id + ".zip"},
                                      {"filename", "dp-" + id + ".zip"},
                                      {"hashes", {{"sha1", network::hex_digest(network::DigestKind::Sha1, bytes)}}},
                                      {"size", declared_size < 0 ? static_cast<std::int64_t>(bytes.size()) : declared_size},
                                      {"primary", true}}}},
                          {"dependencies", json::array()}});
    }
    // Publishing again replaces this list, which is how a test makes a newer build appear after an
    // install.
    http.serve_json("/v2/project/dp/version", versions);
  }
  // Counts only paths under `/data/`, where publish puts the zips; version listings live under
  // `/v2/` and are left out.
  std::size_t cdn_requests() const {
    std::size_t n = 0;
    for (const auto& r : http.requests()) n += r.path.starts_with("/data/");
    return n;
  }
};

TEST_F(DatapackCatalogue, ListsInstallsAndChecksDatapackBuilds) {
  publish({{"v1", "1"}});
  auto builds = mods_datapack_versions(mods::ModSource::Modrinth, "dp", "1.20.1");
  ASSERT_TRUE(builds) << builds.error().message();
  ASSERT_EQ(builds->size(), 1u);
  // The request itself must ask for datapacks, not just return a list that happens to hold one.
  EXPECT_NE(http.requests().back().target.find("datapack"), std::string::npos);

  auto installed = datapacks_install_from_version(app, "inst", (*builds)[0]);
  ASSERT_TRUE(installed) << installed.error().message();
  EXPECT_EQ(installed->pack.filename, "dp-v1.zip");
  EXPECT_EQ(installed->pack.source, mods::ModSource::Modrinth);
  EXPECT_EQ(installed->pack.version_number, "v1");
  EXPECT_EQ(installed->pack.name, "Catalogue pack");
  const fs::path instance = app.data_root().instances_dir() / "inst";
  EXPECT_TRUE(fs::exists(instance / "datapacks" / "dp-v1.zip"));

  // A hand-dropped pack has nothing to ask about; the catalogue pack sees the newer build.
  write_file(instance / "datapacks" / "hand.zip", pack_bytes("h"));
  // v2 goes first because the list runs newest first; v1 stays in it, as the installed build.
  publish({{"v2", "2"}, {"v1", "1"}});
  auto checks = datapacks_check_updates(app, "inst");
  ASSERT_TRUE(checks) << checks.error().message();
  // The library now holds two packs, yet only the one with provenance gets a row.
  ASSERT_EQ(checks->size(), 1u);
  EXPECT_EQ((*checks)[0].filename, "dp-v1.zip");
  const auto* update = std::get_if<mods::AssetUpdateState::UpdateAvailable>(&(*checks)[0].state.value);
  ASSERT_TRUE(update);
  EXPECT_EQ(update->latest.version_id, "v2");
}

TEST_F(DatapackCatalogue, RefusalsComeBeforeAnyDownload) {
  // Only the declared size is inflated; the zip behind it stays tiny, so the refusal must come
  // from the declaration.
  publish({{"v1", "1"}}, 268'435'457);
  auto builds = mods_datapack_versions(mods::ModSource::Modrinth, "dp", std::nullopt);
  ASSERT_TRUE(builds);
  auto big = datapacks_install_from_version(app, "inst", (*builds)[0]);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().tag(), "datapack_too_large");

  instance("old", "1.12.2");
  // The same oversized build now fails for its game version instead, which shows that the version
  // check runs before the size check.
  auto old = datapacks_install_from_version(app, "old", (*builds)[0]);
  ASSERT_FALSE(old);
  EXPECT_EQ(old.error().get<error::variants::DatapacksUnsupportedVersion>()->mc_version, "1.12.2");
  // Covers both refused installs; the listing request before them is not counted.
  EXPECT_EQ(cdn_requests(), 0u);
}

}  // namespace
}  // namespace quarnel::datapacks
