#include "servers/running/runtime.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

#include "ipc/dispatcher.hpp"
#include "ipc/events.hpp"
#include "ipc/invoke.hpp"
#include "platform/credential_store.hpp"
#include "platform/fake_shell.hpp"
#include "servers/commands.hpp"
#include "servers/admin/connectivity.hpp"
#include "servers/ping/ping.hpp"
#include "servers/server_test_support.hpp"
#include "servers/admin/firewall.hpp"
#include "platform/firewall.hpp"
#include "platform/lan_addresses.hpp"
#include "network/test_support.hpp"
#include "support/http_fixture.hpp"
#include "diag/log_capture.hpp"
#include "process/pid_file.hpp"
#include "servers/records/runtime_files.hpp"
#include "servers/records/server_names.hpp"
#include "servers_runtime/server_exited.hpp"
#include "servers_runtime/server_log_line.hpp"
#include "servers_runtime/server_registry.hpp"
#include "servers_runtime/server_spawned.hpp"
#include "support/build_cache.hpp"
#include "support/game_mirror.hpp"
#include "support/process_tree.hpp"
#include "support/temp_dir.hpp"
#include "util/utf8.hpp"
#include "worlds/level_dat_test_support.hpp"

// The environment of this process, which the tests hand to posix_spawn so that processes they
// launch themselves inherit it.
extern char** environ;

namespace quarnel::servers {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;
using testing::write_file;
using namespace std::chrono_literals;

// Doubles as the program the leftover test spawns itself and as the argv[0] expected of a started
// server, so both must name the same path.
constexpr const char* kJava = test::kStandInJava;

using testing::tiny_server_jar;

// Gives a test its own data root, event hub and App, while the registry of running servers is
// shared by the whole process. Events arrive on other threads, so `received` is touched only under
// `mutex`; the helpers take that lock themselves and must not be called while it is held.
class ServerRun : public ::testing::Test {
 protected:
  // The event types are installed before the subscription, so the hub knows them by the time a
  // test starts a server.
  void SetUp() override {
    ipc::install_events<servers_runtime::ServerLogLine, servers_runtime::ServerSpawned,
                        servers_runtime::ServerExited>();
    // The name comes as a view and is copied, because the stored pair outlives the callback.
    // Storing and notifying happen under the lock, so a waiter that has just compared sizes cannot
    // miss the change.
    listener = events.subscribe([this](std::string_view name, const std::string& payload) {
      std::lock_guard lock(mutex);
      received.push_back({std::string(name), json::parse(payload)});
      cv.notify_all();
    });
    // stop_timing() hands out a reference to shared state, so a test that shortens it would change
    // the tests after it without this copy.
    saved_timing = stop_timing();
  }
  // The order matters: kill the runs, wait until the registry is empty, let the console readers
  // drain, and only then drop the listener. Going on earlier would let a thread deliver into
  // members that are being destroyed.
  void TearDown() override {
    for (const auto& [id, pid] : servers_runtime::servers().running_servers()) {
      force_kill_server(app, id);
    }
    // Every run's exit watcher is done once its exit event is in.
    wait_for([&] {
      // The result of the wait is not checked, so a run that does not end delays the teardown by
      // 60 seconds at most.
      return servers_runtime::servers().running_servers().empty();
    });
    // The readers may still be draining a run's last lines into this fixture's hub.
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    // wait_for looks again only when an event arrives, and a reader's end need not bring one, so
    // this count is polled.
    while (live_console_readers() > 0 && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::yield();
    }
    // The callback captures `this` and writes to members that are destroyed before the hub is, so
    // it has to be gone before the destructors run.
    events.unsubscribe(listener);
    stop_timing() = saved_timing;
  }

  // A stopped vanilla server on the stand-in with its EULA accepted.
  fs::path make_server(const std::string& id, bool eula = true) {
    // `eula` decides what the server's record says about acceptance; the start refused with
    // ServerEulaNotAccepted comes from a record made with false.
    const records::ServerFile record = test::stand_in_record(id, eula);
    // The id must be a valid SafeName: the result of from() is dereferenced without a check.
    const auto paths = data_root::server_paths(dir.path(), *util::SafeName::from(id));
    EXPECT_TRUE(records::write_server_file(paths.server_json, record));
    write_file(paths.runtime / "server.jar", tiny_server_jar());
    // Port 0 lets the system pick a free port, so runs do not collide on a fixed one. A test that
    // needs the real port reads it from the console.
    write_file(paths.runtime / "server.properties", "server-port=0\n");
    EXPECT_TRUE(records::eula_file_text(paths.runtime / "eula.txt", true));
    return paths.runtime;
  }

  // Checked again at each event; an event that lands while `pred` runs (without the lock) still
  // counts, so none is slept through.
  template <class Pred>
  bool wait_for(Pred pred) {
    // One deadline covers the whole wait, so a stream of unrelated events cannot stretch it beyond
    // 60 seconds.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
      // The count is taken before `pred` runs. If it is 7 and an eighth event lands during `pred`,
      // the wait below sees 8 and returns at once, and `pred` is asked again.
      std::size_t seen = 0;
      {
        std::lock_guard lock(mutex);
        seen = received.size();
      }
      // Asked without the lock, because predicates such as exits() and count_lines() lock the same
      // non-recursive mutex.
      if (pred()) return true;
      std::unique_lock lock(mutex);
      // The inner condition is just "something new arrived"; whether it is the awaited thing is
      // for `pred` to say on the next pass.
      if (!cv.wait_until(lock, deadline, [&] { return received.size() != seen; })) {
        // Released first, since `pred` may lock the mutex itself. The last look counts a state
        // that changed without any event.
        lock.unlock();
        return pred();
      }
    }
  }
  // Scans only what arrived since its last look, so a flood of lines costs no square.
  bool wait_line(const std::string& id, std::string_view text) {
    // Lives across the calls of the lambda but starts at zero for each wait_line, so a line
    // received before the call is found too. To wait for a second occurrence of the same text, use
    // count_lines.
    std::size_t seen = 0;
    return wait_for([&] {
      std::lock_guard lock(mutex);
      for (; seen < received.size(); ++seen) {
        const auto& [name, payload] = received[seen];
        // The name is tested first, because the other events need not carry a "line" to read.
        if (name == "server-log-line" && payload["server_id"] == id &&
            payload["line"].get_ref<const std::string&>().find(text) != std::string::npos) {
          return true;
        }
      }
      return false;
    });
  }
  // Counts lines that contain the text, not occurrences within a line, and takes the whole count
  // under one lock so it is a single snapshot.
  std::size_t count_lines(const std::string& id, std::string_view text) {
    std::lock_guard lock(mutex);
    std::size_t n = 0;
    for (const auto& [name, payload] : received) {
      if (name == "server-log-line" && payload["server_id"] == id &&
          payload["line"].get<std::string>().find(text) != std::string::npos) {
        ++n;
      }
    }
    return n;
  }
  // Exit codes in the order they arrived. Comparing the whole vector therefore also proves that no
  // exit was reported twice.
  std::vector<int> exits(const std::string& id) {
    std::lock_guard lock(mutex);
    std::vector<int> out;
    for (const auto& [name, payload] : received) {
      if (name == "server-exited" && payload["server_id"] == id) out.push_back(payload["code"]);
    }
    return out;
  }
  // `n` counts the server's exits since the test began, not since the last wait: after a restart
  // and a crash it is 2. The registry is asked as well, so that a following start is not refused
  // as already running.
  bool wait_exits(const std::string& id, std::size_t n) {
    return wait_for([&] { return exits(id).size() >= n && !servers_runtime::servers().is_running(id); });
  }

  // Members are destroyed in reverse order: `app` goes before the hub it was built on, and the
  // directory goes last, after everything that may still use its files.
  testing::TempDir dir;
  ipc::EventHub events;
  core::App app{data_root::DataRoot(dir.path()), events};
  std::uint64_t listener = 0;
  std::mutex mutex;
  std::condition_variable cv;
  // Grows for the whole test and is never cleared, which is what lets the helpers keep plain
  // indexes into it.
  std::vector<std::pair<std::string, json>> received;
  StopTiming saved_timing;
};

// One full life of a server: start, console in both directions, status ping, stop, and the state
// left on disk.
TEST_F(ServerRun, StartsTheStandInUsesItsConsoleAndStopsIt) {
  const fs::path runtime = make_server("alpha");
  // Stands for the exit of an earlier run. A start has to remove it, or the list would show an old
  // code beside a running server.
  write_file(runtime / "last-exit", "3");
  // A descriptor of ours that would survive an exec: the server must not get it.
  const fs::path ours = dir.path() / "ours.txt";
  write_file(ours, "x");
  // Opened without O_CLOEXEC, so the descriptor would pass through an exec unless the start itself
  // holds it back.
  const int leaky = ::open(ours.c_str(), O_RDONLY);
  ASSERT_GE(leaky, 0);
  auto pid = start_server(app, "alpha");
  ::close(leaky);
  ASSERT_TRUE(pid) << pid.error().message();
  // Read once the server is up: the Java launcher may still be replacing itself before.
  ASSERT_TRUE(wait_line("alpha", "Done ("));
  // The exact order counts: JVM options have to come before -jar, and what follows the jar goes to
  // the server. The jar is named relatively, so it is found only because the working directory
  // checked next is the runtime folder.
  EXPECT_EQ(testing::process_argv(*pid),
            (std::vector<std::string>{kJava, "-Xmx64m", "-Xss1m", "-XX:TieredStopAtLevel=1",
                                      "-jar", "server.jar", "nogui"}));
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(*pid) + "/cwd"), runtime);
  // A process whose session id equals its own pid leads that session, so it is detached from the
  // session of the program that started it.
  EXPECT_EQ(::getsid(static_cast<pid_t>(*pid)), static_cast<pid_t>(*pid)) << "its own session";
  // The file holds the start time besides the pid, which is what tells this process from a later
  // one that got the same number.
  const auto record = process::read_pid_file(runtime / "server.pid");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->pid, *pid);
  EXPECT_TRUE(process::still_the_started_process(*record));
  EXPECT_FALSE(fs::exists(runtime / "last-exit"));
  {
    std::lock_guard lock(mutex);
    ASSERT_FALSE(received.empty());
    // The spawn is announced before any console line, so a listener knows the run by the time its
    // output arrives.
    EXPECT_EQ(received.front().first, "server-spawned");
    EXPECT_EQ(received.front().second["pid"], *pid);
  }
  // The server's standard streams are its three pipes, and nothing else of ours reached it.
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(*pid) + "/fd")) {
    // A descriptor may be closed between the listing and this read; the error code turns that into
    // an empty target instead of an exception.
    std::error_code ec;
    const auto target = fs::read_symlink(e.path(), ec).string();
    if (std::stoi(e.path().filename().string()) < 3) EXPECT_EQ(target.rfind("pipe:", 0), 0u);
    EXPECT_NE(target, ours.string());
  }

  // Taken before the commands are sent, so their output cannot pass before anyone listens.
  auto watcher = servers_runtime::servers().watch_server_log_line("alpha");
  // CR and LF each become one space, which is why the echo below has two between "hi" and "stop".
  // Had the line break got through, "stop" would have been a second command and ended the server.
  ASSERT_TRUE(send_server_command("alpha", "say hi\r\nstop"));
  ASSERT_TRUE(wait_line("alpha", "echo: say hi  stop")) << "one call is one command";
  ASSERT_TRUE(send_server_command("alpha", "save-all flush"));
  bool saved = false;
  // next() gives a string for a line and another alternative for a timeout or the end, so the loop
  // stops by itself when nothing more comes. The 60 seconds apply to each line, not to the whole
  // search.
  for (auto next = watcher->next(std::chrono::steady_clock::now() + 60s);
       std::holds_alternative<std::string>(next);
       next = watcher->next(std::chrono::steady_clock::now() + 60s)) {
    if (std::get<std::string>(next).find("Saved the game") != std::string::npos) {
      saved = true;
      break;
    }
  }
  EXPECT_TRUE(saved);
  ASSERT_TRUE(send_server_command("alpha", "badbytes"));
  // Only the ASCII start is awaited, since the text after it depends on the locale's character
  // set. That the console file is valid UTF-8 is checked after the stop.
  ASSERT_TRUE(wait_line("alpha", "caf"));

  // The stand-in answers the game's status ping on the port it bound.
  std::uint16_t port = 0;
  {
    std::lock_guard lock(mutex);
    for (const auto& [name, payload] : received) {
      // Events without a "line" give the empty default here, so the search needs no check of the
      // event's name.
      const std::string line = payload.value("line", "");
      if (const auto at = line.find("Starting Minecraft server on *:"); at != std::string::npos) {
        // The searched text is 31 characters long, so the number starts right behind its colon;
        // stoi stops at the first character that is no digit.
        port = static_cast<std::uint16_t>(std::stoi(line.substr(at + 31)));
      }
    }
  }
  ASSERT_NE(port, 0);
  auto status = servers::ping_server_status(
      [] { return Result<network::ConsentSwitches>(network::ConsentSwitches{}); }, "127.0.0.1",
      port);
  ASSERT_TRUE(status);
  const auto* online = std::get_if<ServerPingOutcome::Online>(&status->value);
  ASSERT_NE(online, nullptr);
  EXPECT_EQ(online->version_name, "1.20.4");
  EXPECT_EQ(online->players_max, 20u);

  ASSERT_TRUE(stop_server(app, "alpha"));
  ASSERT_TRUE(wait_exits("alpha", 1));
  // A server that ends by itself on "stop" reports its own code 0, exactly once; the kill would
  // have shown -1.
  EXPECT_EQ(exits("alpha"), std::vector<int>{0});
  EXPECT_EQ(records::read_last_exit(runtime), 0);
  EXPECT_FALSE(fs::exists(runtime / "server.pid"));
  // Draining ends on a timeout as well as on the close, so the alternative that ended it is
  // checked afterwards.
  auto last = watcher->next(std::chrono::steady_clock::now() + 60s);
  while (std::holds_alternative<std::string>(last)) {
    last = watcher->next(std::chrono::steady_clock::now() + 60s);
  }
  EXPECT_TRUE(std::holds_alternative<servers_runtime::LineWatcher::Closed>(last))
      << "after its buffered lines the watcher ends with the server";
  const std::string console = read_file(runtime / "logs" / "server-latest.log");
  // The expected text includes the line feed, so this also proves that the lines in the file end
  // in a bare LF.
  EXPECT_NE(console.find("Starting minecraft server version 1.20.4\n"), std::string::npos);
  EXPECT_NE(console.find("Stopping the server\n"), std::string::npos);
  EXPECT_EQ(console.find('\r'), std::string::npos);
  EXPECT_TRUE(util::valid_utf8(console));
  auto again = send_server_command("alpha", "list");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), error::ErrorKind::ServerNotRunning);
}

// A test, or the program's end, may drop its App while a server runs: the run's readers and exit
// watcher keep working for the registry and the log but never reach the App or its hub again.
TEST_F(ServerRun, ARunOutlivesTheAppThatStartedIt) {
  const fs::path runtime = make_server("orphaned");
  // This run gets a hub and an App of its own, because the fixture's pair has to stay alive until
  // the teardown.
  auto hub = std::make_unique<ipc::EventHub>();
  // Atomic because the callback may run on a reader's thread while the test reads the count.
  std::atomic<int> heard{0};
  hub->subscribe([&heard](std::string_view, const std::string&) { ++heard; });
  auto gone = std::make_unique<core::App>(data_root::DataRoot(dir.path()), *hub);
  ASSERT_TRUE(start_server(*gone, "orphaned"));
  // The watcher comes from the process-wide registry and not from the App, so it still works once
  // the App is gone.
  auto watcher = servers_runtime::servers().watch_server_log_line("orphaned");
  // The App was built on the hub, so it has to go first.
  gone.reset();
  hub.reset();
  // Read once both are gone: from here on, any increase would mean a run still reached the
  // destroyed hub.
  const int heard_before = heard.load();
  // Lines the server writes now are read and offered after the App is gone.
  const auto until = [&](std::string_view text) {
    for (auto next = watcher->next(std::chrono::steady_clock::now() + 60s);
         std::holds_alternative<std::string>(next);
         next = watcher->next(std::chrono::steady_clock::now() + 60s)) {
      if (std::get<std::string>(next).find(text) != std::string::npos) return true;
    }
    return false;
  };
  ASSERT_TRUE(until("Done ("));
  ASSERT_TRUE(send_server_command("orphaned", "stop"));
  // The text never occurs, so the search reads on until the watcher has no more lines to give.
  EXPECT_FALSE(until("no such line")) << "the watcher closes at the exit";
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  // The fixture's hub hears nothing of this run, so wait_for would get no event to wake it. The
  // readers and the exit file are polled instead.
  while ((live_console_readers() > 0 || !fs::exists(runtime / "last-exit")) &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::yield();
  }
  EXPECT_EQ(records::read_last_exit(runtime), 0);
  EXPECT_FALSE(servers_runtime::servers().is_running("orphaned"));
  EXPECT_EQ(heard.load(), heard_before) << "nothing reached the hub after its App";
  EXPECT_NE(read_file(runtime / "logs" / "server-latest.log").find("Stopping the server\n"),
            std::string::npos);
}

TEST_F(ServerRun, AnIgnoredStopIsKilledAndCountsAsStoppedOnce) {
  const fs::path runtime = make_server("beta");
  // Five polls of 10 ms give the server about 50 ms to end by itself before it is killed, instead
  // of the default 300 times 200 ms, a full minute.
  stop_timing() = {.poll = 10ms, .polls = 5};
  ASSERT_TRUE(start_server(app, "beta"));
  ASSERT_TRUE(wait_line("beta", "Done ("));
  // A flood crosses every read buffer: each line arrives once, whole and in order.
  ASSERT_TRUE(send_server_command("beta", "flood 3000"));
  ASSERT_TRUE(wait_line("beta", "flood done"));
  // Fewer would mean lost lines, more would mean lines delivered twice; the loop below checks that
  // they are whole and in order.
  EXPECT_EQ(count_lines("beta", "]: flood line "), 3000u);
  {
    std::lock_guard lock(mutex);
    int expected = 0;
    for (const auto& [name, payload] : received) {
      if (name != "server-log-line") continue;
      const std::string line = payload["line"];
      if (const auto at = line.find("flood line "); at != std::string::npos) {
        // "flood line " has 11 characters, so the rest of the line is its number. The numbers must
        // run from 0 to 2999, and a line that was cut or joined with the next would not match.
        ASSERT_EQ(line.substr(at + 11), std::to_string(expected++));
      }
    }
  }
  ASSERT_TRUE(send_server_command("beta", "ignore-stop"));
  // The echo shows that the server has read the command. Stopping before that could end it
  // normally and the kill would not be tested.
  ASSERT_TRUE(wait_line("beta", "echo: ignore-stop"));
  ASSERT_TRUE(stop_server(app, "beta"));
  ASSERT_TRUE(wait_exits("beta", 1));
  // -1 is the code reported for a kill. One entry shows that the end of the killed process is not
  // reported a second time.
  EXPECT_EQ(exits("beta"), std::vector<int>{-1}) << "the watcher adds no second event";
  EXPECT_EQ(records::read_last_exit(runtime), -1);
  EXPECT_FALSE(fs::exists(runtime / "server.pid"));
  auto no_more = kill_server(app, "beta");
  ASSERT_FALSE(no_more);
  EXPECT_EQ(no_more.error().kind(), error::ErrorKind::ServerNotRunning);
}

// A list that finds the server stopped must find how it ended: the exit is written before the
// run leaves the registry. Its console watchers close once it has left, so each watcher here reads
// the exit file at the moment the run is gone.
TEST_F(ServerRun, ARunIsGoneOnlyOnceItsExitIsWritten) {
  const fs::path runtime = make_server("omega");
  struct Case {
    const char* name;
    int code;
  };
  // The two ways a run can end are written by different callers, so both are tried. The code -1
  // also selects the kill further down.
  for (const Case c : {Case{"its own exit", 3}, Case{"a kill", -1}}) {
    SCOPED_TRACE(c.name);
    // The rule is about the order of two steps on other threads, which a single round could meet
    // by luck.
    for (int round = 0; round < 5; ++round) {
      ASSERT_TRUE(start_server(app, "omega"));
      ASSERT_TRUE(wait_line("omega", "Done ("));
      const auto watcher = servers_runtime::servers().watch_server_log_line("omega");
      std::optional<std::int32_t> at_close;
      // Reads until the watcher yields something other than a line, then reads the exit file at
      // once, without waiting for an event that would hide a late write.
      std::thread reader([&] {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        for (;;) {
          const auto next = watcher->next(deadline);
          if (!std::holds_alternative<std::string>(next)) break;
        }
        at_close = records::read_last_exit(runtime);
      });
      // EXPECT and not ASSERT, because a failed ASSERT leaves the function and would destroy a
      // thread that is still joinable, which ends the whole program.
      if (c.code == -1) {
        EXPECT_TRUE(kill_server(app, "omega"));
      } else {
        EXPECT_TRUE(send_server_command("omega", "exit " + std::to_string(c.code)));
      }
      // `at_close` is a plain variable written by the thread; the join is what makes it valid to
      // read here.
      reader.join();
      // An empty optional equals no code, so a file that was not there yet fails the check just as
      // a wrong code does.
      EXPECT_EQ(at_close, c.code) << "round " << round;
      // The next round starts the same id and would be refused while this run is still registered.
      ASSERT_TRUE(wait_for([&] { return !servers_runtime::servers().is_running("omega"); }));
    }
  }
}

TEST_F(ServerRun, OwnExitCodesCrashesAndRestartsKeepEveryConsole) {
  const fs::path runtime = make_server("gamma");
  auto first = start_server(app, "gamma");
  ASSERT_TRUE(first);
  ASSERT_TRUE(wait_line("gamma", "Done ("));
  {
    // The claim is held until the end of this block; after it the same restart succeeds.
    auto restoring = servers_runtime::server_claims().claim_maintenance("gamma");
    ASSERT_TRUE(restoring);
    EXPECT_EQ(restart_server(app, "gamma").error().kind(),
              error::ErrorKind::ServerMaintenanceInProgress);
    EXPECT_TRUE(servers_runtime::servers().is_running("gamma")) << "a refusal stops nothing";
  }
  auto second = restart_server(app, "gamma");
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_NE(*first, *second);
  // The first run's "Done (" is already in the store, so wait_line would return at once. Two such
  // lines mean the second run is up.
  ASSERT_TRUE(wait_for([&] { return count_lines("gamma", "Done (") == 2; }));
  ASSERT_TRUE(send_server_command("gamma", "oom"));
  ASSERT_TRUE(wait_exits("gamma", 2));
  // The restart's stop gave 0 and the crash of the second run gave 1.
  EXPECT_EQ(exits("gamma"), (std::vector<int>{0, 1}));
  EXPECT_EQ(records::read_last_exit(runtime), 1);
  EXPECT_NE(read_file(runtime / "logs" / "server-latest.log").find("OutOfMemoryError"),
            std::string::npos);

  // Each start archived the console before it: two archived, none overwritten.
  ASSERT_TRUE(start_server(app, "gamma"));
  // No wait for "Done (" comes first: a server that is still loading can be killed too.
  ASSERT_TRUE(kill_server(app, "gamma"));
  ASSERT_TRUE(wait_exits("gamma", 3));
  std::vector<std::string> archived;
  for (const auto& e : fs::directory_iterator(runtime / "logs")) {
    if (e.path().filename() != "server-latest.log") archived.push_back(e.path().filename());
  }
  std::sort(archived.begin(), archived.end());
  // The restart archived the first console and the third start the second one; the third run's own
  // is still server-latest.log and is left out of the count.
  ASSERT_EQ(archived.size(), 2u);
  for (const auto& name : archived) EXPECT_TRUE(name.starts_with("server-20")) << name;
  EXPECT_EQ(exits("gamma"), (std::vector<int>{0, 1, -1}));
}

TEST_F(ServerRun, RefusalsLeaveNothingBehind) {
  make_server("delta");
  make_server("nolicense", false);
  // An unknown id, one that would climb out of the servers folder, and an empty one. They fail
  // alike, and the missing "ghost" folder below shows that the attempt created nothing.
  for (std::string_view id : {"ghost", "../delta", ""}) {
    auto r = start_server(app, id);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), error::ErrorKind::Io) << id;
    EXPECT_EQ(stop_server(app, id).error().kind(), error::ErrorKind::Io) << id;
  }
  EXPECT_FALSE(fs::exists(dir.path() / "servers" / "ghost"));
  auto no_eula = start_server(app, "nolicense");
  ASSERT_FALSE(no_eula);
  EXPECT_EQ(no_eula.error().kind(), error::ErrorKind::ServerEulaNotAccepted);
  // The logs folder would come with the console log, so its absence shows that the EULA is checked
  // before any log is prepared.
  EXPECT_FALSE(fs::exists(dir.path() / "servers" / "nolicense" / "runtime" / "logs"));

  {
    // The claims are held by the block they are in. Were one to outlast it, the two starts further
    // down would both be refused.
    auto writing = servers_runtime::server_claims().claim_content_write("delta");
    ASSERT_TRUE(writing);
    EXPECT_EQ(start_server(app, "delta").error().kind(), error::ErrorKind::ServerContentBusy);
  }
  {
    auto restoring = servers_runtime::server_claims().claim_maintenance("delta");
    ASSERT_TRUE(restoring);
    EXPECT_EQ(start_server(app, "delta").error().kind(),
              error::ErrorKind::ServerMaintenanceInProgress);
  }
  EXPECT_FALSE(servers_runtime::servers().is_starting("delta")) << "every refusal frees the slot";

  // Two starts at once: one runs, the other is refused.
  std::vector<Result<std::uint32_t>> results;
  std::mutex m;
  std::vector<std::thread> starts;
  // Which thread wins is open, so the results are collected under a lock and counted, and the
  // refused one is looked up afterwards.
  for (int i = 0; i < 2; ++i) {
    starts.emplace_back([&] {
      auto r = start_server(app, "delta");
      std::lock_guard lock(m);
      results.push_back(std::move(r));
    });
  }
  for (auto& t : starts) t.join();
  ASSERT_EQ(results.size(), 2u);
  const int ok = static_cast<int>(results[0].has_value()) + static_cast<int>(results[1].has_value());
  ASSERT_EQ(ok, 1);
  const auto& refused = results[0] ? results[1] : results[0];
  // The loser gets the same answer whether the winner is still starting or already registered as
  // running.
  EXPECT_EQ(refused.error().kind(), error::ErrorKind::ServerAlreadyRunning);
  ASSERT_TRUE(kill_server(app, "delta"));
  ASSERT_TRUE(wait_exits("delta", 1));
}

// Starts a process past the server code, so the registry knows nothing of it. `argv` is taken by
// value because posix_spawn wants pointers to mutable characters, which must stay valid until the
// call is done.
pid_t spawn_plain(std::vector<std::string> argv, const fs::path& cwd) {
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  // posix_spawn finds the end of the arguments by this null pointer.
  raw.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  // EXPECT rather than ASSERT, as a fatal assertion can be used only in a function that returns
  // void.
  EXPECT_EQ(::posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Blocks until the child has ended and reaps it, however it ended; without this a killed child
// would stay behind as a zombie. It works only for children of this process.
bool ended(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid;
}

TEST_F(ServerRun, JavaIsLearnedOnceAndProbedBeforeTheStart) {
  const fs::path runtime = make_server("java");
  const fs::path record_file = runtime.parent_path() / "server.json";
  // The shared mirror: the version list is cached for the whole process.
  network::test::ScopedEnv manifest{"QUARNEL_MANIFEST_URL_OVERRIDE",
                                    testing::GameMirror::shared().manifest_url()};
  network::test::ScopedEnv allowed{"QUARNEL_EXTRA_ALLOWED_HOSTS", "127.0.0.1"};

  // A chosen Java without a known major: the version's need is learned and kept.
  auto record = *records::read_server_file(record_file);
  // Both fields are cleared, so the start has to find out from the version's data which Java it
  // needs and write that back to the record.
  record.java_major.reset();
  record.java_component.reset();
  ASSERT_TRUE(records::write_server_file(record_file, record));
  ASSERT_TRUE(start_server(app, "java"));
  record = *records::read_server_file(record_file);
  EXPECT_EQ(record.java_component, "java-runtime-gamma");
  EXPECT_EQ(record.java_major, 17u);
  ASSERT_TRUE(kill_server(app, "java"));
  ASSERT_TRUE(wait_exits("java", 1));

  // A chosen path that is no Java is refused before anything is spawned or archived.
  record.java = instances::JavaChoice::custom("/bin/sh");
  ASSERT_TRUE(records::write_server_file(record_file, record));
  auto refused = start_server(app, "java");
  ASSERT_FALSE(refused);
  ASSERT_EQ(refused.error().kind(), error::ErrorKind::JavaUnusable);
  EXPECT_EQ(refused.error().get<error::variants::JavaUnusable>()->path, "/bin/sh");
  // A rotation would have moved this file aside, so its presence shows that the refusal came
  // before the rotation.
  EXPECT_TRUE(fs::exists(runtime / "logs" / "server-latest.log")) << "the last console stays";
  EXPECT_FALSE(servers_runtime::servers().is_starting("java"));
}

TEST_F(ServerRun, LeftoversAreKilledOnlyWhenTheyAreTheStartedJavaProcess) {
  const fs::path runtime = make_server("left");
  // A server a crashed session left running, reading a stdin that never ends.
  int keep[2];
  // This process keeps the write end open, so the server's stdin does not reach its end and the
  // server does not stop on its own.
  ASSERT_EQ(::pipe(keep), 0);
  std::vector<std::string> argv{kJava, "-Xmx64m", "-jar", "server.jar", "nogui"};
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, runtime.c_str());
  posix_spawn_file_actions_adddup2(&actions, keep[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t java = -1;
  ASSERT_EQ(::posix_spawn(&java, kJava, &actions, nullptr, raw.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // A live process in the same folder that is not Java, for the case where a pid was given to
  // another program.
  const pid_t sleeper = spawn_plain({"/bin/sleep", "600"}, runtime);

  // Dereferences the start time without a check, so the process has to be alive when it is asked.
  const auto start_of = [](pid_t p) {
    return std::to_string(*process::process_start_time(static_cast<std::uint32_t>(p)));
  };
  struct Case {
    std::string pid_file;
    bool killed;
  };
  // The first line of the file is the pid, the second its start time. To kill(), 0 means the
  // caller's own process group and 4294967295 turns into -1, which means everything it may signal,
  // so neither may get through. The last case shows that a plus sign and CRLF are accepted; it
  // stands last because it ends the process the others name.
  const Case cases[] = {
      {std::to_string(sleeper) + "\n" + start_of(sleeper) + "\n", false},  // a reused pid
      {std::to_string(java) + "\n", false},                                  // no start time
      {std::to_string(java) + "\n1\n", false},                               // another start
      {"0\n1\n", false},
      {"1\n" + start_of(1) + "\n", false},
      {"4294967295\n1\n", false},
      {"+" + std::to_string(java) + "\r\n" + start_of(java) + "\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pid_file);
    write_file(runtime / "server.pid", c.pid_file);
    auto r = stop_server(app, "left");
    EXPECT_EQ(r.has_value(), c.killed);
    if (!r) EXPECT_EQ(r.error().kind(), error::ErrorKind::ServerNotRunning);
    // Refused cases remove the file too, so each round has to write it anew.
    EXPECT_FALSE(fs::exists(runtime / "server.pid")) << "a file that named a pid is spent";
    EXPECT_EQ(::kill(sleeper, 0), 0) << "the unrelated process lives";
  }
  // The wait returns once the last case's kill has taken effect, and it collects the child.
  EXPECT_TRUE(ended(java));
  ::kill(sleeper, SIGKILL);
  EXPECT_TRUE(ended(sleeper));
  ::close(keep[0]);
  ::close(keep[1]);
  // Exit events belong to runs this session started; the leftover was spawned past the registry.
  EXPECT_TRUE(exits("left").empty()) << "a leftover's end is no event";
}

// Runs the same servers through the command layer, so names, argument keys and error kinds are
// checked as a caller sees them.
class ServerCommands : public ServerRun {
 protected:
  // The commands are registered before the dispatcher is built on the registry, and the base comes
  // first so that the hub has its listener. The previous shell and credential store are kept,
  // since both settings are process-wide.
  void SetUp() override {
    ServerRun::SetUp();
    register_server_commands(registry);
    ipc::CallContext ctx;
    ctx.app = &app;
    dispatcher = std::make_unique<ipc::Dispatcher>(registry, ctx);
    previous_shell = platform::set_shell(shell);
    previous_store = platform::set_credential_store(memory);
  }
  // The base ends the servers first, while the replaced shell and store are still in place; these
  // are put back once the dispatcher is gone.
  void TearDown() override {
    ServerRun::TearDown();
    dispatcher.reset();
    platform::set_shell(previous_shell);
    platform::set_credential_store(previous_store);
  }
  ipc::Answer call(std::string_view name, json args) {
    return ipc::invoke_and_wait(*dispatcher, name, std::move(args));
  }
  // Shortens an answer to "ok" or the error's kind. An error without a kind gives its whole JSON,
  // so a failed check shows what came back.
  static std::string tag(const ipc::Answer& a) {
    return a.ok ? "ok" : json::parse(a.json).value("kind", a.json);
  }

  // Declared before the dispatcher that is built on it, so it is destroyed after it.
  ipc::CommandRegistry registry;
  std::unique_ptr<ipc::Dispatcher> dispatcher;
  std::shared_ptr<platform::FakeShell> shell = std::make_shared<platform::FakeShell>();
  std::shared_ptr<platform::Shell> previous_shell;
  std::shared_ptr<platform::MemoryCredentialStore> memory =
      std::make_shared<platform::MemoryCredentialStore>();
  std::shared_ptr<platform::CredentialStore> previous_store;
};

TEST_F(ServerCommands, AnIdThatNamesNoServerFailsAndCreatesNothing) {
  // One call for each command that takes an id, with otherwise plausible arguments, so that the id
  // is what fails. "../ghost" would climb out of the servers folder.
  const std::pair<std::string_view, json> calls[] = {
      {"server_open_folder", {{"id", "ghost"}}},
      {"server_accept_eula", {{"id", "ghost"}}},
      {"server_write_properties", {{"id", "ghost"}, {"raw", "motd=x\n"}}},
      {"server_read_properties", {{"id", "../ghost"}}},
      {"server_rename", {{"id", "ghost"}, {"name", "G"}}},
      {"server_update_runtime_config", {{"id", "ghost"}, {"maxHeapMb", 1}, {"extraJvmArgs", ""}}},
      {"server_delete", {{"id", "ghost"}}},
      {"server_list_logs", {{"id", "ghost"}}},
      {"server_open_logs_folder", {{"id", "ghost"}}},
      {"server_stop_orphan", {{"id", "ghost"}, {"pid", 2}}},
  };
  for (const auto& [name, args] : calls) {
    EXPECT_EQ(tag(call(name, args)), "io") << name;
  }
  // Not even the parent folder may appear, as these calls run in an empty data root.
  EXPECT_FALSE(fs::exists(dir.path() / "servers"));
  EXPECT_TRUE(shell->calls().empty());
}

TEST_F(ServerCommands, RecordCommandsAndTheListedStatus) {
  const fs::path runtime = make_server("one");
  make_server("two");
  // The key stands twice and the last one counts, hence 25570 in the row.
  write_file(runtime / "server.properties", "server-port=1\nserver-port=25570\n");
  auto listed = call("server_list", json::object());
  ASSERT_TRUE(listed.ok) << listed.json;
  auto rows = json::parse(listed.json);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["port"], 25570);
  EXPECT_EQ(rows[0]["running"], false);
  EXPECT_TRUE(rows[0]["last_exit_code"].is_null()) << "never run";
  EXPECT_EQ(rows[0]["upload_password_set"], false);
  // Pins the number of fields in a row: adding or dropping one has to be matched here.
  EXPECT_EQ(rows[0].size(), 19u);

  EXPECT_EQ(tag(call("server_rename", {{"id", "one"}, {"name", " TWO "}})), "server_name_invalid");
  // The same padding around another name is accepted and cut off, so the spaces were not what the
  // call above was refused for.
  auto renamed = call("server_rename", {{"id", "one"}, {"name", " First "}});
  ASSERT_TRUE(renamed.ok);
  EXPECT_EQ(json::parse(renamed.json)["name"], "First");

  // The command refuses port 0, although make_server may write it straight into the file.
  auto props = call("server_write_properties",
                    {{"id", "one"}, {"raw", "pvp=true\r\nserver-port=0\n"}});
  EXPECT_EQ(tag(props), "server_invalid_property");
  ASSERT_TRUE(call("server_write_properties", {{"id", "one"}, {"raw", "pvp=true\r\nmotd=a=b"}}).ok);
  // CRLF becomes LF, the missing last line feed is added, and a value keeps its own equals sign.
  EXPECT_EQ(json::parse(call("server_read_properties", {{"id", "one"}}).json),
            "pvp=true\nmotd=a=b\n");
  // One byte over 64 KiB. A line of # is a comment in this format, so the size is the only thing
  // to refuse.
  EXPECT_EQ(tag(call("server_write_properties",
                     {{"id", "one"}, {"raw", std::string(65537, '#')}})),
            "server_invalid_property");

  auto r = records::read_server_file(runtime.parent_path() / "server.json");
  r->eula_accepted = false;
  ASSERT_TRUE(records::write_server_file(runtime.parent_path() / "server.json", *r));
  ASSERT_TRUE(call("server_accept_eula", {{"id", "one"}}).ok);
  EXPECT_TRUE(records::read_server_file(runtime.parent_path() / "server.json")->eula_accepted);
  // The line feed in front requires the setting to stand on a line of its own.
  EXPECT_NE(read_file(runtime / "eula.txt").find("\neula=true\n"), std::string::npos);

  // Without the folder the command has to create it first and then hand it to the shell.
  fs::remove_all(runtime);
  ASSERT_TRUE(call("server_open_folder", {{"id", "one"}}).ok);
  EXPECT_TRUE(fs::is_directory(runtime));
  EXPECT_EQ(shell->calls(), (std::vector<platform::FakeShell::Call>{{"open", runtime.string()}}));
}

TEST_F(ServerCommands, DeleteWaitsForNoStartAndNoMaintenance) {
  make_server("doomed");
  {
    // Claimed by hand, the slot looks like a start in progress without any process; it is free
    // again at the end of the block.
    auto slot = servers_runtime::servers().claim_start_slot("doomed");
    ASSERT_TRUE(slot);
    EXPECT_EQ(tag(call("server_delete", {{"id", "doomed"}})), "server_already_running")
        << "a start under way is never pulled from under";
    EXPECT_EQ(tag(call("server_start", {{"id", "doomed"}})), "server_already_running");
  }
  {
    auto restoring = servers_runtime::server_claims().claim_maintenance("doomed");
    ASSERT_TRUE(restoring);
    EXPECT_EQ(tag(call("server_delete", {{"id", "doomed"}})), "server_maintenance_in_progress");
  }
  auto started = call("server_start", {{"id", "doomed"}});
  ASSERT_TRUE(started.ok) << started.json;
  EXPECT_EQ(tag(call("server_delete", {{"id", "doomed"}})), "server_already_running");
  ASSERT_TRUE(call("server_send_command", {{"id", "doomed"}, {"line", "exit 7"}}).ok);
  ASSERT_TRUE(wait_exits("doomed", 1));
  EXPECT_EQ(exits("doomed"), std::vector<int>{7});
  auto listed = json::parse(call("server_list", json::object()).json);
  EXPECT_EQ(listed[0]["last_exit_code"], 7);
  auto deleted = call("server_delete", {{"id", "doomed"}});
  ASSERT_TRUE(deleted.ok) << deleted.json;
  // No password was stored in this test, and the answer still says it is cleared.
  EXPECT_EQ(json::parse(deleted.json)["password_cleared"], true);
  EXPECT_FALSE(fs::exists(dir.path() / "servers" / "doomed"));
  // The deletion has to give back what it claimed, or the id would stay blocked in this process.
  EXPECT_FALSE(servers_runtime::server_claims().any_active());
}

TEST_F(ServerCommands, ConnectivityAndThePublicAddress) {
  const fs::path runtime = make_server("host");
  fs::remove(runtime / "server.properties");
  auto previous = platform::set_lan_addresses(std::make_shared<platform::FakeLanAddresses>(
      std::vector<std::string>{"127.0.0.1", "192.168.1.23", "169.254.3.4", "10.0.0.1",
                               "192.168.1.23", "172.32.0.1", "172.16.0.9"}));
  testing::HttpFixture echo;
  // Sends requests for the public echo service to the local fixture, so the test needs no
  // internet.
  network::test::ScopedEnv map{"QUARNEL_TEST_HOST_MAP", "api.ipify.org=" + echo.base_url()};
  echo.serve_text("/", "203.0.113.7\n");

  // Without server.properties this command gives no port, while the public address below falls
  // back to the game's default 25565.
  auto never_started = json::parse(call("server_connectivity", {{"id", "host"}}).json);
  EXPECT_EQ(never_started, (json{{"lan_addresses", {"192.168.1.23", "10.0.0.1", "172.16.0.9"}},
                                 {"port", nullptr},
                                 {"online_mode", true}}));
  auto address = json::parse(call("server_public_address", {{"id", "host"}}).json);
  EXPECT_EQ(address, (json{{"lan", "192.168.1.23"},
                           {"public_ip", "203.0.113.7"},
                           {"port", 25565},
                           {"online_mode", true}}));

  // A port that is no number counts like a missing one in both commands, while online-mode is
  // still read from the same file.
  write_file(runtime / "server.properties", "server-port=abc\nonline-mode=false\n");
  echo.serve_text("/", "<html>busy</html>", "text/html");
  diag::LogCapture quiet;
  address = json::parse(call("server_public_address", {{"id", "host"}}).json);
  EXPECT_EQ(address["port"], 25565);
  EXPECT_EQ(address["online_mode"], false);
  EXPECT_TRUE(address["public_ip"].is_null());
  EXPECT_TRUE(json::parse(call("server_connectivity", {{"id", "host"}}).json)["port"].is_null());

  // The HTML page was an answer without an address and is not logged; the 404 is a failed request
  // and is, so one line is expected from the two calls.
  echo.override_status("/", 404);
  address = json::parse(call("server_public_address", {{"id", "host"}}).json);
  EXPECT_TRUE(address["public_ip"].is_null());
  std::size_t logged = 0;
  for (const auto& line : quiet.lines()) {
    if (line.starts_with("server_public_address: public-IP echo failed: ")) ++logged;
  }
  EXPECT_EQ(logged, 1u) << "an answer that is no address is no failure; a 404 is one";
  platform::set_lan_addresses(previous);
}

TEST_F(ServerCommands, FirewallRuleOfThePort) {
  const fs::path runtime = make_server("fw");
  const fs::path folder = runtime.parent_path();
  // Without the file no port is known, which the fake firewall later reports as "unknown".
  fs::remove(runtime / "server.properties");
  const auto status = [&] { return json::parse(call("server_firewall_status", {{"id", "fw"}}).json); };
  EXPECT_EQ(status(), "not_applicable") << "this host's own firewall";
  ASSERT_TRUE(call("server_firewall_add_rule", {{"id", "fw"}}).ok);
  EXPECT_FALSE(fs::exists(folder / "firewall.json")) << "nothing was asked, nothing recorded";

  auto fake = std::make_shared<platform::FakeFirewall>();
  auto previous = platform::set_firewall(fake);
  EXPECT_EQ(status(), "unknown");
  auto no_port = call("server_firewall_add_rule", {{"id", "fw"}});
  ASSERT_FALSE(no_port.ok);
  EXPECT_NE(no_port.json.find("start the server first"), std::string::npos);
  EXPECT_TRUE(fake->requests().empty());

  write_file(runtime / "server.properties", "server-port=25565\n");
  EXPECT_EQ(status(), "needs_rule");
  fake->decline = true;
  ASSERT_TRUE(call("server_firewall_add_rule", {{"id", "fw"}}).ok);
  EXPECT_EQ(status(), "needs_rule") << "a declined prompt adds nothing";
  // The port is recorded although no rule was added, so a later deletion can cover it.
  EXPECT_EQ(read_file(folder / "firewall.json"), "[25565]") << "but the port is recorded";
  fake->decline = false;
  ASSERT_TRUE(call("server_firewall_add_rule", {{"id", "fw"}}).ok);
  EXPECT_EQ(status(), "allowed");
  EXPECT_EQ(read_file(folder / "firewall.json"), "[25565]") << "recorded once";
  // The declined request counts as well; the call without a port did not get this far.
  EXPECT_EQ(fake->requests().size(), 2u);

  // A file that is no list reads as empty, and the next recording replaces it.
  write_file(folder / "firewall.json", "{\"not\": \"a list\"}");
  EXPECT_TRUE(read_firewall_ports(folder).empty());
  record_firewall_port(folder, 25570);
  record_firewall_port(folder, 25565);
  // 25570 was recorded first, so the file is kept in ascending order.
  EXPECT_EQ(read_file(folder / "firewall.json"), "[25565,25570]");

  // The deletion takes every rule the server may own: the recorded ports and the current one.
  ASSERT_TRUE(fake->request_add(firewall_rule_name(25566), 25566));
  ASSERT_TRUE(fake->request_add(firewall_rule_name(25570), 25570));
  // This port is in server.properties but was never recorded, so the deletion can learn of it only
  // from there.
  write_file(runtime / "server.properties", "server-port=25566\n");
  ASSERT_TRUE(call("server_delete", {{"id", "fw"}}).ok);
  const auto requests = fake->requests();
  // Only the last three requests are compared, since the earlier additions come before them: the
  // recorded ports in ascending order, then the current one.
  EXPECT_EQ(std::vector<std::string>(requests.end() - 3, requests.end()),
            (std::vector<std::string>{"delete Quarnel Minecraft Server (TCP 25565)",
                                      "delete Quarnel Minecraft Server (TCP 25570)",
                                      "delete Quarnel Minecraft Server (TCP 25566)"}));
  platform::set_firewall(previous);
}

TEST_F(ServerCommands, ConsoleLogsListReadAndPrune) {
  const fs::path logs = make_server("logs") / "logs";
  const auto now = fs::file_time_type::clock::now();
  // The number in a name repeats after ten, so names and ages disagree: i = 10 gives
  // server-20260100-000001.log, which sorts behind i = 0 but is ten hours older. Age has to come
  // from the write time.
  for (int i = 0; i < 17; ++i) {
    const fs::path f = logs / ("server-2026010" + std::to_string(i % 10) + "-00000" +
                               std::to_string(i / 10) + ".log");
    write_file(f, std::string(10, 'x'));
    fs::last_write_time(f, now - std::chrono::hours(i + 1));
  }
  write_file(logs / "SERVER-OLD.LOG", "old");
  fs::last_write_time(logs / "SERVER-OLD.LOG", now - std::chrono::hours(100));
  // One MiB plus five bytes, so reading the last MiB has to drop exactly five of the leading
  // letters.
  write_file(logs / "server-latest.log", std::string(1048576, 'a') + "tail\n");
  // Older than all the archives, yet it has to survive the pruning and be listed first.
  fs::last_write_time(logs / "server-latest.log", now - std::chrono::hours(200));
  write_file(logs / "latest.log", "the game's own");

  // With retention off, the 10 and 100 do not apply and the built-in limit of 15 files does. Of 18
  // archives the three oldest go: SERVER-OLD.LOG and those of i = 16 and 15.
  prune_server_logs(logs, false, 10, 100);
  auto listed = json::parse(call("server_list_logs", {{"id", "logs"}}).json);
  ASSERT_EQ(listed.size(), 16u) << "the current log and the 15 newest archives";
  EXPECT_EQ(listed[0]["file_name"], "server-latest.log");
  EXPECT_EQ(listed[0]["is_latest"], true);
  EXPECT_EQ(listed[1]["file_name"], "server-20260100-000000.log") << "newest first";
  EXPECT_TRUE(fs::exists(logs / "latest.log")) << "not ours: never pruned";
  EXPECT_FALSE(fs::exists(logs / "SERVER-OLD.LOG")) << "an archive whatever its case";
  prune_server_logs(logs, true, 2, 100);
  // Two archives and the current log, which does not count towards the limit.
  EXPECT_EQ(json::parse(call("server_list_logs", {{"id", "logs"}}).json).size(), 3u);

  const auto read = [&](const std::string& name) {
    return call("server_read_log", {{"id", "logs"}, {"fileName", name}});
  };
  // A name with a path in it is refused, while a plain name without a file reads as empty text.
  EXPECT_EQ(tag(read("../server.json")), "server_file_invalid");
  EXPECT_EQ(json::parse(read("gone.log").json), "");
  const std::string tail = json::parse(read("server-latest.log").json);
  EXPECT_EQ(tail.size(), 1048576u) << "the last 1 MiB";
  EXPECT_TRUE(tail.ends_with("aaatail\n"));
  // An archive the game gzipped reads from its start, and no further than the cap.
  write_file(logs / "server-old.LOG.GZ", worlds::test::gzip_bytes("first line\n" + std::string(2 << 20, 'z')));
  const std::string head = json::parse(read("server-old.LOG.GZ").json);
  // The unpacked text is a little over 2 MiB, and here the start is kept and the end dropped, the
  // reverse of a plain log.
  EXPECT_EQ(head.size(), 1048576u);
  EXPECT_TRUE(head.starts_with("first line\nzzz"));
  // The first two bytes are the gzip signature and the rest is no valid stream, so the unpacking
  // fails and the failure is reported instead of partial text.
  write_file(logs / "cut.log.gz", "\x1f\x8bnot gzip");
  EXPECT_EQ(tag(read("cut.log.gz")), "io");

  fs::remove_all(logs);
  ASSERT_TRUE(call("server_open_logs_folder", {{"id", "logs"}}).ok);
  EXPECT_TRUE(fs::is_directory(logs));
  EXPECT_EQ(shell->calls().back(), (platform::FakeShell::Call{"open", logs.string()}));

  EXPECT_EQ(tag(call("server_raise_heap", {{"id", "logs"}, {"toMb", 0}})), "io");
  ASSERT_TRUE(call("server_raise_heap", {{"id", "logs"}, {"toMb", 4096}}).ok);
  EXPECT_EQ(records::read_server_file(logs.parent_path().parent_path() / "server.json")->max_heap_mb,
            4096u);
}

TEST(Connectivity, PrivateAddressesAndEchoAnswers) {
  EXPECT_EQ(platform::private_ipv4({"010.000.000.001", "172.15.0.1", "172.31.255.255",
                                    "192.169.0.1", "255.255.255.0", "1.2.3", "256.1.1.1",
                                    "10.0.0.1"}),
            (std::vector<std::string>{"10.0.0.1", "172.31.255.255"}));
  EXPECT_EQ(parse_public_ip(" 203.0.113.7\r\n"), "203.0.113.7");
  // An IPv6 address comes back in its shortest form, whatever form the service sent.
  EXPECT_EQ(parse_public_ip("2001:0db8:0000:0000:0000:0000:0000:0001"), "2001:db8::1");
  EXPECT_EQ(parse_public_ip(""), std::nullopt);
  EXPECT_EQ(parse_public_ip("203.0.113.7 extra"), std::nullopt);
  EXPECT_FALSE(platform::SystemLanAddresses().ipv4_addresses().empty()) << "loopback at least";
}

TEST(ConsoleLog, TwoRotationsInOneSecondKeepBothConsoles) {
  testing::TempDir dir;
  // A fixed time, given to both rotations, forces the two archives to want the same name.
  const auto at = std::chrono::system_clock::from_time_t(1700000000);  // 2023-11-14 22:13:20 UTC
  ASSERT_TRUE(rotate_console_log(dir.path(), at)) << "nothing to rotate is no failure";
  write_file(dir.path() / "server-latest.log", "first run\n");
  ASSERT_TRUE(rotate_console_log(dir.path(), at));
  write_file(dir.path() / "server-latest.log", "second run\n");
  ASSERT_TRUE(rotate_console_log(dir.path(), at));
  EXPECT_EQ(read_file(dir.path() / "server-20231114-221320.log"), "first run\n");
  // The stamp was taken by the first console, so the second gets .2 and the first keeps its text.
  EXPECT_EQ(read_file(dir.path() / "server-20231114-221320.2.log"), "second run\n");
  EXPECT_FALSE(fs::exists(dir.path() / "server-latest.log"));
}

TEST(ConsoleLines, InvalidBytesNeverFailTheLine) {
  EXPECT_EQ(decode_console_line("plain ascii"), "plain ascii");
  EXPECT_EQ(decode_console_line("\xd0\x9f\xd1\x80\xd0\xb8"), "\xd0\x9f\xd1\x80\xd0\xb8");
  // 0xE9 announces two more bytes in UTF-8, and here the text ends. What it becomes depends on the
  // locale, so only the validity and the ASCII start are checked.
  const std::string latin = decode_console_line("caf\xe9");
  EXPECT_TRUE(util::valid_utf8(latin));
  EXPECT_TRUE(latin.starts_with("caf"));
}

}  // namespace
}  // namespace quarnel::servers
