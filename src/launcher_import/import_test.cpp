/*
 * Tests the import of other launchers' instances from the small text helpers up to complete runs.
 * Trees of launcher files are built under temporary homes, read through discovery, inspection or a
 * single reader, and compared with expected records, often as wire text so that field names and
 * order count too. The run tests then copy such a source into a fresh data root, with the network
 * either pointed at a dead local port or served by a local fixture. Environment variables, the
 * copy hook and the loaded version list are shared by the whole process, so the order of steps and
 * tests matters.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <zip.h>

#include <atomic>
#include <map>

#include "instances/clone/clone.hpp"
#include "instances/store.hpp"
#include "launcher_import/discover.hpp"
#include "launcher_import/model.hpp"
#include "launcher_import/readers.hpp"
#include "launcher_import/run.hpp"
#include "mods/installed/installed_registry.hpp"
#include "network/allowlist.hpp"
#include "network/client.hpp"
#include "network/test_support.hpp"
#include "support/http_fixture.hpp"
#include "support/outside_files.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"
#include "versions/manifest.hpp"

namespace quarnel::launcher_import {
namespace {

using testing::write_file;

// Every file under a folder with its bytes: a tree must look the same after a read.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  // Keyed by relative path and sorted, so two snapshots compare equal whatever order the directory
  // iterator used. Folders get a marker value, which makes a newly created empty folder show up as
  // a difference too. Timestamps are not part of it.
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string rel = it->path().lexically_relative(root).string();
    out[rel] = it->is_regular_file() ? testing::read_file(it->path()) : std::string("<dir>");
  }
  return out;
}

// Builds a real zip whose entries all hold the two bytes {}, so just the entry names tell jars
// apart. An ASSERT that fails in here ends this helper and not the calling test.
void write_jar(const fs::path& jar, std::vector<std::string> entries) {
  fs::create_directories(jar.parent_path());
  int err = 0;
  zip_t* z = zip_open(jar.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  for (const std::string& name : entries) {
    // The last argument 0 tells libzip not to free the buffer, which is right for a string
    // literal. The data is read at zip_close, so a buffer passed here has to live until then.
    zip_source_t* src = zip_source_buffer(z, "{}", 2, 0);
    ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE), 0);
  }
  ASSERT_EQ(zip_close(z), 0);
}

std::string wire(const ForeignInstance& f, const fs::path& root) {
  std::string text = util::dump_compact(ipc::to_wire(f));
  const std::string prefix = root.string();
  // Each pass searches from the start again and ends once no root path is left. Replacing the
  // temporary root by {T} is what lets the expected records be fixed strings.
  for (std::size_t at; (at = text.find(prefix)) != std::string::npos;) {
    text.replace(at, prefix.size(), "{T}");
  }
  return text;
}

// A Prism instance whose game folder is `game`, for Minecraft 1.20.1.
ForeignInstance prism_source(const fs::path& game) {
  ForeignInstance foreign;
  foreign.source = ForeignRorodozu::Prism;
  foreign.name = "Src";
  foreign.root = game.string();
  foreign.minecraft_dir = game.string();
  foreign.mc_version = "1.20.1";
  return foreign;
}

void exec(sqlite3* db, const char* sql) {
  char* msg = nullptr;
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &msg), SQLITE_OK) << (msg ? msg : "");
}

// Covers the value rules in one text: outer quotes go and escaped quotes and backslashes are
// undone, blanks around key and value are dropped, and quotes inside an unquoted value stay. The
// first of two equal keys wins, so name gives "My, Pack" and not "second". An empty value differs
// from a missing one, section headers are no keys, and key case counts.
TEST(ImportModel, IniValueUndoesQtQuoting) {
  const std::string cfg =
      "[General]\r\nname=\"My, Pack\"\r\n  JvmArgs = \"-Dx=\\\"a b\\\" -Dy=\\\\\" \r\nempty=\r\n"
      "plain=a \"b\"\r\nname=second\r\n";
  struct Case {
    const char* key;
    std::optional<std::string> value;
  } cases[] = {{"name", "My, Pack"}, {"JvmArgs", "-Dx=\"a b\" -Dy=\\"}, {"empty", ""},
               {"plain", "a \"b\""}, {"General", std::nullopt},         {"NAME", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(ini_value(cfg, c.key), c.value) << c.key;
}

// Heap flags go in any letter case, even a bare -Xmx, while -Xss4m and -XX:MaxRAM=8g stay because
// they are other settings. Runs of blanks shrink to one space. The last case uses the UTF-8 bytes
// of a no-break space, which also separates arguments, and keeps -Xm since that is not a complete
// heap flag.
TEST(ImportModel, JvmArgsLoseHeapFlagsAndExtraBlanks) {
  struct Case {
    std::optional<std::string> in;
    const char* out;
  } cases[] = {{"-Xmx8G -XMX4g\t-xms512m -Xmx -Xss4m\n -XX:+UseG1GC  -XX:MaxRAM=8g",
                "-Xss4m -XX:+UseG1GC -XX:MaxRAM=8g"},
               {"  \t\n", ""},
               {std::nullopt, ""},
               {"\xC2\xA0-Da=1\xC2\xA0-Xm", "-Da=1 -Xm"}};
  for (const Case& c : cases) EXPECT_EQ(normalize_jvm_args(c.in), c.out);
}

// The default is clamped as well: with no foreign value, 4096 is cut to the upper bound 3072. A
// foreign 512 is raised to 1024, and 6000 lies inside 1024 to 8192 and passes unchanged.
TEST(ImportModel, HeapIsClampedIntoTheBounds) {
  struct Case {
    std::optional<std::uint32_t> foreign;
    std::uint32_t lo, hi, def, want;
  } cases[] = {{std::nullopt, 1024, 3072, 4096, 3072},
               {512, 1024, 8192, 4096, 1024},
               {6000, 1024, 8192, 4096, 6000}};
  for (const Case& c : cases) {
    ForeignInstance f;
    f.max_heap_mb = c.foreign;
    EXPECT_EQ(plan_new_instance(f, {}, "x", c.lo, c.hi, c.def).max_heap_mb, c.want);
  }
}

// The dumped text is compared and not parsed JSON, because parsed objects would compare equal with
// their members in another order. Done shows that a phase without data still travels as an object.
TEST(ImportModel, ProgressTravelsWithItsPhaseFirst) {
  EXPECT_EQ(util::dump_compact(ipc::to_wire(
                ImportProgress{ImportProgress::Copying{ContentCategory::ResourcePacks, 2, 5}})),
            R"({"phase":"copying","category":"resource_packs","current":2,"total":5})");
  EXPECT_EQ(util::dump_compact(ipc::to_wire(ImportProgress{ImportProgress::Done{}})),
            R"({"phase":"done"})");
  EXPECT_EQ(util::dump_compact(ipc::to_wire(ImportProgress{ImportProgress::CreatingInstance{"A"}})),
            R"({"phase":"creating_instance","name":"A"})");
}

TEST(ImportRoots, DefaultRootsFollowTheVariables) {
  testing::TempDataRoot home;
  const std::string h = home.home().string();
  setenv("XDG_DATA_HOME", "/data", 1);
  setenv("XDG_CONFIG_HOME", "/conf", 1);
  // The flat list has its own order, which differs from that of the registry: .minecraft stands at
  // index 7 here but belongs to the second reader. The checks below pick their entries by these
  // indexes, so inserting a root means renumbering them.
  std::vector<fs::path> want = {"/data/PrismLauncher/instances",
                                "/data/multimc/instances",
                                "/data/PolyMC/instances",
                                "/data/atlauncher/instances",
                                "/data/ModrinthApp/profiles",
                                "/data/com.modrinth.theseus/profiles",
                                "/conf/xmcl/instances",
                                h + "/.minecraft",
                                h + "/curseforge/minecraft/Instances",
                                h + "/.minecraftx/instances"};
  EXPECT_EQ(rorodozu_default_root(), want);
  auto readers = reader_registry();
  // The first reader owns three roots, since PrismLauncher, multimc and PolyMC folders are all
  // read by it.
  EXPECT_EQ(readers[0]->default_roots(), std::vector<fs::path>(want.begin(), want.begin() + 3));
  EXPECT_EQ(readers[1]->default_roots(), std::vector<fs::path>{want[7]});
  EXPECT_EQ(readers[2]->default_roots(), std::vector<fs::path>{want[8]});
  EXPECT_EQ(readers[3]->default_roots(), std::vector<fs::path>{want[3]});
  EXPECT_EQ(readers[4]->default_roots(), std::vector<fs::path>(want.begin() + 4, want.begin() + 6));
  // This reader's roots hang on two different variables, one under the config folder and one
  // directly under the home folder, so losing one of them leaves the other usable.
  EXPECT_EQ(readers[5]->default_roots(), (std::vector<fs::path>{want[6], want[9]}));
  // Without XDG_DATA_HOME the data roots depend on HOME, which becomes unusable in the next step.
  // What remains is the single root that needs XDG_CONFIG_HOME alone.
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", "/home/\xFF", 1);  // not UTF-8: contributes nothing
  EXPECT_EQ(rorodozu_default_root(), std::vector<fs::path>{"/conf/xmcl/instances"});
  // With none of the three variables left there is no base to build on, and the result is an empty
  // list and no relative paths.
  unsetenv("HOME");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_TRUE(rorodozu_default_root().empty());
}

TEST(ImportLoaderVote, RealJarsVote) {
  testing::TempDir dir;
  // Writes one jar per entry list, named m0.jar, m1.jar and so on. The folder is created even for
  // an empty list, which the last case relies on to add its own files.
  auto folder = [&](const char* name, std::vector<std::vector<std::string>> jars) {
    const fs::path mods = dir.path() / name;
    fs::create_directories(mods);
    for (std::size_t i = 0; i < jars.size(); ++i)
      write_jar(mods / ("m" + std::to_string(i) + ".jar"), jars[i]);
    return mods;
  };
  const std::vector<std::string> fabric{"fabric.mod.json"}, quilt{"quilt.mod.json"},
      forge{"META-INF/mods.toml"}, neo{"META-INF/neoforge.mods.toml"},
      both{"fabric.mod.json", "mcmod.info"};
  // Two against two between Fabric and Forge has no winner, so the loader stays unknown.
  EXPECT_EQ(detect_loader_from_mods(folder("a", {fabric, fabric, forge, forge})), std::nullopt);
  // Quilt needs a clear lead over Fabric: three to two gives Quilt, while two to two in the next
  // case gives Fabric and not an undecided result.
  EXPECT_EQ(detect_loader_from_mods(folder("b", {quilt, quilt, quilt, fabric, fabric})),
            LoaderKind::Quilt);
  EXPECT_EQ(detect_loader_from_mods(folder("c", {quilt, quilt, fabric, fabric})),
            LoaderKind::Fabric);
  // One vote each for NeoForge and Forge goes to Forge; NeoForge has to be ahead, as in the next
  // case with two to one.
  EXPECT_EQ(detect_loader_from_mods(folder("d", {neo, forge})), LoaderKind::Forge);
  // The two jars carrying both a Fabric and a Forge marker must not swing the vote. Counted as
  // Forge they would make it three against two for NeoForge, and counted as Fabric they would draw
  // level with it.
  EXPECT_EQ(detect_loader_from_mods(folder("e", {neo, neo, forge, both, both})),
            LoaderKind::NeoForge);
  EXPECT_EQ(detect_loader_from_mods(dir.path() / "missing"), std::nullopt);
  const fs::path upper = folder("f", {});
  // Neither file may vote: the extension is matched in lower case, so a valid Fabric jar named
  // Mod.JAR is passed over, and a file that is no zip is skipped without failing the whole count.
  write_jar(upper / "Mod.JAR", fabric);
  write_file(upper / "broken.jar", "not a zip");
  EXPECT_EQ(detect_loader_from_mods(upper), std::nullopt);
}

// One home holding an instance for each of the six readers, with the oddities their files show in
// practice. The tests share this layout, so a file added here also changes the golden records and
// the counts of files and bytes in them.
class ImportTrees : public ::testing::Test {
 protected:
  void SetUp() override {
    h = home.home();
    data = home.data_home();
    // Prism: Qt quoting, CRLF line ends.
    const fs::path prism = data / "PrismLauncher/instances/Pack1";
    write_file(prism / "instance.cfg",
               "[General]\r\nname=\"My, Pack\"\r\nOverrideMemory=true\r\nMaxMemAlloc=6144\r\n"
               "JvmArgs=\" -XX:+UseG1GC -Dx=\\\"a b\\\"\"\r\n");
    // The first component is neither the game nor a loader, so the versions have to be found by
    // uid and not by position.
    write_file(
        prism / "mmc-pack.json",
        R"({"components":[{"uid":"org.lwjgl3","version":"3"},{"uid":"net.minecraft","version":"1.20.1"},)"
        R"({"uid":"net.fabricmc.fabric-loader","version":"0.15.11"}],"formatVersion":1})");
    write_file(prism / "minecraft/mods/a.jar", "abc");
    // ATLauncher: the section is "launcher" and its version is the pack's.
    write_file(
        data / "atlauncher/instances/Sky/instance.json",
        R"({"id":"1.20.1","launcher":{"name":"Skyblock","version":"2.3.0","loaderVersion":)"
        R"({"type":"Fabric","version":"0.15.11"},"requiredMemory":4096,"maximumMemory":6144,)"
        R"("javaArguments":"  "}})");
    write_file(data / "atlauncher/instances/Sky/saves/w/level.dat", "12345");
    // xmcl: data folder named by the pointer file.
    write_file(home.config_home() / "xmcl/root", (home.path() / "xmcl-data").string() + "\r\n");
    // An empty name falls back to the folder name X. Both loaders are filled in and NeoForge is
    // expected to win over Fabric, the fractional 3072.9 is cut to 3072, and the option list is
    // joined with single spaces.
    write_file(
        home.path() / "xmcl-data/instances/X/instance.json",
        R"({"name":"","runtime":{"minecraft":"1.20.4","neoForged":"20.4.190","fabricLoader":"0.15.7"},)"
        R"("assignMemory":true,"maxMemory":3072.9,"vmOptions":["-XX:+UseG1GC","-Dfoo=bar"]})");
    write_file(home.path() / "xmcl-data/instances/X/options.txt", "fov:1");
    // TLauncher's .minecraft with two installed versions.
    const fs::path mc = h / ".minecraft";
    // Profile b was used later, but latest-release names no installed version, so it cannot settle
    // the answer. Profile a names a Forge version, whose inheritsFrom leads to the game version
    // 1.20.1.
    write_file(
        mc / "launcher_profiles.json",
        R"({"profiles":{"a":{"lastVersionId":"1.20.1-forge-47.2.0","lastUsed":"2024-01-01"},)"
        R"("b":{"lastVersionId":"latest-release","lastUsed":"2025"}}})");
    write_file(mc / "TlauncherProfiles.json", "{}");
    write_file(mc / "versions/1.20.1/1.20.1.json", R"({"id":"1.20.1"})");
    write_file(
        mc / "versions/1.20.1-forge-47.2.0/1.20.1-forge-47.2.0.json",
        R"({"id":"1.20.1-forge-47.2.0","inheritsFrom":"1.20.1","libraries":[{"name":"net.minecraftforge:forge:1.20.1-47.2.0"}]})");
    write_jar(mc / "mods/forge.jar", {"META-INF/mods.toml"});
    // Has the same entries as forge.jar and therefore the same size, which is why the golden
    // record can state the total as twice that of one jar. Discovery counts this file although an
    // import leaves it behind.
    write_jar(mc / "mods/TL_Skin_Cape_Forge.jar", {"META-INF/mods.toml"});
    // CurseForge: an addon without installedFile.
    const fs::path cf = h / "curseforge/minecraft/Instances/CF";
    // The addon with ID 5 names no file, so nothing can be matched to it and just jei.jar becomes
    // a known mod. Its numeric IDs turn into strings in the record.
    write_file(
        cf / "minecraftinstance.json",
        R"({"name":"CF Pack","gameVersion":"1.20.1","baseModLoader":{"name":"forge-47.2.0","type":1,)"
        R"("minecraftVersion":"1.20.1","forgeVersion":"47.2.0"},"installedAddons":[)"
        R"({"addonID":238222,"installedFile":{"id":4712345,"fileName":"jei.jar"}},{"addonID":5}]})");
    write_file(cf / "mods/jei.jar", "jei");
    // Modrinth App: a WAL database with odd rows, held open so its -wal stays.
    const fs::path app = data / "ModrinthApp";
    write_file(app / "profiles/fab/mods/m.jar", "m");
    write_file(app / "profiles/big/config/c.toml", "c");
    // The connection stays open until TearDown because SQLite folds the -wal file into the
    // database and removes it when the last connection closes.
    ASSERT_EQ(sqlite3_open((app / "app.db").c_str(), &db), SQLITE_OK);
    exec(db, "PRAGMA journal_mode=WAL");
    exec(db,
         "CREATE TABLE profiles (path TEXT, name TEXT, game_version TEXT, mod_loader TEXT, "
         "mod_loader_version TEXT, override_mc_memory_max INTEGER, install_stage TEXT)");
    // Of these six rows fab and big survive. The others lack a game version, are not fully
    // installed, or have a path that is absolute or climbs out of the profiles folder. For fab the
    // memory value -1 becomes 0. For big 5000000000 exceeds the 32-bit limit of 4294967295 and is
    // dropped, as is a loader version given for vanilla.
    exec(
        db,
        "INSERT INTO profiles VALUES ('fab','Fab Pack','1.20.1','Fabric','0.15.11',-1,'installed'),"
        "('nullgv','N',NULL,'fabric',NULL,NULL,'installed'),"
        "('other','O','1.20.1','fabric',NULL,NULL,'installing'),"
        "('/etc','Abs','1.20.1','fabric',NULL,NULL,'installed'),"
        "('../x','Up','1.20.1','fabric',NULL,NULL,'installed'),"
        "('big','Big','1.20.1','vanilla','9',5000000000,'installed')");
  }
  // Runs even when SetUp stopped at a failed ASSERT. Closing a null handle does nothing in SQLite,
  // so a tree that broke before the database was opened needs no extra check.
  void TearDown() override { sqlite3_close(db); }

  testing::TempDataRoot home;
  fs::path h, data;
  sqlite3* db = nullptr;
};

TEST_F(ImportTrees, EachLauncherReadsToItsGoldenRecordAndNothingChanges) {
  // Has to be taken before discovery, since it is the state that the last check of this test
  // compares with.
  const auto before = snapshot(home.path());
  const auto found = discover_foreign_instances();
  std::vector<std::string> got;
  for (const ForeignInstance& f : found.instances) got.push_back(wire(f, home.path()));
  // Listed in registry order, with the two Modrinth profiles in the order of their rows. The text
  // also pins number formats, such as 3.0 for bytes, and the leading blank in the Prism arguments:
  // readers hand these over as found, and cleaning them up is left to the import.
  const std::vector<std::string> want = {
      R"({"source":"prism","name":"My, Pack","root":"{T}/home/.local/share/PrismLauncher/instances/Pack1","minecraft_dir":"{T}/home/.local/share/PrismLauncher/instances/Pack1/minecraft","mc_version":"1.20.1","loader":"fabric","loader_version":"0.15.11","max_heap_mb":6144,"extra_jvm_args":" -XX:+UseG1GC -Dx=\"a b\"","content":[{"category":"mods","file_count":1,"total_bytes":3.0,"location":{"kind":"local"}}],"known_mods":[]})",
      R"({"source":"tlauncher","name":"Minecraft 1.20.1","root":"{T}/home/.minecraft","minecraft_dir":"{T}/home/.minecraft","mc_version":"1.20.1","loader":"forge","loader_version":null,"max_heap_mb":null,"extra_jvm_args":null,"content":[{"category":"mods","file_count":2,"total_bytes":)" +
          std::to_string(fs::file_size(h / ".minecraft/mods/forge.jar") * 2) +
          R"(.0,"location":{"kind":"local"}}],"known_mods":[]})",
      R"({"source":"curseforge_app","name":"CF Pack","root":"{T}/home/curseforge/minecraft/Instances/CF","minecraft_dir":"{T}/home/curseforge/minecraft/Instances/CF","mc_version":"1.20.1","loader":"forge","loader_version":"47.2.0","max_heap_mb":null,"extra_jvm_args":null,"content":[{"category":"mods","file_count":1,"total_bytes":3.0,"location":{"kind":"local"}}],"known_mods":[{"filename":"jei.jar","source":"curseforge","project_id":"238222","version_id":"4712345"}]})",
      R"({"source":"atlauncher","name":"Skyblock","root":"{T}/home/.local/share/atlauncher/instances/Sky","minecraft_dir":"{T}/home/.local/share/atlauncher/instances/Sky","mc_version":"1.20.1","loader":"fabric","loader_version":"0.15.11","max_heap_mb":6144,"extra_jvm_args":null,"content":[{"category":"saves","file_count":1,"total_bytes":5.0,"location":{"kind":"local"}}],"known_mods":[]})",
      R"({"source":"modrinth_app","name":"Fab Pack","root":"{T}/home/.local/share/ModrinthApp/profiles/fab","minecraft_dir":"{T}/home/.local/share/ModrinthApp/profiles/fab","mc_version":"1.20.1","loader":"fabric","loader_version":"0.15.11","max_heap_mb":0,"extra_jvm_args":null,"content":[{"category":"mods","file_count":1,"total_bytes":1.0,"location":{"kind":"local"}}],"known_mods":[]})",
      R"({"source":"modrinth_app","name":"Big","root":"{T}/home/.local/share/ModrinthApp/profiles/big","minecraft_dir":"{T}/home/.local/share/ModrinthApp/profiles/big","mc_version":"1.20.1","loader":"vanilla","loader_version":null,"max_heap_mb":null,"extra_jvm_args":null,"content":[{"category":"config","file_count":1,"total_bytes":1.0,"location":{"kind":"local"}}],"known_mods":[]})",
      R"({"source":"xmcl","name":"X","root":"{T}/xmcl-data/instances/X","minecraft_dir":"{T}/xmcl-data/instances/X","mc_version":"1.20.4","loader":"neoforge","loader_version":"20.4.190","max_heap_mb":3072,"extra_jvm_args":"-XX:+UseG1GC -Dfoo=bar","content":[{"category":"options_txt","file_count":1,"total_bytes":5.0,"location":{"kind":"local"}}],"known_mods":[]})",
  };
  EXPECT_EQ(got, want);
  // Launchers whose folders do not exist, such as PolyMC in this tree, must not appear here; an
  // empty launcher is one whose root is there without usable content.
  EXPECT_TRUE(found.empty_launchers.empty());
  // Includes the database folder, so reading the profiles must not alter the database or the -wal
  // file beside it, nor leave a working copy in the home.
  EXPECT_EQ(snapshot(home.path()), before);
}

TEST_F(ImportTrees, ALockedDatabaseIsStillReadFromItsCopy) {
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((data / "ModrinthApp/app.db").c_str(), &other), SQLITE_OK);
  exec(other, "BEGIN EXCLUSIVE");
  // Taken while the second connection already holds its transaction, so whatever that connection
  // did to the files is part of the starting state and is not blamed on the reader.
  const auto before = snapshot(data / "ModrinthApp");
  const auto rows = load_profile_rows(data / "ModrinthApp/app.db", 50);
  // The row filter applies in this function already, before any profile folder is looked at: two
  // of six rows remain, and the too large memory value of the second is absent and not cut down.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].path, "fab");
  EXPECT_EQ(rows[1].override_mc_memory_max, std::nullopt);
  EXPECT_EQ(snapshot(data / "ModrinthApp"), before);
  // The transaction ends before the close. The fixture's own connection is still open, so the -wal
  // file outlives this one.
  exec(other, "ROLLBACK");
  sqlite3_close(other);
}

TEST_F(ImportTrees, InspectionFallsThroughReadersAndToRawFolders) {
  // ATLauncher's reader claims xmcl's instance.json first and fails; xmcl reads it.
  auto x = inspect_foreign_folder(home.path() / "xmcl-data/instances/X");
  ASSERT_TRUE(x);
  EXPECT_EQ(x->source, ForeignRorodozu::Xmcl);
  const fs::path raw = home.path() / "Games/Survival";
  // An empty options.txt is enough to make this a game folder, and with no launcher record present
  // the name comes from the folder itself.
  write_file(raw / "options.txt", "");
  auto r = inspect_foreign_folder(raw);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->source, ForeignRorodozu::RawMinecraft);
  EXPECT_EQ(r->name, "Survival");
  fs::create_directories(home.path() / "empty");
  EXPECT_FALSE(inspect_foreign_folder(home.path() / "empty"));
  // There is no row for this profile, and the reader reports that as an error naming the folder.
  // Inspection treats the same kind of failure as a reason to try the next reader.
  auto fail = make_modrinth_reader()->read(data / "ModrinthApp/profiles/My Pack");
  ASSERT_FALSE(fail);
  EXPECT_EQ(fail.error().message(),
            "Could not read modrinth_app instance: no profile row for My Pack");
}

// Another launcher's files are whatever was left there: a huge or special instance.cfg is refused
// by its reader at once, without being held, and the folder is then not recognised.
TEST(ImportFiles, AHugeOrSpecialConfigIsRefusedWithoutBeingHeld) {
  testing::TempDir dir;
  const fs::path huge = dir.path() / "Huge";
  // A sparse file claims 200 MiB while taking up hardly any disk space, which keeps the test cheap
  // and still goes far beyond the 16 MiB limit.
  testing::make_sparse_file(huge / "instance.cfg", 200ull << 20, "name=Huge\n");
  const fs::path piped = dir.path() / "Piped";
  fs::create_directories(piped);
  testing::make_fifo(piped / "instance.cfg");
  for (const auto& [path, why] : {std::pair{huge, "larger than 16 MiB"}, std::pair{piped, "not a regular file"}}) {
    const fs::path folder = path;
    SCOPED_TRACE(folder.string());
    // The second file is valid in both folders, so a refusal can come from instance.cfg alone.
    write_file(folder / "mmc-pack.json", R"({"components":[{"uid":"net.minecraft","version":"1.20.1"}]})");
    testing::PeakMemory peak;
    std::optional<Result<ForeignInstance>> read;
    std::optional<std::optional<ForeignInstance>> inspected;
    // Opening a pipe for reading normally blocks until someone writes to it, so a reader that
    // simply opened the file would hang here. The results are kept outside the lambda because they
    // are checked after it has returned.
    ASSERT_TRUE(testing::returns_without_writer(piped / "instance.cfg", [&] {
      read.emplace(make_multimc_reader()->read(folder));
      inspected.emplace(inspect_foreign_folder(folder));
    }));
    // The bound lies between the 16 MiB limit and the 200 MiB file: a reader that loaded the file
    // before checking its size would go past it.
    EXPECT_LT(peak.growth_mib(), 32u);
    ASSERT_FALSE(*read);
    EXPECT_EQ(read->error().message(), std::string("Could not read prism instance: instance.cfg: ") + why);
    // The failed reader is not the end of the search, but no other reader accepts the folder, and
    // it has neither options.txt nor one of the usual game subfolders.
    EXPECT_FALSE(inspected->has_value());
  }
}

TEST(ImportDiscovery, EmptyLaunchersAreNamedOnce) {
  testing::TempDataRoot home;
  // Created before the Prism tree, yet expected after it below: the result follows the registry
  // and not the order on disk.
  fs::create_directories(home.data_home() / "com.modrinth.theseus/profiles");
  fs::create_directories(home.data_home() / "PrismLauncher/instances/Empty/minecraft");
  // This instance can be read, but its game folder is empty. That makes it a candidate without
  // content, which is skipped and leaves the launcher counted as empty, just like a root with no
  // instances at all.
  write_file(home.data_home() / "PrismLauncher/instances/Empty/instance.cfg", "name=E\n");
  write_file(home.data_home() / "PrismLauncher/instances/Empty/mmc-pack.json",
             R"({"components":[{"uid":"net.minecraft","version":"1.20.1"}]})");
  const auto found = discover_foreign_instances();
  EXPECT_TRUE(found.instances.empty());
  EXPECT_EQ(found.empty_launchers,
            (std::vector<ForeignRorodozu>{ForeignRorodozu::Prism, ForeignRorodozu::ModrinthApp}));
}

TEST(ImportRun, OfflineImportCopiesRecordsAndRollsBackAFailedModsCopy) {
  testing::TempDataRoot home;
  network::test::ScopedEnv allow{network::kExtraAllowedHostsVar, std::string("127.0.0.1")};
  const data_root::DataRoot root(home.default_data_root());
  const fs::path versions = root.versions_dir();
  // Both catalogue hosts are sent to a local port where no server is expected, so lookups fail
  // fast without leaving the machine. The version list is pointed at the same port next.
  network::test::ScopedEnv offline{
      network::kTestHostMapVar,
      std::string("api.modrinth.com=http://127.0.0.1:9,api.curseforge.com=http://127.0.0.1:9")};
  setenv("QUARNEL_MANIFEST_URL_OVERRIDE", "http://127.0.0.1:9/version_manifest_v2.json", 1);
  // These three checks have to run before the version files are written below. With no list and
  // nothing installed, a version stays unchecked, while a blank one is reported as required and
  // not as unknown.
  EXPECT_EQ(check_import_mc_version(" 1.20.1 ", versions).error().kind(),
            error::ErrorKind::McVersionUnchecked);
  EXPECT_EQ(check_import_mc_version("  ", versions).error().kind(),
            error::ErrorKind::McVersionRequired);
  EXPECT_EQ(check_import_mc_version("../1.20.1", versions).error().kind(),
            error::ErrorKind::McVersionUnchecked);
  // With the version now installed locally, the same input that failed above is accepted offline,
  // and the result comes back without its surrounding blanks.
  write_file(versions / "1.20.1/1.20.1.json", "{}");
  write_file(versions / "1.20.1/1.20.1.jar", "jar");
  EXPECT_EQ(check_import_mc_version(" 1.20.1 ", versions).value(), "1.20.1");

  const fs::path src = home.path() / "src";
  // Four jars end up as two registry rows: a.jar and b.jar have equal bytes and share one,
  // Known.jar gets the other, and the skin jar is not copied. One row without a known origin is
  // then left as untracked.
  write_file(src / "mods/a.jar", "same");
  write_file(src / "mods/b.jar", "same");
  write_file(src / "mods/Known.jar", "known");
  write_file(src / "mods/tl_skin_cape_forge.jar", "skin");
  write_file(src / "saves/w/level.dat", "lvl");
  ForeignInstance foreign = prism_source(src);
  foreign.extra_jvm_args = "-Xmx4G -XX:+UseG1GC";
  // The two entries differ in letter case alone. The file is called Known.jar, so the exact match
  // BBB has to win although AAA stands first.
  foreign.known_mods = {{"known.jar", mods::ModSource::Modrinth, "AAA", std::nullopt},
                        {"Known.jar", mods::ModSource::Modrinth, "BBB", "v1"}};
  std::vector<std::string> phases;
  ImportRequest request{
      foreign, {ContentCategory::Mods, ContentCategory::Saves}, "Imported", {}, {}, {}};
  auto outcome = import_pipeline_run(root, request, [&](const ImportProgress& p) {
    phases.push_back(util::dump_compact(ipc::to_wire(p)));
  });
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_EQ(outcome->untracked_mods, 1u);  // the two equal jars leave one row
  // Only the ends of the sequence are pinned: creation comes first, and identity recovery is the
  // last phase before done. The copy reports in between may vary in number.
  EXPECT_EQ(phases.front(), R"({"phase":"creating_instance","name":"Imported"})");
  EXPECT_EQ(phases.back(), R"({"phase":"done"})");
  EXPECT_EQ(phases[phases.size() - 2], R"({"phase":"recovering_identities"})");
  const fs::path dir = root.instance_dir(outcome->instance.id).value();
  EXPECT_FALSE(fs::exists(dir / ".minecraft/mods/tl_skin_cape_forge.jar"));
  EXPECT_TRUE(fs::exists(dir / ".minecraft/saves/w/level.dat"));
  auto reg = mods::load_installed_registry(mods::registry_file_path(dir)).value();
  ASSERT_EQ(reg.mods.size(), 2u);
  // The order of rows is left open, so the one for Known.jar is picked by name first.
  EXPECT_EQ(reg.mods[1].filename == "Known.jar" ? reg.mods[1].project_id : reg.mods[0].project_id,
            "BBB");
  // The heap flag is dropped from the arguments on the way into the stored instance, and the rest
  // is kept.
  EXPECT_EQ(instances::load_instance_file(root, outcome->instance.id)->extra_jvm_args,
            "-XX:+UseG1GC");

  // An unanswered lookup must not count as an attempt, or these jars would look as if the
  // catalogue did not know them.
  EXPECT_FALSE(reg.mods[0].enrich_attempted || reg.mods[1].enrich_attempted);  // nobody answered

  // A failing Saves copy takes what it copied of the saves with it; the import goes on.
  write_file(src / "saves/w/region/r.0.0.mca", "region");
  std::atomic<int> saves_copied{0};
  // The path test comes first, so files outside saves do not raise the counter. The first save
  // file passes and the second fails as if the disk were full, which leaves something already
  // copied to clean up. The counter is atomic in case copies run on several threads.
  instances::set_clone_copy_hook_for_tests(
      [&](const fs::path& to) -> std::optional<std::error_code> {
        if (to.string().find("/saves/") == std::string::npos || ++saves_copied < 2)
          return std::nullopt;
        return std::make_error_code(std::errc::no_space_on_device);
      });
  request.target_name = "No worlds";
  auto without_saves = import_pipeline_run(root, request, {});
  ASSERT_TRUE(without_saves) << without_saves.error().message();
  const fs::path third = root.instance_dir(without_saves->instance.id).value();
  EXPECT_TRUE(fs::exists(third / ".minecraft/mods/a.jar"));
  // The whole folder has to be gone, including the file that was copied before the failure; half a
  // world would look like a usable one.
  EXPECT_FALSE(fs::exists(third / ".minecraft/saves"));

  // A failing Mods copy leaves no instance.
  std::atomic<int> mods_copied{0};
  // Replaces the hook for saves, so from here on worlds copy normally and the second jar fails.
  // Mods are treated more strictly than saves: their failure ends the import.
  instances::set_clone_copy_hook_for_tests(
      [&](const fs::path& to) -> std::optional<std::error_code> {
        if (to.string().find("/mods/") == std::string::npos || ++mods_copied < 2)
          return std::nullopt;
        return std::make_error_code(std::errc::no_space_on_device);
      });
  request.target_name = "Second";
  auto failed = import_pipeline_run(root, request, {});
  // Cleared before the checks, because the hook is process-wide and refers to a local counter.
  // Left in place it would outlive that counter and reach into later tests.
  instances::set_clone_copy_hook_for_tests({});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), error::ErrorKind::Io);
  // Two folders remain, from the runs "Imported" and "No worlds". A third would be a leftover of
  // the failed run.
  std::size_t instances = 0;
  for (const auto& e : fs::directory_iterator(root.instances_dir())) instances += e.is_directory();
  EXPECT_EQ(instances, 2u);

  request.target_name = "  ";
  EXPECT_EQ(import_pipeline_run(root, request, {}).error().kind(),
            error::ErrorKind::InstanceNameEmpty);
  // This variable was set with plain setenv, so no scope object takes it back, and later tests in
  // the process would otherwise still see the dead address.
  unsetenv("QUARNEL_MANIFEST_URL_OVERRIDE");
}

TEST(ImportRun, ImportedJarsAreIdentifiedByTheCatalogue) {
  testing::TempDataRoot home;
  testing::HttpFixture catalogue;
  const std::string sha_a = "d938c980887929679337f3a8911172f952b43488";  // sha1("jar a")
  // Answers like Modrinth's lookup by hash: an object keyed by the hashes it knows, with the
  // others simply left out. Just the hash of a.jar is known, so b.jar gets a proper answer that
  // does not mention it.
  catalogue.on("POST", "/v2/version_files",
               [&](const httplib::Request& req, httplib::Response& res) {
                 nlohmann::json out = nlohmann::json::object();
                 const auto body = nlohmann::json::parse(req.body);
                 for (const auto& h : body["hashes"]) {
                   if (h == sha_a) {
                     out[sha_a] = {{"project_id", "PA"},
                                   {"id", "VA"},
                                   {"loaders", nlohmann::json::array({"fabric"})},
                                   {"game_versions", nlohmann::json::array({"1.20.1"})}};
                   }
                 }
                 res.set_content(out.dump(), "application/json");
               });
  network::test::ScopedEnv allow{network::kExtraAllowedHostsVar, std::string("127.0.0.1")};
  network::test::ScopedEnv map{
      network::kTestHostMapVar,
      "api.modrinth.com=" + catalogue.base_url() + ",api.curseforge.com=" + catalogue.base_url()};
  // The version list stays unreachable on purpose. The import passes its version check through the
  // files installed below, so nothing but the jar lookup depends on the fixture.
  network::test::ScopedEnv manifest{versions::kManifestUrlVar,
                                    std::string("http://127.0.0.1:9/version_manifest_v2.json")};
  const data_root::DataRoot root(home.default_data_root());
  write_file(root.versions_dir() / "1.20.1/1.20.1.json", "{}");
  write_file(root.versions_dir() / "1.20.1/1.20.1.jar", "jar");
  const fs::path src = home.path() / "src";
  write_file(src / "mods/a.jar", "jar a");
  write_file(src / "mods/b.jar", "jar b");
  ForeignInstance foreign = prism_source(src);
  // Matches the loader in the catalogue's answer, as 1.20.1 matches its game version.
  foreign.loader = LoaderKind::Fabric;
  auto outcome =
      import_pipeline_run(root, {foreign, {ContentCategory::Mods}, "Online", {}, {}, {}}, {});
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_EQ(outcome->untracked_mods, 1u);  // b.jar
  const fs::path dir = root.instance_dir(outcome->instance.id).value();
  auto reg = mods::load_installed_registry(mods::registry_file_path(dir)).value();
  std::map<std::string, std::pair<std::string, bool>> got;
  // Keyed by file name so that row order does not matter, with a dash standing for a missing ID.
  for (const auto& m : reg.mods)
    got[m.filename] = {m.project_id.value_or("-") + "/" + m.version_id.value_or("-"),
                       m.enrich_attempted};
  EXPECT_EQ(got["a.jar"], std::make_pair(std::string("PA/VA"), true));
  // The catalogue replied without knowing this jar, so it counts as attempted although it has no
  // IDs. This is the counterpart of the offline run, where no reply leaves the flag unset.
  EXPECT_EQ(got["b.jar"], std::make_pair(std::string("-/-"), true));
  ASSERT_FALSE(catalogue.requests().empty());
}

TEST(ImportProfiles, TheProfileFileAndTheVersionsFolderNameTheGameVersion) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> versions;  // id, inheritsFrom ("" none)
    std::optional<std::string> profiles;
    std::optional<std::string> want;
  };
  const std::string two = R"({"profiles":{"a":{"lastVersionId":"1.19.2","lastUsed":"2024-01-01"},)"
                          R"("b":{"lastVersionId":"1.20.1","lastUsed":"2024-02-01"}}})";
  // A profile counts only if its version is installed; otherwise the highest installed release is
  // taken. Versions compare by number and not as text, so among 1.9, 1.10, 1.10.2 and 1.11-pre1
  // the answer is 1.10.2, with the preview passed over. Previews are used when no release exists,
  // and names like OptiFine_HD yield nothing.
  const std::vector<Case> cases = {
      {"no versions folder", {}, two, std::nullopt},
      {"the most recently used profile", {{"1.19.2", ""}, {"1.20.1", ""}}, two, "1.20.1"},
      {"an equal time keeps the first key",
       {{"1.19.2", ""}, {"1.20.1", ""}},
       R"({"profiles":{"a":{"lastVersionId":"1.19.2"},"b":{"lastVersionId":"1.20.1"}}})",
       "1.19.2"},
      {"a loader version inherits its game",
       {{"1.20.1-forge-47.2.0", "1.20.1"}, {"1.21", ""}},
       R"({"profiles":{"f":{"lastVersionId":"1.20.1-forge-47.2.0"}}})",
       "1.20.1"},
      {"latest- names and missing versions fall back to the highest release",
       {{"1.9", ""}, {"1.10", ""}, {"1.10.2", ""}, {"1.11-pre1", ""}},
       R"({"profiles":{"a":{"lastVersionId":"latest-release"},"b":{"lastVersionId":"1.7.10"}}})",
       "1.10.2"},
      {"damaged profile file", {{"1.16.5", ""}, {"1.8.9", ""}}, "{", "1.16.5"},
      {"only previews",
       {{"1.20-rc1", ""}, {"1.19-pre2", ""}, {"fabric-loader-0.15", ""}},
       std::nullopt,
       "1.20-rc1"},
      {"nothing release-like", {{"OptiFine_HD", ""}}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    const fs::path game = dir.path() / ".minecraft";
    fs::create_directories(game);
    if (!c.versions.empty() || c.what == std::string("damaged profile file"))
      fs::create_directories(game / "versions");
    // Uses the usual layout, a folder per version holding a JSON file of the same name.
    // inheritsFrom is written only when there is a parent, since an empty string is not the same
    // as a missing member.
    for (const auto& [id, parent] : c.versions) {
      write_file(game / "versions" / id / (id + ".json"),
                 parent.empty()
                     ? std::string("{\"id\":\"" + id + "\"}")
                     : std::string("{\"id\":\"" + id + "\",\"inheritsFrom\":\"" + parent + "\"}"));
    }
    if (c.profiles) write_file(game / "launcher_profiles.json", *c.profiles);
    EXPECT_EQ(read_rorodozu_profiles(game), c.want) << c.what;
  }
  // A linked version folder is not an installed version.
  testing::TempDir dir;
  // The link target is a complete version folder, so the link itself is the one thing that can
  // rule it out.
  write_file(dir.path() / "elsewhere/1.20.1/1.20.1.json", "{}");
  fs::create_directories(dir.path() / "mc/versions");
  fs::create_directory_symlink(dir.path() / "elsewhere/1.20.1", dir.path() / "mc/versions/1.20.1");
  EXPECT_EQ(read_rorodozu_profiles(dir.path() / "mc"), std::nullopt);
}

TEST(ImportRaw, AGameFolderIsNamedAfterItsFolderOrItsParent) {
  struct Case {
    const char* rel;
    bool with_version;
    const char* want;
  };
  // Covers each step of the naming: the folder's own name unless it is .minecraft in any letter
  // case, then the parent's unless that is a generic one like Roaming, then Minecraft with the
  // version if known. The plain minecraft folder keeps its lower-case name because the first step
  // already accepts it.
  const std::vector<Case> cases = {
      {"AppData/Roaming/.minecraft", true, "Minecraft 1.20.1"},
      {"AppData/Roaming/.minecraft", false, "Minecraft"},
      {"home/.MINECRAFT", false, "Minecraft"},
      {"Games/MyPack/.minecraft", true, "MyPack"},
      {"Games/Survival", true, "Survival"},
      {"Library/Application Support/minecraft", false, "minecraft"},
      {"x/Application Support/.minecraft", false, "Minecraft"},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    const fs::path folder = dir.path() / c.rel;
    write_file(folder / "options.txt", "");
    // The JSON has no id, so the version can come from the folder and file name alone.
    if (c.with_version) write_file(folder / "versions/1.20.1/1.20.1.json", "{}");
    const ForeignInstance raw = read_raw_game_folder(folder);
    EXPECT_EQ(raw.name, c.want) << c.rel;
    EXPECT_EQ(raw.source, ForeignRorodozu::RawMinecraft);
    EXPECT_EQ(raw.mc_version, c.with_version ? "1.20.1" : "") << c.rel;
  }
}

// The record's own members are strict; the two read beyond it are left out when of another type,
// and the instance is still ATLauncher's.
TEST(ImportAtlauncher, AMemberBeyondTheRecordOfAnotherTypeIsLeftOut) {
  testing::TempDir dir;
  // The required 4096 is the fallback whenever the maximum cannot be used. Nothing is converted:
  // "6G", -1 and 6144.5 are all ignored, while the xmcl reader does cut a fraction off.
  const struct {
    const char* name;
    std::string members;
    std::optional<std::uint32_t> heap;
    std::optional<std::string> args;
  } cases[] = {
      {"arguments a number", R"("javaArguments":5,"maximumMemory":6144)", 6144, std::nullopt},
      {"arguments a list", R"("javaArguments":["-Xss4m"])", 4096, std::nullopt},
      {"memory a string", R"("maximumMemory":"6G","javaArguments":"-Xss4m")", 4096, "-Xss4m"},
      {"memory negative", R"("maximumMemory":-1)", 4096, std::nullopt},
      {"memory fractional", R"("maximumMemory":6144.5)", 4096, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir.path() / c.name;
    // The members under test are spliced into the launcher section after two valid ones, which
    // show that the rest of the record survives.
    write_file(folder / "instance.json",
               R"({"id":"1.20.1","launcher":{"name":"Skyblock","requiredMemory":4096,)" + c.members + "}}");
    auto read = make_atlauncher_reader()->read(folder);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->source, ForeignRorodozu::Atlauncher);
    EXPECT_EQ(read->name, "Skyblock");
    EXPECT_EQ(read->max_heap_mb, c.heap);
    EXPECT_EQ(read->extra_jvm_args, c.args);
  }
  const fs::path strict = dir.path() / "strict";
  // requiredMemory belongs to the record itself, so a wrong type there fails the whole read and
  // does not fall back.
  write_file(strict / "instance.json", R"({"id":"1.20.1","launcher":{"requiredMemory":"4G"}})");
  EXPECT_FALSE(make_atlauncher_reader()->read(strict));
}

TEST(ImportDiscovery, TwoRootsLeadingToOneFolderGiveOneInstance) {
  testing::TempDataRoot home;
  const fs::path prism = home.data_home() / "PrismLauncher/instances";
  write_file(prism / "P/instance.cfg", "name=Shared\n");
  write_file(prism / "P/mmc-pack.json",
             R"({"components":[{"uid":"net.minecraft","version":"1.20.1"}]})");
  // Gives the instance some content; without it both finds would be skipped as empty and the test
  // would say nothing about duplicates.
  write_file(prism / "P/minecraft/options.txt", "fov:1");
  // PolyMC's folder is a link to Prism's, as a migration leaves it.
  fs::create_directories(home.data_home() / "PolyMC");
  fs::create_directory_symlink(prism, home.data_home() / "PolyMC/instances");
  const auto found = discover_foreign_instances();
  ASSERT_EQ(found.instances.size(), 1u);
  // The Prism root is scanned first, so its path is the one kept, and the find through the link is
  // recognised as the same folder.
  EXPECT_EQ(found.instances[0].root, (prism / "P").string());
  // The linked root adds no instance, but it did hold one with content, so its launcher must not
  // be reported as empty.
  EXPECT_TRUE(found.empty_launchers.empty());
}

// Last: a loaded list is kept for five minutes by the process, so the offline checks come first.
TEST(ImportVersionCheck, OnlineTheListDecides) {
  testing::TempDataRoot home;
  network::test::ScopedEnv allow{network::kExtraAllowedHostsVar, std::string("127.0.0.1")};
  const fs::path versions = data_root::DataRoot(home.default_data_root()).versions_dir();
  testing::HttpFixture fixture;
  // The served list holds a single release, and nothing is installed in the versions folder, so
  // the list alone decides both checks below.
  fixture.serve_json("/online.json", {{"versions",
                                       {{{"id", "1.20.1"},
                                         {"type", "release"},
                                         {"url", "u"},
                                         {"releaseTime", "2023"},
                                         {"sha1", "x"}}}}});
  network::test::ScopedEnv manifest{versions::kManifestUrlVar, fixture.url("/online.json")};
  EXPECT_EQ(check_import_mc_version(" 1.20.1 ", versions).value(), "1.20.1");
  // A version missing from a loaded list is refused outright, unlike the offline case, where the
  // same question stays unchecked.
  EXPECT_EQ(check_import_mc_version("1.99", versions).error().message(),
            "Minecraft 1.99 is not in Mojang's version list");
}

}  // namespace
}  // namespace quarnel::launcher_import
