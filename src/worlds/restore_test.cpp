/*
 * Exercises restoring a world from a backup ZIP, in place of the live world or as a copy beside
 * it, on real folders. Each test builds a Fixture whose live world and backup differ, so comparing
 * trees tells which one is in place. The first four tests restore through seams that fix the
 * clock, set the free space and can make a chosen rename fail; the last calls the command itself.
 * The names left in the saves folder are compared too, which exposes a forgotten stage.
 */
#include "worlds/restore.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/app.hpp"
#include "ipc/dispatcher.hpp"
#include "platform/fs_entry.hpp"
#include "process/instance_claims.hpp"
#include "support/temp_dir.hpp"
#include "util/zip_writer.hpp"
#include "worlds/worlds_test_support.hpp"
#include "worlds/leftovers.hpp"
#include "worlds/world_zip.hpp"

namespace quarnel::worlds {
namespace {
namespace fs = std::filesystem;
namespace v = error::variants;
using testing::write_file;

using test::entry_names;
using test::kNow;
using test::tree;
constexpr const char* kBackup = "2024-05-01T10-20-30.zip";
using Renamed = std::pair<std::string, std::string>;

// An instance with the world "My World" and one backup of a different state of it.
struct Fixture : test::Instance {
  fs::path world = saves / "My World";
  fs::path backup_folder = backups / "My World";
  std::map<std::string, std::string> live_tree;
  std::map<std::string, std::string> backup_tree;
  std::vector<std::pair<std::string, std::string>> renames;  // by the recording seam, as names
  // Zero matches no call, since numbering starts at 1, so by default every rename goes through to
  // the disk.
  int fail_on_call = 0, fail_also_call = 0;                   // 1-based rename calls that fail
  std::uint64_t free_bytes = 1ull << 40;

  Fixture() {
    write_file(world / "level.dat", "level as it is now");
    write_file(world / "region" / "r.0.0.mca", std::string(70000, 'n'));
    fs::create_directories(world / "empty");
    const fs::path source = dir.path() / "then" / "My World";
    // The old state has data/raids.dat and lacks region, so a restore that merged into the live
    // folder rather than replacing it would not match backup_tree.
    write_file(source / "level.dat", "level as it was");
    write_file(source / "data" / "raids.dat", "raids");
    fs::create_directories(backup_folder);
    // An EXPECT, because the ASSERT macros return from the function and cannot be used in a
    // constructor.
    EXPECT_TRUE(write_world_zip(source, backup_folder / kBackup, "My World"));
    live_tree = tree(world);
    backup_tree = tree(source);
  }

  // The lambdas hold this Fixture by pointer and read its fields when called, so a test may set
  // free_bytes or fail_on_call after construction, and the seams must not outlive it.
  RestoreSeams seams() {
    return {.free_bytes = [this]() -> Result<std::uint64_t> { return free_bytes; },
            .rename =
                [this](const fs::path& from, const fs::path& to) {
                  // The attempt is recorded before it may fail, so failed calls count as well:
                  // with fail_on_call 2 and fail_also_call 3, two attempts in a row are refused.
                  renames.emplace_back(from.filename().string(), to.filename().string());
                  const int call = static_cast<int>(renames.size());
                  if (call == fail_on_call || call == fail_also_call)
                    return std::make_error_code(std::errc::permission_denied);
                  return platform::rename_no_replace(from, to);
                },
            .now = kNow};
  }

  Result<RestoredWorld> restore(RestoreMode mode, std::string_view backup = kBackup) {
    return restore_world_backup(saves, backups, "inst", "My World", backup, mode, seams());
  }

  // Returns void because the ASSERT macros need it; when one fails, only this helper stops and the
  // calling test runs on.
  void write_archive(const std::string& name, const std::vector<std::pair<std::string, std::string>>& entries) {
    auto zip = util::ZipWriter::create(backup_folder / name, false);
    ASSERT_TRUE(zip);
    for (const auto& [entry, bytes] : entries) {
      if (entry.ends_with('/')) {
        ASSERT_TRUE(zip->add_dir(entry));
      } else {
        ASSERT_TRUE(zip->add_bytes(entry, bytes));
      }
    }
    ASSERT_TRUE(zip->finish());
  }
};

TEST(WorldRestore, ReplaceSwapsTheBackupInAfterASafetyBackup) {
  Fixture f;
  // A parked folder of an earlier restore keeps its counter; this one takes the next.
  write_file(f.saves / ".tmp-restoring-My World-0" / "level.dat", "earlier");
  auto restored = f.restore(RestoreMode::Replace);
  ASSERT_TRUE(restored) << restored.error().message();
  EXPECT_EQ(restored->final_folder_name, "My World");
  EXPECT_EQ(tree(f.world), f.backup_tree);
  EXPECT_EQ(entry_names(f.saves), (std::set<std::string>{"My World", ".tmp-restoring-My World-0"}));
  EXPECT_EQ(testing::read_file(f.saves / ".tmp-restoring-My World-0" / "level.dat"), "earlier");
  EXPECT_EQ(scan_stranded_worlds(f.saves), (std::vector<StrandedWorld>{
                                               {".tmp-restoring-My World-0", "My World", true, StrandedKind::Restore}}));
  ASSERT_EQ(f.renames.size(), 2u);
  // First the live world is parked under a temporary name, then the restored one takes its place;
  // this order lets a failed second step be undone.
  EXPECT_EQ(f.renames[0], Renamed("My World", ".tmp-restoring-My World-1"));
  // Both names read alike because the seam records only the last path component; the source is a
  // My World in a different folder.
  EXPECT_EQ(f.renames[1], Renamed("My World", "My World"));

  // The safety backup holds the world as it was, and is itself restorable.
  const std::string safety = "pre-restore-2024-05-01T10-20-30.zip";
  EXPECT_EQ(entry_names(f.backup_folder), (std::set<std::string>{kBackup, safety}));
  auto back = f.restore(RestoreMode::Replace, safety);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(tree(f.world), f.live_tree);
  // The clock is fixed, so the second safety backup would get the same name as the first and takes
  // the suffix .2 instead of overwriting it.
  EXPECT_EQ(entry_names(f.backup_folder),
            (std::set<std::string>{kBackup, safety, "pre-restore-2024-05-01T10-20-30.2.zip"}));

  // A backup taken before the world was renamed comes back under the current name.
  f.write_archive("renamed.zip", {{"Old Name/", ""}, {"Old Name/level.dat", "old name"}});
  ASSERT_TRUE(f.restore(RestoreMode::Replace, "renamed.zip"));
  EXPECT_EQ(tree(f.world), (std::map<std::string, std::string>{{"level.dat", "old name"}}));
}

// Free names are tried in turn: with "(restored)" taken the copy becomes "(restored 2)", and the
// second restore, finding both, ends at "(restored 3)".
TEST(WorldRestore, AsCopyLandsUnderAFreeNameAndLeavesTheWorldAlone) {
  Fixture f;
  write_file(f.saves / "My World (restored)" / "level.dat", "an earlier copy");
  auto copy = f.restore(RestoreMode::AsCopy);
  ASSERT_TRUE(copy) << copy.error().message();
  EXPECT_EQ(copy->final_folder_name, "My World (restored 2)");
  ASSERT_EQ(f.renames.size(), 1u);
  EXPECT_EQ(f.renames[0].first, "My World");  // the root inside the copy stage
  EXPECT_EQ(tree(f.saves / "My World (restored 2)"), f.backup_tree);
  EXPECT_EQ(tree(f.world), f.live_tree);
  EXPECT_EQ(entry_names(f.saves), (std::set<std::string>{"My World", "My World (restored)", "My World (restored 2)"}));
  EXPECT_EQ(entry_names(f.backup_folder), (std::set<std::string>{kBackup}));  // no safety backup

  // The world itself need not exist; a stale stage of the same name is cleared first.
  fs::remove_all(f.world);
  // The stage's name is the target's with blanks turned into underscores, so this plants a
  // leftover where the next copy is unpacked. If it were kept, its file would show up in the
  // copy's tree.
  write_file(f.saves / ".tmp-as-copy-My_World_(restored_3)" / "stale", "stale");
  auto again = f.restore(RestoreMode::AsCopy);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->final_folder_name, "My World (restored 3)");
  EXPECT_EQ(tree(f.saves / "My World (restored 3)"), f.backup_tree);
  EXPECT_EQ(entry_names(f.saves).count(".tmp-as-copy-My_World_(restored_3)"), 0u);
}

// Each row is an archive that must be refused as BackupCorrupt in both modes, with the saves
// folder left as it was.
TEST(WorldRestore, BadArchivesLeaveTheWorldByteIdenticalWithNoStage) {
  struct Row {
    const char* what;
    std::vector<std::pair<std::string, std::string>> entries;  // none with `raw`: not a ZIP
    std::string raw;
    std::string details;  // the start of BackupCorrupt's details
    std::uint64_t free_bytes = 1ull << 40;
  };
  // The first row is a ZIP of only an end record, 4 + 18 = 22 bytes, well formed but without
  // entries. The last leaves 10 bytes after 256 MiB of headroom and asks for 11.
  const Row rows[] = {
      {"empty", {}, std::string("PK\x05\x06", 4) + std::string(18, '\0'), "archive is empty: it holds no root folder"},
      {"beside the root",
       {{"My World/", ""}, {"My World/level.dat", "l"}, {"stray.txt", "s"}},
       "",
       "archive has 2 top-level entries ("},
      {"a file for a root", {{"level.dat", "l"}}, "", "archive's only root 'level.dat' is a file, not a folder"},
      {"traversal", {{"My World/../../escape.txt", "x"}}, "", "unsafe path: "},
      {"not a zip", {}, "PK\x03\x04 but nothing more", "open: "},
      // The volume has 10 bytes to spare beyond the headroom; the world needs more.
      {"larger than the free space",
       {{"My World/", ""}, {"My World/level.dat", std::string(11, 'l')}},
       "",
       "archive exceeds aggregate cap (10 bytes)",
       (256ull << 20) + 10},
  };
  for (const auto mode : {RestoreMode::Replace, RestoreMode::AsCopy}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(row.what) + (mode == RestoreMode::Replace ? " (replace)" : " (as copy)"));
      Fixture f;
      f.free_bytes = row.free_bytes;
      if (!row.raw.empty()) {
        write_file(f.backup_folder / "bad.zip", row.raw);
      } else {
        f.write_archive("bad.zip", row.entries);
      }
      auto restored = f.restore(mode, "bad.zip");
      ASSERT_FALSE(restored);
      const auto* corrupt = restored.error().get<v::BackupCorrupt>();
      ASSERT_NE(corrupt, nullptr) << restored.error().message();
      EXPECT_EQ(corrupt->filename, "bad.zip");
      EXPECT_TRUE(corrupt->details.starts_with(row.details)) << corrupt->details;
      EXPECT_EQ(tree(f.world), f.live_tree);
      EXPECT_EQ(entry_names(f.saves), (std::set<std::string>{"My World"}));
      // No pre-restore file may remain either, also for Replace, which does make a safety backup
      // when it succeeds.
      EXPECT_EQ(entry_names(f.backup_folder), (std::set<std::string>{kBackup, "bad.zip"}));
      EXPECT_FALSE(fs::exists(f.dir.path() / "instances" / "inst" / "escape.txt"));
    }
  }
}

// In Replace the rename calls are 1 to park the world, 2 to swap the backup in and 3 to roll back
// when 2 fails. AsCopy has only call 1, which places the copy.
TEST(WorldRestore, EachFailingRenameLeavesTheWorldWholeOrParked) {
  struct Row {
    const char* what;
    RestoreMode mode;
    int fail_on, fail_also;
    std::string tag;
    std::string io_path;  // relative to saves/
  };
  const Row rows[] = {
      {"park", RestoreMode::Replace, 1, 0, "io", "My World"},
      {"swap-in, rolled back", RestoreMode::Replace, 2, 0, "io", "My World"},
      {"swap-in and rollback", RestoreMode::Replace, 2, 3, "world_restore_stranded", ""},
      {"copy placement", RestoreMode::AsCopy, 1, 0, "io", "My World (restored)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Fixture f;
    f.fail_on_call = row.fail_on;
    f.fail_also_call = row.fail_also;
    auto restored = f.restore(row.mode);
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.error().tag(), row.tag) << restored.error().message();
    if (const auto* io = restored.error().get<v::Io>()) EXPECT_EQ(io->path, (f.saves / row.io_path).string());
    if (row.tag != "world_restore_stranded") {
      EXPECT_EQ(tree(f.world), f.live_tree);
      EXPECT_EQ(entry_names(f.saves), (std::set<std::string>{"My World"}));
      continue;
    }
    // Swap-in and rollback both failed, so the live world still sits under its parked name, and
    // the error has to carry that name for the user to find it.
    const auto* stranded = restored.error().get<v::WorldRestoreStranded>();
    EXPECT_EQ(stranded->world_folder, "My World");
    EXPECT_EQ(stranded->recovered_at, ".tmp-restoring-My World-0");
    EXPECT_EQ(entry_names(f.saves), (std::set<std::string>{".tmp-restoring-My World-0"}));
    EXPECT_EQ(tree(f.saves / ".tmp-restoring-My World-0"), f.live_tree);
    // The parked world is listed, goes back under its name, and is the world as it was.
    auto stranded_list = list_stranded_worlds(f.app, "inst");
    ASSERT_TRUE(stranded_list);
    // The third member is false here, where no My World folder exists, and true in the first test,
    // where one does.
    EXPECT_EQ(*stranded_list, (std::vector<StrandedWorld>{
                                  {".tmp-restoring-My World-0", "My World", false, StrandedKind::Restore}}));
    // My World has backups but no folder in saves at this point; while it is parked it must not be
    // taken for a world that is gone.
    EXPECT_TRUE(list_orphaned_backup_worlds(f.app, "inst").value().empty());
    auto recovered = recover_stranded_world(f.app, "inst", ".tmp-restoring-My World-0");
    ASSERT_TRUE(recovered) << recovered.error().message();
    EXPECT_EQ(*recovered, "My World");
    EXPECT_EQ(tree(f.world), f.live_tree);
    EXPECT_EQ(entry_names(f.saves), (std::set<std::string>{"My World"}));
  }
}

// Covers a bad instance id, bad file and world names, and backups that are not there; a folder
// called folder.zip does not count as one.
TEST(WorldRestore, TheCommandRefusesBeforeTouchingAnything) {
  Fixture f;
  fs::create_directories(f.backup_folder / "folder.zip");
  struct Row {
    const char* instance;
    const char* world;
    const char* backup;
    RestoreMode mode;
    const char* tag;
  };
  const Row rows[] = {
      {"..", "My World", kBackup, RestoreMode::Replace, "instance_not_found"},
      {"inst", "My World", "../My World/x.zip", RestoreMode::Replace, "world_path_invalid"},
      {"inst", "My World", ".hidden.zip", RestoreMode::AsCopy, "world_path_invalid"},
      {"inst", ".tmp-restoring-My World-0", kBackup, RestoreMode::Replace, "world_path_invalid"},
      {"inst", "My World", "missing.zip", RestoreMode::Replace, "backup_not_found"},
      {"inst", "My World", "folder.zip", RestoreMode::AsCopy, "backup_not_found"},
  };
  for (const auto& row : rows) {
    auto refused = restore_backup(f.app, row.instance, row.world, row.backup, row.mode);
    ASSERT_FALSE(refused) << row.backup;
    EXPECT_EQ(refused.error().tag(), row.tag) << row.backup;
  }
  {
    auto claim = process::claim_write("inst");
    ASSERT_TRUE(claim);
    EXPECT_EQ(restore_backup(f.app, "inst", "My World", kBackup, RestoreMode::Replace).error().tag(), "instance_busy");
  }
  EXPECT_EQ(tree(f.world), f.live_tree);
  EXPECT_EQ(entry_names(f.saves), (std::set<std::string>{"My World"}));

  // Through the command, with the data folder's real free space.
  auto restored = restore_backup(f.app, "inst", "My World", kBackup, RestoreMode::Replace);
  ASSERT_TRUE(restored) << restored.error().message();
  EXPECT_EQ(tree(f.world), f.backup_tree);
  fs::remove_all(f.world);
  auto gone = restore_backup(f.app, "inst", "My World", kBackup, RestoreMode::Replace);
  ASSERT_FALSE(gone);
  // Replace needs an existing world, unlike AsCopy, which an earlier test runs with the world
  // folder removed.
  EXPECT_EQ(gone.error().get<v::WorldNotFound>()->instance_id, "inst");
}

}  // namespace
}  // namespace quarnel::worlds
