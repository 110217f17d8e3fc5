// The self-update through the real program: this test build packed as `./dev package` packs a
// release (cpack TGZ of the build tree), `--install` into a temporary HOME, the installed copy
// run headless against a release host on a local server, and the uninstaller's clean-up.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "process/child.hpp"
#include "quarnel/build_config.hpp"
#include "support/event_stream.hpp"
#include "support/headless_app.hpp"
#include "support/http_fixture.hpp"
#include "support/release_fixture.hpp"
#include "support/sigstore_forge.hpp"
#include "support/temp_dir.hpp"
#include "support/tiny_game.hpp"
#include "support/wait_until.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using quarnel::testing::read_file;
using quarnel::testing::write_file;

constexpr const char* kHost = "releases.quarnel.test";

std::string identity(const std::string& version) {
  return "https://github.com/" + std::string(quarnel::build::kUpstreamRepository) +
         "/.github/workflows/release.yml@refs/tags/v" + version;
}

// Runs a program to its end: its exit code (-1 when it did not start or a signal ended it) and
// its output.
std::pair<int, std::string> run(const fs::path& program, const std::vector<std::string>& args) {
  auto ran = quarnel::process::run_to_end(program, args);
  const auto* done = std::get_if<quarnel::process::ChildFinished>(&ran);
  if (!done || !WIFEXITED(done->wait_status)) return {-1, ""};
  return {WEXITSTATUS(done->wait_status), done->out + done->err};
}

class HeadlessUpdate : public ::testing::Test {
 protected:
  // The build tree packed by its own CPack configuration and unpacked, then `--install` from
  // there into the temporary HOME's default prefix. ctest runs each test in a process of its
  // own: the one test below does everything on this one package.
  void SetUp() override {
    const fs::path out = work.path() / "package";
    const auto [code, text] =
        run("cpack", {"--config", std::string(QUARNEL_BUILD_DIR) + "/CPackConfig.cmake", "-G",
                      "TGZ", "-B", out.string()});
    ASSERT_EQ(code, 0) << text;
    const std::string top = "quarnel-" + version + "-linux-" + quarnel::build::kArch;
    const fs::path archive = out / (top + ".tar.gz");
    ASSERT_TRUE(fs::is_regular_file(archive)) << text;
    fs::create_directories(work.path() / "unpacked");
    const auto [untar, untar_text] =
        run("tar", {"-xzf", archive.string(), "-C", (work.path() / "unpacked").string()});
    ASSERT_EQ(untar, 0) << untar_text;
    unpacked = work.path() / "unpacked" / top;
    const auto [installed, said] = run(unpacked / "bin" / "quarnel", {"--install"});
    ASSERT_EQ(installed, 0) << said;
    EXPECT_EQ(said, "quarnel " + version + " installed in " + prefix.string() + "\n");
  }

  std::vector<std::string> version_folders() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(prefix / "versions")) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string current() const { return fs::read_symlink(prefix / "current").string(); }

  const std::string version = quarnel::build::kVersion;
  quarnel::testing::TempDir work;
  fs::path unpacked;
  quarnel::testing::TempDataRoot home;
  const fs::path prefix = home.home() / ".local" / "lib" / "quarnel";
};

TEST_F(HeadlessUpdate, InstallRefusalsUpdateAndUninstallOfAPackagedCopy) {
  // The archive's layout: the program and its window module in bin/.
  EXPECT_TRUE(fs::is_regular_file(unpacked / "bin" / "quarnel"));
  EXPECT_TRUE(fs::is_regular_file(unpacked / "bin" / "quarnel-window.so"));
  EXPECT_EQ(current(), "versions/" + version);
  EXPECT_EQ(fs::read_symlink(home.home() / ".local" / "bin" / "quarnel"),
            prefix / "current" / "bin" / "quarnel");
  EXPECT_TRUE(fs::is_regular_file(home.data_home() / "applications" / "quarnel.desktop"));

  quarnel::testing::HttpFixture fixture;
  const quarnel::testing::SigstoreForge forge(std::time(nullptr));
  write_file(home.path() / "root.json", forge.trusted_root());
  const std::string next = std::to_string(std::stoi(version) + 1) + ".0.0";
  const auto serve = [&](const std::string& claims, const std::string& signed_for) {
    quarnel::testing::serve_release(fixture, forge,
                                    {.tag = "v" + next,
                                     .version = next,
                                     .archive = quarnel::testing::release_archive(next, claims),
                                     .identity = identity(signed_for)});
  };
  auto app = quarnel::testing::start_headless(
      (prefix / "current" / "bin" / "quarnel").string(),
      {{"QUARNEL_TEST_RELEASE_HOST", kHost},
       {"QUARNEL_TEST_HOST_MAP", std::string(kHost) + "=" + fixture.base_url()},
       {"QUARNEL_EXTRA_ALLOWED_HOSTS", std::string(kHost) + ",127.0.0.1"},
       {"QUARNEL_TEST_SIGSTORE_ROOT", (home.path() / "root.json").string()}});
  struct Stop {
    quarnel::testing::HeadlessApp& app;
    ~Stop() { quarnel::testing::stop_headless(app); }
  } stop{app};
  ASSERT_GT(app.port, 0) << app.first_line;
  quarnel::testing::EventStream events(app.port, app.token);
  const auto install = [&] {
    return quarnel::testing::call_command(app, "update_install", json::object());
  };
  // The stand-in writes `started` beside its bin folder when anything but --version starts it.
  const auto unchanged = [&](const char* what) {
    EXPECT_EQ(current(), "versions/" + version) << what;
    EXPECT_FALSE(fs::exists(prefix / "versions" / next / "started")) << what;
    EXPECT_EQ(::kill(app.pid, 0), 0) << what << ": the installed copy ended";
  };

  // A bundle signed for another tag, while a second install is refused as busy.
  serve(next, version);
  fixture.delay("/a", std::chrono::milliseconds(800));
  auto first = std::async(std::launch::async, install);
  while (fixture.request_count("/a") == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const auto [busy_status, busy] = install();
  EXPECT_EQ(busy.value("kind", ""), "update_blocked") << busy_status << busy;
  EXPECT_EQ(busy.value("block", ""), "busy") << busy;
  const auto [tag_status, other_tag] = first.get();
  EXPECT_EQ(other_tag.value("kind", ""), "update_verification_failed") << other_tag;
  EXPECT_TRUE(other_tag.value("details", "").starts_with("cosign verify: identity mismatch"))
      << other_tag;
  EXPECT_EQ(version_folders(), std::vector<std::string>{version});
  unchanged("another tag");
  fixture.delay("/a", std::chrono::milliseconds(0));

  // A new copy whose --version lies: `current` goes back.
  serve(version, next);
  const auto [lie_status, lie] = install();
  EXPECT_EQ(lie.value("kind", ""), "update_install_failed") << lie;
  EXPECT_TRUE(lie.value("details", "").starts_with("the new version did not start")) << lie;
  unchanged("a lying --version");

  // A running game (a real Java process the data root's pid file names) blocks before any download.
  {
    struct Game {
      pid_t pid;
      ~Game() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    } game{quarnel::testing::spawn_tiny_game(home.path() / "game")};
    write_file(home.default_data_root() / "servers" / "game" / "runtime" / "server.pid",
               std::to_string(game.pid) + "\n");
    const auto downloads = fixture.request_count("/a");
    const auto [blocked_status, blocked] = install();
    EXPECT_EQ(blocked.value("kind", ""), "update_blocked") << blocked_status << blocked;
    EXPECT_EQ(blocked.value("block", ""), "running") << blocked;
    EXPECT_EQ(fixture.request_count("/a"), downloads);
  }
  fs::remove_all(home.default_data_root() / "servers" / "game");
  unchanged("a running game");

  // The real thing: phases in order, the new folder current, the old one kept, the new copy
  // started after this one, which ends with exit code 0.
  serve(next, next);
  const std::size_t from = events.size();
  (void)install();
  int status = -1;
  pid_t reaped = 0;
  for (int i = 0; i < 600 && (reaped = ::waitpid(app.pid, &status, WNOHANG)) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(reaped, app.pid) << "the installed copy did not end";
  const pid_t ended = app.pid;
  app.pid = -1;
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The stream's reader may still be taking in the last frames the copy sent before it ended.
  std::vector<std::string> phases;
  const auto launching = [](const json& p) { return p["phase"] == "launching"; };
  for (const auto& p : events.until(from, "update-install-phase", launching)) {
    phases.push_back(p["phase"]);
  }
  EXPECT_EQ(phases, (std::vector<std::string>{"downloading", "verifying", "launching"}))
      << events.dump();
  EXPECT_EQ(current(), "versions/" + next);
  std::vector<std::string> both{next, version};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(version_folders(), both);
  EXPECT_TRUE(fs::is_regular_file(prefix / "versions" / version / "bin" / "quarnel"));
  const fs::path started = prefix / "current" / "started";
  const std::string expected = "--after-update " + std::to_string(ended) + " --headless\n";
  // Written by a shell: wait for the whole line.
  const auto written = [&] { return fs::exists(started) ? read_file(started) : std::string(); };
  quarnel::testing::wait_until([&] { return written() == expected; });
  EXPECT_EQ(written(), expected);

  // The uninstaller, run from the unpacked archive (the clean-up never removes the folder it runs
  // from), removes the prefix, the bin link and the desktop entry.
  const auto [code, text] = run(unpacked / "bin" / "quarnel", {"--uninstall-cleanup"});
  EXPECT_NE(text.find("OK   "), std::string::npos) << code << ": " << text;
  EXPECT_FALSE(fs::exists(prefix)) << text;
  EXPECT_FALSE(fs::exists(fs::symlink_status(home.home() / ".local" / "bin" / "quarnel"))) << text;
  EXPECT_FALSE(fs::exists(home.data_home() / "applications" / "quarnel.desktop")) << text;
  EXPECT_TRUE(fs::is_regular_file(unpacked / "bin" / "quarnel"));
}

}  // namespace
