/*
 * Runs the retention policy and the explicit clear against real files in a temporary data root,
 * then compares the tally and what is left on disk. The fixture writes files of a chosen size and
 * age into the folders of one instance, "alpha". Sizes make the freed bytes predictable, and ages
 * decide which files count as oldest. The cases cover the file limit, the size budget, protected
 * and unlisted files, failed deletions and bad ids.
 */
#include "logs/retention.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "support/temp_dir.hpp"

namespace quarnel::logs {
namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t kMiB = 1'048'576;

class LogRetentionTest : public ::testing::Test {
 protected:
  LogRetentionTest() : root(dir.path()) {}
  fs::path game_logs() const { return root.minecraft_dir(id) / "logs"; }
  fs::path crashes() const { return root.minecraft_dir(id) / "crash-reports"; }
  fs::path consoles() const { return root.instance_logs_dir(id); }
  // Sets the modification time by hand, in whole seconds, because the listing sorts by it; files
  // written in quick succession would otherwise have no dependable order.
  fs::path log(const fs::path& folder, const std::string& name, std::size_t size,
               std::int64_t mtime) const {
    const fs::path path = folder / name;
    testing::write_file(path, std::string(size, 'l'));
    const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    return path;
  }
  // Names everything directly in the folder, including subfolders, links and hidden files that the
  // log listing skips. The folder must exist, or the iterator throws.
  std::set<std::string> left(const fs::path& folder) const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
  }

  // Must stay above `root`: members are built in declaration order, and `root` is built from this
  // folder's path.
  testing::TempDir dir;
  data_root::DataRoot root;
  util::SafeName id = *util::SafeName::from("alpha");
};

TEST_F(LogRetentionTest, ADisabledPolicyTouchesNothing) {
  for (int i = 0; i < 5; ++i) log(game_logs(), std::to_string(i) + ".log.gz", 10, 1000 + i);
  // Both limits are 0, so only the off switch keeps the five files.
  auto result = apply_retention(root, "alpha", {false, 0, 0});
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, CleanupResult{});
  EXPECT_EQ(left(game_logs()).size(), 5u);
}

TEST_F(LogRetentionTest, TwelveSmallLogsUnderATenFileLimitLoseTheTwoOldest) {
  for (int i = 0; i < 12; ++i) {
    // Four files land in each of three folders, so no folder reaches ten by itself; the limit has
    // to count them together. The two oldest, f10 and f11, lie in different folders.
    const fs::path folder = i % 3 == 0 ? game_logs() : i % 3 == 1 ? crashes() : consoles();
    log(folder, "f" + std::to_string(10 + i) + ".log", 100, 1000 + i);
  }
  auto result = apply_retention(root, "alpha", {true, 10, 100});
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, (CleanupResult{2, 200}));
  EXPECT_FALSE(fs::exists(game_logs() / "f10.log"));
  EXPECT_FALSE(fs::exists(crashes() / "f11.log"));
  EXPECT_TRUE(fs::exists(consoles() / "f12.log"));
}

TEST_F(LogRetentionTest, TheBudgetKeepsTheNewestAndCutsAtTheFirstFileOverIt) {
  struct Row {
    const char* why;
    std::size_t newest, older, oldest;
    std::set<std::string> kept;
  };
  // The budget is 1 MiB. The newest file stays even at 5 MiB. Two halves of 524,288 bytes fill the
  // budget exactly, and an empty third file still fits. With one byte more, the older file goes
  // and the empty one behind it goes as well, though it adds nothing.
  const Row rows[] = {
      {"newest alone over the budget", 5 * kMiB, 10, 10, {"newest.log"}},
      {"exactly the budget", kMiB / 2, kMiB / 2, 0, {"newest.log", "older.log", "oldest.log"}},
      {"a byte over it", kMiB / 2, kMiB / 2 + 1, 0, {"newest.log"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    fs::remove_all(game_logs());
    log(game_logs(), "newest.log", r.newest, 3000);
    log(game_logs(), "older.log", r.older, 2000);
    log(game_logs(), "oldest.log", r.oldest, 1000);
    ASSERT_TRUE(apply_retention(root, "alpha", {true, 10, 1}));
    EXPECT_EQ(left(game_logs()), r.kept);
  }
}

TEST_F(LogRetentionTest, TheGamesOpenLogsAndTheLaunchersOwnFolderAreNeverTouched) {
  log(game_logs(), "latest.log", 10, 1000);
  log(game_logs(), "debug.log", 10, 1000);
  log(game_logs(), "2024-01-01-1.log.gz", 10, 1000);
  log(crashes(), "crash-1.txt", 10, 1000);
  log(consoles(), ".hidden", 10, 1000);
  log(root.app_logs_dir(), "quarnel.log", 10, 1000);
  fs::create_directories(game_logs() / "nested");
  log(game_logs() / "nested", "deep.log", 10, 1000);
  fs::create_symlink(root.app_logs_dir() / "quarnel.log", consoles() / "link.log");

  // A limit of 0 files condemns every row that counts, so whatever survives was protected by name
  // or source, or was never listed. Only the rotated log and the crash report go, 10 bytes each.
  auto result = apply_retention(root, "alpha", {true, 0, 100});
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, (CleanupResult{2, 20}));
  EXPECT_EQ(left(game_logs()), (std::set<std::string>{"latest.log", "debug.log", "nested"}));
  EXPECT_TRUE(left(crashes()).empty());
  EXPECT_EQ(left(consoles()), (std::set<std::string>{".hidden", "link.log"}));
  EXPECT_EQ(left(root.app_logs_dir()), std::set<std::string>{"quarnel.log"});
  EXPECT_TRUE(fs::exists(game_logs() / "nested" / "deep.log"));

  // The protected name holds outside the game's own log folder too.
  log(crashes(), "debug.log", 10, 1000);
  log(game_logs(), "2024-01-02-1.log.gz", 7, 1000);
  auto cleared = clear_old_logs(root, "alpha");
  ASSERT_TRUE(cleared);
  EXPECT_EQ(*cleared, (CleanupResult{1, 7})) << "the rotated log; links are never listed";
  EXPECT_EQ(left(crashes()), std::set<std::string>{"debug.log"});
  EXPECT_EQ(left(root.app_logs_dir()), std::set<std::string>{"quarnel.log"});
}

TEST_F(LogRetentionTest, ClearingIgnoresThePolicyAndAFailedDeletionIsLeftOutOfTheTally) {
  log(game_logs(), "a.log", 10, 3000);
  log(game_logs(), "b.log", 5, 2000);
  const auto roots = *instance_log_roots(root, "alpha");
  auto rows = *list_logs_in_roots(root, "alpha");
  ASSERT_EQ(rows.size(), 2u);
  // Rows are newest first, so this is a.log; its deletion fails, and the tally holds only the 5
  // bytes of b.log.
  fs::remove(rows[0].path);  // gone between listing and deletion
  EXPECT_EQ(delete_logs(root, rows, roots), (CleanupResult{1, 5}));
  log(game_logs(), "c.log", 3, 1000);
  EXPECT_EQ(*clear_old_logs(root, "alpha"), (CleanupResult{1, 3})) << "policy off by default";
}

TEST_F(LogRetentionTest, AnIdThatIsNotOneFolderNameIsRefused) {
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "c:x"}) {
    SCOPED_TRACE(bad);
    // The policy has to be on here: a disabled one returns an empty result before the id is
    // checked.
    auto result = apply_retention(root, bad, {true, 0, 0});
    ASSERT_FALSE(result);
    const auto* missing = result.error().get<error::variants::InstanceNotFound>();
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->id, bad);
  }
}

}  // namespace
}  // namespace quarnel::logs
