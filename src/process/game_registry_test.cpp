/*
 * Checks that the registry keeps one game and one start slot per instance, and that the play
 * session table keeps one start time per instance. Each test builds its own local object, so no
 * state passes from one test to the next.
 */
#include "process/game_registry.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "process/play_sessions.hpp"

namespace quarnel::process {
namespace {

TEST(GameRegistry, KeepsOneGamePerInstanceAndOneStartSlot) {
  GameRegistry games;
  EXPECT_FALSE(games.any_running());
  EXPECT_FALSE(games.any_starting());

  EXPECT_TRUE(games.begin_start("alpha"));
  EXPECT_FALSE(games.begin_start("alpha")) << "a second launch of a starting instance";
  EXPECT_TRUE(games.any_starting());
  // The game is recorded before the slot is given back, so the instance counts as starting or
  // running at each moment in between.
  games.add_running({"alpha", "acc-1", 100, 2048});
  games.end_start("alpha");
  EXPECT_FALSE(games.any_starting());

  games.add_running({"beta", "acc-2", 200, 4096});
  games.add_running({"alpha", "acc-1", 101, 3072});  // relaunched: the new pid replaces the old
  auto snapshot = games.running_snapshot();
  // The snapshot promises no order, so it is sorted before the comparison.
  std::sort(snapshot.begin(), snapshot.end(), [](const RunningGame& a, const RunningGame& b) {
    return a.instance_id < b.instance_id;
  });
  EXPECT_EQ(snapshot, (std::vector<RunningGame>{{"alpha", "acc-1", 101, 3072},
                                                {"beta", "acc-2", 200, 4096}}));

  EXPECT_TRUE(games.remove_running("alpha"));
  EXPECT_FALSE(games.remove_running("alpha"));
  EXPECT_TRUE(games.remove_running("beta"));
  EXPECT_FALSE(games.any_running());
}

TEST(GameRegistry, ConcurrentLaunchesOfOneInstanceGetOneSlot) {
  GameRegistry games;
  std::atomic<int> granted{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&] {
      if (games.begin_start("alpha")) ++granted;
    });
  }
  for (auto& t : threads) t.join();
  // Nobody calls end_start here, so one thread gets the slot whatever the timing and the other 15
  // are refused.
  EXPECT_EQ(granted.load(), 1);
}

TEST(PlaySessions, RemembersEachInstancesStartUntilItEnds) {
  PlaySessions sessions;
  EXPECT_EQ(sessions.session_start("alpha"), std::nullopt);
  sessions.start("alpha", 1700000000123.0);
  sessions.start("beta", 5.0);
  // A second start overwrites the first: 5.0 gives way to 6.0.
  sessions.start("beta", 6.0);
  EXPECT_EQ(sessions.session_start("alpha"), 1700000000123.0);
  EXPECT_EQ(sessions.session_start("beta"), 6.0);
  sessions.end("alpha");
  sessions.end("never-started");
  EXPECT_EQ(sessions.session_start("alpha"), std::nullopt);
  EXPECT_EQ(sessions.session_start("beta"), 6.0);
}

}  // namespace
}  // namespace quarnel::process
