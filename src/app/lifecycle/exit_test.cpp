#include "app/lifecycle/exit.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>

#include "data_root/data_root.hpp"
#include "diag/log_capture.hpp"
#include "process/game_registry.hpp"
#include "process/pid_file.hpp"
#include "servers_runtime/server_registry.hpp"
#include "support/process_tree.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::app {
namespace {

namespace fs = std::filesystem;
using testing::process_alive;
using testing::spawn_sleeping_tree;

fs::path pid_file(const data_root::DataRoot& root, const std::string& server) {
  const fs::path runtime = root.servers_dir() / server / "runtime";
  fs::create_directories(runtime);
  return runtime / "server.pid";
}

// A running server, a running game (in our own process group, so only the walk through /proc
// finds its children) and a server left by an earlier run: all three trees are gone afterwards,
// the registries are empty and no pid file is left. A pid file naming a process that is no Java
// is spent without a kill.
TEST(Exit, KillsServersGamesAndLeftoversOfEarlierRuns) {
  testing::TempDir dir;
  const data_root::DataRoot root(dir.path());
  const fs::path java = dir.path() / "jdk" / "bin" / "java";
  fs::create_directories(java.parent_path());
  fs::copy_file("/bin/sh", java);
  fs::permissions(java, fs::perms::owner_all);
  const auto server = spawn_sleeping_tree(true);
  const auto game = spawn_sleeping_tree(false);
  const auto leftover = spawn_sleeping_tree(true, java.string());
  const auto stranger = spawn_sleeping_tree(true);
  ASSERT_TRUE(process::write_pid_file(pid_file(root, "reused"), stranger.members[0]));
  servers_runtime::servers().add_running("live", static_cast<std::uint32_t>(server.root));
  ASSERT_TRUE(process::write_pid_file(pid_file(root, "live"), server.members[0]));
  process::games().add_running({"inst", "acc", static_cast<std::uint32_t>(game.root), 1024});
  ASSERT_TRUE(process::write_pid_file(pid_file(root, "old"), leftover.members[0]));

  diag::LogCapture log;
  on_exit_requested(root);

  for (const auto* tree : {&server, &game, &leftover}) {
    for (std::uint32_t pid : tree->members) EXPECT_FALSE(process_alive(pid)) << pid;
  }
  EXPECT_TRUE(servers_runtime::servers().running_servers().empty());
  EXPECT_FALSE(process::games().any_running());
  EXPECT_FALSE(fs::exists(pid_file(root, "live")));
  EXPECT_FALSE(fs::exists(pid_file(root, "old")));
  EXPECT_FALSE(fs::exists(pid_file(root, "reused")));
  for (std::uint32_t pid : stranger.members) EXPECT_TRUE(process_alive(pid)) << pid;
  ::kill(-stranger.root, SIGKILL);
  EXPECT_EQ(testing::reap_child(stranger.root), SIGKILL);
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "[exit] stopped the server process " + std::to_string(leftover.members[0]) +
                          " of old"),
            lines.end());
  for (const auto* tree : {&server, &game, &leftover}) {
    EXPECT_EQ(testing::reap_child(tree->root), SIGKILL);
  }
}

// The recovery session's own folder goes at the final exit, and the log's last line says so.
TEST(Exit, FinalExitRemovesTheRecoverySessionAndLogsIt) {
  testing::TempDir dir;
  const fs::path session = dir.path() / "recovery" / "9";
  fs::create_directories(session / "instances");
  data_root::DataRootState state;
  state.fallback = data_root::Fallback{data_root::Fallback::PointerCorrupt{}};
  state.root = state.home = dir.path();
  state.session_dir = state.owned_session_dir = session;
  diag::LogCapture log;
  on_final_exit(data_root::DataRoot(state));
  EXPECT_FALSE(fs::exists(session));
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"[recovery] session dir removed: " + session.string()});
}

TEST(Exit, NothingRunningAndNoServersFolderIsQuiet) {
  testing::TempDir dir;
  diag::LogCapture log;
  on_exit_requested(data_root::DataRoot(dir.path()));
  on_final_exit(data_root::DataRoot(dir.path()));
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace quarnel::app
