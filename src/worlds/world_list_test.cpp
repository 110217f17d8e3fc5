/*
 * Runs the world listing against real files in temporary folders. One test builds a saves tree
 * that mixes worlds with entries that must not be listed, one checks that absent folders give
 * empty results, and one goes through an app rooted in the temporary folder to check paths and
 * errors. Files are aged by hand so that the expected order does not depend on how fast they are
 * written.
 */
#include "worlds/world_list.hpp"

#include <gtest/gtest.h>

#include "core/app.hpp"
#include "ipc/dispatcher.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::worlds {
namespace {
namespace fs = std::filesystem;
namespace v = error::variants;
using testing::write_file;

// Sets the age relative to now, so files that are not aged count as the newest.
void set_age(const fs::path& path, int seconds_ago) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(seconds_ago));
}

TEST(WorldList, SizesTimesAndBackupCountsNewestFirst) {
  testing::TempDir dir;
  const fs::path saves = dir.path() / "saves";
  const fs::path backups = dir.path() / "backups";
  write_file(saves / "Old" / "level.dat", "12345");
  write_file(saves / "Old" / "region" / "r.0.0.mca", std::string(1000, 'r'));
  set_age(saves / "Old" / "level.dat", 5000);
  set_age(saves / "Old" / "region" / "r.0.0.mca", 4000);
  write_file(saves / "New" / "level.dat", "1");
  // A link to a big tree elsewhere is neither measured nor followed.
  write_file(dir.path() / "huge" / "blob", std::string(50000, 'x'));
  // The link sits inside a world, so following it would raise that world's size from 1 to 50001
  // bytes.
  fs::create_directory_symlink(dir.path() / "huge", saves / "New" / "linked");
  fs::create_directories(saves / "Empty" / "sub");
  // Not worlds: a file, a link to a world, a parked folder, a reserved name, a name not UTF-8.
  write_file(saves / "notes.txt", "x");
  // This link leads to a real world, so listing it would show "Old" a second time as "Alias".
  fs::create_directory_symlink(saves / "Old", saves / "Alias");
  fs::create_directories(saves / ".tmp-restoring-X-0");
  fs::create_directories(saves / "CON");
  // The byte 0xff never occurs in valid UTF-8.
  fs::create_directories(saves / "bad\xff");
  // a.zip and the folder d.zip count; b.ZIP, the part file and .zip do not.
  for (const char* name : {"a.zip", "b.ZIP", "c.zip.part", ".zip"}) write_file(backups / "Old" / name, "z");
  // Together with a.zip this makes the expected count of 2, as entries are counted by name and not
  // by kind.
  fs::create_directories(backups / "Old" / "d.zip");

  auto listed = worlds_in(saves, backups);
  ASSERT_TRUE(listed) << listed.error().message();
  // New, Old and Empty remain. The size is asserted before indexing, since the lines below read
  // all three.
  ASSERT_EQ(listed->size(), 3u);
  const World& newest = (*listed)[0];
  const World& old = (*listed)[1];
  EXPECT_EQ(newest.folder_name, "New");
  EXPECT_EQ(newest.size_bytes, 1.0);
  EXPECT_EQ(old.folder_name, "Old");
  // 5 bytes of level.dat plus 1000 of the region file, which lies one folder deeper, so the sum
  // also proves the recursion.
  EXPECT_EQ(old.size_bytes, 1005.0);
  EXPECT_EQ(old.backup_count, 2u);
  // The file clock may have another epoch than Unix time, so the file's age is taken on the file
  // clock and then added to the system clock's now. The two clocks are read at slightly different
  // moments, hence the tolerance of 5 ms.
  const auto region_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      fs::last_write_time(saves / "Old" / "region" / "r.0.0.mca").time_since_epoch() -
      fs::file_time_type::clock::now().time_since_epoch() + std::chrono::system_clock::now().time_since_epoch());
  EXPECT_NEAR(old.modified_unix_ms, static_cast<double>(region_ms.count()), 5.0);
  // Its subfolder holds no file, so the time stays 0 although the folder was just created, and
  // that puts it last.
  EXPECT_EQ((*listed)[2], (World{"Empty", 0, 0, 0}));
}

TEST(WorldList, MissingFoldersAreEmptyAndNothingIsCreated) {
  testing::TempDir dir;
  auto none = worlds_in(dir.path() / "saves", dir.path() / "backups");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // Listing must not create the folder it looks for.
  EXPECT_FALSE(fs::exists(dir.path() / "saves"));
  EXPECT_EQ(count_backups(dir.path() / "backups", "W").value(), 0u);
  EXPECT_EQ(dir_stats(dir.path() / "absent").value(), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
}

TEST(WorldList, FolderHelpersRefuseBadNamesAndMissingWorlds) {
  testing::TempDir dir;
  ipc::EventHub hub;
  core::App app{data_root::DataRoot(dir.path()), hub};
  // Only folders are made here, no instance.json, so the listing below shows that worlds are found
  // without an instance record.
  const fs::path saves = dir.path() / "instances" / "inst" / ".minecraft" / "saves";
  fs::create_directories(saves / "World");
  write_file(saves / "file", "x");

  EXPECT_EQ(resolve_world_folder(app.data_root(), "inst", "World").value(), saves / "World");
  EXPECT_EQ(backups_root(app.data_root(), "inst").value(), dir.path() / "instances" / "inst" / "backups");
  // Each name breaks the one-plain-segment rule in its own way: parent, either separator, leading
  // dot, empty.
  for (const char* name : {"..", "a/b", "a\\b", ".hidden", ""}) {
    auto bad = resolve_world_folder(app.data_root(), "inst", name);
    ASSERT_FALSE(bad) << name;
    EXPECT_EQ(bad.error().tag(), "world_path_invalid") << name;
    EXPECT_EQ(bad.error().get<v::WorldPathInvalid>()->name, name);
  }
  // "file" exists but is no folder, so it gets the same error as a name that is absent.
  for (const char* name : {"Missing", "file"}) {
    auto missing = resolve_world_folder(app.data_root(), "inst", name);
    ASSERT_FALSE(missing) << name;
    EXPECT_EQ(missing.error().get<v::WorldNotFound>()->instance_id, "inst");
    // The same lookup without an instance leaves the id empty.
    EXPECT_EQ(world_folder_in(saves, name).error().get<v::WorldNotFound>()->instance_id, "");
  }
  // These ids are refused while the path is built, before any folder is read.
  for (const char* id : {"..", "a/b", "", "c:d"}) {
    auto refused = list_worlds(app, id);
    ASSERT_FALSE(refused) << id;
    EXPECT_EQ(refused.error().tag(), "instance_not_found") << id;
  }
  auto listed = list_worlds(app, "inst");
  ASSERT_TRUE(listed);
  // The loose "file" in saves is not counted as a world.
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].folder_name, "World");
}

}  // namespace
}  // namespace quarnel::worlds
