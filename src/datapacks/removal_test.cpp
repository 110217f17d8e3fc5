/*
 * Runs remove_from_library against real files in a temporary data root. The fixture installs one
 * local pack, and the tests then build worlds around it from level.dat bytes, hard links to the
 * library file and files of the player's own. The checks compare the outcomes reported per world
 * with what is left in the worlds, the library and the registry.
 */
#include "datapacks/removal.hpp"

#include <gtest/gtest.h>

#include "datapacks/library.hpp"
#include "datapacks/registry.hpp"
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

std::string level_bytes(std::vector<std::string> enabled, std::vector<std::string> disabled) {
  return worlds::test::level_bytes(worlds::PackLists{std::move(enabled), std::move(disabled)});
}

// Goes through the JSON codec, so the expectations are written with the kinds the codec emits. A
// failed world adds the kind of its error, as in "Broken:failed(level_dat_parse)".
std::string outcome(const WorldRemoval& row) {
  util::OrderedJson json;
  ipc::Codec<WorldRemoval>::write(json, row);
  std::string out = json["world"].get<std::string>() + ":" + json["kind"].get<std::string>();
  if (json.contains("error")) out += "(" + json["error"]["kind"].get<std::string>() + ")";
  return out;
}

std::vector<std::string> outcomes(const LibraryRemoval& removal) {
  std::vector<std::string> out;
  for (const auto& row : removal.worlds) out.push_back(outcome(row));
  // Sorted so that the expectations do not depend on the order in which worlds are found.
  std::sort(out.begin(), out.end());
  return out;
}

// The paths are built from `home`, which must therefore stay the first member: members are
// initialised in the order they are declared.
struct Removal : ::testing::Test {
  TempDataRoot home;
  fs::path instance = home.path() / "instance";
  fs::path saves = instance / ".minecraft" / "saves";
  fs::path library = instance / "datapacks";

  void SetUp() override {
    const std::string pack = mods::test::make_jar(
        {{"pack.mcmeta", R"({"pack":{"description":"d","pack_format":48}})"}, {"data/x/a.json", "{}"}});
    // Installed without provenance, so removal sees a pack no catalogue can give back.
    ASSERT_TRUE(install_named_at(instance, "pack.zip", pack, std::nullopt));
  }
  // A hard link shares its content with the library file, which makes the world's entry the
  // library's copy. The library file must still exist when this is called.
  void link_into(const std::string& world) {
    fs::create_directories(saves / world / "datapacks");
    fs::create_hard_link(library / "pack.zip", saves / world / "datapacks" / "pack.zip");
  }
  worlds::PackLists lists_of(const std::string& world) {
    return worlds::read_pack_lists(worlds::read_level_dat_packs(saves / world)->root);
  }
};

TEST_F(Removal, UnsafeNamesAreRefusedBeforeAnythingIsRead) {
  // Covers both kinds of slash, a drive-style colon, the empty name and the two dot names.
  for (const char* name : {"a/b.zip", "a\\b.zip", "c:d.zip", "", "..", "."}) {
    auto refused = remove_from_library(instance, name, true);
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error().tag(), "mods_unsafe_filename") << name;
  }
  EXPECT_TRUE(fs::exists(library / "pack.zip"));
}

TEST_F(Removal, WithoutCascadeTheWorldsKeepTheirCopies) {
  for (const char* world : {"One", "Two"}) {
    write_file(saves / world / "level.dat", level_bytes({"file/pack.zip"}, {}));
    link_into(world);
  }
  // Same file name but other content, so it is the player's own file and must be told apart from
  // the linked copies.
  write_file(saves / "Mine" / "datapacks" / "pack.zip", "the player's pack");
  auto removal = remove_from_library(instance, "pack.zip", false);
  ASSERT_TRUE(removal) << removal.error().message();
  EXPECT_EQ(outcomes(*removal), (std::vector<std::string>{"Mine:kept_not_ours", "One:kept_no_cascade",
                                                         "Two:kept_no_cascade"}));
  EXPECT_TRUE(removal->removed_from_library);
  EXPECT_FALSE(fs::exists(library / "pack.zip"));
  EXPECT_TRUE(fs::exists(home.data_home() / "Trash" / "files" / "pack.zip"));  // a local pack
  EXPECT_TRUE(fs::exists(saves / "One" / "datapacks" / "pack.zip"));
  // The backup appears when level.dat is rewritten, so its absence shows that the file was left
  // alone.
  EXPECT_FALSE(fs::exists(saves / "One" / "level.dat_quarnel.bak"));
  EXPECT_TRUE(load_registry(instance).record.datapacks.empty());
}

// The worlds take different routes. Linked and Bare hold the copy and go through the placement
// loop, Named and Cased have just a level.dat name and are found by the sweep, and Broken cannot
// be read. Broken alone is enough to keep the library file.
TEST_F(Removal, ACascadeCleansEveryWorldOrKeepsTheLibraryForARetry) {
  write_file(saves / "Linked" / "level.dat", level_bytes({"vanilla", "file/pack.zip"}, {}));
  link_into("Linked");
  write_file(saves / "Named" / "level.dat", level_bytes({"vanilla"}, {"file/pack.zip"}));
  write_file(saves / "Cased" / "level.dat", level_bytes({"file/PACK.zip"}, {}));
  write_file(saves / "Old" / "level.dat_old", level_bytes({"file/pack.zip"}, {}));
  write_file(saves / "Broken" / "level.dat", "not nbt");
  link_into("Bare");  // no level file at all: the game does not list it, its copy still goes

  auto first = remove_from_library(instance, "pack.zip", true);
  ASSERT_TRUE(first) << first.error().message();
  // Old has no outcome at all: the sweep logs a world with only level.dat_old and passes over it.
  EXPECT_EQ(outcomes(*first), (std::vector<std::string>{"Bare:removed", "Broken:failed(level_dat_parse)",
                                                       "Cased:removed", "Linked:removed", "Named:removed"}));
  EXPECT_FALSE(first->removed_from_library);
  EXPECT_TRUE(fs::exists(library / "pack.zip"));
  EXPECT_FALSE(fs::exists(saves / "Linked" / "datapacks" / "pack.zip"));
  EXPECT_FALSE(fs::exists(saves / "Bare" / "datapacks" / "pack.zip"));
  EXPECT_EQ(lists_of("Linked"), (worlds::PackLists{{"vanilla"}, {}}));
  EXPECT_TRUE(fs::exists(saves / "Linked" / "level.dat_quarnel.bak"));
  // The name sat in the disabled list, which has to be cleaned as well as the enabled one.
  EXPECT_EQ(lists_of("Named"), (worlds::PackLists{{"vanilla"}, {}}));
  EXPECT_EQ(lists_of("Cased"), (worlds::PackLists{{}, {}}));

  write_file(saves / "Broken" / "level.dat", level_bytes({"file/pack.zip"}, {}));
  auto second = remove_from_library(instance, "pack.zip", true);
  ASSERT_TRUE(second) << second.error().message();
  // The worlds cleaned by the first run neither hold nor name the pack any more, so the retry
  // reports just the one that was left.
  EXPECT_EQ(outcomes(*second), (std::vector<std::string>{"Broken:removed"}));
  EXPECT_TRUE(second->removed_from_library);
  EXPECT_FALSE(fs::exists(library / "pack.zip"));
}

TEST_F(Removal, AMissingLibraryFileStillDropsItsRow) {
  write_file(saves / "One" / "level.dat", level_bytes({}, {}));
  link_into("One");
  // Removes one of two links to the same content, so the world's copy stays readable. With no
  // library file there is no hash to compare it with, and it is reported as not ours. That is not
  // a failure, so the row still goes.
  fs::remove(library / "pack.zip");
  write_file(registry_path_at(instance), read_file(registry_path_at(instance)));  // the row stays
  auto removal = remove_from_library(instance, "pack.zip", true);
  ASSERT_TRUE(removal) << removal.error().message();
  EXPECT_EQ(outcomes(*removal), (std::vector<std::string>{"One:kept_not_ours"}));
  EXPECT_TRUE(removal->removed_from_library);
  EXPECT_TRUE(load_registry(instance).record.datapacks.empty());
  EXPECT_TRUE(fs::exists(saves / "One" / "datapacks" / "pack.zip"));
}

}  // namespace
}  // namespace quarnel::datapacks
