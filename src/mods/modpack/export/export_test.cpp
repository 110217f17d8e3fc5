// The modpack export: both manifests byte for byte, the choice of what is referenced and what is
// carried, the folder collection on real links, and whole exports of a real instance whose
// catalogue lookups go to a local server, read back with libzip and checked by `unzip -t`.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdlib>
#include <map>

#include "instances/store.hpp"
#include "mods/catalogues/catalogue_http.hpp"
#include "mods/catalogues/key_store.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/modpack/export/collect.hpp"
#include "mods/modpack/export/export.hpp"
#include "mods/modpack/export/manifests.hpp"
#include "mods/modpack/import/overrides.hpp"
#include "mods/modpack/import/pack_read.hpp"
#include "network/digest.hpp"
#include "network/test_support.hpp"
#include "network/throttle.hpp"
#include "platform/credential_store.hpp"
#include "support/http_fixture.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::mods::modpack {
namespace {

namespace fs = std::filesystem;
namespace v = error::variants;
using instances::LoaderKind;
using network::test::ScopedEnv;
using testing::read_file;
using testing::write_file;

// Used by the manifest tests and by Export::options, so a changed field also changes the expected
// texts and what the import test reads back.
const ExportMetadata kMeta{.name = "Pack", .version = "1.0", .author = "Ann", .summary = "Fun"};

// The whole text is compared, so key order, the two-space indent and the missing final newline are
// part of what is fixed here. A size of 0 is still written as `fileSize`, and the author in kMeta
// has no place in the index.
TEST(ExportManifests, ModrinthIndexIsWrittenByteForByte) {
  const IndexFile file{.path = "mods/a.jar", .sha1 = "aa", .sha512 = "bb", .url = "https://x/a.jar",
                       .size = 0};
  auto index = write_modrinth_index(kMeta, {"1.20.1", LoaderKind::Fabric, "0.15.11"}, {file});
  ASSERT_TRUE(index);
  EXPECT_EQ(*index, R"({
  "formatVersion": 1,
  "game": "minecraft",
  "versionId": "1.0",
  "name": "Pack",
  "summary": "Fun",
  "files": [
    {
      "path": "mods/a.jar",
      "hashes": {
        "sha1": "aa",
        "sha512": "bb"
      },
      "downloads": [
        "https://x/a.jar"
      ],
      "fileSize": 0
    }
  ],
  "dependencies": {
    "fabric-loader": "0.15.11",
    "minecraft": "1.20.1"
  }
})");
}

// The project id 5000000000 is above the 32-bit limit of 4294967295, so it shows that ids are
// written as whole 64-bit numbers. Unlike the index, the manifest carries the author and leaves
// out the summary.
TEST(ExportManifests, CurseForgeManifestIsWrittenByteForByte) {
  auto manifest = write_curseforge_manifest(kMeta, {"1.20.1", LoaderKind::Fabric, "0.15.11"},
                                            {{.project_id = 5000000000ULL, .file_id = 42}});
  ASSERT_TRUE(manifest);
  EXPECT_EQ(*manifest, R"({
  "minecraft": {
    "version": "1.20.1",
    "modLoaders": [
      {
        "id": "fabric-0.15.11",
        "primary": true
      }
    ]
  },
  "manifestType": "minecraftModpack",
  "manifestVersion": 1,
  "name": "Pack",
  "version": "1.0",
  "author": "Ann",
  "files": [
    {
      "projectID": 5000000000,
      "fileID": 42,
      "required": true
    }
  ],
  "overrides": "overrides"
})");
}

// Per loader: the index's dependencies (in byte order) and the manifest's loader list.
TEST(ExportManifests, LoaderNamesAndOrderPerLoader) {
  // One loader with its version, and the compact text expected for the `dependencies` object of
  // the index and the `modLoaders` list of the manifest.
  struct Case {
    LoaderKind loader;
    std::optional<std::string> version;
    const char* dependencies;
    const char* mod_loaders;
  };
  // A loader is named only when it is not Vanilla and has a version: Vanilla with "9" and Forge
  // without a version both give Minecraft alone and an empty loader list. In byte order "forge"
  // comes before "minecraft", but "neoforge" and "quilt-loader" after it, which is why `minecraft`
  // changes place between the rows.
  const Case cases[] = {
      {LoaderKind::Vanilla, std::nullopt, R"({"minecraft":"1.21"})", "[]"},
      {LoaderKind::Vanilla, "9", R"({"minecraft":"1.21"})", "[]"},
      {LoaderKind::Forge, std::nullopt, R"({"minecraft":"1.21"})", "[]"},
      {LoaderKind::Forge, "51.0.1", R"({"forge":"51.0.1","minecraft":"1.21"})",
       R"([{"id":"forge-51.0.1","primary":true}])"},
      {LoaderKind::NeoForge, "21.0.2", R"({"minecraft":"1.21","neoforge":"21.0.2"})",
       R"([{"id":"neoforge-21.0.2","primary":true}])"},
      {LoaderKind::Quilt, "0.26", R"({"minecraft":"1.21","quilt-loader":"0.26"})",
       R"([{"id":"quilt-0.26","primary":true}])"},
  };
  // Empty metadata shows which fields are optional: `summary` and `author` disappear when empty,
  // while `name` is still written as an empty string.
  const ExportMetadata blank{.name = "", .version = "", .author = "", .summary = ""};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dependencies);
    const PackGame game{"1.21", c.loader, c.version};
    // The ordered parse keeps the keys as they stand in the text, so dump() shows the order the
    // writer chose; a parse that sorts them would hide a wrong one.
    auto index = util::OrderedJson::parse(*write_modrinth_index(blank, game, {}));
    EXPECT_EQ(index["dependencies"].dump(), c.dependencies);
    EXPECT_FALSE(index.contains("summary"));
    EXPECT_EQ(index["name"], "");
    EXPECT_EQ(index["files"].dump(), "[]");
    auto manifest = util::OrderedJson::parse(*write_curseforge_manifest(blank, game, {}));
    EXPECT_EQ(manifest["minecraft"]["modLoaders"].dump(), c.mod_loaders);
    EXPECT_FALSE(manifest.contains("author"));
  }
}

TEST(ExportManifests, TextThatIsNotUtf8FailsTheExport) {
  ExportMetadata meta = kMeta;
  // The byte 0xFF occurs in no valid UTF-8 text. The writer has to return an error of the export's
  // own kind here, not throw or write the name in another form.
  meta.name = "bad \xff";
  auto index = write_modrinth_index(meta, {"1.21", LoaderKind::Vanilla, std::nullopt}, {});
  ASSERT_FALSE(index);
  EXPECT_TRUE(index.error().get<v::ModpackExportFailed>());
}

// Keeps two outcomes apart: a reply that reads but offers no address, and one that does not read
// at all. The first file marked primary wins, "b" over "c"; when none is marked, the first file is
// taken. `primary` must be a boolean, so a missing one, a string or null makes the whole reply
// unreadable, while unknown keys such as `filename` do no harm.
TEST(ExportManifests, DownloadAddressFromAVersionReply) {
  struct Case {
    const char* body;
    std::optional<std::string> address;  // none: no address
    // False when read_answer must refuse the body; `address` is then not compared.
    bool reads = true;
  };
  const Case cases[] = {
      {R"({"files":[{"url":"a","primary":false},{"url":"b","primary":true},{"url":"c","primary":true}]})", "b"},
      {R"({"files":[{"url":"a","primary":false,"filename":"a.jar","hashes":{}},{"url":"b","primary":false}]})", "a"},
      {R"({"files":[],"id":"x"})", std::nullopt},
      {R"({"files":[{"url":"a"}]})", std::nullopt, false},
      {R"({"files":[{"url":"a","primary":"yes"}]})", std::nullopt, false},
      {R"({"files":[{"url":"a","primary":null}]})", std::nullopt, false},
      {R"({"id":"x"})", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto reply = read_answer<VersionReply>(c.body);
    ASSERT_EQ(reply.has_value(), c.reads);
    if (reply) EXPECT_EQ(download_address(*reply), c.address);
  }
}

// The two twenty-digit values are neighbours: the first is the largest 64-bit number, the second
// one more, so together they fix the overflow test at its exact limit. The other refusals show
// that one "+" is taken off and that nothing but digits may follow it.
TEST(ExportIds, StoredIdsReadAsNumbers) {
  const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
      {"42", 42},       {"+42", 42},        {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt},
      {"++1", std::nullopt}, {"-1", std::nullopt}, {" 1", std::nullopt}, {"12a", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_export_id(text), expected) << text;
}

// The options as the page sends them: every key required and spelled exactly, others ignored.
TEST(ExportOptionsReading, EveryKeyRequiredUnknownOnesIgnored) {
  // `y` at the top and `x` inside the metadata are keys no field has; the document must read in
  // spite of them.
  const util::Json whole = util::Json::parse(R"({"format":"ftb","mode":"full","include_config":true,
    "include_resourcepacks":false,"include_shaderpacks":false,"include_worlds":false,
    "bundle_shas":["AB"],"metadata":{"name":"n","version":"v","author":"","summary":"","x":1},"y":2})");
  ExportOptions read;
  // The codec's read gives something that tests true when it fails, so ASSERT_FALSE means the
  // document was accepted, and the EXPECT_TRUE in the loop below means refused.
  ASSERT_FALSE(ipc::Codec<ExportOptions>::read(whole, read));
  EXPECT_EQ(read.format, ModpackFormat::Ftb);
  EXPECT_EQ(read.mode, ExportMode::Full);
  EXPECT_EQ(read.bundle_shas, std::vector<std::string>{"AB"});
  // Gives a copy of the good document without `key`. With `renamed` the value is first put under
  // the new name, before the erase, so the document differs from a good one in spelling alone:
  // `includeWorlds` must not pass for `include_worlds`.
  const auto without = [&](const char* key, const char* renamed = nullptr) {
    util::Json doc = whole;
    if (renamed) doc[renamed] = doc[key];
    doc.erase(key);
    return doc;
  };
  // A key missing inside the nested metadata has to be refused just like one missing at the top.
  util::Json no_author = whole;
  no_author["metadata"].erase("author");
  util::Json bad_mode = whole;
  // Letter case counts in the values too: "full" reads, "Full" does not.
  bad_mode["mode"] = "Full";
  for (const auto& doc : {without("bundle_shas"), without("include_worlds", "includeWorlds"),
                          without("metadata", "Metadata"), no_author, bad_mode}) {
    ExportOptions refused;
    EXPECT_TRUE(ipc::Codec<ExportOptions>::read(doc, refused)) << doc.dump();
  }
}

// The messages are compared as text, so `phase` has to be written first and the fields of the
// phase after it in the order shown. Writing has no fields of its own and must not send empty
// counters.
TEST(ExportProgressWire, EachPhaseCarriesItsOwnKeys) {
  const std::pair<ModpackExportProgress, const char*> cases[] = {
      {{ModpackExportProgress::Resolving{.current = 1, .total = 2}}, R"({"phase":"resolving","current":1,"total":2})"},
      {{ModpackExportProgress::Bundling{.current = 3, .total = 4}}, R"({"phase":"bundling","current":3,"total":4})"},
      {{ModpackExportProgress::Writing{}}, R"({"phase":"writing"})"},
      {{ModpackExportProgress::Done{.path = "/o/p.zip"}}, R"({"phase":"done","path":"/o/p.zip"})"},
  };
  for (const auto& [message, wire] : cases) {
    util::OrderedJson json;
    ipc::Codec<ModpackExportProgress>::write(json, message);
    EXPECT_EQ(json.dump(), wire);
  }
}

// A registry row with the fields the export works with. `enabled` keeps its default, so
// Export::SetUp has to switch off.jar off by hand.
InstalledMod mod_row(std::string filename, std::string sha1, std::optional<ModSource> source,
                     std::optional<std::string> project, std::optional<std::string> version) {
  InstalledMod row;
  row.filename = std::move(filename);
  row.sha1 = std::move(sha1);
  row.source = source;
  row.project_id = std::move(project);
  row.version_id = std::move(version);
  row.name = row.filename;
  return row;
}

// Which mods each format and mode references, and which it carries.
TEST(ExportPartition, PerFormatAndMode) {
  // The last three rows are the ones no format can reference: noid.jar has a project but no
  // version, local.jar has no source at all, and hangar.jar has both ids but comes from a source
  // that neither manifest can name.
  const std::vector<InstalledMod> mods = {
      mod_row("mr.jar", "aa11", ModSource::Modrinth, "P", "V"),
      mod_row("cf.jar", "bb22", ModSource::Curseforge, "1", "2"),
      mod_row("noid.jar", "cc33", ModSource::Modrinth, "P", std::nullopt),
      mod_row("local.jar", "dd44", std::nullopt, std::nullopt, std::nullopt),
      mod_row("hangar.jar", "ee55", ModSource::Hangar, "H", "1"),
  };
  struct Case {
    ModpackFormat format;
    ExportMode mode;
    std::vector<std::string> bundle;
    std::vector<std::string> resolvable, bundled;
  };
  // The first row drops three mods from both lists, as no hash asks for them. In the second,
  // "AA11" asks for mr.jar, yet it stays a reference, since that test comes first; "DD44" finds
  // "dd44" because both sides are lowered. Ftb references nothing, so cf.jar is carried there for
  // its hash alone.
  const Case cases[] = {
      {ModpackFormat::Modrinth, ExportMode::Lightweight, {}, {"mr.jar", "cf.jar"}, {}},
      {ModpackFormat::Modrinth, ExportMode::Lightweight, {"DD44", "CC33", "AA11"}, {"mr.jar", "cf.jar"},
       {"noid.jar", "local.jar"}},
      {ModpackFormat::Curseforge, ExportMode::Lightweight, {"aa11", "ee55"}, {"cf.jar"},
       {"mr.jar", "hangar.jar"}},
      {ModpackFormat::Curseforge, ExportMode::Full, {}, {},
       {"mr.jar", "cf.jar", "noid.jar", "local.jar", "hangar.jar"}},
      {ModpackFormat::Ftb, ExportMode::Lightweight, {"bb22"}, {}, {"cf.jar"}},
  };
  for (const auto& c : cases) {
    ExportOptions options;
    options.format = c.format;
    options.mode = c.mode;
    options.bundle_shas = c.bundle;
    const auto part = partition_export_mods(mods, options);
    std::vector<std::string> resolvable, bundled;
    for (const auto* m : part.resolvable) resolvable.push_back(m->filename);
    for (const auto* m : part.bundled) bundled.push_back(m->filename);
    EXPECT_EQ(resolvable, c.resolvable);
    EXPECT_EQ(bundled, c.bundled);
  }
}

TEST(ExportFiles, OverrideEntriesOnRealFolders) {
  testing::TempDir dir;
  const fs::path game = dir.path() / "game";
  write_file(game / "saves" / "World" / "region" / "r.0.0.mca", "r");
  write_file(game / "saves" / "World" / "level.dat", "l");
  // An empty folder gives no entry, so the expected names below come from World alone.
  fs::create_directories(game / "saves" / "Empty");
  write_file(dir.path() / "elsewhere" / "secret.txt", "s");
  // This folder link and the file link below lead out of `saves`. Both must be left out of the
  // entries, although their targets exist and can be read.
  fs::create_directory_symlink(dir.path() / "elsewhere", game / "saves" / "World" / "linked");
  fs::create_symlink(dir.path() / "elsewhere" / "secret.txt", game / "saves" / "note.txt");
  write_file(dir.path() / "shared" / "config" / "a.toml", "a");
  // A relative target is resolved from the folder that holds the link, so this is
  // game/../shared/config.
  fs::create_directory_symlink("../shared/config", game / "config");
  write_file(game / "options.txt", "o");

  auto saves = collect_override_entries(game / "saves", "overrides/saves");
  ASSERT_TRUE(saves);
  std::map<std::string, fs::path> names;
  // The map sorts the names, so this test fixes names and sources; the order of the entries is
  // checked in the next test.
  for (const auto& e : *saves) names[e.name] = std::get<fs::path>(e.source);
  EXPECT_EQ(names, (std::map<std::string, fs::path>{
                       {"overrides/saves/World/level.dat", game / "saves" / "World" / "level.dat"},
                       {"overrides/saves/World/region/r.0.0.mca", game / "saves" / "World" / "region" / "r.0.0.mca"}}));

  // A linked folder is walked as its target, under the prefix as if it were real.
  auto config = collect_override_entries(game / "config", "overrides/config");
  ASSERT_TRUE(config);
  ASSERT_EQ(config->size(), 1u);
  EXPECT_EQ((*config)[0].name, "overrides/config/a.toml");
  EXPECT_EQ(read_file(std::get<fs::path>((*config)[0].source)), "a");

  // `options.txt` exists but is a file. Both cases give an empty list and no error, because a
  // chosen folder need not be there.
  for (const char* absent : {"missing", "options.txt"}) {
    auto none = collect_override_entries(game / absent, "overrides/x");
    ASSERT_TRUE(none) << absent;
    EXPECT_TRUE(none->empty()) << absent;
  }

  // A link to nothing is told apart from a missing folder: this one is an Io error that names the
  // link as its path and the absent target in its details.
  fs::create_directory_symlink(dir.path() / "gone", game / "shaderpacks");
  auto dangling = collect_override_entries(game / "shaderpacks", "overrides/shaderpacks");
  ASSERT_FALSE(dangling);
  const auto* io = dangling.error().get<v::Io>();
  ASSERT_TRUE(io);
  EXPECT_EQ(io->path, (game / "shaderpacks").string());
  EXPECT_EQ(io->details, "links to a missing target: " + (dir.path() / "gone").string());
}

// Files come depth first, each folder in name order; a name that is not UTF-8 is carried with
// U+FFFD and its file still read from the real name.
TEST(ExportFiles, OverrideEntriesInOrderWithNamesMadeText) {
  testing::TempDir dir;
  const fs::path config = dir.path() / "config";
  // Written out of order, so the sorted result cannot come from the order of creation. By bytes
  // the names run "a.txt", "b", "bad\xff.txt", "c.txt", which puts the content of folder `b`
  // between a.txt and the renamed file.
  write_file(config / "c.txt", "c");
  write_file(config / "b" / "inner.txt", "i");
  write_file(config / "a.txt", "a");
  write_file(config / "bad\xff.txt", "bad");
  auto entries = collect_override_entries(config, "overrides/config");
  ASSERT_TRUE(entries) << entries.error().message();
  std::vector<std::string> names;
  for (const auto& e : *entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"overrides/config/a.txt", "overrides/config/b/inner.txt",
                                             "overrides/config/bad\xef\xbf\xbd.txt", "overrides/config/c.txt"}));
  // Entry 2 is the renamed file. Its source must still hold the raw 0xFF byte, since no file on
  // disk has the name with U+FFFD.
  EXPECT_EQ(read_file(std::get<fs::path>((*entries)[2].source)), "bad");
}

TEST(ExportFiles, JarDigestsInOnePass) {
  testing::TempDir dir;
  // The read loop ends at its first read of an empty file, so the expected values are the digests
  // of no input at all.
  write_file(dir.path() / "empty.jar", "");
  // 307207 bytes against a block of 262144 leave at least 45063 for further reads, so the digests
  // and the size are right only if each block is added to those before it.
  const std::string bytes(300 * 1024 + 7, 'q');  // crosses the read block
  write_file(dir.path() / "big.jar", bytes);
  auto empty = hash_export_jar(dir.path() / "empty.jar");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size, 0u);
  EXPECT_EQ(empty->sha1, "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(empty->sha512,
            "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e");
  auto big = hash_export_jar(dir.path() / "big.jar");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->size, bytes.size());
  EXPECT_EQ(big->sha1, network::hex_digest(network::DigestKind::Sha1, bytes));
  EXPECT_EQ(big->sha512, network::hex_digest(network::DigestKind::Sha512, bytes));
  // The failure must carry the jar's path, as the export passes this error on unchanged.
  auto missing = hash_export_jar(dir.path() / "gone.jar");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().get<v::Io>()->path, (dir.path() / "gone.jar").string());
}

// The archive's entry names in order, and the text of one entry.
struct ReadBack {
  // In the order of the archive, which the sorted `content` map loses; the tests use it to see
  // that the manifest comes last.
  std::vector<std::string> names;
  std::map<std::string, std::string> content;
};
// Gives an empty result when the archive cannot be opened, so a broken or absent pack shows up as
// a mismatch of the names in the calling test.
ReadBack read_archive(const fs::path& path) {
  ReadBack out;
  int err = 0;
  // ZIP_CHECKCONS makes libzip apply stricter consistency checks while opening, so an archive
  // whose headers disagree gives no entries here.
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (!z) return out;
  const auto n = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const std::string name = zip_get_name(z, static_cast<zip_uint64_t>(i), 0);
    out.names.push_back(name);
    zip_stat_t st;
    zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
    // `st.size` is the uncompressed length, so the buffer holds the whole entry and a single read
    // can fill it.
    std::string bytes(st.size, '\0');
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
    zip_fread(f, bytes.data(), st.size);
    zip_fclose(f);
    out.content[name] = bytes;
  }
  zip_close(z);
  return out;
}

// Has a second reader, the `unzip` tool, test the archive, so the result does not rest on libzip
// alone. Exit code 0 means no error was found. The tool must be installed, and the path must hold
// no single quote, since it stands between two of them in the command.
bool unzip_tests_clean(const fs::path& archive) {
  const std::string command = "unzip -tq '" + archive.string() + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

std::string sha1_of(std::string_view bytes) { return network::hex_digest(network::DigestKind::Sha1, bytes); }
std::string upper(std::string text) {
  // toupper is undefined for a negative char, hence the cast to unsigned first. Digits stay as
  // they are, so a hexadecimal digest keeps its value.
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A Fabric instance with mods of every kind, Modrinth and CurseForge on a local server, the
// user's keys in a memory store.
class Export : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, and several need an earlier one: `root` and
  // `out` take their paths from `home`, and `map` takes the address of `server`. Moving one of
  // them up would read a member that does not exist yet.
  testing::TempDataRoot home;
  data_root::DataRoot root{home.default_data_root()};
  testing::HttpFixture server;
  // Leads both catalogue hosts to the local server for the life of the fixture, so the tests can
  // run with the default ModpackEndpoints, the same ones the command uses.
  ScopedEnv map{network::kTestHostMapVar,
                "api.modrinth.com=" + server.base_url() + ",api.curseforge.com=" + server.base_url()};
  std::shared_ptr<platform::MemoryCredentialStore> store = std::make_shared<platform::MemoryCredentialStore>();
  // The store that was in place before the test, put back by TearDown.
  std::shared_ptr<platform::CredentialStore> previous;
  fs::path game;
  std::string id;
  fs::path out = home.path() / "out";
  // The messages of the latest run alone, as run clears it first.
  std::vector<ModpackExportProgress> progress;

  // Plain text serves as jar content because the export hashes and copies jars without looking
  // inside. The four texts differ, so a mix-up of files shows in the digests.
  const std::string mr_jar = "modrinth jar bytes", cf_jar = "curseforge jar", local_jar = "local",
                    off_jar = "switched off";

  // The memory store goes in before anything else touches the keys, so the keys of these tests are
  // kept out of the real credential store. A fresh one starts empty, and a test that needs a
  // CurseForge key has to store it.
  void SetUp() override {
    previous = platform::set_credential_store(store);
    forget_curseforge_session_key();
    use_curseforge_key_store();
    instances::NewInstance spec;
    spec.name = "Exported";
    spec.mc_version = "1.20.1";
    spec.loader = LoaderKind::Fabric;
    spec.loader_version = "0.15.11";
    auto made = instances::write_new_instance(root, spec);
    ASSERT_TRUE(made);
    id = made->id;
    const fs::path dir = root.instances_dir() / id;
    game = dir / ".minecraft";
    write_file(game / "mods" / "mr.jar", mr_jar);
    write_file(game / "mods" / "cf.jar", cf_jar);
    write_file(game / "mods" / "local.jar", local_jar);
    // On disk a switched-off mod has ".disabled" after its name, while its registry row below
    // keeps the plain "off.jar".
    write_file(game / "mods" / "off.jar.disabled", off_jar);
    InstalledRegistry registry;
    // The file id "+42" is stored with its sign on purpose of the tests below: a CurseForge
    // manifest gets the number 42 from it, while a request to CurseForge carries it in the path as
    // it stands.
    registry.mods = {mod_row("mr.jar", sha1_of(mr_jar), ModSource::Modrinth, "AANobbMI", "v1"),
                     mod_row("cf.jar", sha1_of(cf_jar), ModSource::Curseforge, "238222", "+42"),
                     mod_row("local.jar", sha1_of(local_jar), std::nullopt, std::nullopt, std::nullopt),
                     mod_row("off.jar", sha1_of(off_jar), ModSource::Modrinth, "OFF", "v9")};
    // off.jar has a source and both ids, so the switch alone keeps it out of the references.
    registry.mods[3].enabled = false;
    ASSERT_TRUE(save_installed_registry(registry_file_path(dir), registry));
    write_file(game / "config" / "a.toml", "a = 1");
    write_file(home.path() / "outside.txt", "private");
    // A link inside `config` that leads out of the instance. The lists of names below hold no
    // linked.toml, which is how they show that it was left out.
    fs::create_symlink(home.path() / "outside.txt", game / "config" / "linked.toml");
    fs::create_directories(out);
    // The primary file stands second, so code that simply took the first would put x.txt into the
    // index and be noticed.
    server.serve_text("/v2/project/AANobbMI/version/v1",
                      R"({"files":[{"url":"https://cdn.modrinth.com/x.txt","primary":false},)"
                      R"({"url":"https://cdn.modrinth.com/mr.jar","primary":true}]})",
                      "application/json");
  }
  // The key source, the session key and the credential store outlive a fixture, so without this a
  // key stored by one test would still be found by the next.
  void TearDown() override {
    set_curseforge_key_source({});
    forget_curseforge_session_key();
    platform::set_credential_store(previous);
  }

  // Config is switched on for each pack and the other folders keep their defaults, which is why
  // overrides/config/a.toml turns up in all the expected lists.
  ExportOptions options(ModpackFormat format, ExportMode mode, std::vector<std::string> bundle = {}) {
    ExportOptions o;
    o.format = format;
    o.mode = mode;
    o.include_config = true;
    o.bundle_shas = std::move(bundle);
    o.metadata = kMeta;
    return o;
  }
  // Takes the same way as the export_modpack command, in the foreground and with default
  // endpoints, but collects the messages in `progress` instead of sending them. A test may call it
  // several times, since each run starts with an empty list.
  Result<void> run(const ExportOptions& o, const fs::path& dest) {
    progress.clear();
    return network::run_in_foreground([&] {
      return export_modpack_at(root, id, o, dest.string(), ModpackEndpoints{},
                               [&](const ModpackExportProgress& p) { progress.push_back(p); });
    });
  }
  // Each message as the JSON the frontend would get, so that order, phase and counters can be
  // compared in one list.
  std::vector<std::string> phases() const {
    std::vector<std::string> out;
    for (const auto& p : progress) {
      util::OrderedJson j;
      ipc::Codec<ModpackExportProgress>::write(j, p);
      out.push_back(j.dump());
    }
    return out;
  }
};

// Modrinth references the Modrinth mod by its primary file; the CurseForge mod has no key to be
// looked up with, so it travels in the archive with the mod chosen for bundling by an upper-case
// SHA-1; the switched-off mod and the link inside config are nowhere.
TEST_F(Export, LightweightModrinthReferencesWhatItCanAndCarriesTheRest) {
  const fs::path dest = out / "pack.mrpack";
  ASSERT_TRUE(run(options(ModpackFormat::Modrinth, ExportMode::Lightweight,
                          {upper(sha1_of(local_jar))}),
                  dest));
  // mr.jar and cf.jar are looked up, which makes two steps of resolving. cf.jar comes back without
  // an address and joins the chosen local.jar, which makes two steps of bundling; the total is
  // known only once the lookups are over.
  EXPECT_EQ(phases(), (std::vector<std::string>{
                          R"({"phase":"resolving","current":1,"total":2})",
                          R"({"phase":"resolving","current":2,"total":2})",
                          R"({"phase":"bundling","current":1,"total":2})",
                          R"({"phase":"bundling","current":2,"total":2})", R"({"phase":"writing"})",
                          R"({"phase":"done","path":")" + dest.string() + "\"}"}));
  const auto back = read_archive(dest);
  // local.jar stands before cf.jar although the registry lists it later, because chosen jars go in
  // ahead of those whose lookup gave nothing.
  EXPECT_EQ(back.names, (std::vector<std::string>{"overrides/mods/local.jar", "overrides/mods/cf.jar",
                                                  "overrides/config/a.toml", "modrinth.index.json"}));
  EXPECT_EQ(back.content.at("overrides/mods/cf.jar"), cf_jar);
  const auto index = util::OrderedJson::parse(back.content.at("modrinth.index.json"));
  ASSERT_EQ(index["files"].size(), 1u);
  EXPECT_EQ(index["files"][0]["path"], "mods/mr.jar");
  EXPECT_EQ(index["files"][0]["downloads"], util::OrderedJson::array({"https://cdn.modrinth.com/mr.jar"}));
  EXPECT_EQ(index["files"][0]["hashes"]["sha1"], sha1_of(mr_jar));
  EXPECT_EQ(index["files"][0]["hashes"]["sha512"], network::hex_digest(network::DigestKind::Sha512, mr_jar));
  EXPECT_EQ(index["files"][0]["fileSize"], mr_jar.size());
  EXPECT_EQ(index["dependencies"].dump(), R"({"fabric-loader":"0.15.11","minecraft":"1.20.1"})");
  EXPECT_TRUE(unzip_tests_clean(dest));
  const auto asked = server.requests();
  ASSERT_EQ(asked.size(), 1u);  // no CurseForge request without a key
  EXPECT_EQ(asked[0].header("user-agent"), "quarnel-mc/Rorodozu");
}

// With a key the CurseForge mod is referenced by CurseForge's address; a Modrinth lookup that
// fails sends its mod into the archive.
TEST_F(Export, ModrinthFormatAsksCurseForgeWithTheKeyAndCarriesFailedLookups) {
  ASSERT_TRUE(store_curseforge_key("k"));
  // Replaces the good reply that SetUp serves. The mod has both ids and its lookup is made, so the
  // status alone sends it to the archive.
  server.override_status("/v2/project/AANobbMI/version/v1", 500);
  server.serve_text("/v1/mods/238222/files/+42",
                    R"({"data":{"id":42,"displayName":"C","fileName":"cf.jar",)"
                    R"("downloadUrl":"https://edge.forgecdn.net/files/0/42/cf.jar","fileDate":null}})",
                    "application/json");
  const fs::path dest = out / "pack.mrpack";
  ASSERT_TRUE(run(options(ModpackFormat::Modrinth, ExportMode::Lightweight), dest));
  const auto back = read_archive(dest);
  // local.jar is missing here: it cannot be referenced, and this run names no hash to carry it.
  EXPECT_EQ(back.names, (std::vector<std::string>{"overrides/mods/mr.jar", "overrides/config/a.toml",
                                                  "modrinth.index.json"}));
  const auto index = util::OrderedJson::parse(back.content.at("modrinth.index.json"));
  ASSERT_EQ(index["files"].size(), 1u);
  EXPECT_EQ(index["files"][0]["downloads"][0], "https://edge.forgecdn.net/files/0/42/cf.jar");
  // Stays false when the request is never made, so the check at the end proves both the call and
  // its key header.
  bool keyed = false;
  for (const auto& r : server.requests())
    if (r.path == "/v1/mods/238222/files/+42") keyed = r.header("x-api-key") == "k";
  EXPECT_TRUE(keyed);
}

// CurseForge needs no network: "+42" is file 42; a project id with a letter is carried.
TEST_F(Export, CurseForgeFormatReferencesStoredIdsWithoutAsking) {
  const fs::path dest = out / "pack.zip";
  ASSERT_TRUE(run(options(ModpackFormat::Curseforge, ExportMode::Lightweight), dest));
  const auto back = read_archive(dest);
  // cf.jar is in the manifest instead of the archive. mr.jar and local.jar are in neither: a
  // CurseForge manifest cannot name them, and no hash was given for them.
  EXPECT_EQ(back.names, (std::vector<std::string>{"overrides/config/a.toml", "manifest.json"}));
  const auto manifest = util::OrderedJson::parse(back.content.at("manifest.json"));
  EXPECT_EQ(manifest["files"].dump(), R"([{"projectID":238222,"fileID":42,"required":true}])");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(unzip_tests_clean(dest));
}

TEST_F(Export, FullModeCarriesEveryEnabledJarAndAsksNothing) {
  const fs::path dest = out / "full.zip";
  ASSERT_TRUE(run(options(ModpackFormat::Curseforge, ExportMode::Full), dest));
  // In full mode nothing is resolvable, so the first message is already about bundling, and its
  // total of 3 leaves out the switched-off jar.
  EXPECT_EQ(phases().front(), R"({"phase":"bundling","current":1,"total":3})");
  const auto back = read_archive(dest);
  EXPECT_EQ(back.names, (std::vector<std::string>{"overrides/mods/mr.jar", "overrides/mods/cf.jar",
                                                  "overrides/mods/local.jar", "overrides/config/a.toml",
                                                  "manifest.json"}));
  EXPECT_EQ(back.content.at("overrides/mods/mr.jar"), mr_jar);
  EXPECT_EQ(back.content.at("overrides/mods/local.jar"), local_jar);
  // The list of references is written even when it is empty; the key does not disappear.
  EXPECT_EQ(util::OrderedJson::parse(back.content.at("manifest.json"))["files"].dump(), "[]");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(unzip_tests_clean(dest));
}

// Names that are not UTF-8 and become one text stay apart in the archive: in name order each
// takes the first free " (n)", before a file's extension and after a folder's name; real UTF-8
// names keep theirs.
TEST_F(Export, NamesThatBecomeOneTextAreMadeUnique) {
  const fs::path config = game / "config";
  const std::string fffd = "\xef\xbf\xbd";
  // Both real names are reserved before any bad one is changed. "bad\xfe.txt" then finds its text
  // taken, tries " (2)", which is the second real file, and gets " (3)"; "bad\xff.txt" comes after
  // it and gets " (4)".
  write_file(config / ("bad" + fffd + ".txt"), "real");
  write_file(config / ("bad" + fffd + " (2).txt"), "real two");
  write_file(config / "bad\xfe.txt", "fe");
  write_file(config / "bad\xff.txt", "ff");
  // The number goes to the folder, giving "dir" and "dir (2)" with U+FFFD in each. Both keep a
  // plain x.txt inside, since names have to be unique only within one folder.
  write_file(config / "dir\xfe" / "x.txt", "dir fe");
  write_file(config / "dir\xff" / "x.txt", "dir ff");
  // A leading dot starts no extension, so the second of these gets its number at the end of the
  // name and not in front of the dot.
  write_file(config / ".\xfe", "dot fe");
  write_file(config / ".\xff", "dot ff");
  const fs::path dest = out / "pack.zip";
  auto done = run(options(ModpackFormat::Curseforge, ExportMode::Full), dest);
  ASSERT_TRUE(done) << done.error().message();
  auto back = read_archive(dest);
  // Walks a copy, because erasing an entry of the map being walked would break the loop. What
  // remains are the config entries, without the jars and the manifest.
  for (const auto& [name, _] : std::map<std::string, std::string>(back.content))
    if (!name.starts_with("overrides/config/")) back.content.erase(name);
  EXPECT_EQ(back.content, (std::map<std::string, std::string>{
                              {"overrides/config/." + fffd, "dot fe"},
                              {"overrides/config/." + fffd + " (2)", "dot ff"},
                              {"overrides/config/a.toml", "a = 1"},
                              {"overrides/config/bad" + fffd + ".txt", "real"},
                              {"overrides/config/bad" + fffd + " (2).txt", "real two"},
                              {"overrides/config/bad" + fffd + " (3).txt", "fe"},
                              {"overrides/config/bad" + fffd + " (4).txt", "ff"},
                              {"overrides/config/dir" + fffd + "/x.txt", "dir fe"},
                              {"overrides/config/dir" + fffd + " (2)/x.txt", "dir ff"}}));
  EXPECT_TRUE(unzip_tests_clean(dest));
}

// Every refusal leaves the pack already at the destination as it was, and no partial file.
TEST_F(Export, FailuresLeaveTheOldFileAndNoPartOne) {
  const fs::path dest = out / "pack.zip";
  write_file(dest, "old pack");

  // The destination ends in ".zip" where a Modrinth pack needs ".mrpack". It is refused before the
  // registry is read, so not one progress message is sent.
  auto wrong_extension = run(options(ModpackFormat::Modrinth, ExportMode::Full), dest);
  ASSERT_FALSE(wrong_extension);
  EXPECT_TRUE(wrong_extension.error().get<v::Io>());
  EXPECT_TRUE(progress.empty());

  // This refusal comes late: Writing has been reported, and it must be the last message, with no
  // Done after it.
  auto ftb = run(options(ModpackFormat::Ftb, ExportMode::Lightweight), dest);
  ASSERT_FALSE(ftb);
  EXPECT_EQ(ftb.error().get<v::ModpackExportFailed>()->details, "FTB packs cannot be exported");
  EXPECT_EQ(phases().back(), R"({"phase":"writing"})");
  auto atl = run(options(ModpackFormat::Atlauncher, ExportMode::Full), dest);
  ASSERT_FALSE(atl);
  EXPECT_EQ(atl.error().get<v::ModpackExportFailed>()->details, "ATLauncher packs cannot be exported");

  // A chosen folder linked to nothing fails before any lookup.
  auto o = options(ModpackFormat::Modrinth, ExportMode::Lightweight);
  o.include_worlds = true;
  // The instance has mods to look up in this format, so the empty progress and request lists below
  // show that the folder probe comes before the first lookup.
  fs::create_directory_symlink(home.path() / "deleted", game / "saves");
  auto saves = run(o, out / "pack.mrpack");
  ASSERT_FALSE(saves);
  EXPECT_EQ(saves.error().get<v::Io>()->path, (game / "saves").string());
  EXPECT_TRUE(progress.empty());
  EXPECT_TRUE(server.requests().empty());

  // A file of a chosen folder that cannot be read fails the write itself.
  fs::remove(game / "saves");
  write_file(game / "config" / "locked.toml", "x");
  ::chmod((game / "config" / "locked.toml").c_str(), 0);
  // Root can read a file whatever its mode, so the export would succeed there and the check is
  // left out.
  if (::geteuid() != 0) {
    auto unreadable = run(options(ModpackFormat::Curseforge, ExportMode::Full), dest);
    EXPECT_FALSE(unreadable);
  }
  EXPECT_EQ(read_file(dest), "old pack");
  // One name must be left: no pack.mrpack from the refused run, and no temporary file beside the
  // old pack.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(out)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"pack.zip"}));
}

// Our own archives as the import reads them: the referenced jar with the digests and address the
// index gives, the carried ones among the overrides.
TEST_F(Export, TheImportReadsOurArchivesBack) {
  const fs::path mrpack = out / "pack.mrpack";
  ASSERT_TRUE(run(options(ModpackFormat::Modrinth, ExportMode::Lightweight, {sha1_of(local_jar)}), mrpack));
  // The reader gets no CurseForge key here or for the second archive. Neither needs one: this
  // index gives its addresses directly, and the manifest of a full pack references nothing.
  auto modrinth = read_pack_archive(mrpack, ModpackEndpoints{}, std::nullopt);
  ASSERT_TRUE(modrinth) << modrinth.error().message();
  EXPECT_EQ(modrinth->format, ModpackFormat::Modrinth);
  EXPECT_EQ(modrinth->name, "Pack");
  EXPECT_EQ(modrinth->version, "1.0");
  EXPECT_EQ(modrinth->game_version, "1.20.1");
  EXPECT_EQ(modrinth->loader, LoaderKind::Fabric);
  EXPECT_EQ(modrinth->loader_version, "0.15.11");
  // The two mods without an address travel under `overrides/`, so the import has nothing to send
  // the user after.
  EXPECT_TRUE(modrinth->unresolvable.empty());
  ASSERT_EQ(modrinth->files.size(), 1u);
  EXPECT_EQ(modrinth->files[0].install_path, "mods/mr.jar");
  EXPECT_EQ(modrinth->files[0].sha1, sha1_of(mr_jar));
  EXPECT_EQ(modrinth->files[0].url, "https://cdn.modrinth.com/mr.jar");
  // The import keeps sizes as double, hence the cast before comparing.
  EXPECT_EQ(modrinth->files[0].size, static_cast<double>(mr_jar.size()));
  EXPECT_TRUE(modrinth->has_overrides);

  const fs::path zip = out / "full.zip";
  ASSERT_TRUE(run(options(ModpackFormat::Curseforge, ExportMode::Full), zip));
  auto curseforge = read_pack_archive(zip, ModpackEndpoints{}, std::nullopt);
  ASSERT_TRUE(curseforge) << curseforge.error().message();
  EXPECT_EQ(curseforge->format, ModpackFormat::Curseforge);
  EXPECT_EQ(curseforge->loader, LoaderKind::Fabric);
  EXPECT_EQ(curseforge->loader_version, "0.15.11");
  EXPECT_TRUE(curseforge->files.empty());
  EXPECT_TRUE(curseforge->has_overrides);

  // Its overrides written into a fresh game folder are the instance's files, byte for byte.
  auto archive = util::MemoryZip::open_file(zip);
  ASSERT_TRUE(archive) << archive.error().message();
  const fs::path fresh = home.path() / "fresh" / ".minecraft";
  auto extracted = extract_overrides(*archive, fresh, {}, {}, {});
  ASSERT_TRUE(extracted) << extracted.error().message();
  // Paths are taken relative to the fresh game folder, so "overrides/mods/cf.jar" has to come out
  // as "mods/cf.jar". Comparing the whole map also shows that nothing else came along, neither
  // off.jar nor the link in `config`.
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(fresh))
    if (e.is_regular_file()) files[fs::relative(e.path(), fresh).string()] = read_file(e.path());
  EXPECT_EQ(files, (std::map<std::string, std::string>{{"config/a.toml", "a = 1"},
                                                       {"mods/cf.jar", cf_jar},
                                                       {"mods/local.jar", local_jar},
                                                       {"mods/mr.jar", mr_jar}}));
}

// off.jar is missing from the rows because the preview skips switched-off mods. local.jar is still
// listed, without ids or source, as the user may choose to carry it.
TEST_F(Export, PreviewListsEnabledModsAndContent) {
  auto preview = export_preview_at(root, id);
  ASSERT_TRUE(preview);
  std::vector<std::string> rows;
  for (const auto& m : preview->mods)
    rows.push_back(m.filename + (m.has_ids ? " ids " : " no-ids ") + (m.source ? "source" : "null"));
  EXPECT_EQ(rows, (std::vector<std::string>{"mr.jar ids source", "cf.jar ids source", "local.jar no-ids null"}));
  std::vector<instances::ContentCategory> categories;
  for (const auto& c : preview->content) categories.push_back(c.category);
  EXPECT_EQ(categories, (std::vector{instances::ContentCategory::Mods, instances::ContentCategory::Config}));
  // An instance id that would climb out of the instances folder gives an error, not an empty
  // preview.
  EXPECT_FALSE(export_preview_at(root, "../elsewhere"));
}

}  // namespace
}  // namespace quarnel::mods::modpack
