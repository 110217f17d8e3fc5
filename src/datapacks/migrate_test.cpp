/*
 * Builds a library with an old and a new pack and seven worlds in different starting states, then
 * migrates them twice. The rows are compared as short sorted texts, and the files on disk are
 * checked beside them. The second run, made after a blocking file is removed, shows that finished
 * worlds drop out and a stuck one completes.
 */
#include "datapacks/migrate.hpp"

#include <gtest/gtest.h>

#include "datapacks/library.hpp"
#include "mods/mods_test_support.hpp"
#include "support/temp_dir.hpp"
#include "worlds/level_dat.hpp"
#include "worlds/level_dat_test_support.hpp"

namespace quarnel::datapacks {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDataRoot;
using testing::write_file;

// The first list holds the enabled ids and the second the disabled ones.
std::string level_of(std::optional<std::pair<std::vector<std::string>, std::vector<std::string>>> lists) {
  if (!lists) return worlds::test::level_bytes(std::nullopt);
  return worlds::test::level_bytes(worlds::PackLists{lists->first, lists->second});
}

// Goes through the row's JSON, so the tokens sent to the page are checked as well. A disabled pack
// reads "Off:migrated(off)" and a failure "Taken:failed(mods_filename_conflict)".
std::string text(const WorldMigration& row) {
  util::OrderedJson json;
  ipc::Codec<WorldMigration>::write(json, row);
  std::string out = json.value("world", std::string()) + ":" + json["kind"].get<std::string>();
  if (json.contains("was_enabled")) out += json["was_enabled"].get<bool>() ? "(on)" : "(off)";
  if (json.contains("error")) out += "(" + json["error"]["kind"].get<std::string>() + ")";
  return out;
}

TEST(MigratePlacements, EveryWorldHoldingTheOldCopyMovesWithItsOwnState) {
  TempDataRoot home;
  const fs::path instance = home.path() / "instance";
  const fs::path saves = instance / ".minecraft" / "saves";
  auto pack = [](const char* v) {
    return mods::test::make_jar({{"pack.mcmeta", R"({"pack":{"description":"d","pack_format":48}})"},
                                 {"data/x/v.json", v}});
  };
  // The argument of pack ends up inside the archive, so the two files differ in content and
  // therefore in SHA-1.
  ASSERT_TRUE(install_named_at(instance, "old.zip", pack("1"), std::nullopt));
  ASSERT_TRUE(install_named_at(instance, "new.zip", pack("2"), std::nullopt));
  // A hard link shares the library file's bytes, so the scan counts it as ours. It creates the
  // world's folders too, which is why "Bare" needs no other set-up.
  auto link_old = [&](const std::string& world) {
    fs::create_directories(saves / world / "datapacks");
    fs::create_hard_link(instance / "datapacks" / "old.zip", saves / world / "datapacks" / "old.zip");
  };
  using Lists = std::pair<std::vector<std::string>, std::vector<std::string>>;
  // The second spelling has no file behind it and must vanish together with the exact old id.
  write_file(saves / "On" / "level.dat", level_of(Lists{{"vanilla", "file/old.zip", "file/OLD.zip"}, {}}));
  link_old("On");
  write_file(saves / "Off" / "level.dat", level_of(Lists{{"vanilla"}, {"file/old.zip"}}));
  link_old("Off");
  write_file(saves / "Plain" / "level.dat", level_of(std::nullopt));
  link_old("Plain");
  link_old("Bare");
  write_file(saves / "OldOnly" / "level.dat_old", level_of(std::nullopt));
  link_old("OldOnly");
  write_file(saves / "Mine" / "datapacks" / "old.zip", "the player's");
  write_file(saves / "Taken" / "level.dat", level_of(std::nullopt));
  link_old("Taken");
  // Other bytes under the new name stop this world before anything is placed or its level.dat
  // written.
  write_file(saves / "Taken" / "datapacks" / "new.zip", "something else");

  const std::string plain_before = read_file(saves / "Plain" / "level.dat");
  auto moved = migrate_placements(instance, "old.zip", "new.zip");
  ASSERT_TRUE(moved) << moved.error().message();
  std::vector<std::string> rows;
  for (const auto& row : *moved) rows.push_back(text(row));
  // Sorted so that the comparison does not depend on the order in which worlds are visited.
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"Bare:relinked", "Mine:skipped_not_ours", "Off:migrated(off)",
                                            "OldOnly:failed(world_level_dat_only_old)", "On:migrated(on)",
                                            "Plain:migrated(on)", "Taken:failed(mods_filename_conflict)"}));
  auto lists = [&](const char* world) { return worlds::read_pack_lists(worlds::read_level_dat_packs(saves / world)->root); };
  EXPECT_EQ(lists("On"), (worlds::PackLists{{"vanilla", "file/new.zip"}, {}}));
  EXPECT_EQ(lists("Off"), (worlds::PackLists{{"vanilla"}, {"file/new.zip"}}));
  // Neither list edit changes anything here, so the file must stay the same byte for byte.
  EXPECT_EQ(read_file(saves / "Plain" / "level.dat"), plain_before);
  for (const char* world : {"On", "Off", "Plain", "Bare"}) {
    EXPECT_FALSE(fs::exists(saves / world / "datapacks" / "old.zip")) << world;
    EXPECT_EQ(read_file(saves / world / "datapacks" / "new.zip"), read_file(instance / "datapacks" / "new.zip"));
  }
  // Failed worlds keep their old entry; the next run finds them by it.
  EXPECT_TRUE(fs::exists(saves / "OldOnly" / "datapacks" / "old.zip"));
  EXPECT_TRUE(fs::exists(saves / "Taken" / "datapacks" / "old.zip"));
  EXPECT_EQ(read_file(saves / "Taken" / "datapacks" / "new.zip"), "something else");

  // A re-run after the conflict is cleared finishes the job.
  fs::remove(saves / "Taken" / "datapacks" / "new.zip");
  auto again = migrate_placements(instance, "old.zip", "new.zip");
  ASSERT_TRUE(again);
  rows.clear();
  for (const auto& row : *again) rows.push_back(text(row));
  std::sort(rows.begin(), rows.end());
  // The four worlds that were moved no longer hold "old.zip", so the scan passes them by and they
  // give no row.
  EXPECT_EQ(rows, (std::vector<std::string>{"Mine:skipped_not_ours", "OldOnly:failed(world_level_dat_only_old)",
                                            "Taken:migrated(on)"}));
}

}  // namespace
}  // namespace quarnel::datapacks
