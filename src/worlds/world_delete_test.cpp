/*
 * Runs world deletion against real folders in a temporary instance and checks what is left on disk
 * as closely as what is returned. The cases cover a full delete with links inside and in place of
 * the world, refusals that must change nothing, and a world whose session lock is held by a
 * running game. The last case also drives a restore, since both operations have to respect the
 * same lock.
 */
#include "worlds/world_delete.hpp"

#include <gtest/gtest.h>

#include "core/app.hpp"
#include "ipc/dispatcher.hpp"
#include "process/instance_claims.hpp"
#include "support/temp_dir.hpp"
#include "worlds/worlds_test_support.hpp"
#include "worlds/restore.hpp"
#include "worlds/session_lock_test_support.hpp"
#include "worlds/world_zip.hpp"

namespace quarnel::worlds {
namespace {
namespace fs = std::filesystem;
namespace v = error::variants;
using testing::write_file;

using test::Instance;

TEST(WorldDelete, TheWorldAndItsBackupsGoAndLinksGoAsLinks) {
  Instance inst;
  const fs::path outside = inst.dir.path() / "outside";
  write_file(outside / "keep.txt", "keep");
  write_file(inst.saves / "World" / "level.dat", "level");
  write_file(inst.saves / "World" / "region" / "r.0.0.mca", "region");
  fs::create_directory_symlink(outside, inst.saves / "World" / "region" / "linked");
  fs::create_symlink(outside / "keep.txt", inst.saves / "World" / "keep-link.txt");
  write_file(inst.backups / "World" / "2024-05-01T10-20-30.zip", "zip");
  write_file(inst.backups / "Other" / "2024-05-01T10-20-30.zip", "zip");
  // A world that is itself a link to a folder elsewhere: the link goes, the folder stays.
  write_file(inst.dir.path() / "elsewhere" / "level.dat", "level");
  fs::create_directory_symlink(inst.dir.path() / "elsewhere", inst.saves / "Linked");
  // No backups folder at all is fine.
  write_file(inst.saves / "Bare" / "level.dat", "level");

  // One table covers a world with links inside it, a world that is a link, and a world without
  // backups, as all three must report plain success.
  for (const char* name : {"World", "Linked", "Bare"}) {
    auto deleted = delete_world(inst.app, "inst", name);
    ASSERT_TRUE(deleted) << name << ": " << deleted.error().message();
    // symlink_status looks at the entry itself; a plain exists would follow a link and call a
    // dangling one gone while it still sat in saves.
    EXPECT_FALSE(fs::exists(fs::symlink_status(inst.saves / name))) << name;
  }
  EXPECT_FALSE(fs::exists(inst.backups / "World"));
  EXPECT_TRUE(fs::exists(inst.backups / "Other" / "2024-05-01T10-20-30.zip"));
  EXPECT_EQ(testing::read_file(outside / "keep.txt"), "keep");
  EXPECT_TRUE(fs::exists(inst.dir.path() / "elsewhere" / "level.dat"));
}

TEST(WorldDelete, RefusalsTouchNothing) {
  Instance inst;
  write_file(inst.saves / "World" / "level.dat", "level");
  write_file(inst.saves / ".tmp-restoring-World-0" / "level.dat", "parked");
  write_file(inst.backups / "World" / "a.zip", "zip");
  struct Row {
    const char* instance;
    const char* world;
    const char* tag;
  };
  // The first row names a folder that does exist, so it is refused for its hidden staging name and
  // not for being absent. The last row fails on the instance before the world name is looked at.
  const Row rows[] = {
      {"inst", ".tmp-restoring-World-0", "world_path_invalid"},
      {"inst", "../saves", "world_path_invalid"},
      {"inst", "Missing", "world_not_found"},
      {"..", "World", "instance_not_found"},
  };
  for (const auto& row : rows) {
    auto refused = delete_world(inst.app, row.instance, row.world);
    ASSERT_FALSE(refused) << row.world;
    EXPECT_EQ(refused.error().tag(), row.tag) << row.world;
  }
  // delete_world_in knows folders but no instance, so delete_world has to rebuild the error with
  // the id the caller passed.
  EXPECT_EQ(delete_world(inst.app, "inst", "Missing").error().get<v::WorldNotFound>()->instance_id, "inst");
  {
    // The claim lives to the end of this block; while it is held the instance counts as busy and
    // the delete stops before reaching any folder.
    auto claim = process::claim_write("inst");
    ASSERT_TRUE(claim);
    EXPECT_EQ(delete_world(inst.app, "inst", "World").error().tag(), "instance_busy");
  }
  EXPECT_TRUE(fs::exists(inst.saves / "World" / "level.dat"));
  EXPECT_TRUE(fs::exists(inst.saves / ".tmp-restoring-World-0" / "level.dat"));
  EXPECT_TRUE(fs::exists(inst.backups / "World" / "a.zip"));
}

TEST(WorldsInUse, AWorldTheGameHoldsIsNeitherDeletedNorRestored) {
  Instance inst;
  const fs::path world = inst.saves / "World";
  write_file(world / "level.dat", "level");
  write_file(inst.dir.path() / "then" / "World" / "level.dat", "older level");
  fs::create_directories(inst.backups / "World");
  // The backup is a proper archive, so the refused restore below can be put down to the lock and
  // not to a bad ZIP.
  ASSERT_TRUE(write_world_zip(inst.dir.path() / "then" / "World", inst.backups / "World" / "a.zip", "World"));
  test::HeldSessionLock game(world, inst.dir.path() / "ready");
  // Taken once the lock is held, so anything the holder puts into the world is already part of the
  // snapshot.
  const auto before = test::tree(world);

  auto deleted = delete_world(inst.app, "inst", "World");
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().get<v::WorldInUse>()->folder_name, "World");
  auto restored = restore_backup(inst.app, "inst", "World", "a.zip", RestoreMode::Replace);
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().get<v::WorldInUse>()->folder_name, "World");

  EXPECT_EQ(test::tree(world), before);
  EXPECT_EQ(test::entry_names(inst.saves), (std::set<std::string>{"World"}));  // no stage left
  // Only the restore's safety backup was added.
  const auto kept = test::entry_names(inst.backups / "World");
  // The set is sorted and "pre-restore-" comes after "a.zip", so the last element is the safety
  // backup.
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_TRUE(kept.count("a.zip"));
  EXPECT_TRUE(kept.rbegin()->starts_with("pre-restore-"));
}

}  // namespace
}  // namespace quarnel::worlds
