/*
 * Runs the set-aside of a damaged game file on real temporary folders, for four kinds and for the
 * two ways it can end early: no file, and a step that fails. The last test covers the lower-level
 * file helpers, where the line between an absent file and a real failure matters.
 */
#include "settings_sync/damaged_copy.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace quarnel::settings_sync {
namespace {

namespace fs = std::filesystem;
namespace v = error::variants;
using testing::read_file;
using testing::write_file;

TEST(DamagedGameFile, KeepsTheBytesBesideItThenDeletesTheFile) {
  struct Case {
    Kind kind;
    std::string file;
    std::string copy;
  };
  const Case cases[] = {
      {Kind::Servers, "servers.dat", "servers (damaged).dat"},
      {Kind::History, "command_history.txt", "command_history (damaged).txt"},
      {Kind::Hotbars, "hotbar.nbt", "hotbar (damaged).nbt"},
      {Kind::Options, "options.txt", "options (damaged).txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    testing::TempDir tmp;
    const fs::path mc = tmp.path() / ".minecraft";
    write_file(mc / c.file, "old bytes of " + c.file);
    // A copy left by an earlier repair must not block this one: the read below expects it to hold
    // the new bytes.
    write_file(mc / c.copy, "an older repair");
    std::vector<fs::path> seen;
    auto done = set_aside_damaged_game_file(tmp.path(), c.kind, [&](const fs::path& copy) {
      seen.push_back(copy);
      return std::error_code();
    });
    ASSERT_TRUE(done) << done.error().message();
    // The step runs exactly once, on the copy and not on the game file.
    EXPECT_EQ(seen, std::vector<fs::path>{mc / c.copy});
    EXPECT_EQ(read_file(mc / c.copy), "old bytes of " + c.file);
    EXPECT_FALSE(fs::exists(mc / c.file));
    // Nothing ending in .tmp may stay behind in the game folder after a success.
    for (const auto& e : fs::directory_iterator(mc))
      EXPECT_FALSE(e.path().extension() == ".tmp") << e.path();
  }
  EXPECT_EQ(damaged_copy_name("noext"), "noext (damaged)");
}

TEST(DamagedGameFile, AMissingFileRunsNothingAndCountsAsDeleted) {
  testing::TempDir tmp;
  bool ran = false;
  auto done = set_aside_damaged_game_file(tmp.path(), Kind::Options, [&](const fs::path&) {
    ran = true;
    return std::error_code();
  });
  EXPECT_TRUE(done);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(fs::exists(tmp.path() / ".minecraft" / "options (damaged).txt"));
}

// When the step fails, the copy is taken away again and the original stays, so the folder looks as
// it did before the call.
TEST(DamagedGameFile, AFailingStepLeavesTheGameFileAndNoCopy) {
  testing::TempDir tmp;
  const fs::path mc = tmp.path() / ".minecraft";
  write_file(mc / "servers.dat", "servers");
  auto done = set_aside_damaged_game_file(tmp.path(), Kind::Servers, [](const fs::path&) {
    return std::make_error_code(std::errc::permission_denied);
  });
  ASSERT_FALSE(done);
  const auto* err = done.error().get<v::SettingsSyncFile>();
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->file, SyncFile::Game);
  EXPECT_EQ(err->file_kind, Kind::Servers);
  EXPECT_EQ(err->reason, FileReason::NoAccess);
  // The error names the copy, since that is the path the step was working on.
  EXPECT_EQ(err->path, (mc / "servers (damaged).dat").string());
  EXPECT_EQ(read_file(mc / "servers.dat"), "servers");
  EXPECT_FALSE(fs::exists(mc / "servers (damaged).dat"));
}

TEST(SyncFileOps, RemoveAndReadTolerateAbsenceOnly) {
  testing::TempDir tmp;
  EXPECT_TRUE(remove_file_if_exists(SyncFile::Game, Kind::Options, tmp.path() / "gone.txt"));
  // A missing parent folder counts as absence too, just like a missing file.
  EXPECT_TRUE(remove_file_if_exists(SyncFile::Game, Kind::Options, tmp.path() / "no" / "gone.txt"));
  auto absent = read_file_if_exists(SyncFile::Shared, Kind::Servers, tmp.path() / "gone.txt");
  ASSERT_TRUE(absent);
  // The outer result is a success; the empty optional inside it is what says the file is absent.
  EXPECT_FALSE(*absent);
  // A folder where a file is expected is a failure, not an absence.
  fs::create_directories(tmp.path() / "dir.txt");
  auto folder = remove_file_if_exists(SyncFile::Game, Kind::History, tmp.path() / "dir.txt");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().get<v::SettingsSyncFile>()->path, (tmp.path() / "dir.txt").string());
  // A bare name without a folder part is refused, while the next call creates the missing folder
  // "a" itself.
  EXPECT_FALSE(write_file_atomic(SyncFile::Settings, std::nullopt, "nofolder.json", "x"));
  ASSERT_TRUE(
      write_file_atomic(SyncFile::Settings, std::nullopt, tmp.path() / "a" / "s.json", "new"));
  EXPECT_EQ(read_file(tmp.path() / "a" / "s.json"), "new");
}

}  // namespace
}  // namespace quarnel::settings_sync
