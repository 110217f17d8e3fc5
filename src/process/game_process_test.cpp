// The game's output through a filter process on its way into the log.
#include "process/game_process.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "support/temp_dir.hpp"

namespace quarnel::process {
namespace {

namespace fs = std::filesystem;

TEST(GameProcess, OutputPassesThroughTheFilterIntoTheLog) {
  testing::TempDir dir;
  const fs::path log = dir.path() / "launch.log";
  auto spawned = spawn_game({"/bin/sh",
                             {"-c", "echo out; echo err >&2"},
                             dir.path(),
                             {},
                             log,
                             {"/usr/bin/tr", "a-z", "A-Z"}});
  ASSERT_TRUE(std::holds_alternative<SpawnedGame>(spawned));
  auto& game = std::get<SpawnedGame>(spawned);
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
    auto spawned = spawn_game({c.program, {}, dir.path(), {}, dir.path() / "launch.log", c.filter});
    ASSERT_TRUE(std::holds_alternative<SpawnFailed>(spawned));
    EXPECT_EQ(std::get<SpawnFailed>(spawned).details, c.details);
    EXPECT_FALSE(std::get<SpawnFailed>(spawned).log_failed);
  }
}

}  // namespace
}  // namespace quarnel::process
