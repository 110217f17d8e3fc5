/*
 * Runs the library installer against real files in a temporary data root. The tests cover the
 * checks on picked files and folders, the refresh of world copies on a reinstall, which project
 * may replace which file, and legacy names in other letter case. They compare the returned
 * LibraryInstall or error with what is then found in the library, the worlds and the Trash.
 */
#include "datapacks/library.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "datapacks/registry.hpp"
#include "util/memory_zip.hpp"
#include "mods/mods_test_support.hpp"
#include "support/outside_files.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::datapacks {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDataRoot;
using testing::write_file;

// The data/ entry beside pack.mcmeta makes this zip pass as a datapack. Another description gives
// other bytes and so another SHA-1, which the reinstall and conflict tests rely on. The doubled
// braces are fmt's escape for single ones.
std::string datapack(std::string_view description = "A pack") {
  return mods::test::make_jar(
      {{"pack.mcmeta", fmt::format(R"({{"pack":{{"description":"{}","pack_format":48}}}})", description)},
       {"data/x/functions/a.mcfunction", "say hi"}});
}

std::string kind_of(const error::Error& error) { return std::string(error.tag()); }

// Goes through the IPC codec, so the kinds compared are the names used in the JSON, as in
// "refreshed:One". A row without a world yields an empty text after the colon.
std::string migration_text(const WorldMigration& row) {
  util::OrderedJson json;
  ipc::Codec<WorldMigration>::write(json, row);
  return json["kind"].get<std::string>() + ":" + json.value("world", std::string());
}

// The members are initialized in this order: home has to come first because the other paths are
// built from it.
struct Library : ::testing::Test {
  TempDataRoot home;  // the Trash lives in it
  fs::path instance = home.path() / "instance";
  fs::path saves = instance / ".minecraft" / "saves";
  fs::path library = instance / "datapacks";
};

TEST_F(Library, PickedFilesAndFoldersAreCheckedBeforeAnythingIsWritten) {
  const fs::path picked = home.path() / "picked";
  write_file(picked / "Loud.ZIP", datapack());
  auto loud = library_install_from_path(instance, picked / "Loud.ZIP");
  ASSERT_TRUE(loud) << loud.error().message();
  // The upper-case suffix passes the check on the picked name and is stored in lower case.
  EXPECT_EQ(loud->pack.filename, "Loud.zip");
  EXPECT_EQ(loud->pack.name, "A pack");
  EXPECT_TRUE(loud->refreshed.empty());
  EXPECT_TRUE(fs::exists(library / "Loud.zip"));

  // This pack.mcmeta has no description, so the pack's name falls back to the file name without
  // its suffix, "Folder Pack".
  write_file(picked / "Folder Pack" / "pack.mcmeta", R"({"pack":{"pack_format":48}})");
  write_file(picked / "Folder Pack" / "data" / "x" / "tags" / "t.json", "{}");
  auto folder = library_install_from_path(instance, picked / "Folder Pack");
  ASSERT_TRUE(folder) << folder.error().message();
  EXPECT_EQ(folder->pack.filename, "Folder Pack.zip");
  EXPECT_EQ(folder->pack.name, "Folder Pack");
  auto zip = util::MemoryZip::open(read_file(library / "Folder Pack.zip"));
  // The entries must sit at the root of the archive, not below a "Folder Pack/" prefix.
  ASSERT_TRUE(zip);
  EXPECT_TRUE(zip->locate("pack.mcmeta"));
  EXPECT_TRUE(zip->locate("data/x/tags/t.json"));

  // The files fail at different steps: notes.txt on its suffix, huge.zip on its size from stat,
  // missing.zip in stat itself, and the others once their bytes are examined as a pack.
  write_file(picked / "notes.txt", "x");
  write_file(picked / "resources.zip", mods::test::make_jar({{"pack.mcmeta", "{}"}, {"assets/x.png", "x"}}));
  write_file(picked / "empty.zip", mods::test::make_jar({{"readme.txt", "x"}}));
  write_file(picked / "garbage.zip", "not a zip");
  write_file(picked / "huge.zip", "");
  fs::resize_file(picked / "huge.zip", kDatapackCap + 1);  // sparse: refused by its size alone
  struct Row {
    const char* file;
    const char* kind;
  };
  for (const Row& row : {Row{"notes.txt", "datapack_invalid"}, Row{"resources.zip", "datapack_invalid"},
                         Row{"empty.zip", "datapack_invalid"}, Row{"garbage.zip", "datapack_invalid"},
                         Row{"huge.zip", "datapack_too_large"}, Row{"missing.zip", "io"}}) {
    auto refused = library_install_from_path(instance, picked / row.file);
    ASSERT_FALSE(refused) << row.file;
    EXPECT_EQ(kind_of(refused.error()), row.kind) << row.file;
  }
  // Several refusals share the tag datapack_invalid, so the reason is needed to show that this
  // pack was recognised as a resource pack.
  auto resource = library_install_from_path(instance, picked / "resources.zip");
  EXPECT_EQ(resource.error().get<error::variants::DatapackInvalid>()->reason,
            error::DatapackRejection::IsAResourcePack);
  // Calls install_named_at directly, because a name taken from a real path by filename() cannot
  // contain "/".
  EXPECT_EQ(install_named_at(instance, "../up.zip", datapack(), std::nullopt).error().tag(),
            "mods_unsafe_filename");
  // After the refusals the library may hold just the two packs installed above. Directory order is
  // unspecified, hence the sort.
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(library)) files.push_back(entry.path().filename());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"Folder Pack.zip", "Loud.zip"}));
}

TEST_F(Library, APickedFolderNestedTooDeepIsRefusedInLittleMemory) {
  const fs::path picked = home.path() / "picked" / "Deep Pack";
  write_file(picked / "pack.mcmeta", R"({"pack":{"pack_format":48}})");
  // 2,500 levels are far beyond the 256 named in the expected error, so the zipping step must stop
  // on depth.
  testing::make_deep_chain(picked / "data", 2500);
  // Set up after the chain is built, right before the install whose memory growth is tested.
  testing::PeakMemory peak;
  auto refused = library_install_from_path(instance, picked);
  EXPECT_LT(peak.growth_mib(), 32u);
  ASSERT_FALSE(refused);
  const auto* io = refused.error().get<error::variants::Io>();
  ASSERT_NE(io, nullptr) << refused.error().message();
  EXPECT_EQ(io->details, "folders nested more than 256 levels deep");
  // The refusal comes from the zipping step, before install_named_at is reached, so no archive may
  // appear.
  EXPECT_FALSE(fs::exists(library / "Deep Pack.zip"));
}

TEST_F(Library, AReinstallRefreshesTheWorldsThatHeldTheOldCopy) {
  ASSERT_TRUE(install_named_at(instance, "pack.zip", datapack("Old"), std::nullopt));
  for (const char* world : {"One", "Two"}) {
    write_file(saves / world / "level.dat", "level");
    fs::create_directories(saves / world / "datapacks");
    // A byte-for-byte copy has the SHA-1 of the library file, which is what makes these two worlds
    // count as holding the old copy.
    fs::copy_file(library / "pack.zip", saves / world / "datapacks" / "pack.zip");
  }
  // Same file name but other bytes, so the reinstall must report this world as skipped and leave
  // its file alone.
  write_file(saves / "Three" / "datapacks" / "pack.zip", "the player's own file");

  // The new description changes the bytes, so the refreshed worlds can be told from untouched
  // ones.
  auto again = install_named_at(instance, "pack.zip", datapack("New"), std::nullopt);
  ASSERT_TRUE(again) << again.error().message();
  std::vector<std::string> rows;
  for (const auto& row : again->refreshed) rows.push_back(migration_text(row));
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"refreshed:One", "refreshed:Two", "skipped_not_ours:Three"}));
  const std::string fresh = read_file(library / "pack.zip");
  EXPECT_EQ(read_file(saves / "One" / "datapacks" / "pack.zip"), fresh);
  // The refresh may touch just the pack, so the level file beside it keeps its content.
  EXPECT_EQ(read_file(saves / "One" / "level.dat"), "level");
  EXPECT_EQ(read_file(saves / "Three" / "datapacks" / "pack.zip"), "the player's own file");
  EXPECT_EQ(again->pack.name, "New");
  // The old local copy went to the Trash, as it cannot be had again.
  EXPECT_TRUE(fs::exists(home.data_home() / "Trash" / "files" / "pack.zip"));

  // The library has no third.zip yet, so there is no old hash to match. The world's file is
  // reported as skipped even though the install itself succeeds.
  write_file(saves / "One" / "datapacks" / "third.zip", "x");
  auto third = install_named_at(instance, "third.zip", datapack(), std::nullopt);
  ASSERT_TRUE(third);
  ASSERT_EQ(third->refreshed.size(), 1u);
  EXPECT_EQ(migration_text(third->refreshed[0]), "skipped_not_ours:One");
}

TEST_F(Library, CatalogueInstallsReplaceOnlyTheirOwnProject) {
  ASSERT_TRUE(install_named_at(instance, "local.zip", datapack(), std::nullopt));
  const PackProvenance modrinth{.project_id = "p1", .version_id = "v1", .version_number = "1.0",
                                .source = mods::ModSource::Modrinth};
  // The file local.zip has a row without a source, so Modrinth project p1 does not own it and may
  // not replace it.
  auto conflict = install_named_at(instance, "local.zip", datapack("Other"), modrinth);
  ASSERT_FALSE(conflict);
  const auto* fields = conflict.error().get<error::variants::ModsFilenameConflict>();
  ASSERT_TRUE(fields);
  EXPECT_NE(fields->existing_sha, fields->incoming_sha);

  auto catalogue = install_named_at(instance, "cat.zip", datapack(), modrinth);
  ASSERT_TRUE(catalogue);
  EXPECT_EQ(catalogue->pack.version_number, "1.0");
  // Same source and project id with a new version: v1 gives way to v2 under the same file name.
  auto update = install_named_at(instance, "cat.zip", datapack("Two"),
                                 PackProvenance{.project_id = "p1", .version_id = "v2",
                                                .version_number = std::nullopt,
                                                .source = mods::ModSource::Modrinth});
  ASSERT_TRUE(update) << update.error().message();
  EXPECT_EQ(update->pack.version_id, "v2");
  // A catalogue pack the catalogue serves again is replaced without a Trash copy.
  EXPECT_FALSE(fs::exists(home.data_home() / "Trash" / "files" / "cat.zip"));
  // An install without provenance skips the ownership check. The row is replaced whole, so the old
  // source and project id must not survive in it.
  auto local = install_named_at(instance, "cat.zip", datapack("Three"), std::nullopt);
  ASSERT_TRUE(local);
  EXPECT_FALSE(local->pack.source);
  EXPECT_FALSE(local->pack.project_id);
}

TEST_F(Library, ALegacyRowInOtherLetterCaseMustGoFirst) {
  write_file(library / "Old.ZIP", datapack());
  // The file was put on disk directly, so reconciling is what gives it a registry row, under its
  // own spelling "Old.ZIP".
  ASSERT_EQ(reconcile_registry(instance).size(), 1u);
  auto refused = install_named_at(instance, "old.zip", datapack(), std::nullopt);
  ASSERT_FALSE(refused);
  // The error names the existing spelling, so the player can tell which pack has to go first.
  EXPECT_EQ(refused.error().get<error::variants::DatapackLegacyCaseName>()->legacy, "Old.ZIP");
  EXPECT_FALSE(fs::exists(library / "old.zip"));
}

}  // namespace
}  // namespace quarnel::datapacks
