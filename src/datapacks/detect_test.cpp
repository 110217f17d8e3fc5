/*
 * Tests the loading rule for world entries, the matching of names to entries, the state derived
 * for a pack in a world, and the scan behind the library view. The folder tests build real files,
 * hard links and symlinks in a temporary directory, because the code under test decides by file
 * type, inode and archive contents. The state test instead fills WorldScan values by hand, so it
 * needs no disk. Listings whose order depends on the file system are sorted before they are
 * compared.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "datapacks/detect.hpp"
#include "datapacks/library_scan.hpp"
#include "mods/mods_test_support.hpp"
#include "support/temp_dir.hpp"
#include "worlds/level_dat_test_support.hpp"

namespace quarnel::datapacks {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;


// Makes an archive with a single entry and the same JSON each time, so the archives in a test
// differ only in the entry's name.
std::string zip_with(std::string name) {
  return mods::test::make_jar({{std::move(name), R"({"pack":{"description":"d","pack_format":48}})"}});
}

// Flattens an entry to one string, such as "mine.zip=loads(copy)" or "broken.zip=unreadable". The
// reason is written through its codec, so the expected texts also pin the serialised names.
std::string describe(const WorldEntry& entry) {
  std::string out = entry.name + "=";
  if (!entry.ignored) return out + (entry.library_copy ? "loads(copy)" : "loads");
  util::OrderedJson json;
  ipc::Codec<IgnoredReason>::write(json, *entry.ignored);
  return out + json.get<std::string>();
}

// Builds one folder with a case for each rule and compares the whole result, so an entry listed by
// mistake fails the test as surely as a missing one.
TEST(WorldEntries, TheGamesLoadingRule) {
  TempDir dir;
  const fs::path library = dir.path() / "datapacks";
  const fs::path folder = dir.path() / "world" / "datapacks";
  write_file(folder / "folder-pack" / "pack.mcmeta", "{}");
  write_file(folder / "wrapped" / "inner" / "pack.mcmeta", "{}");
  // Creates pack.mcmeta itself as a directory. It fails the file check, and the nested search then
  // looks for pack.mcmeta/pack.mcmeta, finds nothing and leaves FolderWithoutPackMcmeta.
  fs::create_directories(folder / "fake" / "pack.mcmeta");
  write_file(folder / "Loud.ZIP", "never opened");
  write_file(folder / "notes.txt", "x");
  write_file(folder / "a", "x");
  write_file(folder / "good.zip", zip_with("pack.mcmeta"));
  write_file(folder / "nested.zip", zip_with("sub/pack.mcmeta"));
  // The entry name must be exactly "pack.mcmeta": neither a leading "./" nor, in the next archive,
  // a capital letter is accepted.
  write_file(folder / "dotted.zip", zip_with("./pack.mcmeta"));
  write_file(folder / "capital.zip", zip_with("Pack.mcmeta"));
  write_file(folder / "broken.zip", "not a zip");
  fs::create_directory_symlink(folder / "folder-pack", folder / "link-to-folder");
  fs::create_symlink(folder / "good.zip", folder / "link.zip");
  // The target never exists, so the entry itself can be listed but following it fails.
  fs::create_symlink(folder / "gone.zip", folder / "dangling.zip");
  // The library's copy is a hard link of a file that is not even an archive: it is never opened.
  write_file(library / "mine.zip", "library bytes");
  fs::create_hard_link(library / "mine.zip", folder / "mine.zip");
  // A same-named file of other bytes is judged by what it holds.
  write_file(library / "other.zip", "library bytes, longer");
  // Registered under the same name as a library file but a different inode, so is_library_copy
  // says no and the archive is opened; it loads without the copy mark.
  write_file(folder / "other.zip", zip_with("pack.mcmeta"));

  const std::vector<DatapackRow> rows = {{.pack = stub_library_row("mine.zip"), .mcmeta = {}},
                                         {.pack = stub_library_row("other.zip"), .mcmeta = {}}};
  auto entries = classify_world_entries(folder, [&](std::string_view name, const fs::path& path) {
    return is_library_copy(rows, library, name, path);
  });
  ASSERT_TRUE(entries);
  std::vector<std::string> seen;
  for (const auto& entry : *entries) seen.push_back(describe(entry));
  // Directory order is unspecified, and the byte-wise sort puts "Loud.ZIP" ahead of the lowercase
  // names.
  std::sort(seen.begin(), seen.end());
  // Thirteen of the sixteen entries appear. "notes.txt", "a" and "link-to-folder" are not listed
  // at all, which differs from being ignored with a reason.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "Loud.ZIP=zip_extension_not_lowercase",
                      "broken.zip=unreadable",
                      "capital.zip=zip_without_pack_mcmeta",
                      "dangling.zip=unreadable",
                      "dotted.zip=zip_without_pack_mcmeta",
                      "fake=folder_without_pack_mcmeta",
                      "folder-pack=loads",
                      "good.zip=loads",
                      "link.zip=loads",
                      "mine.zip=loads(copy)",
                      "nested.zip=zip_without_pack_mcmeta",
                      "other.zip=loads",
                      "wrapped=folder_pack_nested_inside",
                  }));

  // The empty test function is never called here, because a missing folder returns before the
  // loop.
  EXPECT_TRUE(classify_world_entries(dir.path() / "missing", {})->empty());
  EXPECT_EQ(classify_world_entry(folder, "vanished.zip", false).reason, IgnoredReason::Unreadable);
  EXPECT_EQ(classify_world_entry(folder, "good.zip", false).kind, EntryVerdict::Kind::Loads);
}

// Relies on a case-sensitive file system, where "Two.zip" and "two.zip" are separate files.
TEST(WorldEntries, ANameResolvesToItselfOrToTheSameFileInOtherLetterCase) {
  TempDir dir;
  const fs::path folder = dir.path();
  write_file(folder / "Pack.zip", "x");
  write_file(folder / "Two.zip", "x");
  write_file(folder / "two.zip", "y");
  const std::vector<std::string> names = {"Pack.zip", "Two.zip", "two.zip"};
  EXPECT_EQ(resolve_among(folder, names, "Pack.zip")->kind, Resolution::Kind::ExactName);
  // A different file of the other spelling, or two spellings, are never taken for the name.
  EXPECT_EQ(resolve_among(folder, names, "pack.zip")->kind, Resolution::Kind::NoEntry);
  // Both spellings of "two.zip" match once lowercased, so the name is given up before any file is
  // compared.
  EXPECT_EQ(resolve_among(folder, names, "TWO.ZIP")->kind, Resolution::Kind::NoEntry);
  // A name that is the same file under another spelling (as on a case-folding file system).
  fs::create_hard_link(folder / "Pack.zip", folder / "PACK.ZIP");
  // Only "Pack.zip" is passed as listed although both names exist on disk. That leaves no exact
  // match, and the shared inode then yields the case variant.
  EXPECT_EQ(*resolve_among(folder, {"Pack.zip"}, "PACK.ZIP"),
            (Resolution{.kind = Resolution::Kind::CaseVariant, .entry = "Pack.zip"}));

  auto whole = resolve_world_entry(folder, "two.zip");
  ASSERT_TRUE(whole);
  // The three files written at the start plus the hard link "PACK.ZIP".
  EXPECT_EQ(whole->names.size(), 4u);
  EXPECT_EQ(whole->verdict->kind, Resolution::Kind::ExactName);
  EXPECT_TRUE(resolve_world_entry(dir.path() / "none", "a.zip")->names.empty());
}

// Checks derive_placement against one hand-made scan whose lists and entries overlap only in part,
// so each row isolates one combination of being listed, being present and being loadable.
TEST(Placement, StateFollowsTheListsAndTheEntry) {
  const PackCompat compatible{PackCompat::Compatible{}};
  const PackCompat wont{PackCompat::WontLoad{.reason = WontLoadReason::NoPackFormat}};
  WorldScan scan{.world = "W",
                 .level_dat = LevelDatPresence::Present,
                 .lists = worlds::PackLists{{"file/on.zip", "file/orphan.zip"}, {"file/off.zip", "file/gone.zip"}},
                 .entries = std::vector<WorldEntry>{{"on.zip", {}, true},
                                                    {"off.zip", {}, true},
                                                    {"copy.zip", {}, true},
                                                    {"foreign.zip", {}, false},
                                                    {"bad.zip", IgnoredReason::ZipWithoutPackMcmeta, false}},
                 .resolutions = {{"on.zip", {"on.zip", false}}, {"unsure.zip", {"Unsure.zip", true}}}};
  struct Row {
    const char* name;
    bool resolve;
    // Refers to compatible or wont above, which outlive the table.
    const PackCompat& compat;
    std::optional<WorldPackState> state;
    std::optional<IgnoredReason> reason;
    // False expects no view at all, which is different from a view whose state is empty.
    bool placed = true;
  };
  // "foreign.zip" stays Enabled with the same compat that makes "copy.zip" Ignored, so compat is
  // expected to count only for library copies. "orphan.zip" is enabled in the lists but has no
  // entry; "gone.zip" is only in the disabled list and counts as NotAdded.
  const Row rows[] = {
      {"on.zip", true, compatible, WorldPackState::Enabled, {}},
      {"off.zip", false, compatible, WorldPackState::Disabled, {}},
      {"copy.zip", false, compatible, WorldPackState::Enabled, {}},  // present, in no list
      {"copy.zip", false, wont, WorldPackState::Ignored, IgnoredReason::NotLoadable},
      {"foreign.zip", false, wont, WorldPackState::Enabled, {}},
      {"bad.zip", false, compatible, WorldPackState::Ignored, IgnoredReason::ZipWithoutPackMcmeta},
      {"orphan.zip", true, compatible, WorldPackState::Orphaned, {}},
      {"gone.zip", true, compatible, WorldPackState::NotAdded, {}},
      {"unsure.zip", true, compatible, std::nullopt, IgnoredReason::Unreadable},
      {"nowhere.zip", true, compatible, std::nullopt, {}, false},
  };
  for (const Row& row : rows) {
    auto view = derive_placement(scan, row.name, row.resolve, row.compat);
    ASSERT_EQ(view.has_value(), row.placed) << row.name;
    if (!view) continue;
    EXPECT_EQ(view->state, row.state) << row.name;
    EXPECT_EQ(view->ignored_reason, row.reason) << row.name;
    EXPECT_EQ(view->level_dat, LevelDatPresence::Present);
  }

  // Without a level.dat an entry that is present still gets a view, but no state and no reason; a
  // name with no entry gets none.
  WorldScan absent{.world = "A", .level_dat = LevelDatPresence::Absent, .lists = {},
                   .entries = std::vector<WorldEntry>{{"x.zip", {}, false}}, .resolutions = {}};
  auto view = derive_placement(absent, "x.zip", false, compatible);
  ASSERT_TRUE(view);
  EXPECT_FALSE(view->state);
  EXPECT_FALSE(view->ignored_reason);
  EXPECT_FALSE(derive_placement(absent, "y.zip", false, compatible));

  // Here entries is an empty optional, meaning the folder could not be read, so even an unknown
  // name gets a view marked Unreadable.
  WorldScan unreadable{.world = "U", .level_dat = {}, .lists = {}, .entries = {}, .resolutions = {}};
  view = derive_placement(unreadable, "x.zip", true, compatible);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->ignored_reason, IgnoredReason::Unreadable);
  EXPECT_FALSE(view->state);
}

TEST(LibraryScan, WorldsAndLibraryFolders) {
  TempDir dir;
  const fs::path instance = dir.path();
  const fs::path saves = instance / ".minecraft" / "saves";
  write_file(instance / "datapacks" / "a.zip", "x");
  write_file(instance / "datapacks" / "b.zip", "x");
  write_file(instance / "datapacks" / "Folder Pack" / "pack.mcmeta", "{}");
  write_file(instance / "datapacks" / "another" / "x", "{}");

  write_file(saves / "beta" / "level.dat",
             worlds::test::level_bytes(worlds::PackLists{{"vanilla", "file/a.zip"}, {}}));
  // Damaged on purpose: the file is present but its lists cannot be read, which must not turn into
  // an empty pair of lists.
  write_file(saves / "Alpha" / "level.dat", "damaged");
  write_file(saves / "Old" / "level.dat_old", "damaged too");
  fs::create_directories(saves / ".hidden");
  write_file(saves / "file", "x");
  fs::create_directory_symlink(saves / "beta", saves / "link");
  write_file(saves / "beta" / "datapacks" / "a.zip", zip_with("pack.mcmeta"));

  const std::vector<DatapackRow> rows = {{.pack = stub_library_row("a.zip"), .mcmeta = {}}};
  const LibraryViewScan scan = library_view_scan(instance, rows);
  // "another" before "Folder Pack" shows an order that ignores letter case; byte order would put
  // the capital first. The world names below follow the same order.
  EXPECT_EQ(scan.library_folders, (std::vector<std::string>{"another", "Folder Pack"}));
  std::vector<std::string> worlds;
  for (const auto& world : scan.worlds) worlds.push_back(world.world);
  EXPECT_EQ(worlds, (std::vector<std::string>{"Alpha", "beta", "Old"}));

  EXPECT_EQ(scan.worlds[0].level_dat, LevelDatPresence::Present);
  EXPECT_FALSE(scan.worlds[0].lists);  // damaged: no state rather than a guess
  // Alpha has no datapacks folder, so entries holds an empty list, as opposed to the empty
  // optional of an unreadable folder.
  EXPECT_TRUE(scan.worlds[0].entries && scan.worlds[0].entries->empty());
  const WorldScan& beta = scan.worlds[1];
  ASSERT_TRUE(beta.lists);
  EXPECT_EQ(beta.resolutions.at("a.zip").entry, "a.zip");
  auto view = derive_placement(beta, "a.zip", true, PackCompat{PackCompat::Compatible{}});
  ASSERT_TRUE(view);
  EXPECT_EQ(view->state, WorldPackState::Enabled);
  // Old has only level.dat_old, which is reported separately from a missing level.dat.
  EXPECT_EQ(scan.worlds[2].level_dat, LevelDatPresence::OnlyOld);

  EXPECT_EQ(list_library_folders(instance / "nothing"), std::vector<std::string>{});
}

}  // namespace
}  // namespace quarnel::datapacks
