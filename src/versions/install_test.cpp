// Installing from the synthetic mirror: the whole pipeline against real files and a real server.
#include <gtest/gtest.h>

#include <mutex>

#include "ipc/events.hpp"
#include "network/allowlist.hpp"
#include "network/client.hpp"
#include "network/test_support.hpp"
#include "support/game_mirror.hpp"
#include "support/temp_dir.hpp"
#include "versions/acquire.hpp"
#include "versions/java_hooks.hpp"
#include "versions/libraries.hpp"
#include "versions/loaders.hpp"
#include "versions/log.hpp"
#include "versions/manifest.hpp"
#include "versions/pipeline.hpp"
#include "versions/progress.hpp"
#include "versions/test_harness.hpp"

namespace quarnel::versions {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;
using testing::write_file;

class Install : public ::testing::Test, protected test::InstallHarness {
 protected:
  std::vector<json> install_events() { return payloads("install-progress"); }
  std::size_t downloads() { return payloads("download-progress").size(); }
};

std::vector<std::string> phases(const std::vector<json>& events) {
  std::vector<std::string> out;
  for (const auto& e : events)
    out.push_back(fmt::format("{} {}/{}", e["phase"].get<std::string>(), e["files_done"].get<int>(),
                              e["files_total"].get<int>()));
  return out;
}

TEST_F(Install, VanillaVersionInstallsWithTheSpecifiedEventsAndASecondRunDownloadsNothing) {
  auto rows = install_version_files(app, "1.20.4", std::nullopt);
  ASSERT_TRUE(rows) << rows.error().debug();
  const fs::path root = dir.path();
  const auto host = host_platform();
  EXPECT_EQ(read_file(root / "versions/1.20.4/1.20.4.jar"), testing::tiny_client_jar());
  EXPECT_EQ(read_file(root / "libraries/com/example/core/1.0/core-1.0.jar"), m.core_jar);
  EXPECT_EQ(read_file(root / ("libraries/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-" + host.os +
                              "-x64.jar")),
            host.os == "linux" ? m.natives_linux : m.natives_windows);
  EXPECT_FALSE(fs::exists(root / "libraries/ca/weblite")) << "an osx-only library";
  EXPECT_TRUE(fs::exists(root / "assets/indexes/12.json"));

  const auto first = install_events();
  EXPECT_EQ(phases(first),
            (std::vector<std::string>{"manifest 0/1", "manifest 1/1", "jre 0/1", "jre 1/1",
                                      "libraries 0/3", "libraries 3/3", "assets 1/3", "assets 2/3",
                                      "assets 3/3", "client 0/1", "client 1/1", "complete 1/1"}));
  for (const auto& e : first) {
    EXPECT_TRUE(e.contains("current_step") && e["current_step"].is_null());
    EXPECT_EQ(e["version_id"], "1.20.4");
  }
  ASSERT_GE(rows->size(), 6u);
  EXPECT_EQ((*rows)[0].name, "1.20.4.json");
  EXPECT_TRUE(
      std::holds_alternative<instances::DetailOutcome::Installed>((*rows)[0].outcome.value));
  EXPECT_EQ(rows->back().install_path, "versions/1.20.4/1.20.4.jar");

  // The stored vanilla JSON keeps every served key, sorted, without white space.
  const std::string stored = read_file(root / "versions/1.20.4/1.20.4.json");
  EXPECT_TRUE(stored.starts_with(R"({"arguments":)")) << stored.substr(0, 40);
  EXPECT_NE(stored.find(R"("type":"release")"), std::string::npos);

  clear();
  auto again = install_version_files(app, "1.20.4", std::nullopt);
  ASSERT_TRUE(again) << again.error().debug();
  EXPECT_EQ(downloads(), 0u);
  for (const auto& r : *again)
    EXPECT_TRUE(std::holds_alternative<instances::DetailOutcome::Unchanged>(r.outcome.value))
        << r.name;
}

TEST_F(Install, FabricMergesOverItsGameVersionAndChecksItsLoaderAgainstThePublishedSha1) {
  auto rows = install_version_files(app, "fabric-loader-0.15.7-1.20.4", std::nullopt);
  ASSERT_TRUE(rows) << rows.error().debug();
  const fs::path root = dir.path();
  EXPECT_EQ(
      read_file(root / "libraries/net/fabricmc/fabric-loader/0.15.7/fabric-loader-0.15.7.jar"),
      m.fabric_loader_jar);
  EXPECT_TRUE(fs::exists(root / "versions/1.20.4/1.20.4.jar"));
  EXPECT_FALSE(
      fs::exists(root / "versions/fabric-loader-0.15.7-1.20.4/fabric-loader-0.15.7-1.20.4.jar"));
  auto stored = parse_version_details(
      read_file(root / "versions/fabric-loader-0.15.7-1.20.4/fabric-loader-0.15.7-1.20.4.json"));
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_FALSE(stored->inherits_from);
  EXPECT_EQ(stored->main_class, "net.fabricmc.loader.impl.launch.knot.KnotClient");
  EXPECT_EQ(stored->asset_index->id, "12");
  EXPECT_TRUE(stored->downloads);
  EXPECT_EQ(rows->back().name, "1.20.4.jar");
  for (const auto& e : install_events()) EXPECT_EQ(e["version_id"], "fabric-loader-0.15.7-1.20.4");
}

TEST_F(Install, QuiltAddsOnlyTheMappingsItsProfileLacks) {
  auto rows = install_version_files(app, "quilt-loader-0.23.1-1.20.4", std::nullopt);
  ASSERT_TRUE(rows) << rows.error().debug();
  const fs::path libs = dir.path() / "libraries";
  EXPECT_EQ(read_file(libs / "org/quiltmc/quilt-loader/0.23.1/quilt-loader-0.23.1.jar"),
            m.quilt_loader_jar);
  EXPECT_EQ(read_file(libs / "net/fabricmc/intermediary/1.20.4/intermediary-1.20.4.jar"),
            m.intermediary_jar);
  EXPECT_TRUE(fs::exists(libs / "org/quiltmc/hashed/1.20.3/hashed-1.20.3.jar"));
  EXPECT_FALSE(fs::exists(libs / "org/quiltmc/hashed/1.20.4")) << "the profile had hashed";
  EXPECT_EQ(rows->back().name, "1.20.4.jar");

  // Each missing coordinate comes from its own project's repository.
  const auto added = [](const VersionDetails& record) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& l : record.libraries) out.emplace_back(l.name, l.url.value_or(""));
    return out;
  };
  auto bare = add_mappings_libraries(VersionDetails{}, "1.20.4", "0.23.1");
  ASSERT_TRUE(bare) << bare.error().debug();
  EXPECT_EQ(added(*bare),
            (std::vector<std::pair<std::string, std::string>>{
                {"org.quiltmc:hashed:1.20.4", "https://maven.quiltmc.org/repository/release/"},
                {"net.fabricmc:intermediary:1.20.4", "https://maven.fabricmc.net/"}}));
  auto unlisted = add_mappings_libraries(VersionDetails{}, "1.20.4", "0.99.0");
  ASSERT_FALSE(unlisted);
  EXPECT_EQ(error::error_display(unlisted.error()), "quilt does not support Minecraft 1.20.4");
}

// Documents nested 100,000 deep are unreadable answers, not a crash while they are re-encoded.
TEST_F(Install, DeeplyNestedDocumentsAreRefusedAndNothingIsWritten) {
  for (const std::string id : {"0.0-nested", "fabric-loader-0.0.1-1.20.4"}) {
    SCOPED_TRACE(id);
    auto record = install_version_json_boxed(app, id);
    ASSERT_FALSE(record);
    const auto* network = record.error().get<error::variants::Network>();
    ASSERT_NE(network, nullptr) << record.error().debug();
    EXPECT_TRUE(network->details.starts_with("parse: recursion limit exceeded at line 1"))
        << network->details;
    EXPECT_FALSE(fs::exists(dir.path() / "versions" / id));
  }
}

TEST_F(Install, LibrariesWithoutADigestAnywhereAreRefusedAndUnsafePathsNeverWritten) {
  Library unchecked;
  unchecked.name = "com.example:unpublished:1.0";
  unchecked.url = m.fabric_base();  // nothing is published there
  auto r = install_libraries(app, std::vector<Library>{unchecked}, "linux", "x64");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().tag(), "network");
  EXPECT_FALSE(fs::exists(dir.path() / "libraries/com/example/unpublished"));

  Library escaping;
  escaping.name = "evil";
  escaping.downloads = LibraryDownloads{Artifact{"../../outside.jar", m.manifest_url(), "", 1}, {}};
  auto refused = install_libraries(app, std::vector<Library>{escaping}, "linux", "x64");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().tag(), "io");
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "outside.jar"));
}

TEST_F(Install, LegacyIndexCopiesSafeNamesOnlyAndUnknownVersionsWriteNothing) {
  auto rows = install_version_files(app, "1.5.2", std::nullopt);
  ASSERT_TRUE(rows) << rows.error().debug();
  const fs::path virt = dir.path() / "assets/virtual/legacy";
  EXPECT_EQ(read_file(virt / "sound/step.ogg"), "legacy sound");
  EXPECT_EQ(read_file(virt / "a/b.png"), "legacy sound");
  EXPECT_FALSE(fs::exists(dir.path() / "assets/virtual/escape.txt"));
  EXPECT_FALSE(fs::exists(virt / "rooted.txt"));
  std::size_t skipped = 0;
  for (const auto& line : log)
    skipped += line.starts_with("assets: skipping unsafe logical asset path \"");
  EXPECT_EQ(skipped, 3u);

  auto unknown = install_version_files(app, "9.9.9", std::nullopt);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(error::error_display(unknown.error()), "Version 9.9.9 not found in manifest");
  EXPECT_FALSE(fs::exists(dir.path() / "versions/9.9.9"));
  auto outside = install_version_files(app, "../1.20.4", std::nullopt);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().tag(), "io");
}

TEST_F(Install, ACorruptStoredJsonIsLoggedRemovedAndRebuilt) {
  write_file(dir.path() / "versions/1.5.2/1.5.2.json", R"({"id":"1.5.2","libraries":[]})");
  auto record = install_version_json_boxed(app, "1.5.2");
  ASSERT_TRUE(record) << record.error().debug();
  EXPECT_EQ(record->main_class, "net.minecraft.launchwrapper.Launch");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].starts_with("versions: cached ")) << log[0];
  EXPECT_NE(log[0].find("missing field `mainClass`"), std::string::npos) << log[0];
}

}  // namespace
}  // namespace quarnel::versions
