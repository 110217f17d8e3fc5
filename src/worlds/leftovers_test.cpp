/*
 * Builds saves and backups folders by hand with names that interrupted operations would leave,
 * then checks what is listed and what recovery does. The first test covers the name parser alone;
 * the rest go through the commands on an Instance, so path lookup and the busy check are covered
 * too. Most fixtures are near misses, since the main risk is treating an ordinary folder as a
 * leftover. Expected lists are compared whole, which also pins their order and leaves no room for
 * extra entries.
 */
#include "worlds/leftovers.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "process/instance_claims.hpp"
#include "worlds/worlds_test_support.hpp"

namespace quarnel::worlds {
namespace {
namespace fs = std::filesystem;
namespace v = error::variants;
using testing::write_file;

TEST(StrandedWorlds, ParkedNamesReadBackAsTheyAreFormed) {
  struct Row {
    const char* name;
    std::optional<ParkedName> want;
  };
  // The first three rows show a space, a dash inside the world name and leading zeros in the
  // counter being accepted. The next five each break the shape after a valid prefix: no world, no
  // counter, a letter in the counter, no dash, nothing at all. The rest have other prefixes or
  // none.
  const Row rows[] = {
      {".tmp-restoring-My World-0", ParkedName{"My World", StrandedKind::Restore}},
      {".tmp-restoring-a-b-12", ParkedName{"a-b", StrandedKind::Restore}},
      {".tmp-migrate-moved-Beta-007", ParkedName{"Beta", StrandedKind::Migration}},
      {".tmp-restoring--5", std::nullopt},
      {".tmp-restoring-World-", std::nullopt},
      {".tmp-restoring-World-1a", std::nullopt},
      {".tmp-restoring-World", std::nullopt},
      {".tmp-restoring-", std::nullopt},
      {".tmp-migrate-copy-World-0", std::nullopt},
      {".tmp-restore-stage-World-0", std::nullopt},
      {".tmp-as-copy-World-0", std::nullopt},
      {"World-0", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(parse_parked_name(row.name), row.want) << row.name;
}

TEST(StrandedWorlds, OnlyParkedFoldersAreListedAndRecoveredWhereNothingIs) {
  test::Instance inst;
  EXPECT_TRUE(list_stranded_worlds(inst.app, "inst").value().empty());  // no saves folder yet
  // The plain "Alpha" makes both parked Alpha folders count as occupied, while nothing holds the
  // name "Beta".
  for (const char* name : {".tmp-restoring-Alpha-0", ".tmp-migrate-moved-Beta-12", ".tmp-restoring-Gamma-",
                           ".tmp-restoring--3", ".tmp-migrate-copy-Delta-1", ".tmp-restoring-Eps-1x",
                           ".tmp-restoring-Alpha-1", "Alpha"}) {
    // Each level.dat holds its own folder's name, so a later read tells which folder ended up
    // where.
    write_file(inst.saves / name / "level.dat", name);
  }
  // The names of this file and the link below would both parse, so only their kind keeps them off
  // the list.
  write_file(inst.saves / ".tmp-restoring-File-2", "a file, not a world");
  fs::create_directory_symlink(inst.saves / "Alpha", inst.saves / ".tmp-restoring-Link-3");

  auto listed = list_stranded_worlds(inst.app, "inst");
  ASSERT_TRUE(listed);
  // The order is by folder name, so "migrate" comes before "restoring" although it was created
  // later.
  const std::vector<StrandedWorld> want{
      {".tmp-migrate-moved-Beta-12", "Beta", false, StrandedKind::Migration},
      {".tmp-restoring-Alpha-0", "Alpha", true, StrandedKind::Restore},
      {".tmp-restoring-Alpha-1", "Alpha", true, StrandedKind::Restore},
  };
  EXPECT_EQ(*listed, want);

  struct Refusal {
    const char* dir_name;
    const char* tag;
  };
  // Each row stops at a different step: the target is taken, the name does not parse, the parsed
  // world ".." is refused, and the rename finds no source folder.
  const Refusal refusals[] = {
      {".tmp-restoring-Alpha-0", "world_recover_target_occupied"},
      {".tmp-migrate-copy-Delta-1", "world_path_invalid"},
      {".tmp-restoring-..-4", "world_path_invalid"},
      {".tmp-restoring-Nowhere-9", "io"},
  };
  for (const auto& row : refusals) {
    auto refused = recover_stranded_world(inst.app, "inst", row.dir_name);
    ASSERT_FALSE(refused) << row.dir_name;
    EXPECT_EQ(refused.error().tag(), row.tag) << row.dir_name;
  }
  // Two refusals above share the tag world_path_invalid; the reason shows that this one came from
  // the parser.
  EXPECT_EQ(recover_stranded_world(inst.app, "inst", ".tmp-migrate-copy-Delta-1").error().get<v::WorldPathInvalid>()->reason,
            "not a stranded-world directory");
  // The refused recovery must not have touched the live world.
  EXPECT_EQ(testing::read_file(inst.saves / "Alpha" / "level.dat"), "Alpha");
  {
    // The same call succeeds right after this block, so the claim is the sole cause of the
    // refusal.
    auto claim = process::claim_write("inst");
    ASSERT_TRUE(claim);
    EXPECT_EQ(recover_stranded_world(inst.app, "inst", ".tmp-migrate-moved-Beta-12").error().tag(), "instance_busy");
  }
  auto recovered = recover_stranded_world(inst.app, "inst", ".tmp-migrate-moved-Beta-12");
  ASSERT_TRUE(recovered) << recovered.error().message();
  EXPECT_EQ(*recovered, "Beta");
  // The content still names the parked folder, which shows that the folder was moved with its
  // files and not made anew.
  EXPECT_EQ(testing::read_file(inst.saves / "Beta" / "level.dat"), ".tmp-migrate-moved-Beta-12");
  EXPECT_FALSE(fs::exists(inst.saves / ".tmp-migrate-moved-Beta-12"));
}

// A move cut off in its relink parks the world with the copy it was writing beside a pack;
// the world recovered holds its packs and nothing half-written.
TEST(StrandedWorlds, ARecoveredWorldDropsTheCopiesACutOffRelinkLeftBesideItsPacks) {
  test::Instance inst;
  const fs::path parked = inst.saves / ".tmp-migrate-moved-Beta-0";
  write_file(parked / "level.dat", "level");
  write_file(parked / "datapacks" / "pack001.zip", "PK pack");
  // Shorter than the pack beside it, like a copy cut off partway. Its name ends in two numbers,
  // whereas the "x" in the notes file further down does not fit that form, so that file must stay.
  write_file(parked / "datapacks" / "pack001.zip.quarnel-tmp.4242.7", "PK pa");
  write_file(parked / "datapacks" / "folder-pack" / "pack.mcmeta", "{}");
  write_file(parked / "datapacks" / "notes.txt.quarnel-tmp.x", "not a temporary of ours");

  auto recovered = recover_stranded_world(inst.app, "inst", ".tmp-migrate-moved-Beta-0");
  ASSERT_TRUE(recovered) << recovered.error().message();
  const fs::path packs = inst.saves / "Beta" / "datapacks";
  EXPECT_FALSE(fs::exists(packs / "pack001.zip.quarnel-tmp.4242.7"));
  // The finished pack differs from its temporary only by the suffix, so its content is checked and
  // not just its presence.
  EXPECT_EQ(testing::read_file(packs / "pack001.zip"), "PK pack");
  for (const fs::path& kept : {packs / "folder-pack" / "pack.mcmeta", packs / "notes.txt.quarnel-tmp.x"})
    EXPECT_TRUE(fs::exists(kept)) << kept;
}

TEST(OrphanedBackups, SetsWhoseWorldIsNeitherThereNorParked) {
  test::Instance inst;
  // With neither folder made yet, the result is an empty list and not an error.
  EXPECT_TRUE(list_orphaned_backup_worlds(inst.app, "inst").value().empty());
  // The extra half second shows up as 500 in the expected milliseconds, so a reader that dropped
  // the fraction would fail.
  const auto at = [](const fs::path& path, std::int64_t unix_s) {
    const timespec times[2] = {{unix_s, 500000000}, {unix_s, 500000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  const fs::path old = inst.backups / "Old World";
  write_file(old / "2024-05-01T10-20-30.zip", "a");
  write_file(old / "renamed by hand.zip", "b");
  write_file(old / "notes.txt", "c");
  write_file(old / "2024-05-02T10-20-30.zip.part", "d");
  at(old / "2024-05-01T10-20-30.zip", 1714558830);
  at(old / "renamed by hand.zip", 1714000000);
  // These two are newer than the archives beside them, so counting either would change both the
  // number and the newest time.
  at(old / "notes.txt", 1800000000);
  at(old / "2024-05-02T10-20-30.zip.part", 1800000000);
  write_file(inst.backups / "Gone" / "x.zip", "x");
  at(inst.backups / "Gone" / "x.zip", 1600000000);
  // Not orphaned: the world exists, is parked, or the folder holds no archive or is no folder.
  write_file(inst.saves / "Live" / "level.dat", "l");
  write_file(inst.backups / "Live" / "x.zip", "x");
  write_file(inst.saves / ".tmp-restoring-Parked-3" / "level.dat", "p");
  write_file(inst.backups / "Parked" / "x.zip", "x");
  write_file(inst.backups / "Unfinished" / "x.zip.part", "x");
  fs::create_directories(inst.backups / "Empty");
  // Holds a real archive and has no world, yet is left out because of its name.
  write_file(inst.backups / ".hidden" / "x.zip", "x");
  write_file(inst.backups / "loose.zip", "x");

  auto listed = list_orphaned_backup_worlds(inst.app, "inst");
  ASSERT_TRUE(listed);
  // "Old World" counts two archives, one with no date in its name, and takes the later time:
  // 1714558830 seconds and a half is 1714558830500 milliseconds.
  const std::vector<OrphanedBackupSet> want{
      {"Gone", 1, 1600000000500.0},
      {"Old World", 2, 1714558830500.0},
  };
  EXPECT_EQ(*listed, want);
  // An instance id that would climb out of the instances folder is refused, not answered with an
  // empty list.
  EXPECT_EQ(list_orphaned_backup_worlds(inst.app, "..").error().tag(), "instance_not_found");
}

}  // namespace
}  // namespace quarnel::worlds
