#include "instances/maintenance.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace quarnel::instances::maintenance {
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
  process::GameRegistry games;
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
    process::GameRegistry games;
    std::optional<Result<void>> launch;
    auto claim = claim_write("x", games, [&] { launch = admit_launch("x", games); });
    ASSERT_TRUE(launch.has_value());
    EXPECT_TRUE(claim);  // the launch saw the claim and gave its slot back
    EXPECT_FALSE(*launch);
    EXPECT_FALSE(games.is_starting("x"));
  }
  {
    process::GameRegistry games;
    std::optional<Result<MaintenanceClaim>> claim;
    auto launch = admit_launch("y", games, [&] { claim.emplace(claim_write("y", games)); });
    ASSERT_TRUE(claim.has_value());
    EXPECT_FALSE(*claim);  // the claim saw the start slot
    EXPECT_TRUE(launch);
    EXPECT_FALSE(maintenance_is_active("y"));
  }
  for (int round = 0; round < 200; ++round) {
    process::GameRegistry games;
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

}  // namespace
}  // namespace quarnel::instances::maintenance
