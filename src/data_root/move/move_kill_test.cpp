// A move killed with SIGKILL at each of its steps leaves one consistent state: the next start
// uses either the old root, intact, or the new one, complete, and nothing is lost.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "data_root/folders/folder_ops.hpp"
#include "data_root/move/move_engine.hpp"
#include "data_root/location/pointer.hpp"
#include "data_root/location/resolve.hpp"
#include "data_root/test_util.hpp"
#include "support/stopped_child.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::data_root {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Starts the driver, waits until it stopped at `point`, then kills it. Returns what it printed.
std::string run_and_kill(const fs::path& old_root, const fs::path& new_root,
                         const std::string& point) {
  return testing::run_until_first_line_then_kill(QUARNEL_MOVE_DRIVER,
                                                 {old_root.string(), new_root.string(), point});
}

class KilledMove : public ::testing::TestWithParam<std::pair<const char*, bool>> {
 protected:
  KilledMove() {
    fs::create_directories(home.default_data_root());
    test::make_sample_root(old_root);
    EXPECT_TRUE(write_pointer(pointer, old_root));
    before = test::files_of(old_root);
  }
  // What the next start does, exactly as start-up runs it.
  StartUp next_start() {
    ResolveEnv env = current_resolve_env();
    env.exe_dir.reset();
    return start_up(env, home.path() / "recovery", 4242);
  }

  testing::TempDataRoot home;
  fs::path old_root = home.path() / "old";
  fs::path new_root = home.path() / "drive" / "new";
  fs::path pointer = home.default_data_root() / "data-location.json";
  std::map<std::string, std::string> before;
};

TEST_P(KilledMove, NextStartUsesOneCompleteRoot) {
  const auto [point, switched] = GetParam();
  ASSERT_EQ(run_and_kill(old_root, new_root, point), "stopped\n");

  const StartUp up = next_start();
  EXPECT_FALSE(up.root.in_recovery());
  const fs::path expected = switched ? new_root : old_root;
  EXPECT_EQ(up.root.app_dir(), expected);
  EXPECT_EQ(test::files_of(expected), before) << "data lost or damaged";
  EXPECT_TRUE(is_data_root(expected));
  if (!switched) {
    // The old root was never touched, and a partial copy is not taken for a data root.
    EXPECT_EQ(test::files_of(old_root), before);
    if (std::string(point) != "app-json-copied") {
      EXPECT_FALSE(fs::exists(new_root / "app.json"));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    EachStep, KilledMove,
    ::testing::Values(std::pair{"copying", false}, std::pair{"verifying", false},
                      std::pair{"switching", false}, std::pair{"app-json-copied", false},
                      std::pair{"switched", true}, std::pair{"hidden", true},
                      std::pair{"restoring", true}, std::pair{"deleting", true}),
    [](const auto& info) {
      std::string name = info.param.first;
      std::erase(name, '-');
      return name;
    });

TEST_F(KilledMove, AHiddenAppJsonIsGivenBackAtStartUp) {
  // A rollback that died after restoring the pointer but before un-hiding app.json.
  fs::rename(old_root / "app.json", old_root / "app.json.moved");
  const StartUp up = next_start();
  EXPECT_EQ(up.root.app_dir(), old_root);
  EXPECT_EQ(test::files_of(old_root), before);
  EXPECT_NE(std::find(up.lines.begin(), up.lines.end(),
                      "[data-root] restored " + (old_root / "app.json").string() +
                          " from app.json.moved, left hidden by an unfinished data move"),
            up.lines.end());
}

TEST_F(KilledMove, ARecoverySessionHealsNothing) {
  fs::rename(old_root / "app.json", old_root / "app.json.moved");
  ASSERT_TRUE(write_pointer(pointer, home.path() / "unplugged"));
  const StartUp up = next_start();
  EXPECT_TRUE(up.root.in_recovery());
  EXPECT_FALSE(fs::exists(old_root / "app.json"));
  EXPECT_NE(std::find(up.lines.begin(), up.lines.end(),
                      "[setup] recovery session: nothing is seeded or healed"),
            up.lines.end());
}

}  // namespace
}  // namespace quarnel::data_root
