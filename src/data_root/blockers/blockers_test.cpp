/*
 * Checks the blocker logic from the bottom up: single pid files, the folder scan, then the verdict
 * and the losses. Fake probes and a World of plain values drive the table cases, so no real game
 * or server is needed. Some tests use real processes and this process's own registries instead;
 * those are shared by the whole test program, so whatever a case takes it must give back.
 */
#include "data_root/blockers/blockers.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "data_root/blockers/prefill_check.hpp"
#include "process/game_registry.hpp"
#include "process/instance_claims.hpp"
#include "servers_runtime/server_registry.hpp"
#include "support/temp_dir.hpp"

// The case tables name only the fields that matter; g++ 12 warns about the rest even though
// they have default values.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace quarnel::data_root {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// Pid 100 is a live Java server, 200 a live process that cannot be examined, 300 a reused pid
// (alive, not Java); every other pid is gone.
PidProbes fake_probes() {
  // 4242 is used below as the pid that is gone.
  return {[](std::uint32_t pid) { return pid == 100 || pid == 200 || pid == 300; },
          [](std::uint32_t pid) {
            return pid == 100   ? ImageMatch::Matches
                   : pid == 200 ? ImageMatch::CannotTell
                                : ImageMatch::NoMatchOrGone;
          }};
}

void write_pid(const fs::path& servers, const std::string& id, const std::string& text) {
  write_file(servers / id / "runtime" / "server.pid", text);
}

TEST(PidFile, ClassifiesWhatTheFileAndTheProcessSay) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nullopt: no file
    PidFileState expected;
  };
  // Several rows hide the live pid 100 in text that must be refused. 4294967396 is 2^32 + 100 and
  // would become 100 if it wrapped to 32 bits. The last row would parse to 100 once trimmed, but
  // its 5003 bytes exceed the 4096 cap.
  const Case cases[] = {
      {"no file", std::nullopt, PidFileState::Absent},
      {"empty", "", PidFileState::Absent},
      {"letters", "java", PidFileState::Absent},
      {"lone sign", "+", PidFileState::Absent},
      {"negative", "-100", PidFileState::Absent},
      {"two numbers", "100 200", PidFileState::Absent},
      {"overflow", "4294967396", PidFileState::Absent},
      {"live java, padded and signed", " \t+100\r\n", PidFileState::Live},
      {"gone", "4242", PidFileState::Stale},
      {"pid 0", "0", PidFileState::Stale},
      {"reused by another program", "300", PidFileState::Stale},
      {"image unreadable", "200", PidFileState::Unknown},
      {"not UTF-8", "\xff\xfe", PidFileState::Unknown},
      {"longer than any pid file", "100" + std::string(5000, ' '), PidFileState::Absent},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case name doubles as the folder name, so names must be distinct and contain no slash.
    const fs::path server = dir.path() / c.name;
    fs::create_directories(server / "runtime");
    if (c.content) write_file(server / "runtime" / "server.pid", *c.content);
    EXPECT_EQ(classify_server_pid_file(server, fake_probes()), c.expected);
  }
}

TEST(PidFile, OddFilesInPlaceOfThePidFile) {
  testing::TempDir dir;
  const fs::path fifo = dir.path() / "fifo";
  fs::create_directories(fifo / "runtime");
  // A non-blocking open for reading succeeds at once without a writer; the regular-file check then
  // turns the FIFO down, which gives Unknown.
  ASSERT_EQ(::mkfifo((fifo / "runtime" / "server.pid").c_str(), 0600), 0);
  // A FIFO nobody writes to would block a plain read forever.
  EXPECT_EQ(classify_server_pid_file(fifo, fake_probes()), PidFileState::Unknown);

  const fs::path folder = dir.path() / "folder";
  // Here server.pid is itself a folder. Opening it for reading works, so again the file type
  // decides.
  fs::create_directories(folder / "runtime" / "server.pid");
  EXPECT_EQ(classify_server_pid_file(folder, fake_probes()), PidFileState::Unknown);

  const fs::path runtime_file = dir.path() / "runtime-file";
  // With `runtime` as a plain file the open fails with ENOTDIR, which counts as no pid file and
  // not as a failure.
  write_file(runtime_file / "runtime", "not a folder");
  EXPECT_EQ(classify_server_pid_file(runtime_file, fake_probes()), PidFileState::Absent);
}

// A copy of `sleep` named java, so that the real probes see a Java runtime's image.
struct FakeJava {
  explicit FakeJava(const fs::path& dir) {
    const fs::path bin = dir / "jdk" / "bin" / "java";
    fs::create_directories(bin.parent_path());
    // A copy and not a link, because the kernel reports a linked program under the name of its
    // target.
    fs::copy_file("/bin/sleep", bin);
    fs::permissions(bin, fs::perms::owner_all);
    // The parent keeps the child's pid; a failed fork leaves -1, which stop and the destructor
    // both ignore.
    pid = ::fork();
    // The child must not return into the test: if exec fails, _exit ends it without running the
    // parent's destructors, which could delete the temporary folder.
    if (pid == 0) {
      ::execl(bin.c_str(), "java", "1000", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  // Waiting after the kill matters: until it is reaped, the dead child keeps its pid and would
  // still look alive to the signal 0 probe.
  void stop() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  ~FakeJava() {
    // waitpid returns 0 only while the child is still running. After an earlier stop it returns
    // -1, so a pid that may since belong to another process is not killed.
    if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) stop();
  }
  pid_t pid = -1;
};

TEST(PidFile, SystemProbesTellAJavaServerFromOtherProcesses) {
  EXPECT_FALSE(system_process_alive(0));
  EXPECT_FALSE(system_process_alive(1)) << "init is never a server";
  // As pid_t these would be -1 (every process) and a process group.
  EXPECT_FALSE(system_process_alive(4294967295u));
  // INT_MAX + 2 is 2147483649, which as a signed 32-bit number is -2147483647, the form that
  // addresses a process group.
  EXPECT_FALSE(system_process_alive(static_cast<std::uint32_t>(INT_MAX) + 2u));
  // The test program is handy as a process that is surely alive but not Java.
  EXPECT_TRUE(system_process_alive(static_cast<std::uint32_t>(::getpid())));
  EXPECT_EQ(system_image_is_java(static_cast<std::uint32_t>(::getpid())),
            ImageMatch::NoMatchOrGone);

  testing::TempDir dir;
  FakeJava java(dir.path());
  ASSERT_GT(java.pid, 0);
  const fs::path server = dir.path() / "servers" / "survival";
  // The trailing newline also exercises the trimming with a real pid.
  write_file(server / "runtime" / "server.pid", std::to_string(java.pid) + "\n");
  // exec may not have happened yet; wait until the image is the copied binary.
  while (system_image_is_java(static_cast<std::uint32_t>(java.pid)) != ImageMatch::Matches) {
    // Ends the wait if the child has exited, for example after a failed exec; without it the loop
    // would spin forever.
    ASSERT_EQ(::waitpid(java.pid, nullptr, WNOHANG), 0) << "the stand-in java died";
    std::this_thread::yield();
  }
  EXPECT_EQ(classify_server_pid_file(server, system_pid_probes()), PidFileState::Live);
  java.stop();
  // The file is untouched and still names the same pid; only the process has gone, which turns
  // Live into Stale.
  EXPECT_EQ(classify_server_pid_file(server, system_pid_probes()), PidFileState::Stale);
}

TEST(ServerScan, ListsServerFoldersOnly) {
  testing::TempDir dir;
  const fs::path servers = dir.path() / "servers";
  std::vector<std::string> logged;
  const LogFn log = [&](const std::string& line) { logged.push_back(line); };

  auto missing = list_server_dirs(servers, fake_probes(), log);
  ASSERT_TRUE(missing.has_value()) << "no servers folder means no servers";
  EXPECT_TRUE(missing->empty());

  write_pid(servers, "live", "100");
  write_pid(servers, "unknown", "200");
  // A server folder without a runtime folder is still listed, as Absent.
  fs::create_directories(servers / "fresh");
  write_file(servers / "notes.txt", "a file, not a server");
  // If links were followed, the live server would show up a second time under this name.
  fs::create_directory_symlink(servers / "live", servers / "link-to-live");
  auto scan = list_server_dirs(servers, fake_probes(), log);
  ASSERT_TRUE(scan.has_value());
  // Directory order is unspecified, so the result is sorted by name before the comparison.
  std::sort(scan->begin(), scan->end(), [](auto& a, auto& b) { return a.name < b.name; });
  EXPECT_EQ(*scan, (std::vector<ServerDirState>{{"fresh", PidFileState::Absent},
                                                {"live", PidFileState::Live},
                                                {"unknown", PidFileState::Unknown}}));
  // Covers the earlier call as well: a missing servers folder is not worth a log line.
  EXPECT_TRUE(logged.empty());

  const fs::path not_a_folder = dir.path() / "servers-file";
  // Something exists at this path but is not a folder. That differs from a missing folder, so the
  // result is nullopt and not an empty list.
  write_file(not_a_folder, "");
  EXPECT_FALSE(list_server_dirs(not_a_folder, fake_probes(), log).has_value());
  ASSERT_EQ(logged.size(), 1u);
  // rfind with position 0 is a prefix test. The rest of the line is the system's error text, which
  // can vary.
  EXPECT_EQ(logged[0].rfind("[blockers] cannot enumerate " + not_a_folder.string() + ": ", 0), 0u)
      << logged[0];
}

// What the registries and claims report, for one case.
struct World {
  bool game_running = false;
  bool game_starting = false;
  std::vector<std::pair<std::string, std::uint32_t>> running_servers;
  std::vector<std::string> starting_servers;
  bool instance_claim = false;
  bool server_claim = false;
  bool upload = false;
  bool prefill = false;
};

// The functions hold a reference to the World and a pointer to the log, so both must outlive the
// returned sources.
BlockerSources sources_of(const World& w, std::vector<std::string>* log) {
  BlockerSources s;
  s.any_game_running = [&w] { return w.game_running; };
  s.any_game_starting = [&w] { return w.game_starting; };
  s.running_servers = [&w] { return w.running_servers; };
  s.starting_servers = [&w] { return w.starting_servers; };
  // Derived from the same list as starting_servers, so the two answers cannot contradict each
  // other.
  s.any_server_starting = [&w] { return !w.starting_servers.empty(); };
  s.instance_claims_active = [&w] { return w.instance_claim; };
  s.server_claims_active = [&w] { return w.server_claim; };
  s.any_upload_active = [&w] { return w.upload; };
  s.prefill_run_active = [&w] { return w.prefill; };
  s.probes = fake_probes();
  s.log = [log](const std::string& line) { log->push_back(line); };
  return s;
}

// What the servers folder holds for a case. Quiet has pid files that must not block anything,
// while Unlistable makes the scan itself fail.
enum class Disk { NoFolder, Quiet, LiveLeftover, UnknownPid, Unlistable };

fs::path servers_folder(const fs::path& base, Disk disk) {
  const fs::path servers = base / "servers";
  switch (disk) {
    // The path is returned without being created, which the scan reads as an empty list.
    case Disk::NoFolder:
      break;
    case Disk::Quiet:
      // 4242 is gone and "abc" holds no number, so these give Stale and Absent.
      write_pid(servers, "old", "4242");
      write_pid(servers, "garbage", "abc");
      break;
    case Disk::LiveLeftover:
      write_pid(servers, "survival", "100");
      write_pid(servers, "old", "4242");
      break;
    case Disk::UnknownPid:
      write_pid(servers, "locked", "200");
      break;
    case Disk::Unlistable:
      // A file under the folder's name makes the listing fail regardless of the user's
      // permissions, even for root.
      write_file(servers, "a file where the folder should be");
      break;
  }
  return servers;
}

TEST(Blockers, VerdictAndCloseLossesFollowTheirPrecedence) {
  struct Case {
    const char* name;
    World world;
    Disk disk;
    RestartBlock verdict;
    CloseLosses losses;
  };
  // The "beats" rows set two causes at once to pin the precedence: the verdict names only the
  // stronger, while the losses must show both. In the row with a registered server, "survival" is
  // both registered and on disk and "creative" is starting, so the count is 2 and not 3.
  const Case cases[] = {
      {"nothing at all", {}, Disk::NoFolder, RestartBlock::None, {}},
      {"stale and garbled pid files", {}, Disk::Quiet, RestartBlock::None, {}},
      {"game running", {.game_running = true}, Disk::Quiet, RestartBlock::Running, {.games = true}},
      {"game starting",
       {.game_starting = true},
       Disk::NoFolder,
       RestartBlock::Running,
       {.games = true}},
      {"server starting",
       {.starting_servers = {"creative"}},
       Disk::NoFolder,
       RestartBlock::Running,
       {.servers = 1}},
      {"leftover server from an earlier run",
       {},
       Disk::LiveLeftover,
       RestartBlock::Running,
       {.servers = 1}},
      {"registered server with its own live pid file counts once",
       {.running_servers = {{"survival", 100}}, .starting_servers = {"creative"}},
       Disk::LiveLeftover,
       RestartBlock::Running,
       {.servers = 2}},
      {"pid file unreadable", {}, Disk::UnknownPid, RestartBlock::Unknown, {.unchecked = true}},
      {"game beats an unreadable pid file",
       {.game_running = true},
       Disk::UnknownPid,
       RestartBlock::Running,
       {.games = true, .unchecked = true}},
      {"upload beats an unreadable pid file",
       {.upload = true},
       Disk::UnknownPid,
       RestartBlock::Busy,
       {.operation = true, .unchecked = true}},
      {"instance claim",
       {.instance_claim = true},
       Disk::Quiet,
       RestartBlock::Busy,
       {.operation = true}},
      {"server claim",
       {.server_claim = true},
       Disk::Quiet,
       RestartBlock::Busy,
       {.operation = true}},
      {"pre-fill run", {.prefill = true}, Disk::Quiet, RestartBlock::Busy, {.operation = true}},
      {"live leftover beats a claim",
       {.server_claim = true},
       Disk::LiveLeftover,
       RestartBlock::Running,
       {.servers = 1, .operation = true}},
      {"servers folder cannot be listed",
       {},
       Disk::Unlistable,
       RestartBlock::Unknown,
       {.unchecked = true}},
      {"cannot be listed while busy",
       {.prefill = true},
       Disk::Unlistable,
       RestartBlock::Busy,
       {.operation = true, .unchecked = true}},
      {"cannot be listed while a game runs",
       {.game_running = true},
       Disk::Unlistable,
       RestartBlock::Running,
       {.games = true, .unchecked = true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder per case, so pid files of one case cannot leak into the next.
    testing::TempDir dir;
    const fs::path servers = servers_folder(dir.path(), c.disk);
    std::vector<std::string> log;
    // The sources refer to c.world and log, which both live to the end of this iteration.
    const auto sources = sources_of(c.world, &log);
    EXPECT_EQ(current_restart_block(servers, sources), c.verdict);
    const CloseLosses losses = current_close_losses(servers, sources);
    // Compared field by field, so a failure shows which loss differs.
    EXPECT_EQ(losses.games, c.losses.games);
    EXPECT_EQ(losses.servers, c.losses.servers);
    EXPECT_EQ(losses.operation, c.losses.operation);
    EXPECT_EQ(losses.unchecked, c.losses.unchecked);
    // Ties the two answers together: there is nothing to lose exactly when nothing blocks a
    // restart.
    EXPECT_EQ(losses.empty(), c.verdict == RestartBlock::None);
    // One log line per computation, and only when the folder could not be listed.
    EXPECT_EQ(log.size(), c.disk == Disk::Unlistable ? 2u : 0u);
  }
}

TEST(Blockers, ThisProcessesRegistriesBlockARestart) {
  testing::TempDataRoot home;
  fs::create_directories(home.default_data_root());
  const DataRoot root(home.default_data_root());
  // The starting point must be None, since a blocker left over from an earlier test in this
  // process would distort every case below.
  ASSERT_EQ(current_restart_block(root), RestartBlock::None);

  struct Case {
    const char* name;
    std::function<std::function<void()>()> hold;  // takes a blocker, returns its release
    RestartBlock verdict;
  };
  const Case cases[] = {
      {"game",
       [] {
         process::games().add_running({"alpha", "acc", 1234, 2048});
         return [] { process::games().remove_running("alpha"); };
       },
       RestartBlock::Running},
      {"launch starting",
       [] {
         process::games().begin_start("alpha");
         return [] { process::games().end_start("alpha"); };
       },
       RestartBlock::Running},
      {"server",
       [] {
         servers_runtime::servers().add_running("survival", 4321);
         return [] { servers_runtime::servers().remove_running("survival"); };
       },
       RestartBlock::Running},
      {"server claim",
       [] {
         // std::function needs a copyable callable, so the claim is moved into a shared_ptr that
         // the release function can capture. Resetting it there drops the last owner and ends the
         // claim.
         auto claim = std::make_shared<servers_runtime::ServerClaims::Claim>(
             std::move(*servers_runtime::server_claims().claim_tree_read("survival")));
         return [claim]() mutable { claim.reset(); };
       },
       RestartBlock::Busy},
      {"upload",
       [] {
         servers_runtime::uploads().begin("survival");
         return [] { servers_runtime::uploads().end("survival"); };
       },
       RestartBlock::Busy},
      {"instance claim",
       [] {
         // The optional is kept as returned. If the claim were refused it would be empty, hold
         // nothing, and the Busy check would fail.
         auto claim = std::make_shared<std::optional<process::MaintenanceClaim>>(
             process::claim_instance_write("alpha"));
         return [claim]() mutable { claim.reset(); };
       },
       RestartBlock::Busy},
      {"item writer",
       [] {
         // The shared write claim must count as an instance claim too, as no source asks for it
         // separately.
         auto claim = std::make_shared<process::SharedWriteClaim>(*process::claim_shared_write("alpha"));
         return [claim]() mutable { claim.reset(); };
       },
       RestartBlock::Busy},
      {"pre-fill run",
       [] {
         // The run handle is kept because release takes it along with the instance name.
         auto run = prefill_runs().claim("alpha");
         return [run] { prefill_runs().release("alpha", run); };
       },
       RestartBlock::Busy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The blocker exists from here until release is called. Only non-fatal checks stand between
    // the two, so a failed check cannot skip the release.
    auto release = c.hold();
    EXPECT_EQ(current_restart_block(root), c.verdict);
    EXPECT_FALSE(current_close_losses(root).empty());
    release();
    // Shows that the release worked and gives the next case a clean start.
    EXPECT_EQ(current_restart_block(root), RestartBlock::None);
    EXPECT_TRUE(current_close_losses(root).empty());
  }
}

TEST(PrefillRuns, ARunCountsUntilItHasReallyEnded) {
  // A local object, separate from the process-wide runs, so nothing here affects the other tests.
  PrefillRuns runs;
  EXPECT_FALSE(runs.any());
  auto first = runs.claim("alpha");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(runs.claim("alpha"), nullptr) << "one run per instance";
  EXPECT_TRUE(runs.any());

  EXPECT_TRUE(runs.cancel("alpha"));
  // Cancelling only raises a flag on the shared run; the entry itself goes when the run is
  // released.
  EXPECT_TRUE(first->cancelled);
  EXPECT_TRUE(runs.any()) << "a cancelled run still writes until it stops";
  // False tells the caller that this instance had no run to cancel.
  EXPECT_FALSE(runs.cancel("beta"));

  runs.release("alpha", first);
  EXPECT_FALSE(runs.any());
  // The same instance can be claimed again once its run is released, even though that run had been
  // cancelled.
  auto second = runs.claim("alpha");
  ASSERT_NE(second, nullptr);
  // Release must match the run and not just the name, otherwise the first run would remove the
  // second one's entry.
  runs.release("alpha", first);
  EXPECT_TRUE(runs.any()) << "the old run's late release leaves the new run in place";
  runs.release("alpha", second);
  EXPECT_FALSE(runs.any());
}

// This reads the process-wide runs, so it also relies on the earlier tests having released theirs.
TEST(PrefillRuns, ProcessWideCheckStartsEmpty) { EXPECT_FALSE(prefill_run_active()); }

}  // namespace
}  // namespace quarnel::data_root
