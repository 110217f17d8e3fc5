/*
 * Exercises the backup code against real files in temporary folders, first through the
 * folder-level calls and then through the commands that take an app and an instance id. The
 * folder-level tests pass a fixed time, kNow, so archive names, ages and timestamps can be
 * compared exactly. File times that matter are set by hand, because a freshly written file would
 * carry the present time instead. The last test goes through an Instance and checks names, write
 * claims and missing items by the tag of the error that comes back.
 */
#include "worlds/backups.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "core/app.hpp"
#include "ipc/dispatcher.hpp"
#include "process/instance_claims.hpp"
#include "support/temp_dir.hpp"
#include "worlds/backup_names.hpp"
#include "worlds/worlds_test_support.hpp"

namespace quarnel::worlds {
namespace {
namespace fs = std::filesystem;
namespace v = error::variants;
using testing::write_file;

using test::Instance;
using test::kNow;

// Sets both the access and the modification time, splitting the nanosecond count into whole
// seconds and remainder. The no-follow flag stamps a link itself rather than its target. A failed
// ASSERT here leaves only this helper, so the calling test carries on.
void set_mtime(const fs::path& path, std::chrono::system_clock::time_point t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  const timespec times[2] = {{ns / 1000000000, ns % 1000000000}, {ns / 1000000000, ns % 1000000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Sorted because directory_iterator gives entries in no specified order. It throws when the folder
// is missing, so a call also shows that the folder exists.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Keeps the order of the input, so comparing the result also checks how a listing was sorted.
std::vector<std::string> filenames(const std::vector<Backup>& backups) {
  std::vector<std::string> out;
  for (const auto& b : backups) out.push_back(b.filename);
  return out;
}

TEST(WorldBackups, BackupsInOneSecondAreNumberedAndRunOneAtATime) {
  testing::TempDir dir;
  const fs::path world = dir.path() / "World";
  write_file(world / "level.dat", "level");
  write_file(world / "region" / "r.0.0.mca", std::string(300000, 'r'));
  const fs::path folder = dir.path() / "backups" / "World";

  // A Result needs some content from the start, so both slots hold an error that the threads
  // overwrite. Each thread writes its own element and the vector is not resized, so no lock is
  // needed; the joins make the results visible here.
  std::vector<Result<Backup>> results(2, error::fail(v::InstanceBusy{}));
  std::thread a([&] { results[0] = write_world_backup(world, "World", folder, kNow); });
  std::thread b([&] { results[1] = write_world_backup(world, "World", folder, kNow); });
  a.join();
  b.join();
  ASSERT_TRUE(results[0]) << results[0].error().message();
  ASSERT_TRUE(results[1]) << results[1].error().message();
  std::vector<std::string> got{results[0]->filename, results[1]->filename};
  // Either thread may get the plain name, so the pair is sorted before comparing. The numbered
  // name comes first because '2' sorts before the 'z' of "zip".
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"2024-05-01T10-20-30.2.zip", "2024-05-01T10-20-30.zip"}));
  EXPECT_EQ(names_in(folder), got);  // no part file left
  // Both archives carry the same creation time, since the number in a name only tells apart
  // backups of one second.
  EXPECT_EQ(results[0]->created_unix_ms, 1714558830000.0);
  EXPECT_EQ(results[0]->size_bytes, static_cast<double>(fs::file_size(folder / results[0]->filename)));
  for (const auto& name : got) {
    // unzip -t reads the archive through and checks its CRCs, and exits with 0 only when it finds
    // no error. The test therefore needs unzip on the PATH.
    ASSERT_EQ(std::system(("unzip -tq '" + (folder / name).string() + "' >/dev/null").c_str()), 0) << name;
  }

  // The plain name and number 2 exist already, so adding 3 to 99 takes the last free name for this
  // second. The next backup has to fail rather than overwrite one, and its error carries the name
  // without number or extension.
  for (int n = 3; n <= 99; ++n) write_file(folder / ("2024-05-01T10-20-30." + std::to_string(n) + ".zip"), "z");
  auto full = write_world_backup(world, "World", folder, kNow);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().get<v::WorldNameUnresolvable>()->folder_name, "2024-05-01T10-20-30");
  EXPECT_FALSE(fs::exists(folder / "2024-05-01T10-20-30.zip.part"));
}

TEST(WorldBackups, AFailedArchiveLeavesNoPartFile) {
  testing::TempDir dir;
  const fs::path folder = dir.path() / "backups" / "World";
  // The source world does not exist, so the archive fails after the backups folder was made.
  // names_in below relies on that folder being there.
  auto failed = write_world_backup(dir.path() / "gone", "World", folder, kNow);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().tag(), "io");
  EXPECT_TRUE(names_in(folder).empty());
}

TEST(WorldBackups, UnfinishedPartFilesGoOnlyOnceTenMinutesOld) {
  testing::TempDir dir;
  const fs::path folder = dir.path();
  // The first two rows sit on either side of the limit: 600 seconds is old enough and 599 is not.
  // The last two are old but lack the full ".zip.part" ending, so age alone must not remove them.
  const struct {
    const char* name;
    std::chrono::seconds age;
    bool removed;
  } cases[] = {
      {"a.zip.part", std::chrono::seconds(600), true},
      {"b.zip.part", std::chrono::seconds(599), false},
      {"c.zip.part", std::chrono::seconds(-60), false},  // from the future
      {".zip.part", std::chrono::seconds(3600), true},  // nine bytes
      {"d.zip", std::chrono::seconds(3600), false},
      {"e.part", std::chrono::seconds(3600), false},
  };
  for (const auto& c : cases) {
    write_file(folder / c.name, "x");
    // Ages are counted back from kNow, so the negative one puts the file a minute after it.
    set_mtime(folder / c.name, kNow - c.age);
  }
  clear_unfinished_backups(folder, kNow);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(folder / c.name), !c.removed) << c.name;
  clear_unfinished_backups(folder / "missing", kNow);  // logged, no failure
}

TEST(WorldBackups, ListingIsNewestFirstByTheNameElseTheFileTime) {
  testing::TempDir dir;
  const fs::path folder = dir.path();
  write_file(folder / "2024-05-01T10-20-30.zip", "aa");
  write_file(folder / "pre-restore-2024-05-02T00-00-00.zip", "b");
  write_file(folder / "2024-04-01T00-00-00.3.zip", "c");
  write_file(folder / "holiday.zip", "d");
  // This name holds no time, so its place comes from the file time: 11:20:30, an hour after the
  // dated backup of 10:20:30 and before midnight of the next day.
  set_mtime(folder / "holiday.zip", kNow + std::chrono::hours(1));
  write_file(folder / "backup.ZIP", "e");
  write_file(folder / "2024-06-01T00-00-00.zip.part", "f");
  auto listed = backups_in(folder);
  ASSERT_TRUE(listed);
  // The "pre-restore-" prefix and the ".3" number do not hide the time in a name. The upper-case
  // ".ZIP" and the ".part" file are left out.
  EXPECT_EQ(filenames(*listed), (std::vector<std::string>{"pre-restore-2024-05-02T00-00-00.zip", "holiday.zip",
                                                          "2024-05-01T10-20-30.zip", "2024-04-01T00-00-00.3.zip"}));
  EXPECT_EQ((*listed)[1].created_unix_ms, 1714558830000.0 + 3600000.0);
  EXPECT_EQ((*listed)[2], (Backup{"2024-05-01T10-20-30.zip", 2, 1714558830000.0}));
  // A missing folder is a success with no entries, not an error, as for a world that was never
  // backed up.
  EXPECT_TRUE(backups_in(folder / "missing").value().empty());
}

TEST(WorldBackups, CommandsCheckNamesClaimsAndWhatExists) {
  Instance inst;
  write_file(inst.saves / "World" / "level.dat", "level");
  auto made = backup_world(inst.app, "inst", "World");
  ASSERT_TRUE(made) << made.error().message();
  // The world's folder may be gone; its backups still list.
  fs::rename(inst.saves / "World", inst.saves / "Moved");
  auto listed = list_backups(inst.app, "inst", "World");
  ASSERT_TRUE(listed);
  EXPECT_EQ(filenames(*listed), (std::vector<std::string>{made->filename}));
  // Making a backup needs the world itself, unlike listing, so the renamed world is reported as
  // not found.
  EXPECT_EQ(backup_world(inst.app, "inst", "World").error().tag(), "world_not_found");

  auto missing = delete_backup(inst.app, "inst", "World", "none.zip");
  ASSERT_FALSE(missing);
  const auto* nf = missing.error().get<v::BackupNotFound>();
  ASSERT_NE(nf, nullptr);
  EXPECT_EQ(std::tie(nf->instance_id, nf->world_folder, nf->filename),
            std::tie("inst", "World", "none.zip"));
  // The same three names are tried as a backup filename and as a world name, since both become
  // part of a path.
  for (const char* bad : {"..", "a\\b", "a/b"}) {
    EXPECT_EQ(delete_backup(inst.app, "inst", "World", bad).error().tag(), "world_path_invalid") << bad;
    EXPECT_EQ(list_backups(inst.app, "inst", bad).error().tag(), "world_path_invalid") << bad;
  }
  EXPECT_EQ(list_backups(inst.app, "..", "World").error().tag(), "instance_not_found");

  {
    // The claim lasts until the end of this block; held longer, it would make the delete below
    // fail too. "Moved" is a folder that exists, so its refusal comes from the claim and not from
    // a missing world.
    auto claim = process::claim_write("inst");
    ASSERT_TRUE(claim);
    EXPECT_EQ(delete_backup(inst.app, "inst", "World", made->filename).error().tag(), "instance_busy");
    EXPECT_EQ(backup_world(inst.app, "inst", "Moved").error().tag(), "instance_busy");
  }
  ASSERT_TRUE(delete_backup(inst.app, "inst", "World", made->filename));
  EXPECT_TRUE(list_backups(inst.app, "inst", "World").value().empty());

  // A link among the backups goes as a link.
  write_file(inst.dir.path() / "keep.zip", "k");
  // The target lies outside the backups folder, so its survival shows that the delete did not
  // follow the link.
  fs::create_symlink(inst.dir.path() / "keep.zip", inst.backups / "World" / "link.zip");
  ASSERT_TRUE(delete_backup(inst.app, "inst", "World", "link.zip"));
  EXPECT_TRUE(fs::exists(inst.dir.path() / "keep.zip"));
}

}  // namespace
}  // namespace quarnel::worlds
