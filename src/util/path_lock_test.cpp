/*
 * Checks that spellings of one path share a mutex and that the lock table shrinks back once the
 * holders are gone. Both tests compare against an entry count taken at their start, because the
 * table belongs to the whole process. The first stays on one thread; the second lets several
 * contend for one key.
 */
#include "util/path_lock.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace quarnel::util {
namespace {

TEST(PathLock, SpellingsShareOneMutexWhileHeldAndTheEntryGoesWithTheLastHolder) {
  const std::size_t before = path_lock_entries();
  {
    const auto held = path_lock("/data/instances/a/instance.json");
    for (const char* spelling : {"/data//instances/a/instance.json", "/data/./instances/a/./instance.json"}) {
      SCOPED_TRACE(spelling);
      EXPECT_EQ(path_lock(spelling), held);
    }
    EXPECT_NE(path_lock("/data/instances/b/instance.json"), held);
    EXPECT_EQ(path_lock_entries(), before + 1) << "b went with its only holder";
  }
  EXPECT_EQ(path_lock_entries(), before);
  for (int i = 0; i < 1000; ++i) (void)lock_path("/data/instances/unknown-" + std::to_string(i) + "/instance.json");
  EXPECT_EQ(path_lock_entries(), before);
}

// Writers that come and go through different spellings, so the entry is made and dropped over
// and over while others wait on it: every read-change-write still runs alone.
TEST(PathLock, WritersStayApartWhileTheEntryComesAndGoes) {
  const std::size_t before = path_lock_entries();
  const char* spellings[] = {"/data/instances/a/quarnel/installed-mods.json",
                             "/data/instances//a/quarnel/installed-mods.json",
                             "/data/./instances/a/quarnel/installed-mods.json"};
  constexpr int kThreads = 6;
  constexpr int kRounds = 2000;
  // Deliberately not atomic: only the path lock protects it, so a lost update would leave it below
  // 6 * 2000 = 12000.
  int counter = 0;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        // In round 0 threads 0, 1 and 2 take spellings 0, 1 and 2.
        const auto guard = lock_path(spellings[(t + i) % 3]);
        const int seen = counter;
        // Yielding between read and write gives a wrongly admitted writer time to interfere.
        if (i % 7 == 0) std::this_thread::yield();
        counter = seen + 1;
      }
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(counter, kThreads * kRounds);
  EXPECT_EQ(path_lock_entries(), before);
}

}  // namespace
}  // namespace quarnel::util
