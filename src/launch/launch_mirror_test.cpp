// A version installed from the synthetic mirror through install_instance, then launched.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <sstream>

#include "accounts/store.hpp"
#include "ipc/invoke.hpp"
#include "launch/commands.hpp"
#include "launch/process_exited.hpp"
#include "launch/process_spawned.hpp"
#include "launch/spawn.hpp"
#include "process/game_registry.hpp"
#include "support/temp_dir.hpp"
#include "support/tiny_game.hpp"
#include "support/wait_until.hpp"
#include "versions/test_harness.hpp"

namespace quarnel::launch {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Goes through install, a refused launch, a repaired archive and a launch that starts a real Java
// process. The steps build on each other's files in the harness folder, so their order matters.
TEST(LaunchFromMirror, InstalledVersionStartsAndEnds) {
  versions::test::InstallHarness h;
  ipc::install_events<versions::InstallProgress, network::DownloadProgress, verify::VerifyProgress,
                      instances::GpuPrefApplied, ProcessSpawned, ProcessExited>();
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<json> exited;
  // Other events pass through the same hub and are ignored. The payload is stored under the mutex
  // because the test thread waits on the same variable.
  h.hub.subscribe([&](std::string_view event, const std::string& payload) {
    if (event != "process-exited") return;
    std::lock_guard lock(mutex);
    exited = json::parse(payload);
    cv.notify_all();
  });
  ipc::CommandRegistry registry;
  register_launch_commands(registry);
  ipc::CallContext ctx;
  ctx.app = &h.app;
  ipc::Dispatcher dispatcher(registry, ctx);

  const fs::path root = h.dir.path();
  instances::InstanceFile record;
  record.id = "mirror";
  record.name = "Mirror";
  record.mc_version = "1.20.4";
  record.max_heap_mb = 512;
  // The test needs a Java 17 at exactly this path on the machine.
  record.java = instances::JavaChoice::custom("/usr/lib/jvm/java-17-openjdk-amd64/bin/java");
  fs::create_directories(root / "instances/mirror");
  // The record is written straight to disk: install_instance receives nothing but the id and has
  // to find the version and Java choice in this file.
  ASSERT_TRUE(instances::write_instance_json(root / "instances/mirror/instance.json", record));
  accounts::AccountFile accounts;
  accounts.accounts.push_back({"of-9", accounts::AccountKind::Offline, "Mirror_Player",
                               "00000000-0000-0000-0000-000000000009", std::nullopt});
  // Must equal the id of the account pushed above, or the file would name an active account it
  // does not contain.
  accounts.active_id = "of-9";
  ASSERT_TRUE(accounts::save_accounts(root / "account.json", accounts));

  const auto installed =
      ipc::invoke_and_wait(dispatcher, "install_instance", {{"instanceId", "mirror"}});
  ASSERT_TRUE(installed.ok) << installed.json;
  EXPECT_FALSE(json::parse(installed.json).empty());

  // The mirror's native archive is placeholder bytes: the launch refuses it.
  auto launched = ipc::invoke_and_wait(dispatcher, "launch_instance", {{"instanceId", "mirror"}});
  ASSERT_FALSE(launched.ok);
  const json refused = json::parse(launched.json);
  EXPECT_EQ(refused["kind"], "io");
  EXPECT_TRUE(refused["details"].get<std::string>().starts_with("zip open: ")) << launched.json;
  // The refusal names the archive that could not be opened, so the test can replace that very file
  // without knowing the mirror's layout.
  const fs::path native = refused["path"].get<std::string>();
  // Packs a one-line native.so over the placeholder archive. The M option leaves out the manifest,
  // so the library is the sole entry; `jar` has to be on the PATH.
  const std::string cmd = "cd '" + h.dir.path().string() + "' && echo so > native.so && jar cfM '" +
                          native.string() + "' native.so";
  ASSERT_EQ(std::system(cmd.c_str()), 0);

  // The answer arrives once the game has been started, not when it ends; the end is reported by
  // the event awaited below.
  launched = ipc::invoke_and_wait(dispatcher, "launch_instance", {{"instanceId", "mirror"}});
  ASSERT_TRUE(launched.ok) << launched.json;
  // Shows that the launch unpacked the repaired archive into the instance's natives folder.
  EXPECT_TRUE(fs::exists(root / "instances/mirror/natives/native.so"));
  std::unique_lock lock(mutex);
  // The predicate is checked before the first wait, so an exit that arrived before this point is
  // not missed.
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return exited.has_value(); }));
  // The mirror's tiny client jar holds a class other than the record's main class: Java 17 ran
  // with the record's class path and main class and ended with its own error.
  EXPECT_EQ((*exited)["code"], 1);
  const std::string log = testing::read_file((*exited)["log_path"].get<std::string>());
  EXPECT_NE(log.find("net.minecraft.client.main.Main"), std::string::npos) << log;
  // The subscriber takes the same mutex, so it is released before waiting for the exit watchers.
  lock.unlock();
  // The subscriber refers to local variables of this test, so the exit watchers are waited for
  // before those go out of scope.
  testing::wait_until([] { return exit_watchers_in_flight() == 0; });
}

// Old versions installed from the mirror and run by the tiny game: the log configuration the
// JVM is given, and the assets the game reads by name.
class OldVersionsFromMirror : public ::testing::Test {
 protected:
  // Sets up one account and a subscriber that gathers the exits of several launches. It uses
  // EXPECT because the ASSERT macros return from the function, which a constructor does not allow.
  OldVersionsFromMirror() {
    ipc::install_events<versions::InstallProgress, network::DownloadProgress,
                        verify::VerifyProgress, instances::GpuPrefApplied, ProcessSpawned,
                        ProcessExited>();
    h.hub.subscribe([this](std::string_view event, const std::string& payload) {
      if (event != "process-exited") return;
      std::lock_guard lock(mutex);
      exited.push_back(json::parse(payload));
      cv.notify_all();
    });
    register_launch_commands(registry);
    ipc::CallContext ctx;
    ctx.app = &h.app;
    dispatcher = std::make_unique<ipc::Dispatcher>(registry, ctx);
    accounts::AccountFile accounts;
    accounts.accounts.push_back({"of-9", accounts::AccountKind::Offline, "Old_Player",
                                 "00000000-0000-0000-0000-000000000009", std::nullopt});
    accounts.active_id = "of-9";
    EXPECT_TRUE(accounts::save_accounts(root() / "account.json", accounts));
  }
  // Runs before the members are destroyed: a watcher still at work could otherwise report an exit
  // into a mutex and list that are gone.
  ~OldVersionsFromMirror() override {
    quarnel::testing::wait_until([] { return exit_watchers_in_flight() == 0; });
  }

  fs::path root() const { return h.dir.path(); }

  // Writes the instance record first, since the install command looks it up by id. A failed ASSERT
  // in here leaves this helper but does not stop the calling test.
  void install(const std::string& id, const std::string& mc) {
    instances::InstanceFile record;
    record.id = id;
    record.name = id;
    record.mc_version = mc;
    record.max_heap_mb = 512;
    record.java = instances::JavaChoice::custom(testing::kTinyGameJava);
    fs::create_directories(root() / "instances" / id);
    ASSERT_TRUE(instances::write_instance_json(root() / "instances" / id / "instance.json", record));
    const auto installed =
        ipc::invoke_and_wait(*dispatcher, "install_instance", {{"instanceId", id}});
    ASSERT_TRUE(installed.ok) << installed.json;
  }

  ipc::Answer launch(const std::string& id) {
    return ipc::invoke_and_wait(*dispatcher, "launch_instance", {{"instanceId", id}});
  }

  // The game's output lines of a launch that must start.
  std::vector<std::string> run(const std::string& id) {
    const auto launched = launch(id);
    EXPECT_TRUE(launched.ok) << launched.json;
    // EXPECT lets the function go on after a failure, so a refused launch leaves here with no
    // lines.
    if (!launched.ok) return {};
    std::unique_lock lock(mutex);
    const std::size_t before = exited.size();
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return exited.size() > before; }));
    if (exited.size() == before) return {};
    std::vector<std::string> lines;
    // The log's path is taken from the exit event, so the test does not have to know how logs are
    // named.
    std::istringstream in(testing::read_file(exited.back()["log_path"].get<std::string>()));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Compares whole lines: "arg=/a" does not match "arg=/a/b", which keeps the path checks exact.
  static bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  // The harness log has its own mutex, separate from the fixture's. Lines from earlier steps stay
  // in the count, so callers compare it with a value taken before.
  std::size_t copy_lines() {
    std::lock_guard lock(h.mutex);
    return static_cast<std::size_t>(std::count_if(h.log.begin(), h.log.end(), [](const auto& l) {
      return l.starts_with("assets: copied ");
    }));
  }

  // Members are destroyed in reverse order: the dispatcher goes first, before the registry it was
  // built from, and the harness with its folder goes last.
  versions::test::InstallHarness h;
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<json> exited;
  ipc::CommandRegistry registry;
  std::unique_ptr<ipc::Dispatcher> dispatcher;
};

// Takes one configuration file through three states, intact, damaged and missing, with a launch
// for each.
TEST_F(OldVersionsFromMirror, TheGameStartsOnlyWithItsPublishedLogConfiguration) {
  install("logged", "1.7.10");
  const fs::path file = root() / "assets/log_configs/client-1.7.xml";
  const std::string published = h.m.log_config["file"]["sha1"];
  // Checked before the first launch, so it is the install that put the published file in place.
  ASSERT_EQ(testing::sha1_hex(testing::read_file(file)), published);
  auto lines = run("logged");
  EXPECT_TRUE(has(lines, "log4j.config=" + file.string()));
  EXPECT_TRUE(has(lines, "log4j.sha1=" + published));

  // Damaged: fetched again before the game starts.
  testing::write_file(file, "<Configuration><Loggers/></Configuration>");
  // The stub written above has a different hash, so seeing the published one again proves the file
  // was replaced before the game read it.
  lines = run("logged");
  EXPECT_TRUE(has(lines, "log4j.sha1=" + published));

  // Gone and not to be had: refused, and no game runs.
  fs::remove(file);
  // With the file gone and the mirror answering 503 for it, the launch has no source left.
  h.m.fixture().override_status(h.m.log_config_path, 503);
  const auto refused = launch("logged");
  // Cleared before the assertions, because a failing ASSERT would leave the test with the fault
  // still in force.
  h.m.fixture().clear_faults(h.m.log_config_path);
  ASSERT_FALSE(refused.ok);
  const json error = json::parse(refused.json);
  // The outer error says which file of which version is missing, and its nested cause says why it
  // could not be fetched.
  EXPECT_EQ(error["kind"], "log_config_unavailable") << refused.json;
  EXPECT_EQ(error["mc_version"], "1.7.10");
  EXPECT_EQ(error["file"], "client-1.7.xml");
  EXPECT_EQ(error["cause"]["kind"], "network");
  // A refused launch must not leave its instance marked as starting or running.
  EXPECT_FALSE(process::games().is_starting("logged") || process::games().is_running("logged"));
}

TEST_F(OldVersionsFromMirror, LegacyAndPre16VersionsFindTheirAssetsByName) {
  install("legacy", "1.6.4");
  auto lines = run("legacy");
  // For 1.6.4 the game is handed the shared virtual/legacy folder, while 1.4.7 below gets a folder
  // inside its own instance.
  EXPECT_TRUE(has(lines, "arg=" + (root() / "assets/virtual/legacy").string()));
  EXPECT_TRUE(has(lines, "asset=legacy sound"));

  // Before 1.6: copies in the game folder, made by the install, kept up by each launch.
  install("old", "1.4.7");
  const fs::path resources = root() / "instances/old/.minecraft/resources";
  // Read before any launch of this instance, so the copy can only come from the install.
  EXPECT_EQ(testing::read_file(resources / "sound/pre.ogg"), "pre-1.6 sound");
  // The baseline for the counts below: an unchanged folder must add no copy line, and a damaged
  // file adds exactly one.
  const std::size_t installed_copies = copy_lines();
  lines = run("old");
  EXPECT_TRUE(has(lines, "arg=" + resources.string()));
  EXPECT_TRUE(has(lines, "asset=pre-1.6 sound"));
  EXPECT_EQ(copy_lines(), installed_copies) << "nothing to copy after the install";
  // Three bytes in place of thirteen: the next launch has to notice the difference and restore the
  // sound before the game reads it.
  testing::write_file(resources / "sound/pre.ogg", "cut");
  lines = run("old");
  EXPECT_TRUE(has(lines, "asset=pre-1.6 sound"));
  EXPECT_EQ(copy_lines(), installed_copies + 1);
  lines = run("old");
  EXPECT_TRUE(has(lines, "asset=pre-1.6 sound"));
  EXPECT_EQ(copy_lines(), installed_copies + 1) << "a second launch copies nothing";
}

}  // namespace
}  // namespace quarnel::launch
