/*
 * Checks the session folder functions on real temporary folders, comparing both the log lines and
 * what is left on disk. Creation is tried over a leftover, under a file and through a link; the
 * sweep is given a kept, a dead and a running session beside entries that are not sessions.
 * Expected lines are compared word for word, so a change of wording in the code has to be made
 * here too.
 */
#include "data_root/location/recovery.hpp"

#include <gtest/gtest.h>

#include "data_root/data_root.hpp"
#include "data_root/test_util.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::data_root {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// Above the kernel's largest pid, so never a running process.
constexpr long kDeadPid = 4194399;

TEST(SessionDir, StartsEmptyAndOwnerOnlyEvenOverALeftoverWithTheSamePid) {
  TempDir dir;
  const fs::path recovery = dir.path() / "state" / "recovery";
  // The leftover has nested content, so its removal has to go all the way down.
  write_file(recovery / "77" / "instances" / "old" / "instance.json", "{}");
  const SessionDir s = create_session_dir(recovery, 77);
  EXPECT_EQ(s.folder, recovery / "77");
  EXPECT_EQ(s.created, recovery / "77");
  EXPECT_EQ(s.lines,
            std::vector<std::string>{"[recovery] session dir: " + (recovery / "77").string()});
  EXPECT_TRUE(fs::is_empty(s.folder));
  EXPECT_EQ(test::mode_of(s.folder), 0700u);
}

TEST(SessionDir, AFailureStillNamesTheFolderSoWritesFailThere) {
  TempDir dir;
  // A file where a folder is needed makes creation fail at the parent step, even when the tests
  // run as root.
  const fs::path blocked = dir.path() / "file";
  write_file(blocked, "x");
  const SessionDir s = create_session_dir(blocked / "recovery", 5);
  EXPECT_EQ(s.folder, blocked / "recovery" / "5");
  EXPECT_FALSE(s.created);
  ASSERT_EQ(s.lines.size(), 1u);
  EXPECT_EQ(
      s.lines[0],
      "[recovery] session dir could not be created (parent: Not a directory); every write under " +
          (blocked / "recovery" / "5").string() + " will fail");

  // A recovery folder that is a link could send the session's writes anywhere.
  fs::create_directories(dir.path() / "target");
  fs::create_directory_symlink(dir.path() / "target", dir.path() / "linked");
  const SessionDir l = create_session_dir(dir.path() / "linked", 5);
  EXPECT_FALSE(l.created);
  EXPECT_TRUE(fs::is_empty(dir.path() / "target"));
}

TEST(SessionDir, ExitRemovesOnlyAFolderThisProcessMade) {
  TempDir dir;
  const fs::path session = dir.path() / "recovery" / "9";
  write_file(session / "app.json", "{}");
  DataRootState state;
  state.fallback = Fallback{Fallback::PointerCorrupt{}};
  state.root = state.home = dir.path();
  state.session_dir = session;
  // session_dir alone is not enough: with owned_session_dir unset the folder stays and no line is
  // given.
  EXPECT_EQ(remove_owned_session(DataRoot(state)), std::nullopt);
  EXPECT_TRUE(fs::exists(session));
  state.owned_session_dir = session;
  EXPECT_EQ(remove_owned_session(DataRoot(state)),
            "[recovery] session dir removed: " + session.string());
  EXPECT_FALSE(fs::exists(session));
}

TEST(Sweep, RemovesDeadSessionsAndLeavesEverythingElse) {
  TempDir dir;
  const fs::path recovery = dir.path() / "recovery";
  // 4242 may or may not be running; the keep argument spares it before the pid is tested, so the
  // result does not vary.
  const fs::path mine = recovery / "4242";
  const fs::path stale = recovery / std::to_string(kDeadPid);
  // This test process is the one session owner that is surely alive.
  const fs::path live = recovery / std::to_string(static_cast<long>(::getpid()));
  const fs::path elsewhere = dir.path() / "precious";
  write_file(mine / "app.json", "{}");
  write_file(stale / "instances" / "x" / "instance.json", "{}");
  write_file(live / "app.json", "{}");
  write_file(recovery / "notes.txt", "x");
  write_file(elsewhere / "keep.txt", "x");
  // Named by a dead pid but a link, so it must be left alone and the folder behind it untouched.
  fs::create_directory_symlink(elsewhere, recovery / std::to_string(kDeadPid + 1));

  const auto lines = sweep_stale_sessions(recovery, mine);
  // Directory order is unspecified, so both lists are sorted before they are compared.
  std::vector<std::string> sorted = lines;
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> want = {
      "[recovery] not a session dir, left alone: " + (recovery / "notes.txt").string(),
      "[recovery] not a session dir, left alone: " +
          (recovery / std::to_string(kDeadPid + 1)).string(),
      "[recovery] stale session dir removed: " + stale.string(),
  };
  std::sort(want.begin(), want.end());
  EXPECT_EQ(sorted, want);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(mine / "app.json"));
  EXPECT_TRUE(fs::exists(live / "app.json"));
  EXPECT_TRUE(fs::exists(elsewhere / "keep.txt"));
  // A missing recovery folder is an ordinary case and gives no line.
  EXPECT_TRUE(sweep_stale_sessions(dir.path() / "none", std::nullopt).empty());
}

TEST(Sweep, AnUnreadableRecoveryFolderIsOneLine) {
  TempDir dir;
  const fs::path recovery = dir.path() / "recovery";
  fs::create_directories(recovery / std::to_string(kDeadPid));
  ::chmod(dir.path().c_str(), 0755);
  ::chmod(recovery.c_str(), 0700);
  const std::string seen = test::as_unprivileged([&] {
    const auto lines = sweep_stale_sessions(recovery, std::nullopt);
    // A wrong number of lines comes back as text, so the failure message shows the count.
    return lines.size() == 1 ? lines[0] : "lines: " + std::to_string(lines.size());
  });
  EXPECT_EQ(seen, "[recovery] stale session dirs not swept, " + recovery.string() +
                      " is unreadable: Permission denied");
  // The dead session stays, since the entries of the folder could not be listed.
  EXPECT_TRUE(fs::exists(recovery / std::to_string(kDeadPid)));
}

}  // namespace
}  // namespace quarnel::data_root
