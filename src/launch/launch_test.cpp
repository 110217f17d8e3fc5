// The launch through its commands, with a tiny real game run by the installed Java 17.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include <zip.h>

#include "accounts/store.hpp"
#include "core/app.hpp"
#include "diag/diag.hpp"
#include "instances/instance_file.hpp"
#include "instances/journal/journal.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/events.hpp"
#include "ipc/invoke.hpp"
#include "launch/commands.hpp"
#include "launch/console_xml.hpp"
#include "launch/playtime.hpp"
#include "launch/process_exited.hpp"
#include "launch/process_spawned.hpp"
#include "launch/settings_sync_exit_failed.hpp"
#include "launch/spawn.hpp"
#include "platform/credential_store.hpp"
#include "process/datapack_update_guard.hpp"
#include "process/game_registry.hpp"
#include "process/running_instances.hpp"
#include "quarnel/build_config.hpp"
#include "settings_sync/edit_sync.hpp"
#include "settings_sync/engine/hooks.hpp"
#include "settings_sync/sidecar.hpp"
#include "support/game_mirror.hpp"
#include "support/temp_dir.hpp"
#include "support/tiny_game.hpp"
#include "support/wait_until.hpp"
#include "util/json.hpp"
#include "versions/instance_version.hpp"
#include "worlds/servers_dat.hpp"

namespace quarnel::launch {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;
using testing::write_file;

// Stored as the custom Java choice of the instances that write_instance creates, so the record's
// javaVersion entry does not have to match an installed runtime component.
constexpr const char* kJava = testing::kTinyGameJava;

// The test binary has no console mode: the built program decodes the XML console.
class ConsoleProgram : public ::testing::Environment {
  // googletest calls this once, before the first test runs, so each launch in this binary already
  // knows which program decodes XML console output.
  void SetUp() override { set_console_program(QUARNEL_BINARY); }
};
// The variable exists so that its initializer runs during static initialization, which registers
// the environment before RUN_ALL_TESTS starts. googletest takes ownership of the object, so
// nothing here deletes it.
[[maybe_unused]] const auto* const console_program =
    ::testing::AddGlobalTestEnvironment(new ConsoleProgram);

using GameJars = testing::TinyGameJars;
// The same bytes are written to disk by SetUp and hashed into the version records, so the sha1 and
// size in a record agree with the files the launch finds.
const GameJars& game_jars() { return testing::tiny_game_jars(); }

// Builds one entry of a version record's rule list: rule_os("allow", "osx") gives
// {"action":"allow","os":{"name":"osx"}}.
json rule_os(const std::string& action, const std::string& os) {
  return {{"action", action}, {"os", {{"name", os}}}};
}

// Gives each test its own data root, app and command dispatcher, and drives launches through the
// commands. Outcomes come back by three routes: the command's answer, the events collected in
// received, and the files under the data root. The credential store, log observer, launch seams
// and sync points are shared by the whole process, so SetUp or the test replaces them and TearDown
// puts them back.
class LaunchTest : public ::testing::Test {
 protected:
  // Order matters here: commands are registered and the observers attached before the files of a
  // launchable 1.20.4 instance and its account are written. The version record is left to each
  // test, because that is where the tests differ.
  void SetUp() override {
    ipc::install_events<ProcessSpawned, ProcessExited, SettingsSyncExitFailed>();
    register_launch_commands(registry);
    ipc::CallContext ctx;
    ctx.app = &app;
    dispatcher = std::make_unique<ipc::Dispatcher>(registry, ctx);
    // Tokens go to an in-memory store during the test; the store that was active before is kept
    // for TearDown.
    previous_store = platform::set_credential_store(memory);
    // Launches and exits are reported from other threads, so the list is changed under the mutex,
    // and the notification wakes a test blocked in wait_event.
    listener = events.subscribe([this](std::string_view name, const std::string& payload) {
      std::lock_guard lock(mutex);
      received.push_back({std::string(name), json::parse(payload)});
      cv.notify_all();
    });
    // Launcher log lines are joined into one text so that a test can search it for a message, or
    // prove that a token is absent.
    previous_observer = diag::set_observer([this](std::string_view line) {
      std::lock_guard lock(mutex);
      launcher_log += std::string(line) + "\n";
    });
    const auto& jars = game_jars();
    // The jars lie at the paths that libraries() names, and the client jar lies beside the record
    // of its version. With matching hashes already on disk, the empty download URLs are not
    // needed.
    write_file(root() / "libraries/quarnel/testlib/1.0/testlib-1.0.jar", jars.library);
    write_file(root() / "libraries/quarnel/natives/1.0/natives-1.0-natives-linux.jar", jars.natives);
    write_file(root() / "versions/1.20.4/1.20.4.jar", jars.client);
    write_instance("inst");
    use_offline_account("Steve_1");
  }

  // Undoes SetUp in an order that depends on the games. Games are stopped and their exit watchers
  // drained first, since those still send events and log lines to callbacks that capture this
  // fixture. After that the subscription, observer and store can be given back.
  void TearDown() override {
    replace_launch_seams({});
    settings_sync::replace_launch_sync_points({});
    settings_sync::replace_edit_sync_hook({});
    // A test that fails halfway can leave a --waitForever game behind; without this stop the wait
    // below would not see it end.
    for (const auto& g : process::games().running_snapshot()) stop_instance_game(g.instance_id);
    // Both conditions are needed: a game can already have left the registry while its watcher is
    // still finishing the exit work.
    testing::wait_until(
        [] { return !process::games().any_running() && exit_watchers_in_flight() == 0; });
    events.unsubscribe(listener);
    diag::set_observer(previous_observer);
    platform::set_credential_store(previous_store);
  }

  fs::path root() const { return dir.path(); }

  // Three libraries for three cases: a plain jar on the classpath, a natives jar chosen through
  // the per-system classifier map, and one whose rule allows osx alone. No file is written for the
  // last, so a launch on Linux has to leave it out.
  json libraries() const {
    const auto& jars = game_jars();
    return json::array(
        {{{"name", "quarnel:testlib:1.0"},
          {"downloads",
           {{"artifact",
             {{"path", "quarnel/testlib/1.0/testlib-1.0.jar"}, {"url", ""},
              {"sha1", testing::sha1_hex(jars.library)}, {"size", jars.library.size()}}}}}},
         {{"name", "quarnel:natives:1.0"},
          {"natives", {{"linux", "natives-linux"}, {"windows", "natives-windows-${arch}"}}},
          {"downloads",
           {{"classifiers",
             {{"natives-linux",
               {{"path", "quarnel/natives/1.0/natives-1.0-natives-linux.jar"}, {"url", ""},
                {"sha1", testing::sha1_hex(jars.natives)}, {"size", jars.natives.size()}}}}}}}},
         {{"name", "quarnel:osx-only:1.0"},
          {"rules", json::array({rule_os("allow", "osx")})},
          {"downloads",
           {{"artifact", {{"path", "quarnel/osx/osx.jar"}, {"url", ""}, {"sha1", ""}, {"size", 0}}}}}}});
  }

  // Builds a record in the newer format, with separate jvm and game argument lists. The game list
  // mixes plain strings, placeholders and groups that depend on a feature. ${unknown_value} has no
  // meaning to the launcher and is expected to reach the game unchanged. There is no "type"
  // member, yet the first test expects --versionType release.
  json modern_record(const std::string& id, json extra_game = json::array()) const {
    json game = json::array(
        {"--username", "${auth_player_name}", "--uuid", "${auth_uuid}", "--accessToken",
         "${auth_access_token}", "--userType", "${user_type}", "--versionType", "${version_type}",
         "--launcher", "${launcher_name}/${launcher_version}", "--gameDir", "${game_directory}",
         "--assetIndex", "${assets_index_name}", "${unknown_value}",
         {{"rules", json::array({{{"action", "allow"}, {"features", {{"has_custom_resolution", true}}}}})},
          {"value", json::array({"--width", "${resolution_width}"})}},
         {{"rules", json::array({{{"action", "allow"}, {"features", {{"is_quick_play_singleplayer", true}}}}})},
          {"value", json::array({"--quickPlaySingleplayer", "${quickPlaySingleplayer}"})}},
         {{"rules", json::array({{{"action", "allow"}, {"features", {{"is_quick_play_multiplayer", true}}}}})},
          {"value", json::array({"--quickPlayMultiplayer", "${quickPlayMultiplayer}"})}}});
    // Switches for the test game go last, after the conditional groups: {"--exitCode", "3"} adds
    // two more arguments. The default empty array adds nothing.
    for (const auto& a : extra_game) game.push_back(a);
    const auto& jars = game_jars();
    return {{"id", id},
            {"mainClass", "game.Main"},
            {"assets", "12"},
            {"javaVersion", {{"component", "java-runtime-gamma"}, {"majorVersion", 17}}},
            {"downloads",
             {{"client",
               {{"url", "http://127.0.0.1/client.jar"}, {"sha1", testing::sha1_hex(jars.client)},
                {"size", jars.client.size()}}}}},
            {"libraries", libraries()},
            {"arguments",
             {{"jvm", json::array({{{"rules", json::array({rule_os("allow", "windows")})},
                                    {"value", "-DwindowsOnly=true"}},
                                   "-Djava.library.path=${natives_directory}", "-cp",
                                   "${classpath}"})},
              {"game", game}}}};
  }

  // Writes versions/<id>/<id>.json and replaces an earlier record of that id, which is how a test
  // changes the game's behaviour between two launches of one instance.
  void write_version(const std::string& id, const json& record) {
    write_file(root() / "versions" / id / (id + ".json"), record.dump());
  }

  // Writes an instance that can be launched once a matching version record exists. For a loader
  // instance that record has an id of its own: Forge 47.1 on 1.20.4 uses forge-47.1-1.20.4.
  void write_instance(const std::string& id, const std::string& mc = "1.20.4",
                      instances::LoaderKind loader = instances::LoaderKind::Vanilla,
                      std::optional<std::string> loader_version = std::nullopt) {
    instances::InstanceFile record;
    record.id = id;
    record.name = id;
    record.mc_version = mc;
    record.loader = loader;
    record.loader_version = std::move(loader_version);
    record.max_heap_mb = 256;
    // Two tokens separated by a tab and a space. The second holds a control character and is
    // dropped, which the first test checks through the launcher log's count of 1.
    record.extra_jvm_args = "-Dquarnel.extra=yes\t -Dbad=\x07";
    record.java = instances::JavaChoice::custom(kJava);
    fs::create_directories(root() / "instances" / id);
    ASSERT_TRUE(instances::write_instance_json(root() / "instances" / id / "instance.json", record));
  }

  // Replaces the whole account file with this one account and makes it active, so a later call
  // switches accounts instead of adding one.
  void use_account(accounts::Account account) {
    accounts::AccountFile file;
    file.active_id = account.id;
    file.accounts.push_back(std::move(account));
    ASSERT_TRUE(accounts::save_accounts(root() / "account.json", file));
  }
  // The id is stored with hyphens, while the game is expected to receive it without them.
  void use_offline_account(const std::string& name) {
    use_account({"of-1", accounts::AccountKind::Offline, name,
                  "12345678-aaaa-bbbb-cccc-1234567890ab", std::nullopt});
  }

  // Sends the command and blocks until its answer arrives. A null quickPlay or options is sent as
  // JSON null, which stands for no target and default options. The answer comes when the game has
  // been started or refused, not when it has ended, so the exit has to be awaited separately.
  ipc::Answer launch(const std::string& id, json quick_play = nullptr, json options = nullptr) {
    return ipc::invoke_and_wait(*dispatcher, "launch_instance",
                                {{"instanceId", id}, {"quickPlay", quick_play}, {"options", options}});
  }

  // Returns the pid from the answer, or 0 after recording a failure. It uses EXPECT because
  // googletest's ASSERT macros need a function that returns void.
  std::uint32_t launch_ok(const std::string& id, json quick_play = nullptr, json options = nullptr) {
    auto answer = launch(id, std::move(quick_play), std::move(options));
    EXPECT_TRUE(answer.ok) << answer.json;
    return answer.ok ? json::parse(answer.json).get<std::uint32_t>() : 0;
  }

  // Returns the payload of the first matching event, including one received before the call,
  // because the predicate is checked before waiting. After 60 seconds without a match it returns
  // null. When an instance is launched twice, forget_events has to come in between, or the first
  // run's event is returned again.
  json wait_event(const std::string& name, const std::string& instance) {
    std::unique_lock lock(mutex);
    json found;
    cv.wait_for(lock, std::chrono::seconds(60), [&] {
      for (const auto& [n, p] : received)
        if (n == name && p["instance_id"] == instance) {
          found = p;
          return true;
        }
      return false;
    });
    return found;
  }

  // Call this between runs, while no game is active, so that the next wait_event or order check
  // sees the new run alone.
  void forget_events() {
    std::lock_guard lock(mutex);
    received.clear();
  }

  // The lines the game printed, from its launch log.
  std::vector<std::string> game_output(const json& exited) {
    std::vector<std::string> lines;
    std::istringstream in(read_file(exited["log_path"].get<std::string>()));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The journal once it holds `count` entries (runs whose event a test does not wait for).
  std::vector<instances::journal::JournalEntry> journal(const std::string& id, std::size_t count) {
    // Polls, because the journal may be written after the command has answered. A read error
    // counts as not ready yet. Entries come newest first.
    std::vector<instances::journal::JournalEntry> found;
    if (testing::wait_until([&] {
          auto entries = instances::journal::journal_read(root() / "instances" / id, 50);
          if (entries && entries->size() >= count) found = std::move(*entries);
          return found.size() >= count;
        }))
      return found;
    // On a timeout the failure is recorded and an empty list returned, so callers check the size
    // or use at(0) before touching an entry.
    ADD_FAILURE() << "journal of " << id << " never reached " << count << " entries";
    return {};
  }

  // Members are destroyed in reverse order, so the dispatcher goes before the registry, the app,
  // the event hub and finally the folder they work in. The mutex and the collected lists go even
  // earlier, which is why TearDown has to detach the callbacks that use them.
  testing::TempDir dir;
  ipc::EventHub events;
  core::App app{data_root::DataRoot(dir.path()), events};
  ipc::CommandRegistry registry;
  std::unique_ptr<ipc::Dispatcher> dispatcher;
  // Kept under its concrete type as well, so that a test can put a token in before it launches.
  std::shared_ptr<platform::MemoryCredentialStore> memory =
      std::make_shared<platform::MemoryCredentialStore>();
  std::shared_ptr<platform::CredentialStore> previous_store;
  std::uint64_t listener = 0;
  diag::Observer previous_observer;
  // Guards received and launcher_log, which callbacks fill while the test body reads them; the
  // window hook test uses it for its own list too.
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::pair<std::string, json>> received;
  std::string launcher_log;
};

// Picks the arguments out of the test game's output in their original order: "arg=--username"
// becomes "--username", and other lines are skipped.
std::vector<std::string> args_of(const std::vector<std::string>& output) {
  std::vector<std::string> out;
  for (const auto& line : output)
    if (line.starts_with("arg=")) out.push_back(line.substr(4));
  return out;
}

TEST_F(LaunchTest, ModernRecordStartsTheGameWithItsArgumentsAndRecordsTheRun) {
  write_version("1.20.4", modern_record("1.20.4"));
  const std::uint32_t pid = launch_ok("inst");
  const json spawned = wait_event("process-spawned", "inst");
  EXPECT_EQ(spawned["pid"], pid);
  EXPECT_EQ(spawned["version_id"], "1.20.4");
  const json exited = wait_event("process-exited", "inst");
  // wait_event returns null on a timeout, so this stops the test before the payload's members are
  // read.
  ASSERT_FALSE(exited.is_null());
  EXPECT_EQ(exited["code"], 0);
  EXPECT_EQ(exited["user_requested"], false);

  const auto output = game_output(exited);
  const auto args = args_of(output);
  const std::string game_dir = (root() / "instances/inst/.minecraft").string();
  // The whole list is compared, so a conditional group that slipped in or a placeholder replaced
  // wrongly would fail the test. The account id has lost its hyphens, an offline account has user
  // type "legacy", and the token shows as <token> in place of its value.
  const std::vector<std::string> expected_game = {
      "--username", "Steve_1", "--uuid", "12345678aaaabbbbcccc1234567890ab", "--accessToken",
      "<token>", "--userType", "legacy", "--versionType", "release", "--launcher",
      std::string("Quarnel/") + build::kVersion, "--gameDir", game_dir, "--assetIndex", "12",
      "${unknown_value}"};
  ASSERT_EQ(args, expected_game);
  // These lines come from the running game, so they prove that the natives were unpacked where
  // java.library.path points and that the library jar was on the classpath.
  EXPECT_NE(std::find(output.begin(), output.end(), "native=true"), output.end());
  EXPECT_NE(std::find(output.begin(), output.end(), "lib=library-loaded"), output.end());
  EXPECT_NE(std::find(output.begin(), output.end(),
                      "library.path=" + (root() / "instances/inst/natives").string()),
            output.end());
  EXPECT_TRUE(fs::exists(root() / "instances/inst/.minecraft/logs/latest.log"));
  // The natives jar's contents are unpacked into the instance, but its META-INF folder has to stay
  // out.
  EXPECT_FALSE(fs::exists(root() / "instances/inst/natives/META-INF"));
  EXPECT_NE(launcher_log.find("dropped 1 extra_jvm_args token(s)"), std::string::npos);

  // Play time and the journal are written before "process-exited": no waiting for them here.
  auto stats = read_playtime(root() / "instances/inst");
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->session_count, 1u);
  const auto entries = instances::journal::journal_read(root() / "instances/inst", 50);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  // std::get throws if the entry holds another kind of event, so this also checks that the run was
  // recorded as a launch.
  const auto& run = std::get<instances::journal::JournalEvent::Launch>((*entries)[0].event.value);
  EXPECT_EQ(run.outcome, instances::journal::LaunchOutcome::Ok);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.log_path, exited["log_path"].get<std::string>());
  EXPECT_FALSE(process::games().is_running("inst"));
}

// Takes one instance through a crash, a race between two launches, and a stop asked for by the
// user, and checks that the answer, the event and the journal agree on each.
TEST_F(LaunchTest, ExitCodesStopsAndSlotRacesAreReported) {
  write_version("1.20.4", modern_record("1.20.4", {"--exitCode", "3"}));
  launch_ok("inst");
  const json crashed = wait_event("process-exited", "inst");
  EXPECT_EQ(crashed["code"], 3);
  EXPECT_EQ(std::get<instances::journal::JournalEvent::Launch>(journal("inst", 1).at(0).event.value).outcome,
            instances::journal::LaunchOutcome::Crashed);

  // Without this, the waits below would return the events of the crashed run.
  forget_events();
  write_version("1.20.4", modern_record("1.20.4", {"--waitForever"}));
  // Two launches at once: one game, one AlreadyRunning.
  auto first = std::async(std::launch::async, [&] { return launch("inst"); });
  // std::launch::async forces a thread for each call; with a deferred policy the two launches
  // would run one after the other inside get().
  auto second = std::async(std::launch::async, [&] { return launch("inst"); });
  const auto a = first.get();
  const auto b = second.get();
  // Exactly one of the two must succeed. Which one wins depends on timing, so the refused answer
  // is picked out afterwards.
  ASSERT_NE(a.ok, b.ok) << a.json << b.json;
  const auto& refused = a.ok ? b : a;
  EXPECT_EQ(json::parse(refused.json)["kind"], "already_running");
  wait_event("process-spawned", "inst");
  EXPECT_TRUE(process::games().is_running("inst"));

  auto stopped = ipc::invoke_and_wait(*dispatcher, "stop_instance", {{"instanceId", "inst"}});
  EXPECT_TRUE(stopped.ok) << stopped.json;
  const json exited = wait_event("process-exited", "inst");
  // The stop ends the process from outside, and this flag is what separates it from a crash; the
  // journal entry says Stopped for the same reason.
  EXPECT_EQ(exited["user_requested"], true);
  // The crash is the first entry and this run the second. The newest comes first, so index 0 is
  // the stopped run.
  const auto entries = journal("inst", 2);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(std::get<instances::journal::JournalEvent::Launch>(entries[0].event.value).outcome,
            instances::journal::LaunchOutcome::Stopped);
  // Stopping what does not run is fine.
  EXPECT_TRUE(ipc::invoke_and_wait(*dispatcher, "stop_instance", {{"instanceId", "inst"}}).ok);
}

// The running game makes the instance busy, so the change has to be refused with a typed error and
// instance.json must still name 1.20.4 afterwards.
TEST_F(LaunchTest, ARunningGameKeepsItsGameVersion) {
  write_version("1.20.4", modern_record("1.20.4", {"--waitForever"}));
  launch_ok("inst");
  wait_event("process-spawned", "inst");
  auto changed = versions::change_instance_mc(app, "inst", "1.21");
  ASSERT_FALSE(changed);
  EXPECT_TRUE(changed.error().get<error::variants::InstanceBusy>()) << changed.error().debug();
  EXPECT_EQ(instances::read_instance_json(root() / "instances/inst/instance.json")->mc_version, "1.20.4");
  EXPECT_TRUE(ipc::invoke_and_wait(*dispatcher, "stop_instance", {{"instanceId", "inst"}}).ok);
  wait_event("process-exited", "inst");
}

// Covers the launcher's own shutdown: games are killed, their runs still reach the journal and the
// play time, but no process-exited event is sent.
TEST_F(LaunchTest, ExitTeardownRecordsStoppedRunsWithoutEvents) {
  write_version("1.20.4", modern_record("1.20.4", {"--waitForever"}));
  write_instance("second");
  launch_ok("inst");
  launch_ok("second");
  const auto running = process::running_instances();
  ASSERT_EQ(running.size(), 2u);
  EXPECT_TRUE(running[0].started_unix_ms.has_value());
  process::kill_all_running();
  // The registry is already empty when kill_all_running returns, so no wait comes before this
  // check.
  EXPECT_FALSE(process::games().any_running());
  for (const char* id : {"inst", "second"}) {
    const auto entries = journal(id, 1);
    ASSERT_EQ(entries.size(), 1u);
    const auto& run = std::get<instances::journal::JournalEvent::Launch>(entries[0].event.value);
    EXPECT_EQ(run.outcome, instances::journal::LaunchOutcome::Stopped);
    // A run ended by the teardown has no exit code, unlike a normal exit, which records 0 or the
    // game's own code.
    EXPECT_FALSE(run.exit_code);
    EXPECT_EQ(read_playtime(root() / "instances" / id)->session_count, 1u);
  }
  // An event that must not come cannot be waited for, so the test allows 300 ms for a stray one to
  // arrive before it looks.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::lock_guard lock(mutex);
  for (const auto& [name, payload] : received) EXPECT_NE(name, "process-exited");
}

// Choosing a single-player world turns on that one feature group. The multiplayer and resolution
// groups of the same record must stay out.
TEST_F(LaunchTest, QuickPlayAddsOnlyItsOwnArguments) {
  write_version("1.20.4", modern_record("1.20.4"));
  launch_ok("inst", {{"kind", "singleplayer"}, {"world", "My World"}});
  const auto args = args_of(game_output(wait_event("process-exited", "inst")));
  const auto at = std::find(args.begin(), args.end(), "--quickPlaySingleplayer");
  ASSERT_NE(at, args.end());
  // The world name has a space and still arrives as a single argument, directly after its switch.
  EXPECT_EQ(*(at + 1), "My World");
  EXPECT_EQ(std::find(args.begin(), args.end(), "--quickPlayMultiplayer"), args.end());
  EXPECT_EQ(std::find(args.begin(), args.end(), "--width"), args.end());
}

// Bad targets are refused with their own error kinds. The third case pairs a bad address with an
// instance that does not exist and still expects the address error, which shows that the target is
// checked first.
TEST_F(LaunchTest, QuickPlayTargetsAreCheckedBeforeTheInstance) {
  write_version("1.20.4", modern_record("1.20.4"));
  // "../escape" would leave the worlds folder, and "CON" is a reserved device name on Windows that
  // is refused here on Linux too. "a:b:c" has one colon too many for host and port, and "host
  // name" contains a space.
  const std::tuple<json, const char*, const char*> cases[] = {
      {{{"kind", "singleplayer"}, {"world", "../escape"}}, "inst", "world_path_invalid"},
      {{{"kind", "singleplayer"}, {"world", "CON"}}, "inst", "world_path_invalid"},
      {{{"kind", "multiplayer"}, {"address", "a:b:c"}}, "nope", "quick_play_address_invalid"},
      {{{"kind", "multiplayer"}, {"address", "host name"}}, "inst", "quick_play_address_invalid"},
  };
  for (const auto& [target, instance, kind] : cases) {
    SCOPED_TRACE(target.dump());
    const auto answer = launch(instance, target);
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(json::parse(answer.json)["kind"], kind) << answer.json;
  }
  // A refused launch must not keep the instance's starting slot, or the next attempt would be
  // turned away.
  EXPECT_FALSE(process::games().is_starting("inst"));
  // Asked again after each change to the record: with quick-play groups in the arguments the
  // answer is true, and without an arguments member it is false. A missing record also gives false
  // rather than an error the caller has to handle.
  auto support = [&] {
    return ipc::invoke_and_wait(*dispatcher, "instance_quick_play_support", {{"instanceId", "inst"}});
  };
  EXPECT_EQ(support().json, "true");
  json legacy = modern_record("1.20.4");
  legacy.erase("arguments");
  write_version("1.20.4", legacy);
  EXPECT_EQ(support().json, "false");
  fs::remove(root() / "versions/1.20.4/1.20.4.json");
  EXPECT_EQ(support().json, "false");
}

// Covers records in the older format, where the game arguments are one string, and then a loader
// version that has a record but no jar of its own yet.
TEST_F(LaunchTest, LegacyRecordAndDerivedLoaderJar) {
  json legacy = modern_record("1.20.4");
  legacy.erase("arguments");
  // The double space and the tab check the splitting: six arguments must come out, with no empty
  // ones between them. For an offline account ${auth_session} becomes "0".
  legacy["minecraftArguments"] = "--username ${auth_player_name}  --session ${auth_session}\t--v ${version_name}";
  write_version("1.20.4", legacy);
  launch_ok("inst");
  auto output = game_output(wait_event("process-exited", "inst"));
  EXPECT_EQ(args_of(output),
            (std::vector<std::string>{"--username", "Steve_1", "--session", "0", "--v", "1.20.4"}));
  // Removing "arguments" also removed the jvm list with its natives path, so the launcher has to
  // supply that path itself for this to be true.
  EXPECT_NE(std::find(output.begin(), output.end(), "native=true"), output.end());

  // A loader record whose JVM arguments name its version runs from a jar of its own.
  forget_events();
  json loader = modern_record("forge-47.1-1.20.4");
  // ${version_name} in a JVM argument is what makes the launch use a jar named after the loader
  // version.
  loader["arguments"]["jvm"].push_back("-Dquarnel.version=${version_name}");
  write_version("forge-47.1-1.20.4", loader);
  write_instance("forged", "1.20.4", instances::LoaderKind::Forge, "47.1");
  launch_ok("forged");
  output = game_output(wait_event("process-exited", "forged"));
  EXPECT_NE(std::find(output.begin(), output.end(), "lib=library-loaded"), output.end());
  // The test never wrote this jar. The launch made it, and its bytes must equal those of the
  // client jar.
  EXPECT_EQ(read_file(root() / "versions/forge-47.1-1.20.4/forge-47.1-1.20.4.jar"),
            game_jars().client);
}

// Builds a record's logging section. The sha1 and size are taken from bytes, so a file with
// exactly that content matches the entry and does not need its URL.
json logging_client(const std::string& id, const std::string& bytes, const std::string& url) {
  return {{"client",
           {{"argument", "-Dlog4j.configurationFile=${path}"},
            {"file", {{"id", id}, {"sha1", testing::sha1_hex(bytes)}, {"size", bytes.size()}, {"url", url}}},
            {"type", "log4j2-xml"}}}};
}

// The zone the launcher runs in, for one test.
struct ScopedZone {
  // Copies the old value before setenv can invalidate the pointer that getenv returned; tzset then
  // makes the C library read the new zone.
  explicit ScopedZone(const char* zone) {
    if (const char* was = std::getenv("TZ")) before = was;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  // Puts the old zone back. If TZ was not set before, it is removed again, since an empty TZ would
  // not mean the same as none.
  ~ScopedZone() {
    if (before) {
      ::setenv("TZ", before->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  // Empty when TZ was not set at all.
  std::optional<std::string> before;
};

// Follows a log configuration from the record to the JVM, and then the game's XML output back to
// plain lines in the launch log.
TEST_F(LaunchTest, TheLogConfigurationReachesTheJvmAndItsXmlConsoleReadsAsPlainLines) {
  const std::string config = "<Configuration><Appenders/></Configuration>\n";
  const fs::path config_file = root() / "assets/log_configs/client-test.xml";
  // The file is already in place with the hash and size the record names, so the launch can use it
  // without the URL below.
  write_file(config_file, config);
  json record = modern_record("1.20.4", {"--xmlConsole"});
  record["logging"] = logging_client("client-test.xml", config, "http://127.0.0.1:9/unused");
  write_version("1.20.4", record);
  // POSIX writes the offset with the sign turned round, so this is UTC+5:30. The timestamp
  // 1700000000000 is 22:13:20 in UTC and becomes the 03:43:20 expected below; the half hour would
  // expose a conversion that handles whole hours alone. The zone has to be set before the launch,
  // so that the decoding program inherits it.
  ScopedZone zone("IST-5:30");
  launch_ok("inst");
  const json exited = wait_event("process-exited", "inst");
  ASSERT_FALSE(exited.is_null());
  const auto output = game_output(exited);
  // A JVM argument, before the main class: the game has the property, not an argument.
  EXPECT_NE(std::find(output.begin(), output.end(), "log4j.config=" + config_file.string()), output.end());
  // The hash comes from the game's output, so it shows that the path led to the file with the
  // expected content.
  EXPECT_NE(std::find(output.begin(), output.end(), "log4j.sha1=" + testing::sha1_hex(config)), output.end());
  for (const auto& arg : args_of(output)) EXPECT_EQ(arg.find("log4j"), std::string::npos) << arg;

  // Everything after the library's line is what the game printed through its XML layout.
  const std::string log = read_file(exited["log_path"].get<std::string>());
  const std::string mark = "lib=library-loaded\n";
  const auto at = log.find(mark);
  ASSERT_NE(at, std::string::npos) << log;
  // Compared as a whole, so order and line breaks count too. A line outside any event passes
  // unchanged, an event split across two writes becomes one line, and a stack trace follows its
  // message. The text "]]>" cannot stand inside a single CDATA section, so that message has to be
  // joined from pieces. The last event never ends and is kept as raw text, including its \r\n.
  EXPECT_EQ(log.substr(at + mark.size()),
            "[03:43:20] [Client thread/INFO]: Setting user: Steve\n"
            "[03:43:20] [Client thread/INFO]: Backend library: LWJGL\n"
            "plain line between events\n"
            "[03:43:20] [Render thread/INFO]: Split across two writes\n"
            "[03:43:20] [Worker \"1\"/WARN]: Failed & retried <3>\n"
            "java.lang.Exception: boom\n"
            "\tat game.Main.main(Main.java:1)\n"
            "[03:43:20] [Client thread/ERROR]: a]]>b\n"
            "[03:43:20] [\u041f\u043e\u0442\u043e\u043a/INFO]: "
            "\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440 \u2713\n"
            "<log4j:Event logger=\"game.Main\" timestamp=\"1700000000000\" level=\"INFO\" "
            "thread=\"main\">\r\n  <log4j:Message><![CDATA[cut short");
}

// Gives the account a token that is easy to search for, then checks that neither the launcher's
// log nor the game's launch log contains it.
TEST_F(LaunchTest, MicrosoftTokenReachesTheGameButNoLog) {
  const std::string token = "secret-game-token-6f1c";
  // The entry's name is the account's id, which is how the launch finds the token for the active
  // account.
  ASSERT_TRUE(memory->write("quarnel-mc-access", "ms-1", token));
  // The last field is a time in seconds since the epoch, here one hour ahead.
  use_account({"ms-1", accounts::AccountKind::Microsoft, "Alex", "abcd-ef",
               std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                       .count() + 3600});
  write_version("1.20.4", modern_record("1.20.4"));
  launch_ok("inst");
  const json exited = wait_event("process-exited", "inst");
  const auto args = args_of(game_output(exited));
  // "msa" is the user type of a Microsoft account, where an offline account gets "legacy"; finding
  // it shows that this account was the one used.
  EXPECT_NE(std::find(args.begin(), args.end(), "msa"), args.end());
  // The game saw a token argument; the launcher wrote it nowhere.
  EXPECT_EQ(launcher_log.find(token), std::string::npos);
  EXPECT_EQ(read_file(exited["log_path"].get<std::string>()).find(token), std::string::npos);
}

// Runs one refusal after another on the same fixture. Each arrange step changes what the previous
// ones left behind, so the order of the cases matters.
TEST_F(LaunchTest, RefusalsAnswerTheirTypedErrors) {
  write_version("1.20.4", modern_record("1.20.4"));
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* instance;
    const char* kind;
  };
  // The two path cases run while the Microsoft account without a token is still active, and they
  // expect the path error, so paths are checked before the sign-in. The last two cases restore the
  // seams and the offline account first, because otherwise those earlier refusals would answer
  // instead.
  const std::vector<Case> cases = {
      {"unknown instance", [] {}, "nope", "instance_not_found"},
      {"bad offline name", [&] { use_offline_account("no-hyphens"); }, "inst", "offline_name_invalid"},
      {"no account", [&] { fs::remove(root() / "account.json"); }, "inst", "account_not_set"},
      {"microsoft without token",
       [&] { use_account({"ms-2", accounts::AccountKind::Microsoft, "Alex", "ab", std::nullopt}); },
       "inst", "auth_failed"},
      {"instance folder Java cannot read",
       [&] {
         LaunchSeams seams;
         // Refuses paths whose last part is .minecraft and accepts the rest, so the instance's
         // game folder is the one that fails, not the data root.
         seams.path_fits = [](const fs::path& p) { return p.filename() != ".minecraft"; };
         replace_launch_seams(seams);
       },
       "inst", "path_not_launchable"},
      {"data root Java cannot read",
       [&] {
         LaunchSeams seams;
         seams.path_fits = [](const fs::path&) { return false; };
         replace_launch_seams(seams);
       },
       "inst", "path_not_launchable"},
      {"log configuration missing and not to be had",
       [&] {
         replace_launch_seams({});
         use_offline_account("Steve_1");
         json record = modern_record("1.20.4");
         // No file of this name is written, so the launch has to try the URL, and nothing is there
         // to serve it.
         record["logging"] = logging_client("client-gone.xml", "x", "http://127.0.0.1:9/gone");
         write_version("1.20.4", record);
       },
       "inst", "log_config_unavailable"},
      {"missing version record", [&] {
         replace_launch_seams({});
         use_offline_account("Steve_1");
         fs::remove(root() / "versions/1.20.4/1.20.4.json");
       }, "inst", "io"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    const auto answer = launch(c.instance);
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(json::parse(answer.json)["kind"], c.kind) << answer.json;
    // Several cases use "inst" in turn, so a slot left taken by one would change the answer of the
    // next.
    EXPECT_FALSE(process::games().is_starting(c.instance));
  }
}

// While a datapack update holds the guard, a launch is refused as busy; once the guard goes out of
// scope, the same launch succeeds.
TEST_F(LaunchTest, ADatapackUpdateKeepsEveryLaunchBack) {
  write_version("1.20.4", modern_record("1.20.4"));
  {
    auto update = process::DatapackUpdateGuard::try_acquire();
    ASSERT_TRUE(update);
    // The guard is exclusive: a second attempt fails while the first is held.
    EXPECT_FALSE(process::DatapackUpdateGuard::try_acquire());
    const auto answer = launch("inst");
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(json::parse(answer.json)["kind"], "instance_busy");
    EXPECT_FALSE(process::games().is_starting("inst"));
  }
  launch_ok("inst");
  wait_event("process-exited", "inst");
}

// A stand-in for the settings-sync engine: asks whether a lost game is closed, hands a context
// through the run and fails after the exit.
struct FakeSyncEngine {
  // The callbacks run on the launcher's threads while the test reads these lists, so they have a
  // lock of their own.
  std::mutex mutex;
  std::vector<settings_sync::BeforeLaunchInput> asked;
  std::vector<std::string> seen_after;  // what the exit point found
  // Compared by pointer, not by value: the exit point must receive this very object back, which a
  // copy holding 42 would not satisfy.
  std::shared_ptr<const int> state = std::make_shared<const int>(42);

  // Returns the point before the launch and the point after the exit. Both capture this, so the
  // engine has to outlive the run that uses them.
  settings_sync::LaunchSyncPoints points() {
    return {[this](const settings_sync::BeforeLaunchInput& in)
                -> Result<std::optional<settings_sync::LaunchSyncContext>> {
              std::lock_guard lock(mutex);
              asked.push_back(in);
              // Without the confirmation the launch must end with this question. With it, the
              // returned context makes this a synced run, which later reaches the exit point.
              if (!in.game_closed_confirmed)
                return error::fail(error::variants::SettingsSyncAskGameClosed{});
              return settings_sync::LaunchSyncContext{state};
            },
            [this](const settings_sync::LaunchSyncContext& context, const fs::path& instance_dir)
                -> std::optional<settings_sync::SyncFailure> {
              std::lock_guard lock(mutex);
              const fs::path marker = running_marker_path(instance_dir);
              // Records what holds at the moment of the call: the context came through, the marker
              // still exists and the game still counts as running.
              seen_after.push_back(
                  fmt::format("context={} marker={} running={}", context.state == state,
                              fs::exists(marker), process::games().is_running("inst")));
              // Removing the marker is left to the sync at exit. The test's later check that a
              // skipped launch leaves no marker depends on this.
              fs::remove(marker);
              // Always reports a failure, so the test can follow it into the event and the
              // launcher log.
              return settings_sync::SyncFailure{settings_sync::Kind::Servers,
                                                settings_sync::SyncFile::Shared,
                                                settings_sync::FileReason::Damaged};
            }};
  }
};

// Checks the order around a run with three launches: one stopped by the question, one confirmed,
// and one that skips the sync.
TEST_F(LaunchTest, SettingsSyncPointsAndWindowHooksFrameTheRun) {
  FakeSyncEngine engine;
  settings_sync::replace_launch_sync_points(engine.points());
  std::vector<std::string> window;
  // The hooks write to a local list, so they are removed at the end of the test, once no exit
  // watcher can still call them.
  set_window_hooks({[&](core::App&, const std::string& id, std::uint32_t, bool another) {
                      std::lock_guard lock(mutex);
                      window.push_back(fmt::format("started {} another={}", id, another));
                    },
                    [&](core::App&) {
                      std::lock_guard lock(mutex);
                      window.push_back("exit handled");
                    }});
  // The game stays alive for 1.5 seconds, so that its marker can be read while it runs.
  write_version("1.20.4", modern_record("1.20.4", {"--sleepMs", "1500"}));

  // The sync point's question ends the launch before anything starts.
  auto asked = launch("inst");
  ASSERT_FALSE(asked.ok);
  EXPECT_EQ(json::parse(asked.json)["kind"], "settings_sync_ask_game_closed");
  EXPECT_FALSE(process::games().is_starting("inst"));
  // The natives folder does not exist yet, which shows that the question came before any
  // preparation of the run.
  EXPECT_FALSE(fs::exists(root() / "instances/inst/natives"));

  // Confirmed: the marker names the game while it runs, the exit point gets the context while
  // the game still counts as running, and its failure is announced before the exit.
  const std::uint32_t pid = launch_ok("inst", nullptr, {{"game_closed_confirmed", true}});
  const auto marker =
      nlohmann::ordered_json::parse(read_file(running_marker_path(root() / "instances/inst")));
  EXPECT_EQ(marker["pid"], pid);
  EXPECT_EQ(marker["session"].get<std::string>().size(), 36u);
  std::vector<std::string> keys;
  for (const auto& item : marker.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"pid", "started_unix_ms", "session"}));
  const json exited = wait_event("process-exited", "inst");
  {
    std::lock_guard lock(mutex);
    std::vector<std::string> order;
    for (const auto& [name, payload] : received) order.push_back(name);
    // The refused launch sent no events, so these three belong to the confirmed run, and the sync
    // failure comes before the exit.
    EXPECT_EQ(order, (std::vector<std::string>{"process-spawned", "settings-sync-exit-failed",
                                               "process-exited"}));
    EXPECT_EQ(received[1].second["failure"],
              json({{"kind", "servers"}, {"file", "shared"}, {"reason", "damaged"}}));
  }
  {
    std::lock_guard lock(engine.mutex);
    // The refused launch and the confirmed one each asked once, so index 1 is the confirmed one.
    ASSERT_EQ(engine.asked.size(), 2u);
    EXPECT_EQ(engine.asked[1].instance_dir, root() / "instances/inst");
    EXPECT_EQ(engine.asked[1].mc_version, "1.20.4");
    EXPECT_EQ(engine.seen_after, (std::vector<std::string>{"context=true marker=true running=true"}));
  }
  EXPECT_NE(launcher_log.find("settings sync after exit failed for inst: servers, shared file: damaged"),
            std::string::npos);

  // Skipped for this launch: no sync point, no marker, no sync after the exit.
  forget_events();
  launch_ok("inst", nullptr, {{"skip_settings_sync", true}});
  wait_event("process-exited", "inst");
  journal("inst", 2);
  {
    std::lock_guard lock(engine.mutex);
    // Both counts are unchanged after the skipped launch, so neither sync point was called for it.
    EXPECT_EQ(engine.asked.size(), 2u);
    EXPECT_EQ(engine.seen_after.size(), 1u);
  }
  EXPECT_FALSE(fs::exists(running_marker_path(root() / "instances/inst")));
  // The exit hook may run after process-exited has been sent, so the watchers must finish before
  // the hooks are removed and the list is read.
  testing::wait_until([] { return exit_watchers_in_flight() == 0; });
  set_window_hooks({});
  std::lock_guard lock(mutex);
  // Two pairs for three launches: the one refused by the question never reached the window.
  EXPECT_EQ(window, (std::vector<std::string>{"started inst another=false", "exit handled",
                                              "started inst another=false", "exit handled"}));
}

// The real settings-sync engine around a run of the test game: a marker left by an earlier run
// asks first; confirmed, the launch joins the kinds and marks the game; after the exit the server
// list and the history the game changed sync, the hotbars it damaged fail and are recorded,
// announced before the exit.
TEST_F(LaunchTest, SettingsSyncEngineAroundARun) {
  // Installs the real sync points in place of the fake ones; TearDown clears them along with the
  // edit hook.
  settings_sync::install_settings_sync();
  // A release whose client jar records its world version, so every kind can sync.
  const fs::path jar = root() / "versions/1.20.4/1.20.4.jar";
  {
    int code = 0;
    zip_t* zip = zip_open(jar.c_str(), 0, &code);
    ASSERT_NE(zip, nullptr) << code;
    const std::string text = R"({"id": "1.20.4", "world_version": 3700})";
    // The final 0 means libzip does not take over the buffer. It is read when the archive is
    // closed, so text has to live until zip_close.
    zip_source_t* source = zip_source_buffer(zip, text.data(), text.size(), 0);
    ASSERT_GE(zip_file_add(zip, "version.json", source, ZIP_FL_OVERWRITE), 0) << zip_strerror(zip);
    // Closing is what writes the changed archive; until then the jar on disk is the old one.
    ASSERT_EQ(zip_close(zip), 0);
  }
  json version = modern_record("1.20.4", {"--sleepMs", "1500"});
  version["type"] = "release";
  const std::string client = read_file(jar);
  // The jar has just changed, so the hash and size that modern_record took from the original bytes
  // no longer fit and are replaced.
  version["downloads"]["client"]["sha1"] = testing::sha1_hex(client);
  version["downloads"]["client"]["size"] = client.size();
  write_version("1.20.4", version);
  const fs::path inst = root() / "instances/inst";
  settings_sync::Sidecar record;
  // Turns on each kind with the join still to be done, so the launch has to carry it out.
  for (auto kind : settings_sync::kAllKinds) record.set(kind, {true, settings_sync::Join::UseShared});
  ASSERT_TRUE(settings_sync::write_sync_settings(inst, record));
  // The history exists on the game's side but not in the shared folder, so finding it there later
  // proves that the join copied it.
  write_file(inst / ".minecraft/command_history.txt", "/time set day\n");
  // The marker holds no valid JSON, and the launch must still ask: a marker that cannot be read
  // does not count as a closed game.
  write_file(running_marker_path(inst), "?");

  auto asked = launch("inst");
  ASSERT_FALSE(asked.ok);
  EXPECT_EQ(json::parse(asked.json)["kind"], "settings_sync_ask_game_closed");
  launch_ok("inst", nullptr, {{"game_closed_confirmed", true}});
  const fs::path shared = root() / "shared" / "settings";
  // Checked directly after the answer, because the sync before the launch is finished by the time
  // the command returns.
  EXPECT_EQ(read_file(shared / "command_history.txt"), "/time set day\n");
  EXPECT_TRUE(fs::exists(running_marker_path(inst)));
  // The outer dereference opens the result of the read, the inner one the settings it holds. Done
  // means that the next launch will not join again.
  EXPECT_EQ((**settings_sync::read_sync_settings(inst)).state(settings_sync::Kind::Servers).join,
            settings_sync::Join::Done);
  // What the game does while it runs: a server saved, a command typed, the hotbars written badly.
  ASSERT_EQ(worlds::pin_featured_server(inst / ".minecraft/servers.dat", "Hub", "hub.example"),
            worlds::PinOutcome::Created);
  write_file(inst / ".minecraft/command_history.txt", "/time set day\n/gamemode creative\n");
  // The first byte is not a valid NBT tag, so the file counts as damaged.
  write_file(inst / ".minecraft/hotbar.nbt", "\xFF\n");

  wait_event("process-exited", "inst");
  {
    std::lock_guard lock(mutex);
    std::vector<std::string> order;
    for (const auto& [name, payload] : received) order.push_back(name);
    EXPECT_EQ(order, (std::vector<std::string>{"process-spawned", "settings-sync-exit-failed", "process-exited"}));
    // "game" says that the damaged file is the instance's own, not the shared copy.
    EXPECT_EQ(received[1].second["failure"], json({{"kind", "hotbars"}, {"file", "game"}, {"reason", "damaged"}}));
  }
  // The kinds before the failing one synced.
  const auto servers = worlds::read_saved_servers(shared / "servers.dat");
  ASSERT_TRUE(servers);
  ASSERT_EQ(servers->size(), 1u);
  EXPECT_EQ((*servers)[0].address, "hub.example");
  EXPECT_NE(read_file(shared / "command_history.txt").find("/gamemode creative\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(shared / "hotbar.nbt")) << "a damaged game file is never copied";
  // The failure is also stored with the instance, so it can still be shown after the event has
  // passed.
  const auto after = **settings_sync::read_sync_settings(inst);
  EXPECT_EQ(after.last_error, (settings_sync::SyncFailure{settings_sync::Kind::Hotbars, settings_sync::SyncFile::Game,
                                                           settings_sync::FileReason::Damaged}));
  // The marker goes away although one kind failed; otherwise the next launch would ask about a
  // game that has plainly ended.
  EXPECT_FALSE(fs::exists(running_marker_path(inst)));
}

}  // namespace
}  // namespace quarnel::launch
