// The temporary names of update-check saves count from 0 at the process start, over all
// instances. A folder standing at a name fails exactly the save that takes that number.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "diag/log_capture.hpp"
#include "mods/updates/store.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::mods::updates {
namespace {

namespace fs = std::filesystem;

fs::path temp_name(const fs::path& instance, int sequence) {
  return fs::path(update_check_path(instance))
      .concat(".tmp." + std::to_string(::getpid()) + "." + std::to_string(sequence));
}

TEST(UpdateCheckSaves, SequenceStartsAtZeroAcrossInstances) {
  testing::TempDir dir;
  const fs::path a = dir.path() / "a", b = dir.path() / "b";
  fs::create_directories(temp_name(a, 0) / "x");
  fs::create_directories(temp_name(b, 1) / "x");
  // A file left by an earlier process with our id is replaced, not a reason to fail.
  std::ofstream(temp_name(b, 3)) << "stale";

  diag::LogCapture log;
  save_update_check(a, StoredUpdateCheck{1, {}});  // 0: blocked
  save_update_check(b, StoredUpdateCheck{1, {}});  // 1: blocked
  EXPECT_EQ(log.lines().size(), 2u);
  EXPECT_FALSE(fs::exists(update_check_path(a)));
  EXPECT_FALSE(fs::exists(update_check_path(b)));

  save_update_check(a, StoredUpdateCheck{2, {}});  // 2
  save_update_check(b, StoredUpdateCheck{3, {}});  // 3: over the stale file
  EXPECT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(load_update_check(a)->checked_at_secs, 2u);
  EXPECT_EQ(load_update_check(b)->checked_at_secs, 3u);
  EXPECT_FALSE(fs::exists(temp_name(b, 3)));
  EXPECT_TRUE(fs::is_directory(temp_name(a, 0) / "x"));
}

}  // namespace
}  // namespace quarnel::mods::updates
