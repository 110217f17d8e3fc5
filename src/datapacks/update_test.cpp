/*
 * Runs update_at on real files, with bytes made in the test instead of downloaded. The fixture
 * installs version 1 as "dp-1.zip", and worlds get a hard link to it plus a level.dat that names
 * it. One test keeps the name apart from its letter case, the other changes it and has a world
 * block the first attempt.
 */
#include "datapacks/update.hpp"

#include <gtest/gtest.h>

#include "datapacks/library.hpp"
#include "datapacks/registry.hpp"
#include "mods/mods_test_support.hpp"
#include "support/temp_dir.hpp"
#include "worlds/level_dat_test_support.hpp"

namespace quarnel::datapacks {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDataRoot;
using testing::write_file;

// The marker goes into a data file, so packs built with different markers differ in content.
std::string pack(const char* marker) {
  return mods::test::make_jar({{"pack.mcmeta", R"({"pack":{"description":"d","pack_format":15}})"},
                               {"data/x/m.json", marker}});
}

// Sets the fields that tell the builds apart and leaves the version number at its default.
mods::ModVersion build(const char* id, const char* file) {
  mods::ModVersion out;
  out.source = mods::ModSource::Modrinth;
  out.project_id = "dp";
  out.version_id = id;
  out.primary_file.filename = file;
  return out;
}

struct Update : ::testing::Test {
  TempDataRoot home;
  fs::path instance = home.path() / "instance";
  fs::path saves = instance / ".minecraft" / "saves";
  void SetUp() override {
    ASSERT_TRUE(install_named_at(instance, "dp-1.zip", pack("1"),
                                 PackProvenance{.project_id = "dp", .version_id = "1", .version_number = {},
                                                .source = mods::ModSource::Modrinth}));
  }
  // The link is made to "dp-1.zip" in the library, so a world must be created before an update
  // removes that file.
  void world(const std::string& name, std::vector<std::string> enabled, std::vector<std::string> disabled) {
    write_file(saves / name / "level.dat", worlds::test::level_bytes(worlds::PackLists{enabled, disabled}));
    fs::create_directories(saves / name / "datapacks");
    fs::create_hard_link(instance / "datapacks" / "dp-1.zip", saves / name / "datapacks" / "dp-1.zip");
  }
};

TEST_F(Update, UnderTheSameNameTheWorldsAreRefreshedInPlace) {
  world("W", {"file/dp-1.zip"}, {});
  const std::string level_before = read_file(saves / "W" / "level.dat");
  // Built once: a zip stamps its entries with the time, so two builds can differ in bytes.
  const auto next = pack("2");
  // The new name differs only in case, which must take the same-name route.
  auto outcome = update_at(instance, "dp-1.zip", "DP-1.ZIP", next, build("2", "DP-1.ZIP"));
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_TRUE(outcome->completed);
  EXPECT_FALSE(outcome->old_copy_kept);
  ASSERT_EQ(outcome->migrations.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<WorldMigration::Refreshed>(outcome->migrations[0].value));
  EXPECT_EQ(outcome->pack.version_id, "2");
  // The world's file has the new bytes under the old spelling, so level.dat still names it
  // correctly and stays byte for byte the same.
  EXPECT_EQ(read_file(saves / "W" / "datapacks" / "dp-1.zip"), next);
  EXPECT_EQ(read_file(saves / "W" / "level.dat"), level_before);
}

TEST_F(Update, UnderANewNameTheOldCopyStaysUntilEveryWorldHasMoved) {
  world("On", {"file/dp-1.zip"}, {});
  world("Off", {}, {"file/dp-1.zip"});
  world("Stuck", {"file/dp-1.zip"}, {});
  // A foreign file already sits where the new copy would go, so this world cannot move.
  write_file(saves / "Stuck" / "datapacks" / "dp-2.zip", "something else under the new name");

  auto first = update_at(instance, "dp-1.zip", "dp-2.zip", pack("2"), build("2", "dp-2.zip"));
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_FALSE(first->completed);
  EXPECT_TRUE(first->old_copy_kept);
  EXPECT_TRUE(fs::exists(instance / "datapacks" / "dp-1.zip"));
  // One row for the old pack and one for the new, because the unfinished update keeps both.
  EXPECT_EQ(list_registry(instance).size(), 2u);

  fs::remove(saves / "Stuck" / "datapacks" / "dp-2.zip");
  // The same call again, with the obstacle gone, has to finish the job without upsetting the
  // worlds that already moved.
  auto second = update_at(instance, "dp-1.zip", "dp-2.zip", pack("2"), build("2", "dp-2.zip"));
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_TRUE(second->completed);
  EXPECT_FALSE(second->old_copy_kept);
  EXPECT_FALSE(fs::exists(instance / "datapacks" / "dp-1.zip"));
  const auto rows = list_registry(instance);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].pack.filename, "dp-2.zip");
  auto lists = [&](const char* w) { return worlds::read_pack_lists(worlds::read_level_dat_packs(saves / w)->root); };
  // The new name takes the old one's place in the same list: a pack that was enabled stays
  // enabled, and one that was disabled stays disabled.
  EXPECT_EQ(lists("On"), (worlds::PackLists{{"file/dp-2.zip"}, {}}));
  EXPECT_EQ(lists("Off"), (worlds::PackLists{{}, {"file/dp-2.zip"}}));
  EXPECT_EQ(lists("Stuck"), (worlds::PackLists{{"file/dp-2.zip"}, {}}));

  // The new name is fine and the old one is not. The missing "dp-3.zip" shows that the check comes
  // before the install.
  auto unsafe = update_at(instance, "../dp-2.zip", "dp-3.zip", pack("3"), build("3", "dp-3.zip"));
  ASSERT_FALSE(unsafe);
  EXPECT_EQ(unsafe.error().tag(), "mods_unsafe_filename");
  EXPECT_FALSE(fs::exists(instance / "datapacks" / "dp-3.zip"));
}

}  // namespace
}  // namespace quarnel::datapacks
