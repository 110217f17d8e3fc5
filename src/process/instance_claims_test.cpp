#include "process/instance_claims.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace quarnel::process {
namespace {

TEST(Claims, ExclusiveAndSharedExcludeEachOther) {
  {
    auto first = claim_write("a");
    ASSERT_TRUE(first);
    EXPECT_TRUE(maintenance_is_active("a"));
    EXPECT_TRUE(instance_claims_active());
    EXPECT_FALSE(claim_write("a"));
    EXPECT_FALSE(claim_shared_write("a"));
    EXPECT_TRUE(claim_write("A"));  // another instance
  }
  EXPECT_FALSE(maintenance_is_active("a"));
  {
    auto one = claim_shared_write("a");
    auto two = claim_shared_write("a");
    ASSERT_TRUE(one && two);
    EXPECT_FALSE(maintenance_is_active("a"));
    EXPECT_FALSE(claim_write("a"));
    { auto gone = std::move(*one); }
    EXPECT_FALSE(claim_write("a"));
  }
  EXPECT_TRUE(claim_write("a"));
  EXPECT_FALSE(instance_claims_active());
}

TEST(Claims, ARunningGameRefusesTheClaimAndLeavesNothingBehind) {
  GameRegistry games;
  games.add_running({.instance_id = "a", .account_id = "", .pid = 1, .max_heap_mb = 1024});
  EXPECT_FALSE(claim_write("a", games));
  EXPECT_FALSE(maintenance_is_active("a"));
  EXPECT_TRUE(claim_shared_write("a"));  // item writers run beside the game
  ASSERT_TRUE(games.begin_start("b"));
  EXPECT_FALSE(claim_write("b", games));
}

// Each side publishes its own claim before it looks at the other, so whichever runs into the
// other's window, at most one is admitted.
TEST(Claims, AClaimAndALaunchAreNeverBothAdmitted) {
  {
    GameRegistry games;
    std::optional<Result<void>> launch;
    auto claim = claim_write("x", games, [&] { launch = admit_launch("x", games); });
    ASSERT_TRUE(launch.has_value());
    EXPECT_TRUE(claim);  // the launch saw the claim and gave its slot back
    EXPECT_FALSE(*launch);
    EXPECT_FALSE(games.is_starting("x"));
  }
  {
    GameRegistry games;
    std::optional<Result<MaintenanceClaim>> claim;
    auto launch = admit_launch("y", games, [&] { claim.emplace(claim_write("y", games)); });
    ASSERT_TRUE(claim.has_value());
    EXPECT_FALSE(*claim);  // the claim saw the start slot
    EXPECT_TRUE(launch);
    EXPECT_FALSE(maintenance_is_active("y"));
  }
  for (int round = 0; round < 200; ++round) {
    GameRegistry games;
    std::atomic<bool> go{false};
    bool launched = false;
    std::optional<MaintenanceClaim> held;  // kept until both have answered
    std::thread a([&] {
      while (!go) {
      }
      if (auto c = claim_write("z", games)) held.emplace(std::move(*c));
    });
    std::thread b([&] {
      while (!go) {
      }
      launched = admit_launch("z", games).has_value();
    });
    go = true;
    a.join();
    b.join();
    ASSERT_FALSE(held.has_value() && launched) << round;
    if (launched) games.end_start("z");
  }
}

// The start-up sweep walks each instance under a brief claim while the page already sends
// commands: the player's clone, launch or world list waits for that walk instead of being busy.
TEST(Claims, ThePlayersCallsWaitOutABriefClaimInsteadOfFindingTheInstanceBusy) {
  GameRegistry games;
  const std::vector<std::pair<const char*, std::function<bool()>>> calls = {
      {"claim_write", [&] { return claim_write("s", games).has_value(); }},
      {"claim_shared_write", [] { return claim_shared_write("s").has_value(); }},
      {"admit_launch",
       [&] {
         const bool admitted = admit_launch("s", games).has_value();
         if (admitted) games.end_start("s");
         return admitted;
       }},
      {"maintenance_is_active", [] { return !maintenance_is_active("s"); }},
  };
  for (const auto& [name, call_ref] : calls) {
    const auto& call = call_ref;  // clang 14 lambdas cannot capture a structured binding
    auto sweep = claim_brief_write("s");
    ASSERT_TRUE(sweep) << name;
    EXPECT_TRUE(instance_claims_active()) << name;  // a data-root move still waits for it
    bool answered = false;
    std::thread player([&] { answered = call(); });
    while (brief_claim_waiters() == 0) std::this_thread::yield();
    { auto ended = std::move(*sweep); }
    player.join();
    EXPECT_TRUE(answered) << name;
  }
  EXPECT_FALSE(instance_claims_active());
}

TEST(Claims, ABriefClaimIsTakenOnlyFromAnInstanceNobodyHolds) {
  {
    auto held = claim_write("b");
    ASSERT_TRUE(held);
    EXPECT_FALSE(claim_brief_write("b"));
  }
  {
    auto writer = claim_shared_write("b");
    ASSERT_TRUE(writer);
    EXPECT_FALSE(claim_brief_write("b"));
  }
  auto first = claim_brief_write("b");
  ASSERT_TRUE(first);
  EXPECT_FALSE(claim_brief_write("b"));
  EXPECT_TRUE(claim_brief_write("c"));
}

}  // namespace
}  // namespace quarnel::process
