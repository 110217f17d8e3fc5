/*
 * Checks the registry against real files. Apart from the lookup test, which works on rows built in
 * memory, the tests set up an instance in a temporary folder, put archives and sometimes a
 * hand-written registry file in it, run the listing or the reconcile, and compare both the
 * returned rows and what is then on disk. Whether the registry file was rewritten matters as much
 * as its content, so several tests compare its bytes or its write time.
 */
#include "datapacks/registry.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "mods/mods_test_support.hpp"
#include "network/digest.hpp"
#include "support/outside_files.hpp"
#include "support/temp_dir.hpp"
#include "util/record_reader.hpp"

namespace quarnel::datapacks {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Gives the bytes of an archive holding the given pack.mcmeta text and one small data file.
std::string pack_zip(std::string_view mcmeta) {
  return mods::test::make_jar({{"pack.mcmeta", std::string(mcmeta)}, {"data/x/y.json", "{}"}});
}



std::vector<std::string> filenames(const std::vector<InstalledDatapack>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row.filename);
  return out;
}

// Runs once without a library folder and once with an empty one. A missing registry already has
// the current version, so nothing counts as changed and no file may appear.
TEST(DatapackRegistry, NothingToRecordWritesNothing) {
  TempDir dir;
  EXPECT_TRUE(reconcile_registry(dir.path()).empty());
  fs::create_directories(dir.path() / "datapacks");
  EXPECT_TRUE(reconcile_registry(dir.path()).empty());
  EXPECT_FALSE(fs::exists(registry_path_at(dir.path())));
}

TEST(DatapackRegistry, AdoptsArchivesDroppedInByHand) {
  TempDir dir;
  const fs::path library = dir.path() / "datapacks";
  // The JSON escapes are section signs, each starting a two-character formatting code. The codes
  // are removed, so the expected name is "Bee Pack".
  write_file(library / "b.zip", pack_zip(R"({"pack":{"description":"\u00a7aBee \u00a7lPack","pack_format":48}})"));
  write_file(library / "Extra.ZIP", pack_zip(R"({"pack":{"pack_format":48}})"));
  // A file that is no zip is still adopted; its snapshot records it as unreadable and its name
  // comes from the file name.
  write_file(library / "broken.zip", "not a zip");
  // A valid archive without a pack.mcmeta, which must be told apart from an unreadable one. Both
  // ".zip" endings go, leaving "a".
  write_file(library / "a.zip.zip", mods::test::make_jar({{"other.txt", "x"}}));
  write_file(library / "notes.txt", "x");

  const auto rows = list_registry(dir.path());
  std::vector<std::string> names;
  for (const auto& row : rows) names.push_back(row.pack.filename + "=" + row.pack.name + ":" +
                                               mcmeta_to_json(*row.mcmeta)["kind"].get<std::string>());
  // The order follows lower-cased names: "b.zip" precedes "broken.zip" because a dot sorts before
  // "r", and "Extra.ZIP" comes last. Its name keeps the ending since only lower-case ".zip" is
  // stripped. notes.txt gets no row.
  EXPECT_EQ(names, (std::vector<std::string>{"a.zip.zip=a:missing", "b.zip=Bee Pack:read",
                                             "broken.zip=broken:unreadable", "Extra.ZIP=Extra.ZIP:read"}));
  // A SHA-1 written in hexadecimal has 40 digits.
  EXPECT_EQ(rows[1].pack.sha1.size(), 40u);
  EXPECT_EQ(rows[1].pack.size_bytes, static_cast<double>(fs::file_size(library / "b.zip")));
  EXPECT_FALSE(rows[1].pack.source);

  const std::string file = read_file(registry_path_at(dir.path()));
  EXPECT_NE(file.find("\"version\": 3"), std::string::npos);
  EXPECT_NE(file.find(".0,"), std::string::npos);  // sizes as floating point
  // The file keeps listing order; a second pass changes nothing.
  const auto written = fs::last_write_time(registry_path_at(dir.path()));
  EXPECT_EQ(list_registry(dir.path()), rows);
  // An unchanged write time shows that the second listing did not save.
  EXPECT_EQ(fs::last_write_time(registry_path_at(dir.path())), written);
}

TEST(DatapackRegistry, AHugeArchiveIsAdoptedWithoutBeingHeld) {
  TempDir dir;
  const fs::path big = dir.path() / "datapacks" / "big.zip";
  testing::make_sparse_file(big, 200ull << 20, "PK");
  // Created after the sparse file, so that the growth measured is that of the listing. The file is
  // 200 MiB and the limit 32 MiB, so holding the archive in memory would fail the test.
  testing::PeakMemory peak;
  const auto rows = list_registry(dir.path());
  EXPECT_LT(peak.growth_mib(), 32u);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].pack.sha1, network::file_sha1(big).value());
  EXPECT_EQ(rows[0].pack.size_bytes, static_cast<double>(200ull << 20));
  EXPECT_EQ(mcmeta_to_json(*rows[0].mcmeta)["kind"], "unreadable");
}

TEST(DatapackRegistry, DropsVanishedRowsLiftsOldVersionsAndBackfillsSnapshots) {
  TempDir dir;
  const fs::path library = dir.path() / "datapacks";
  write_file(library / "pack.zip", pack_zip(R"({"pack":{"description":"Plain","pack_format":48}})"));
  write_file(library / "kept.zip", pack_zip(R"({"pack":{"description":"Kept \u00a7r text","pack_format":48}})"));
  // An old file: version 2, no snapshots, a row whose name differs from the archive only in letter
  // case, and an unknown "extra" member that must not make the file count as damaged.
  write_file(registry_path_at(dir.path()), R"({
  "version": 2,
  "datapacks": [
    {"filename": "Pack.zip", "sha1": "aa", "size_bytes": 20480, "name": "Catalogue title",
     "source": "modrinth", "project_id": "p", "version_id": "v", "installed_at": "2024-01-01T00:00:00+00:00"},
    {"filename": "kept.zip", "sha1": "bb", "size_bytes": 20480, "name": "Catalogue title",
     "source": "modrinth", "project_id": "p2", "version_id": "v2", "installed_at": "2024-01-01T00:00:00+00:00",
     "extra": 1}
  ]
})");
  const auto rows = reconcile_registry(dir.path());
  EXPECT_EQ(filenames(rows), (std::vector<std::string>{"kept.zip", "pack.zip"}));
  EXPECT_EQ(rows[0].name, "Kept text");  // the snapshot's description replaces the title
  EXPECT_EQ(rows[0].project_id, "p2");
  EXPECT_FALSE(rows[0].version_number);
  EXPECT_FALSE(rows[1].source);  // Pack.zip's row went; pack.zip came in as a local pack

  const LoadedRegistry again = load_registry(dir.path());
  EXPECT_EQ(again.record.version, 3u);
  ASSERT_EQ(again.record.datapacks.size(), 2u);
  EXPECT_EQ(again.record.datapacks[0].pack.filename, "kept.zip");  // loaded rows first
  EXPECT_TRUE(again.record.datapacks[0].mcmeta);
  // The size comes from the loaded row, not from the small archive on disk: an already recorded
  // file is not measured again.
  EXPECT_NE(read_file(registry_path_at(dir.path())).find("20480.0"), std::string::npos);
}

TEST(DatapackRegistry, VersionsAreKeptUnlessOld) {
  // A file without a version reads as 3 and one with 7 stays at 7; neither is old, so neither is
  // rewritten.
  for (const auto& [text, version] : {std::pair{R"({"datapacks": []})", 3u}, std::pair{R"({"version": 7})", 7u}}) {
    TempDir dir;
    write_file(registry_path_at(dir.path()), text);
    EXPECT_TRUE(reconcile_registry(dir.path()).empty());
    EXPECT_EQ(read_file(registry_path_at(dir.path())), text);  // nothing changed, nothing written
    EXPECT_EQ(load_registry(dir.path()).record.version, version);
  }
}

TEST(DatapackRegistry, AFileThatDoesNotParseIsKeptAsideNotSavedOver) {
  // Four kinds of damage: a row without its name, a snapshot of an unknown kind, a repeated key,
  // and text that breaks off.
  for (const char* damaged : {
           R"({"datapacks": [{"filename": "a.zip", "sha1": "aa", "size_bytes": 1, "installed_at": "x"}]})",
           R"({"datapacks": [{"filename": "a.zip", "sha1": "aa", "size_bytes": 1, "name": "a", "installed_at": "x", "mcmeta": {"kind": "other"}}]})",
           R"({"version": 3, "version": 3})",
           "{",
       }) {
    TempDir dir;
    write_file(dir.path() / "datapacks" / "a.zip", pack_zip(R"({"pack":{"description":"A","pack_format":48}})"));
    write_file(registry_path_at(dir.path()), damaged);
    const auto rows = reconcile_registry(dir.path());
    // The damaged file reads as empty, so this one row comes from adopting a.zip out of the
    // library folder.
    ASSERT_EQ(rows.size(), 1u) << damaged;
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(dir.path() / "quarnel"))
      if (entry.path().filename().string().starts_with("installed-datapacks.json.damaged-"))
        aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u) << damaged;
    // The copy set aside must hold the original bytes, so that its rows can still be recovered by
    // hand.
    EXPECT_EQ(read_file(aside[0]), damaged);
  }
}

TEST(DatapackRegistry, FindsRowsExactlyThenByLetterCaseWhenUnambiguous) {
  auto row = [](std::string name) { return DatapackRow{.pack = stub_library_row(name), .mcmeta = std::nullopt}; };
  const std::vector<DatapackRow> rows = {row("Pack.zip"), row("pack.zip"), row("Other.zip")};
  // Comparing addresses proves which row was found. "pack.zip" must give the second one although
  // the first matches when letter case is ignored.
  EXPECT_EQ(find_entry_by_filename(rows, "pack.zip"), &rows[1]);
  EXPECT_EQ(find_entry_by_filename(rows, "other.ZIP"), &rows[2]);
  // Two rows match without regard to case and neither exactly, so there is no answer.
  EXPECT_EQ(find_entry_by_filename(rows, "PACK.ZIP"), nullptr);
  EXPECT_EQ(find_entry_by_filename(rows, "none.zip"), nullptr);
  EXPECT_EQ(stub_library_row("x.zip.zip").name, "x");
  EXPECT_EQ(stub_library_row("X.ZIP").name, "X.ZIP");
}

}  // namespace
}  // namespace quarnel::datapacks
