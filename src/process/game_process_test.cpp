// The game's output through a filter process on its way into the log.
#include "process/game_process.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "support/temp_dir.hpp"

namespace quarnel::process {
namespace {

namespace fs = std::filesystem;

// The names a launch takes its log under: launch-0.log, launch-1.log, ...
std::function<std::string()> numbered_names() {
  return [n = 0]() mutable { return "launch-" + std::to_string(n++) + ".log"; };
}

TEST(GameProcess, OutputPassesThroughTheFilterIntoTheLog) {
  testing::TempDir dir;
  const fs::path log = dir.path() / "launch-0.log";
  auto spawned = spawn_game({"/bin/sh",
                             {"-c", "echo out; echo err >&2"},
                             dir.path(),
                             {},
                             dir.path(),
                             numbered_names(),
                             {"/usr/bin/tr", "a-z", "A-Z"}});
  ASSERT_TRUE(std::holds_alternative<SpawnedGame>(spawned));
  auto& game = std::get<SpawnedGame>(spawned);
  EXPECT_EQ(game.log_file, log);
  EXPECT_EQ(wait_game_exit(game.pid), 0);
  reap_game(game.pid);
  ASSERT_TRUE(game.output_written.valid());
  ASSERT_EQ(game.output_written.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(testing::read_file(log), "OUT\nERR\n");
}

TEST(GameProcess, AFilterOrGameThatCannotStartIsASpawnFailure) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    fs::path program;
    std::vector<std::string> filter;
    std::string details;
  } cases[] = {
      {"filter",
       "/bin/true",
       {"/nonexistent/filter"},
       "spawn /nonexistent/filter: No such file or directory"},
      {"game",
       "/nonexistent/java",
       {"/bin/cat"},
       "spawn /nonexistent/java: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto spawned = spawn_game({c.program, {}, dir.path(), {}, dir.path(), numbered_names(), c.filter});
    ASSERT_TRUE(std::holds_alternative<SpawnFailed>(spawned));
    EXPECT_EQ(std::get<SpawnFailed>(spawned).details, c.details);
    EXPECT_FALSE(std::get<SpawnFailed>(spawned).log_failed);
  }
}

// The folder is writable by the game and its mods, and the names can be foreseen: a name taken
// by a link or a file is passed over, and neither what it leads to nor the file is touched.
TEST(GameProcess, TheLogIsANewFileUnderTheFirstFreeName) {
  testing::TempDir dir;
  const fs::path logs = dir.path() / "logs";
  const fs::path outside = dir.path() / "outside.txt";
  testing::write_file(outside, "mine\n");
  struct Case {
    const char* name;
    std::vector<std::string> filter;
  } cases[] = {{"straight", {}}, {"filtered", {"/bin/cat"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(logs);
    fs::create_directories(logs);
    fs::create_symlink(outside, logs / "launch-0.log");
    fs::create_symlink(dir.path() / "nowhere", logs / "launch-1.log");
    testing::write_file(logs / "launch-2.log", "an earlier launch\n");
    auto spawned = spawn_game({"/bin/sh", {"-c", "echo game"}, dir.path(), {}, logs,
                               numbered_names(), c.filter});
    ASSERT_TRUE(std::holds_alternative<SpawnedGame>(spawned));
    auto& game = std::get<SpawnedGame>(spawned);
    EXPECT_EQ(game.log_file, logs / "launch-3.log");
    EXPECT_EQ(wait_game_exit(game.pid), 0);
    reap_game(game.pid);
    if (game.output_written.valid())
      ASSERT_EQ(game.output_written.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(testing::read_file(logs / "launch-3.log"), "game\n");
    EXPECT_EQ(testing::read_file(outside), "mine\n");
    EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
    EXPECT_EQ(testing::read_file(logs / "launch-2.log"), "an earlier launch\n");
  }

  // A logs folder that is not there is the log's failure, said with the folder.
  auto spawned = spawn_game({"/bin/true", {}, dir.path(), {}, dir.path() / "gone", numbered_names(), {}});
  ASSERT_TRUE(std::holds_alternative<SpawnFailed>(spawned));
  const auto& failed = std::get<SpawnFailed>(spawned);
  EXPECT_TRUE(failed.log_failed);
  EXPECT_EQ(failed.log_file, dir.path() / "gone");
  EXPECT_EQ(failed.details, "open " + (dir.path() / "gone").string() + ": No such file or directory");
}

// What the launcher holds without close-on-exec, a socket libcurl made above all, reaches neither
// the game nor the filter: each lists its own descriptors into the log.
TEST(GameProcess, TheGameAndTheFilterHoldOnlyTheirStandardDescriptors) {
  testing::TempDir dir;
  const int held[] = {::socket(AF_UNIX, SOCK_STREAM, 0), ::dup(2)};
  for (int fd : held) ASSERT_GE(fd, 3);
  struct Case {
    const char* name;
    std::vector<std::string> filter;
    std::string log;
  } cases[] = {
      {"straight", {}, "0\n1\n2\n"},
      {"filtered", {"/bin/sh", "-c", "cat; ls /proc/$$/fd; true"}, "0\n1\n2\n0\n1\n2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path logs = dir.path() / c.name;
    fs::create_directories(logs);
    // The shell's own list, taken by a child of it ("; true" keeps it from exec'ing ls).
    auto spawned = spawn_game({"/bin/sh", {"-c", "ls /proc/$$/fd; true"}, dir.path(), {}, logs,
                               numbered_names(), c.filter});
    ASSERT_TRUE(std::holds_alternative<SpawnedGame>(spawned));
    auto& game = std::get<SpawnedGame>(spawned);
    EXPECT_EQ(wait_game_exit(game.pid), 0);
    reap_game(game.pid);
    if (game.output_written.valid())
      ASSERT_EQ(game.output_written.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(testing::read_file(game.log_file), c.log);
  }
  for (int fd : held) ::close(fd);
}

}  // namespace
}  // namespace quarnel::process
