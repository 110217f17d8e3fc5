#include "datapacks/world_link.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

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

std::string level_with(std::vector<std::string> enabled, std::vector<std::string> disabled) {
  return worlds::test::level_bytes(worlds::PackLists{std::move(enabled), std::move(disabled)});
}

std::string pack(std::string_view mcmeta = R"({"pack":{"description":"d","pack_format":48}})") {
  return mods::test::make_jar({{"pack.mcmeta", std::string(mcmeta)}, {"data/x/a.json", "{}"}});
}

std::string row_text(const WorldDatapack& row) {
  util::OrderedJson json;
  ipc::Codec<WorldDatapack>::write(json, row);
  std::string out = row.filename + ":" + json["state"].get<std::string>();
  if (row.ignored_reason) out += "/" + json["ignored_reason"].get<std::string>();
  out += row.in_library ? " lib" : "";
  out += " " + json["compat"]["kind"].get<std::string>();
  return out;
}

struct WorldLink : ::testing::Test {
  TempDataRoot home;
  fs::path instance = home.path() / "instance";
  fs::path world = instance / ".minecraft" / "saves" / "W";

  void SetUp() override {
    write_file(world / "level.dat", level_with({"vanilla"}, {}));
    ASSERT_TRUE(install_named_at(instance, "a.zip", pack(), std::nullopt));
    ASSERT_TRUE(install_named_at(instance, "old.zip", pack(R"({"pack":{"description":"d"}})"), std::nullopt));
  }
  worlds::PackLists lists() { return worlds::read_pack_lists(worlds::read_level_dat_packs(world)->root); }
};

TEST_F(WorldLink, AddingLinksTheLibraryFileAndEnablesIt) {
  auto placed = add_at(instance, "W", "a.zip");
  ASSERT_TRUE(placed) << placed.error().message();
  EXPECT_EQ(*placed, mods::Placement::Linked);
  struct stat lib {}, linked {};
  ::stat((instance / "datapacks" / "a.zip").c_str(), &lib);
  ::stat((world / "datapacks" / "a.zip").c_str(), &linked);
  EXPECT_EQ(lib.st_ino, linked.st_ino);
  EXPECT_EQ(lists(), (worlds::PackLists{{"vanilla", "file/a.zip"}, {}}));

  // Again: placed again, level.dat left as it is (no backup written).
  fs::remove(world / "level.dat_quarnel.bak");
  ASSERT_TRUE(add_at(instance, "W", "a.zip"));
  EXPECT_FALSE(fs::exists(world / "level.dat_quarnel.bak"));

  write_file(world / "datapacks" / "mine.zip", "player's bytes");
  write_file(instance / "datapacks" / "mine.zip", pack());
  auto conflict = add_at(instance, "W", "mine.zip");
  ASSERT_FALSE(conflict);
  EXPECT_EQ(conflict.error().tag(), "mods_filename_conflict");
  EXPECT_EQ(read_file(world / "datapacks" / "mine.zip"), "player's bytes");

  struct Row {
    const char* world;
    const char* file;
    const char* kind;
  };
  write_file(instance / ".minecraft" / "saves" / "OldOnly" / "level.dat_old", "x");
  fs::create_directories(instance / ".minecraft" / "saves" / "Empty");
  for (const Row& row : {Row{"W", "none.zip", "mods_instance_path"}, Row{"W", "a.ZIP", "datapack_invalid"},
                         Row{"W", "../a.zip", "mods_unsafe_filename"}, Row{".W", "a.zip", "world_path_invalid"},
                         Row{"Nope", "a.zip", "world_not_found"},
                         Row{"OldOnly", "a.zip", "world_level_dat_only_old"},
                         Row{"Empty", "a.zip", "world_level_dat_missing"}}) {
    auto refused = add_at(instance, row.world, row.file);
    ASSERT_FALSE(refused) << row.world << "/" << row.file;
    EXPECT_EQ(refused.error().tag(), row.kind) << row.world << "/" << row.file;
  }
  EXPECT_FALSE(fs::exists(instance / ".minecraft" / "saves" / "Empty" / "datapacks"));
}

TEST_F(WorldLink, SwitchingWritesOnlyAChange) {
  ASSERT_TRUE(add_at(instance, "W", "a.zip"));
  fs::remove(world / "level.dat_quarnel.bak");
  ASSERT_TRUE(set_enabled_at(instance, "W", "a.zip", true));
  EXPECT_FALSE(fs::exists(world / "level.dat_quarnel.bak"));
  ASSERT_TRUE(set_enabled_at(instance, "W", "a.zip", false));
  EXPECT_EQ(lists(), (worlds::PackLists{{"vanilla"}, {"file/a.zip"}}));
  ASSERT_TRUE(set_enabled_at(instance, "W", "ghost.zip", true));  // a name only level.dat gives
  EXPECT_EQ(lists().enabled, (std::vector<std::string>{"vanilla", "file/ghost.zip"}));
}

TEST_F(WorldLink, TheListingJoinsEntriesLibraryAndLevelDat) {
  ASSERT_TRUE(add_at(instance, "W", "a.zip"));
  ASSERT_TRUE(add_at(instance, "W", "old.zip"));
  ASSERT_TRUE(set_enabled_at(instance, "W", "a.zip", false));
  ASSERT_TRUE(set_enabled_at(instance, "W", "gone.zip", true));
  write_file(world / "datapacks" / "Hand.ZIP", "x");
  write_file(world / "datapacks" / "loose" / "pack.mcmeta", "{}");
  ASSERT_TRUE(install_named_at(instance, "unused.zip", pack(), std::nullopt));

  auto listing = list_for_world(instance, "W", GameFormat{48, 0});
  ASSERT_TRUE(listing) << listing.error().message();
  EXPECT_EQ(listing->level_dat, LevelDatPresence::Present);
  std::vector<std::string> rows;
  for (const auto& row : listing->packs) rows.push_back(row_text(row));
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "a.zip:disabled lib compatible",
                      "gone.zip:orphaned unknown",
                      "Hand.ZIP:ignored/zip_extension_not_lowercase unknown",
                      "loose:enabled unknown",
                      "old.zip:ignored/not_loadable lib wont_load",
                      "unused.zip:not_added lib compatible",
                  }));

  fs::remove(world / "level.dat");
  auto absent = list_for_world(instance, "W", GameFormat{48, 0});
  ASSERT_TRUE(absent);
  EXPECT_EQ(absent->level_dat, LevelDatPresence::Absent);
  EXPECT_TRUE(absent->packs.empty());
}

TEST_F(WorldLink, RemovingTakesTheEntryThenItsNames) {
  ASSERT_TRUE(add_at(instance, "W", "a.zip"));
  write_file(world / "datapacks" / "folder" / "pack.mcmeta", "{}");
  fs::create_directory_symlink(instance, world / "datapacks" / "folder" / "link");
  ASSERT_TRUE(set_enabled_at(instance, "W", "folder", true));

  EXPECT_TRUE(std::holds_alternative<WorldEntryKind::LibraryCopy>(world_entry_kind_at(instance, "W", "a.zip")->value));
  EXPECT_TRUE(std::holds_alternative<WorldEntryKind::OwnFolder>(world_entry_kind_at(instance, "W", "folder")->value));
  EXPECT_TRUE(std::holds_alternative<WorldEntryKind::Missing>(world_entry_kind_at(instance, "W", "none.zip")->value));
  write_file(world / "datapacks" / "other.zip", "x");
  EXPECT_TRUE(std::holds_alternative<WorldEntryKind::OwnFile>(world_entry_kind_at(instance, "W", "other.zip")->value));

  ASSERT_TRUE(remove_at(instance, "W", "a.zip", false));
  ASSERT_TRUE(remove_at(instance, "W", "folder", false));
  EXPECT_FALSE(fs::exists(world / "datapacks" / "a.zip"));
  EXPECT_TRUE(fs::exists(instance / "datapacks" / "a.zip"));  // the library keeps it
  EXPECT_FALSE(fs::exists(world / "datapacks" / "folder"));
  EXPECT_TRUE(fs::exists(instance / "datapacks"));  // a link inside went as a link
  EXPECT_EQ(lists(), (worlds::PackLists{{"vanilla"}, {}}));
  ASSERT_TRUE(remove_at(instance, "W", "nothing.zip", false));

  fs::remove(world / "level.dat");
  auto missing = remove_at(instance, "W", "other.zip", false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().tag(), "world_level_dat_missing");
  EXPECT_TRUE(fs::exists(world / "datapacks" / "other.zip"));
}

}  // namespace
}  // namespace quarnel::datapacks
