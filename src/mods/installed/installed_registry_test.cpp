// The installed-mods registry file and the lock around its rewrites.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "diag/log_capture.hpp"
#include "mods/installed/installed_registry.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::mods {
namespace {

namespace v = error::variants;
namespace fs = std::filesystem;

// One row with every key a row knows plus later_key, which none does. The opening brace is its
// first character, so a test can slip another key in at position 1.
constexpr std::string_view kRow =
    R"({"filename":"a.jar","sha1":"AB","source":"curseforge","project_id":"1","version_id":"2",)"
    R"("name":"A","version_number":"1.0","installed_at":"2026-01-01T00:00:00+00:00",)"
    R"("enabled":false,"enrich_attempted":true,"requires":["x"],"later_key":1})";

// One file entry of a pack origin. Its install_path, mods/x.jar, is ten characters long and occurs
// once in the text; the upgrade test swaps exactly those ten for other paths.
constexpr std::string_view kPackFile =
    R"({"sha1":"AA","name":"X","filename":"x.jar","install_path":"mods/x.jar","url":"",)"
    R"("size":2048,"project_id":"p","version_id":"v","env_client":"required","source":"modrinth"})";

// Loading must leave the disk alone: the last check looks for the quarnel folder itself, so a load
// that created the folder on the way to an empty record would fail here.
TEST(InstalledRegistryFile, AnAbsentFileIsTheEmptyRecordAndNothingIsCreated) {
  testing::TempDir dir;
  const fs::path file = registry_file_path(dir.path() / "inst");
  auto record = load_installed_registry(file);
  ASSERT_TRUE(record) << record.error().debug();
  EXPECT_EQ(record->version, 4u);
  EXPECT_TRUE(record->mods.empty());
  EXPECT_FALSE(record->pack_origin);
  EXPECT_FALSE(record->external_change_pending);
  EXPECT_FALSE(fs::exists(file.parent_path()));
}

// Takes a file of a newer version through load, save and load again. Known values must survive the
// trip, and version 5 must stay 5 instead of being lowered to the current 4.
TEST(InstalledRegistryFile, ReadsWhatOthersWroteAndWritesItBackWhole) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "inst" / "quarnel" / "installed-mods.json";
  // The file holds unknown keys at two depths, extra in the record and later_key in the first row.
  // The second row leaves out source, project_id, version_id, version_number, enrich_attempted and
  // requires, to show which keys a row can do without.
  testing::write_file(file, std::string(R"({"version":5,"extra":{"a":1},"mods":[)") +
                                std::string(kRow) +
                                R"(,{"filename":"b.jar","sha1":"cd","name":"B",)"
                                R"("installed_at":"t","enabled":true}],)"
                                R"("pack_origin":{"source":"modrinth","project_name":"Pack","version":"1","files":[)" +
                                std::string(kPackFile) + R"(]},)" +
                                R"("external_change_pending":true})");
  auto record = load_installed_registry(file);
  ASSERT_TRUE(record) << record.error().debug();
  EXPECT_EQ(record->version, 5u);
  ASSERT_EQ(record->mods.size(), 2u);
  EXPECT_EQ(record->mods[0].source, ModSource::Curseforge);
  EXPECT_EQ(record->mods[0].requires_, std::vector<std::string>{"x"});
  EXPECT_FALSE(record->mods[0].enabled);
  // Defaults for keys older files lack.
  EXPECT_FALSE(record->mods[1].enrich_attempted);
  EXPECT_TRUE(record->mods[1].requires_.empty());
  EXPECT_FALSE(record->mods[1].source);

  ASSERT_TRUE(save_installed_registry(file, *record));
  const std::string text = testing::read_file(file);
  // Keys the record has no field for are skipped on reading, not carried along, so the rewritten
  // file no longer has them.
  EXPECT_EQ(text.find("later_key"), std::string::npos);
  EXPECT_EQ(text.find("extra"), std::string::npos);
  // The save is indented by two spaces although the text read was compact.
  EXPECT_NE(text.find("\n  \"mods\": ["), std::string::npos) << text;
  // b.jar came without a project_id and is written with an explicit null. Rows therefore treat a
  // missing value differently from pack_origin, whose key is dropped altogether.
  EXPECT_NE(text.find(R"("project_id": null)"), std::string::npos) << text;
  auto again = load_installed_registry(file);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->version, 5u);
  EXPECT_EQ(again->mods, record->mods);
  ASSERT_TRUE(again->pack_origin);
  ASSERT_EQ(again->pack_origin->files.size(), 1u);
  EXPECT_EQ(again->pack_origin->files[0].install_path, "mods/x.jar");
  EXPECT_TRUE(again->external_change_pending);

  // No pack origin: the key is left out, not written as null.
  again->pack_origin.reset();
  ASSERT_TRUE(save_installed_registry(file, *again));
  EXPECT_EQ(testing::read_file(file).find("pack_origin"), std::string::npos);
  // Only the file itself is left: no temporary sibling.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(file.parent_path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

// An unparsable registry reads as empty; it is moved aside first so that the next save cannot
// destroy the pack origin, `requires` and identities it still holds.
TEST(InstalledRegistryFile, AFileThatDoesNotParseReadsEmptyAndIsKeptAside) {
  // In order: the mods key given twice; a row with sha1 given twice, as the second is inserted
  // right after the brace of kRow; text after the closing brace; a row without installed_at; a
  // negative number for the unsigned version; and an empty file, which is damage and not the same
  // as an absent one.
  const std::vector<std::string> cases = {
      "{\"mods\": [],\n  \"mods\": []}",
      std::string(R"({"mods":[)") + std::string(kRow).replace(1, 0, R"("sha1":"x",)") + "]}",
      R"({"mods":[]} trailing)",
      R"({"mods":[{"filename":"a","sha1":"b","name":"c","enabled":true}]})",
      R"({"version":-1})",
      "",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    // Each case gets its own folder, so the count of files left in it below is that case's alone.
    testing::TempDir dir;
    const fs::path file = registry_file_path(dir.path() / "inst");
    testing::write_file(file, text);
    // Capture starts after the file is written and just before the load, so the single line
    // expected below can only come from the load.
    diag::LogCapture log;
    auto record = load_installed_registry(file);
    ASSERT_TRUE(record) << record.error().debug();
    EXPECT_TRUE(record->mods.empty());
    EXPECT_EQ(record->version, 4u);
    // The original name must be free again: the damaged file is moved, not copied, and the load
    // puts no fresh file in its place.
    EXPECT_FALSE(fs::exists(file));
    std::vector<fs::path> aside;
    for (const auto& e : fs::directory_iterator(file.parent_path())) aside.push_back(e.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(aside[0].filename().string().starts_with("installed-mods.json.damaged-"));
    // The file set aside must hold the same bytes as before, since it is the one place where the
    // unread rows and pack origin remain.
    EXPECT_EQ(testing::read_file(aside[0]), text);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("kept as installed-mods.json.damaged-"), std::string::npos);
  }
  // Trailing white space is no damage.
  testing::TempDir dir;
  const fs::path file = registry_file_path(dir.path() / "inst");
  testing::write_file(file, "{\"mods\": []} \r\n\t");
  diag::LogCapture log;
  ASSERT_TRUE(load_installed_registry(file));
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(log.lines().empty());
}

// Runs the same file through read_installed_registry under several versions. Versions 1 to 3
// become 4 and are saved; a missing version counts as the current 4 and version 5 is newer, so
// both are left as they are, on disk too.
TEST(InstalledRegistryFile, OlderVersionsAreUpgradedOnReadAndNewerOnesKept) {
  struct Case {
    std::string version;  // the "version" member, or empty for none
    std::uint32_t after;
    bool saved;
    bool enrich_kept;  // a manual row's enrich_attempted
    std::size_t pack_files;
  };
  // Version 1 goes through both content changes: the manual row's flag is cleared and one of the
  // three pack files remains. Version 2 has only the flag cleared. Version 3 changes nothing but
  // the number, which is still enough to cause a save.
  const std::vector<Case> cases = {
      {"", 4, false, true, 3}, {"1", 4, true, false, 1}, {"2", 4, true, false, 3},
      {"3", 4, true, true, 3}, {"5", 5, false, true, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    testing::TempDir dir;
    const fs::path inst = dir.path() / "inst";
    const fs::path file = registry_file_path(inst);
    // Three pack files that differ only in install_path: mods/x.jar, config/b.toml and mods\c.jar.
    // The four backslashes here become two in the JSON text, which the parser reads as one.
    std::string pack = std::string(R"({"source":"curseforge","project_name":"P","version":"1","files":[)") +
                       std::string(kPackFile) + "," +
                       std::string(kPackFile).replace(kPackFile.find("mods/x.jar"), 10, "config/b.toml") +
                       "," + std::string(kPackFile).replace(kPackFile.find("mods/x.jar"), 10, "mods\\\\c.jar") +
                       "]}";
    std::string text = "{";
    if (!c.version.empty()) text += R"("version":)" + c.version + ",";
    // The row has no source, which makes it a manual one, and its flag starts as true. Only the
    // upgrade can turn it to false.
    text += R"("mods":[{"filename":"m.jar","sha1":"ab","name":"M","installed_at":"t","enabled":true,)"
            R"("enrich_attempted":true}],"pack_origin":)" + pack + "}";
    testing::write_file(file, text);
    auto record = read_installed_registry(inst);
    ASSERT_TRUE(record) << record.error().debug();
    EXPECT_EQ(record->version, c.after);
    EXPECT_EQ(record->mods.at(0).enrich_attempted, c.enrich_kept);
    EXPECT_EQ(record->pack_origin->files.size(), c.pack_files);
    // Comparing the whole text shows whether a save took place, because a save would also change
    // the compact layout built above.
    EXPECT_EQ(testing::read_file(file) != text, c.saved);
    // Read again: nothing more to upgrade, nothing written.
    const auto written = testing::read_file(file);
    // get_pack_origin is a different entry point to the same file. If the first read had upgraded
    // only the returned record and not the file, this call would upgrade again and change the
    // bytes.
    ASSERT_TRUE(get_pack_origin(inst));
    EXPECT_EQ(testing::read_file(file), written);
  }
}

// Older writers stored the record, and the pack origin, as arrays of their values in order.
TEST(InstalledRegistryFile, TheArrayFormReadsLikeTheObject) {
  // Eleven values in the order in which a row's keys are written: filename, sha1, source,
  // project_id, version_id, name, version_number, installed_at, enabled, enrich_attempted,
  // requires.
  const std::string row = R"(["a.jar","ab","modrinth","P","V","A","1.0","t",false,true,["x"]])";
  const std::string pack = R"(["pid","curseforge","Pack","1.2",[)" + std::string(kPackFile) + R"(],[],[],[],[]])";
  // Stops after the files list and leaves out the four lists that the longer form ends with. A
  // null stands for the missing project id.
  const std::string short_pack = R"([null,"modrinth","Pack","1",[]])";
  struct Case {
    std::string text;
    bool parses;
    std::uint32_t version;
    std::size_t rows;
    std::optional<std::string> pack_name;
    bool pending;
  };
  // An array may stop early and the rest takes its defaults, so [] is the empty record of version
  // 4. Array rows and object rows may be mixed in one list. Refused are a fifth value, a version
  // given as a string, a pack origin that ends after its name, and text behind the array.
  const std::vector<Case> cases = {
      {"[]", true, 4, 0, std::nullopt, false},
      {"[3]", true, 3, 0, std::nullopt, false},
      {"[4,[" + std::string(kRow) + "," + row + "]]", true, 4, 2, std::nullopt, false},
      {"[4,[],null,true]", true, 4, 0, std::nullopt, true},
      {"[2,[" + row + "]," + pack + ",false]", true, 2, 1, "Pack", false},
      {"[4,[]," + short_pack + "]", true, 4, 0, "Pack", false},
      {"[4,[],null,false,1]", false, 0, 0, std::nullopt, false},
      {R"(["4"])", false, 0, 0, std::nullopt, false},
      {R"([4,[],["pid","curseforge","Pack"]])", false, 0, 0, std::nullopt, false},
      {"[4] x", false, 0, 0, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    testing::TempDir dir;
    const fs::path file = registry_file_path(dir.path());
    testing::write_file(file, c.text);
    // This is the plain load, which does not upgrade: [3] must come back as version 3 and the
    // array with 2 as version 2.
    auto record = load_installed_registry(file);
    ASSERT_TRUE(record) << record.error().debug();
    EXPECT_EQ(fs::exists(file), c.parses);  // what does not parse is kept aside
    // The version and rows columns of a refused case are placeholders. Only the empty list is
    // checked before going on to the next case.
    if (!c.parses) {
      EXPECT_TRUE(record->mods.empty());
      continue;
    }
    EXPECT_EQ(record->version, c.version);
    EXPECT_EQ(record->mods.size(), c.rows);
    // Both sides are optionals, so a pack origin that is missing on one side only fails the
    // comparison instead of being dereferenced.
    EXPECT_EQ(record->pack_origin ? std::optional(record->pack_origin->project_name) : std::nullopt, c.pack_name);
    EXPECT_EQ(record->external_change_pending, c.pending);
  }
  // The array row and the pack origin carry every value, and are written back as objects.
  testing::TempDir dir;
  const fs::path inst = dir.path() / "inst";
  testing::write_file(registry_file_path(inst), "[2,[" + row + "]," + pack + ",false]");
  // The locked read is used here because it upgrades. Version 2 forces a save, and that save is
  // what turns the array on disk into an object.
  auto upgraded = read_installed_registry(inst);
  ASSERT_TRUE(upgraded) << upgraded.error().debug();
  const auto& m = upgraded->mods.at(0);
  EXPECT_EQ(m.source, ModSource::Modrinth);
  EXPECT_EQ(m.version_id, "V");
  EXPECT_EQ(m.requires_, std::vector<std::string>{"x"});
  EXPECT_TRUE(m.enrich_attempted);  // a row with a source keeps its flag through the upgrade
  ASSERT_TRUE(upgraded->pack_origin);
  EXPECT_EQ(upgraded->pack_origin->project_id, "pid");
  EXPECT_EQ(upgraded->pack_origin->files.at(0).install_path, "mods/x.jar");
  EXPECT_EQ(testing::read_file(registry_file_path(inst)).front(), '{');
}

// Pins the file byte for byte: key order, two-space indent, an empty list on one line, null for a
// row's missing values, no pack_origin key and no newline at the end. A change to the order of the
// fields or to the writer shows up here first.
TEST(InstalledRegistryFile, AOneRowFileHasThisExactForm) {
  testing::TempDir dir;
  const fs::path inst = dir.path() / "inst";
  InstalledMod m;
  m.filename = "a.jar";
  m.sha1 = "0a";
  m.name = "A";
  m.installed_at = "2026-01-01T00:00:00+00:00";
  // Neither the instance folder nor its quarnel folder exists yet, so the first upsert has to
  // create them.
  ASSERT_TRUE(upsert_installed(inst, m));
  EXPECT_EQ(testing::read_file(registry_file_path(inst)),
            "{\n"
            "  \"version\": 4,\n"
            "  \"mods\": [\n"
            "    {\n"
            "      \"filename\": \"a.jar\",\n"
            "      \"sha1\": \"0a\",\n"
            "      \"source\": null,\n"
            "      \"project_id\": null,\n"
            "      \"version_id\": null,\n"
            "      \"name\": \"A\",\n"
            "      \"version_number\": null,\n"
            "      \"installed_at\": \"2026-01-01T00:00:00+00:00\",\n"
            "      \"enabled\": true,\n"
            "      \"enrich_attempted\": false,\n"
            "      \"requires\": []\n"
            "    }\n"
            "  ],\n"
            "  \"external_change_pending\": false\n"
            "}");
}

// Each upsert loads, changes and saves the whole file. If two of them overlapped, the later save
// would write back a list without the other's row, and fewer than eight rows would be left.
TEST(InstalledRegistryRows, ConcurrentUpsertsLoseNoRowAndOneShaKeepsOneRow) {
  testing::TempDir dir;
  const fs::path inst = dir.path() / "inst";
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&inst, i] {
      InstalledMod m;
      m.filename = "m" + std::to_string(i) + ".jar";
      // Forty equal letters per thread, from a for the first to h for the eighth, give eight
      // different SHA-1s, so no upsert may replace another's row.
      m.sha1 = std::string(40, static_cast<char>('a' + i));
      m.name = m.filename;
      m.installed_at = "t";
      // A failed ASSERT only leaves this thread's lambda, not the test. The test goes on, and the
      // row count after the joins would be short as well.
      ASSERT_TRUE(upsert_installed(inst, m));
    });
  }
  for (auto& t : threads) t.join();
  auto record = read_installed_registry(inst);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->mods.size(), 8u);

  // The same SHA-1 in other letter case replaces the row and goes last. The row taken is never
  // the one removed below, whatever order the threads wrote in.
  const auto first = std::find_if(record->mods.begin(), record->mods.end(),
                                  [](const InstalledMod& m) { return m.sha1 == std::string(40, 'a'); });
  ASSERT_NE(first, record->mods.end());
  InstalledMod again = *first;
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char may hold.
  for (char& c : again.sha1) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  again.name = "again";
  ASSERT_TRUE(upsert_installed(inst, again));
  // Looks the row up by the upper-case SHA-1 that the upsert before it has just used.
  ASSERT_TRUE(set_requires(inst, again.sha1, {"dep"}));
  ASSERT_TRUE(remove_installed(inst, std::string(40, 'h')));
  record = read_installed_registry(inst);
  // Eight rows, none added by the upsert in other letter case, less the one removed: seven. A
  // case-sensitive match would have left eight.
  ASSERT_EQ(record->mods.size(), 7u);
  EXPECT_EQ(record->mods.back().name, "again");
  EXPECT_EQ(record->mods.back().requires_, std::vector<std::string>{"dep"});
}

// Covers write_pack_rows when its two lists overlap. The removals have to come first: done after
// the insertions, the removal of c would also drop the row just put in for it.
TEST(InstalledRegistryRows, APackWriteDropsThenPutsInAndSetsTheOriginAtOnce) {
  testing::TempDir dir;
  const fs::path inst = dir.path() / "inst";
  const auto row = [](char c, std::string name) {
    InstalledMod m;
    m.filename = name + ".jar";
    m.sha1 = std::string(40, c);
    m.name = std::move(name);
    m.installed_at = "t";
    return m;
  };
  ASSERT_TRUE(upsert_installed_rows(inst, {row('a', "kept"), row('b', "gone"), row('c', "moved")}));
  // "moved" is set aside under its old name and placed again under a new one: the same SHA-1
  // in both lists keeps the new row, not no row.
  PackOrigin origin;
  origin.project_name = "Pack";
  origin.version = "2";
  // Starting from kept, gone and moved, the removals B and c match without regard to letter case
  // and leave only kept. Then moved-again and new are appended in the order given, and the origin
  // is set in the same write.
  ASSERT_TRUE(write_pack_rows(inst, {std::string(40, 'B'), std::string(40, 'c')},
                              {row('C', "moved-again"), row('d', "new")}, origin));
  auto record = read_installed_registry(inst);
  ASSERT_TRUE(record) << record.error().debug();
  std::vector<std::string> names;
  for (const auto& m : record->mods) names.push_back(m.name);
  // The order is checked too: rows that were not touched stay in front, and the rows of the pack
  // follow.
  EXPECT_EQ(names, (std::vector<std::string>{"kept", "moved-again", "new"}));
  ASSERT_TRUE(record->pack_origin);
  EXPECT_EQ(record->pack_origin->project_name, "Pack");
  EXPECT_EQ(record->pack_origin->version, "2");
}

// A big registry is read back from memory when its file still holds the bytes last read or
// written; what a fresh parse of those bytes gives must be the same, and an edit of the file
// from outside, even one that keeps its size and time stamps, must be seen.
TEST(InstalledRegistryFile, ABigRegistryReadsTheSameFromMemoryAndAnEditIsSeen) {
  testing::TempDir dir;
  InstalledRegistry big;
  big.external_change_pending = true;
  PackOrigin origin;
  origin.project_id = "pid";
  origin.source = ModSource::Curseforge;
  // The accented letter here and the quotes in the mod names below check that non-ASCII text and
  // escapes come back unchanged.
  origin.project_name = "Pack \u00e9";
  origin.version = "2.0";
  for (int i = 0; i < 200; ++i) {
    const std::string n = std::to_string(i);
    InstalledMod m;
    m.filename = "mod-" + n + ".jar";
    // Only the last character varies, from 0 to 9, so 200 rows share ten SHA-1s. All of them must
    // come back, which shows that saving and loading do not merge equal SHA-1s; that is the work
    // of the upserts.
    m.sha1 = std::string(39, 'a') + char('0' + i % 10);
    // The remainders by 2, 3, 4 and 5 switch the optional values and flags at different paces, so
    // the rows cover many mixtures of present and absent, true and false.
    m.source = i % 2 ? std::optional(ModSource::Modrinth) : std::nullopt;
    m.project_id = "P" + n;
    m.version_id = i % 3 ? std::optional("V" + n) : std::nullopt;
    m.name = "Mod \"" + n + "\"";
    m.version_number = "1." + n;
    m.installed_at = "2026-01-01T00:00:00.5+00:00";
    m.enabled = i % 4 != 0;
    m.enrich_attempted = i % 5 == 0;
    m.requires_ = {"dep-" + n};
    big.mods.push_back(m);
    // The size is a fraction for odd rows, such as 1024.5 for row 1, and whole for even ones, such
    // as 2049 for row 2. Both must survive as equal numbers.
    origin.files.push_back(PackOriginFile{.sha1 = m.sha1, .name = m.name, .filename = m.filename,
                                          .install_path = "mods/" + m.filename, .url = "https://cdn/x/" + n,
                                          .size = 1024.5 * i, .project_id = "P" + n, .version_id = "V" + n,
                                          .env_client = i % 2 ? EnvSupport::Optional : EnvSupport::Required,
                                          .source = ModSource::Modrinth});
  }
  origin.missing_mods.push_back(ModpackUnresolvable{.reason = UnresolvableReason::DistributionDisabled,
                                                    .mod_name = "M", .manual_action_url = "https://x/m",
                                                    .filename = "m.jar", .size = 3, .sha1 = std::nullopt,
                                                    .project_id = "9"});
  origin.skipped_overrides.push_back(SkippedOverride{.path = "config/big.bin", .size = 1e12, .reason = SkipReason::Size});
  origin.resolved_missing.push_back(ResolvedMissing{.filename = "m.jar", .mod_name = "M", .sha1 = std::string(40, 'f')});
  origin.inert_loader_jars.push_back(InertLoaderJar{.filename = "mod-1.jar", .detected_loader = "forge"});
  big.pack_origin = origin;

  const fs::path file = registry_file_path(dir.path() / "a");
  ASSERT_TRUE(save_installed_registry(file, big));
  // The path was written a moment ago, so this load may be answered from memory. It is compared
  // with the record saved, and further down with a real parse of the same bytes.
  auto remembered = load_installed_registry(file);
  ASSERT_TRUE(remembered) << remembered.error().debug();
  EXPECT_EQ(remembered->mods, big.mods);
  EXPECT_EQ(remembered->pack_origin, big.pack_origin);
  EXPECT_TRUE(remembered->external_change_pending);
  // The same bytes under a name never read before are parsed.
  const fs::path copy = registry_file_path(dir.path() / "b");
  fs::create_directories(copy.parent_path());
  fs::copy_file(file, copy);
  auto parsed = load_installed_registry(copy);
  ASSERT_TRUE(parsed) << parsed.error().debug();
  EXPECT_EQ(parsed->mods, remembered->mods);
  EXPECT_EQ(parsed->pack_origin, remembered->pack_origin);
  EXPECT_EQ(parsed->version, remembered->version);

  // One byte changed in place, the size and the time stamps put back.
  std::string text = testing::read_file(file);
  // Rows are written before the pack origin, so the first hit is the filename of row 7. Names such
  // as mod-17.jar do not contain this text.
  const auto at = text.find("mod-7.jar");
  ASSERT_NE(at, std::string::npos);
  // Offset 4 skips the four characters of "mod-" and lands on the digit, giving mod-8.jar at the
  // same length.
  text[at + 4] = '8';
  const auto stamp = fs::last_write_time(file);
  {
    // Opening for both input and output keeps the file from being truncated, so the same number of
    // bytes is written over the old ones in place.
    std::ofstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out << text;
  }
  // Must come after the block above has closed the stream; a flush at closing would otherwise set
  // a new time. With size and time as before, only the bytes can reveal the edit.
  fs::last_write_time(file, stamp);
  auto edited = load_installed_registry(file);
  ASSERT_TRUE(edited) << edited.error().debug();
  EXPECT_EQ(edited->mods.at(7).filename, "mod-8.jar");
}

// A plain file takes the place of the quarnel folder, so the folder cannot be created. The error
// has to name that folder, the thing in the way, and not the registry file below it.
TEST(InstalledRegistryFile, WriteFailuresNameThePlace) {
  testing::TempDir dir;
  testing::write_file(dir.path() / "inst" / "quarnel", "a file where the folder belongs");
  const fs::path file = registry_file_path(dir.path() / "inst");
  auto saved = save_installed_registry(file, InstalledRegistry{});
  ASSERT_FALSE(saved);
  const auto* path = saved.error().get<v::ModsInstancePath>();
  ASSERT_NE(path, nullptr) << saved.error().debug();
  EXPECT_EQ(path->path, file.parent_path().string());
}

TEST(RegistryLock, SpellingsOfOnePathShareALock) {
  // Locks go by the text of the path and nothing here needs to exist on disk. Keeping this pointer
  // for the whole test keeps the mutex alive, so the comparisons below are made against a live
  // object.
  const auto base = registry_lock("/data/instances/A/quarnel/installed-mods.json");
  for (const char* same : {"/data//instances/A/quarnel/installed-mods.json",
                           "/data/instances/./A/quarnel/installed-mods.json",
                           "/data/instances/A/quarnel//installed-mods.json"}) {
    EXPECT_EQ(registry_lock(same), base) << same;
  }
  // Each of these gets a mutex of its own: a path with a .. part, a folder that differs only in
  // letter case, and another registry file in the same folder.
  for (const char* other : {"/data/instances/B/../A/quarnel/installed-mods.json",
                            "/data/instances/a/quarnel/installed-mods.json",
                            "/data/instances/A/quarnel/installed-assets.json"}) {
    EXPECT_NE(registry_lock(other), base) << other;
  }
  EXPECT_EQ(registry_lock("./x/y"), registry_lock("./x/./y"));
  // An inner . part is tidied away but a leading one is not, so ./x/y and x/y lock separately.
  // Callers must spell a relative path the same way each time.
  EXPECT_NE(registry_lock("./x/y"), registry_lock("x/y"));

  // Held: the next writer waits; dropped: it gets in.
  {
    const auto guard = lock_registry("/data/instances/A/quarnel/installed-mods.json");
    EXPECT_FALSE(base->try_lock());
  }
  ASSERT_TRUE(base->try_lock());
  // The successful try_lock took the mutex, and it has to be released before the last pointer to
  // it goes away.
  base->unlock();
}

}  // namespace
}  // namespace quarnel::mods
