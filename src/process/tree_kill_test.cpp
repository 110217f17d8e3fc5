/*
 * Runs the tree walk and the kill against real sleeping processes that a helper spawns. Trees are
 * tried both in a group of their own and in the caller's group, since the kill signals the group
 * only in the first case. After a kill no member may be alive, and the root is reaped last to read
 * the signal that ended it.
 */
#include "process/tree_kill.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>

#include "process/game_registry.hpp"
#include "support/process_tree.hpp"

namespace quarnel::process {
namespace {

using testing::process_alive;
using testing::spawn_sleeping_tree;

// The walk's order among siblings is not fixed, so both sides are compared sorted.
std::vector<std::uint32_t> sorted(std::vector<std::uint32_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Inside its own group the group goes too; inside ours only the descendants /proc shows are
// found, and the test process itself must survive.
TEST(TreeKill, KillsEveryLevelInOwnGroupOrOurs) {
  for (bool own_group : {true, false}) {
    SCOPED_TRACE(own_group ? "own group" : "caller's group");
    const auto tree = spawn_sleeping_tree(own_group);
    EXPECT_EQ(sorted(process_tree(tree.members[0])), sorted(tree.members));
    kill_process_tree(tree.members[0]);
    for (std::uint32_t pid : tree.members) EXPECT_FALSE(process_alive(pid)) << pid;
    EXPECT_EQ(testing::reap_child(tree.root), SIGKILL);
  }
  EXPECT_TRUE(process_alive(static_cast<std::uint32_t>(::getpid())));
}

TEST(TreeKill, IgnoresGonePidsAndNeverItself) {
  // Above the highest pid Linux hands out, so /proc has no such entry.
  kill_process_tree(4'000'000'000u);
  kill_process_tree(static_cast<std::uint32_t>(::getpid()));
  EXPECT_TRUE(process_tree(4'000'000'000u).empty());
}

// The registry is given the root pids only, yet each descendant must end too.
TEST(TreeKill, KillAllRunningEmptiesTheRegistry) {
  GameRegistry registry;
  const auto a = spawn_sleeping_tree(true);
  const auto b = spawn_sleeping_tree(false);
  registry.add_running({"alpha", "acc", static_cast<std::uint32_t>(a.root), 1024});
  registry.add_running({"beta", "acc", static_cast<std::uint32_t>(b.root), 1024});
  kill_all_running(registry);
  EXPECT_FALSE(registry.any_running());
  for (const auto* tree : {&a, &b}) {
    for (std::uint32_t pid : tree->members) EXPECT_FALSE(process_alive(pid)) << pid;
    EXPECT_EQ(testing::reap_child(tree->root), SIGKILL);
  }
}

}  // namespace
}  // namespace quarnel::process
