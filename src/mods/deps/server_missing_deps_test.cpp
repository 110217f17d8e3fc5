// Installing the mods a dedicated server is missing into its mods folder.
#include <gtest/gtest.h>

#include <openssl/sha.h>

#include "diag/log_capture.hpp"
#include "mods/deps/dep_resolve.hpp"
#include "mods/deps/fake_platform_test_support.hpp"
#include "mods/identity/ident_commands.hpp"
#include "mods/mods_test_support.hpp"
#include "network/client.hpp"
#include "network/test_support.hpp"
#include "support/http_fixture.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::mods {
namespace {

namespace fs = std::filesystem;
using testing::FakePlatform;
using testing::mv;
using L = instances::LoaderKind;

// The two-digit format keeps leading zeros: byte 0x0a gives "0a", and the 20-byte digest gives 40
// lowercase characters.
std::string sha1_hex(const std::string& bytes) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  std::string out;
  for (unsigned char c : digest) out += fmt::format("{:02x}", c);
  return out;
}

// Members initialize in declaration order, which matters here: `map` needs the base URL of
// `fixture`, and both paths are built from `dir`. SetUp creates only `app_dir`, leaving `mods`
// absent at the start of a test.
class ServerMissing : public ::testing::Test {
 protected:
  quarnel::testing::HttpFixture fixture;
  network::test::ScopedEnv map{network::kTestHostMapVar, "cdn.modrinth.com=" + fixture.base_url()};
  quarnel::testing::TempDir dir;
  fs::path app_dir = dir.path() / "root";
  fs::path mods = dir.path() / "server" / "runtime" / "mods";
  FakePlatform modrinth{ModSource::Modrinth};
  FakePlatform curseforge{ModSource::Curseforge};

  void SetUp() override {
    fs::create_directories(app_dir);
  }

  // A Modrinth project `id` whose only build's jar provides `provides`.
  void publish(const std::string& id, const std::string& provides, std::string filename = "") {
    const std::string bytes = test::make_jar({{"fabric.mod.json", R"({"id":")" + provides + R"("})"}});
    // The build id is the project id plus "-1", which is the form the log assertion below expects.
    auto v = mv(id, ModSource::Modrinth, id + "-1");
    v.primary_file.filename = filename.empty() ? id + ".jar" : filename;
    v.primary_file.url = "https://cdn.modrinth.com/data/" + id + ".jar";
    // Hash and size come from the very bytes served below, so the metadata agrees with the
    // download.
    v.primary_file.sha1 = sha1_hex(bytes);
    v.primary_file.size = static_cast<double>(bytes.size());
    // Assignment leaves the project with exactly one build, so no test depends on choosing between
    // several.
    modrinth.builds[id] = {v};
    // This path must match the one in the file URL, since requests for the CDN host are mapped to
    // the fixture.
    fixture.serve_bytes("/data/" + id + ".jar", bytes);
  }
  Result<InstallMissingReport> run(std::vector<std::string> ids) {
    return install_missing_into_dir(app_dir, mods, ids, "1.20.1", L::Fabric, modrinth, curseforge);
  }
};

// Ids that cannot be installed are expected in `unresolved` without failing the run: a jar
// providing another id, file names with a parent path or a colon, and a project that was never
// published. A repeated id is reported once per request.
TEST_F(ServerMissing, WrongIdsUnsafeNamesAndRepeats) {
  diag::LogCapture log;
  publish("sodium", "sodium");
  publish("lookalike", "something-else");
  publish("evil", "evil", "../evil.jar");
  publish("colon", "colon", "c:colon.jar");
  auto report = run({"sodium", "lookalike", "evil", "colon", "nowhere", "sodium"});
  ASSERT_TRUE(report) << report.error().debug();
  EXPECT_EQ(report->installed, (std::vector<std::string>{"sodium.jar", "sodium.jar"}));
  EXPECT_EQ(report->unresolved, (std::vector<std::string>{"lookalike", "evil", "colon", "nowhere"}));
  EXPECT_TRUE(fs::exists(mods / "sodium.jar"));
  // "../evil.jar" joined to the mods folder would land here, one level up.
  EXPECT_FALSE(fs::exists(dir.path() / "server" / "runtime" / "evil.jar"));
  std::size_t chosen = 0;
  for (const auto& l : log.lines()) chosen += l.starts_with("dep_resolve: ");
  // Six ids are requested and only "nowhere" has no build, which leaves five; the repeated
  // "sodium" counts twice.
  EXPECT_EQ(chosen, 5u);  // every id with a chosen build, rejected ones included
  bool named = false;
  for (const auto& l : log.lines()) named = named || l == "dep_resolve: sodium -> sodium-1 (NewestNoPin)";
  EXPECT_TRUE(named);
}

// Expects an error for the whole run while the files finished before it stay: a and b are kept, c
// fails, and d is not fetched after it.
TEST_F(ServerMissing, ADownloadFailingOnTheThirdOfFiveStopsTheRun) {
  for (const char* id : {"a", "b", "c", "d", "e"}) publish(id, id);
  fixture.override_status("/data/c.jar", 500);
  auto report = run({"a", "b", "c", "d", "e"});
  ASSERT_FALSE(report);
  EXPECT_TRUE(fs::exists(mods / "a.jar"));
  EXPECT_TRUE(fs::exists(mods / "b.jar"));
  EXPECT_FALSE(fs::exists(mods / "c.jar"));
  EXPECT_FALSE(fs::exists(mods / "d.jar"));
  for (const auto& e : fs::directory_iterator(mods))
    EXPECT_TRUE(e.path().filename().string().ends_with(".jar")) << e.path();  // no temporary left
}

// Makes three calls through the same callbacks. `running` and `target` are captured by reference,
// so changing them between calls changes what the next call sees.
TEST_F(ServerMissing, CommandBodyGates) {
  int released = 0, marked = 0;
  bool running = false;
  std::optional<std::pair<std::string, L>> target = std::pair{std::string("1.20.1"), L::Fabric};
  ServerServices services{
      .claim_content_write = [](const std::string&) -> Result<void> { return {}; },
      .release_content_write = [&](const std::string&) { ++released; },
      .is_running = [&](const std::string&) { return running; },
      .mods_target = [&](const std::string&) -> Result<std::optional<std::pair<std::string, L>>> {
        return target;
      },
      .mods_dir = [&](const std::string&) { return mods; },
      .mark_log_handled = [&](const std::string&) { ++marked; }};
  auto empty = server_install_missing_dep_body(app_dir, "srv", {}, services);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->installed.empty() && empty->unresolved.empty());
  EXPECT_EQ(marked, 1);
  running = true;
  // The id list is empty here as well, so the refusal for a running server does not depend on
  // having something to install.
  auto refused = server_install_missing_dep_body(app_dir, "srv", {}, services);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().get<error::variants::ServerAlreadyRunning>());
  running = false;
  // The callback still succeeds but yields an empty optional, which the body is expected to report
  // as an unsupported core.
  target.reset();
  auto vanilla = server_install_missing_dep_body(app_dir, "srv", {"x"}, services);
  ASSERT_FALSE(vanilla);
  EXPECT_TRUE(vanilla.error().get<error::variants::ServerCoreUnsupported>());
  // The claim is released after both refusals as well as after the success, while only the success
  // marks the log as handled.
  EXPECT_EQ(released, 3);
  EXPECT_EQ(marked, 1);
}

}  // namespace
}  // namespace quarnel::mods
