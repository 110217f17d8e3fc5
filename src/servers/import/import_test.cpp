/*
 * Tests the import of an existing server, from reading single version strings to the finished
 * server folder. The first groups check plain functions against tables and temporary folders:
 * version helpers, folder detection and pack parsing. The ServerImport fixture then drives the
 * inspect, cancel and commit commands through a whole app whose game and pack downloads are
 * redirected to local servers. There, inspect gives a token naming a staging folder, and cancel or
 * a successful commit uses that token up, while a failed commit keeps it. Some archives are built
 * with the shell's zip and python3, which must be installed.
 */
#include "servers/import/import.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "diag/log_capture.hpp"
#include "forge/build_list.hpp"
#include "ipc/events.hpp"
#include "network/allowlist.hpp"
#include "network/digest.hpp"
#include "network/download_progress.hpp"
#include "network/test_support.hpp"
#include "servers/import/import_detect.hpp"
#include "servers/import/import_packs.hpp"
#include "servers/records/server_file.hpp"
#include "servers/server_test_support.hpp"
#include "servers_runtime/server_registry.hpp"
#include "support/game_mirror.hpp"
#include "support/http_fixture.hpp"
#include "support/temp_dir.hpp"
#include "util/zip_writer.hpp"
#include "versions/manifest.hpp"

namespace quarnel::servers {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using servers_runtime::ServerCore;
using testing::read_file;
using testing::write_file;

// A jar (zip) of the given entries.
void write_zip(const fs::path& path, const std::map<std::string, std::string>& entries) {
  // A failed ASSERT leaves only this helper, not the calling test, which then runs on without the
  // jar. Entries are written in byte order of their names, since the map is ordered.
  fs::create_directories(path.parent_path());
  auto zip = util::ZipWriter::create(path, false);
  ASSERT_TRUE(zip);
  for (const auto& [name, bytes] : entries) ASSERT_TRUE(zip->add_bytes(name, bytes));
  ASSERT_TRUE(zip->finish());
}

// Gives back the raw status of std::system, so callers compare it with 0. The command goes through
// the shell; paths must be quoted by the caller.
int sh(const std::string& command) { return std::system(command.c_str()); }

// Goes through the JSON form, so the tests compare the same kind names that the commands send. An
// error without a kind gives an empty string.
std::string error_kind(const Error& e) {
  json j;
  to_json(j, e);
  return j.value("kind", "");
}

// ---- version helpers ----

TEST(ServerVersionHelpers, ReleaseLikeIds) {
  // The near misses matter most: "1.20.1-47.2.0" is a Forge id and not a game version, "1" has no
  // dot, and "1.20-pre" lacks the number after its suffix. A leading zero, as in "01.20", is
  // accepted.
  const std::pair<const char*, bool> cases[] = {
      {"1.20.1", true},       {"1.20", true},       {"1.20.1-pre2", true}, {"1.21-rc-1", true},
      {"26.1-snapshot-1", true}, {"01.20", true},   {"1.20.1-47.2.0", false}, {"24w14a", false},
      {"1", false},           {"1..2", false},      {"1.20-", false},      {"1.20-pre", false},
      {"", false},
  };
  for (const auto& [id, want] : cases) EXPECT_EQ(mc_version_prefix(id), want) << id;
  // Thousands of digits must pass: they are only to be recognised, so turning them into an integer
  // or limiting their length would break this.
  EXPECT_TRUE(mc_version_prefix(std::string(3000, '1') + "." + std::string(3000, '2')));
}

TEST(ServerVersionHelpers, ForgeIdSplit) {
  using P = std::optional<std::pair<std::string, std::string>>;
  // A tail that repeats the game version is dropped, and "1.10.0" counts as a repeat of "1.10".
  // Otherwise the last dash splits, which is why "1.20.1-47.2.0-beta" gives "beta" as its second
  // half. An empty half on either side gives nothing.
  const std::pair<const char*, P> cases[] = {
      {"1.20.1-47.2.0", P{{"1.20.1", "47.2.0"}}},
      {"1.12.2-14.23.5.2859", P{{"1.12.2", "14.23.5.2859"}}},
      {"1.7.10-10.13.4.1614-1.7.10", P{{"1.7.10", "10.13.4.1614"}}},
      {"1.10-12.18.0.2000-1.10.0", P{{"1.10", "12.18.0.2000"}}},
      {"1.20.1-47.2.0-beta", P{{"1.20.1-47.2.0", "beta"}}},
      {"1.20.1", std::nullopt},
      {"-1.20.1", std::nullopt},
      {"1.20.1-", std::nullopt},
  };
  for (const auto& [id, want] : cases) EXPECT_EQ(forge::split_forge_version_id(id), want) << id;
}

TEST(ServerVersionHelpers, NeoForgeGameVersion) {
  using K = forge::NeoForgeGame::Kind;
  const std::tuple<const char*, K, const char*> cases[] = {
      {"21.1.172", K::Release, "1.21.1"},
      {"20.4.237", K::Release, "1.20.4"},
      {"21.0.167", K::Release, "1.21"},
      {"20.2.88-beta", K::Release, "1.20.2"},
      {"26.1.0.5", K::Release, "26.1"},
      {"26.1.2.7-beta", K::Release, "26.1.2"},
      {"26.1.0.0-alpha.3+snapshot-1", K::Snapshot, "26.1-snapshot-1"},
      {"26.1.0.0-alpha.12+pre-2", K::Snapshot, "26.1-pre-2"},
      {"0.25w14craftmine.3-beta", K::Snapshot, "25w14craftmine"},
      {"21.1.172-alpha.1+rc-1", K::Unrecognised, ""},
      {"25.1.0.3", K::Unrecognised, ""},
      {"19.0.1", K::Unrecognised, ""},
      {"21.01.5", K::Unrecognised, ""},
      {"21.1.172-rc1", K::Unrecognised, ""},
      {"21.1.4294967296", K::Unrecognised, ""},
      {"", K::Unrecognised, ""},
  };
  for (const auto& [version, kind, game] : cases) {
    const auto got = forge::neoforge_mc_version(version);
    EXPECT_EQ(got.kind, kind) << version;
    // The id is compared only for recognised kinds; what it holds for an unrecognised version is
    // left open.
    if (kind != K::Unrecognised) EXPECT_EQ(got.id, game) << version;
  }
}

TEST(ServerVersionHelpers, VersionHistoryAndLogLine) {
  // The closing parenthesis is required and blanks around the version are trimmed. A pair of
  // brackets with nothing but a blank inside counts as no version, the same as a null or missing
  // field.
  const std::pair<const char*, std::optional<std::string>> history[] = {
      {R"~({"currentVersion":"git-Paper-196 (MC: 1.20.4)"})~", "1.20.4"},
      {R"~({"currentVersion":"git-Paper-196 (MC:  1.20.4 ) x"})~", "1.20.4"},
      {R"~({"currentVersion":"git-Paper-196 (MC: 1.20.4"})~", std::nullopt},
      {R"~({"currentVersion":"git-Paper-196 (MC: )"})~", std::nullopt},
      {R"~({"currentVersion":null})~", std::nullopt},
      {R"~({"other":1})~", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& [text, want] : history) EXPECT_EQ(version_history_candidate(text), want) << text;
  // The version ends at the first blank, so " extra" is cut off. In the third text the first
  // marker has nothing after it, and the later line with 1.2 must not be used instead.
  const std::pair<const char*, std::optional<std::string>> logs[] = {
      {"[12:00] [Server thread/INFO]: Starting minecraft server version 1.19.2\n", "1.19.2"},
      {"Starting minecraft server version 1.20.4 extra\r\n", "1.20.4"},
      {"Starting minecraft server version \nStarting minecraft server version 1.2", std::nullopt},
      {"nothing here", std::nullopt},
  };
  for (const auto& [text, want] : logs) EXPECT_EQ(log_version_line(text), want) << text;
}

// ---- detection ----

struct DetectCase {
  const char* name;
  // Fills a fresh temporary folder; the case describes the folder only through this.
  std::function<void(const fs::path&)> build;
  DetectedServer want;
  // Empty means the launch question is not asked for this case, and `launchable` is then ignored.
  std::optional<ServerCore> launch_core;
  bool launchable = false;
};

// Jar manifests fold long lines: a line starting with a blank continues the one before, and that
// blank is dropped. The blank at the end of the first path is therefore the one separating the two
// entries, and a reader that does not unfold would lose the fabric-loader path.
std::string fabric_launcher_manifest() {
  return "Manifest-Version: 1.0\r\nMain-Class: net.fabricmc.loader.launch.server.FabricServerLauncher\r\n"
         "Class-Path: libraries/net/fabricmc/intermediary/1.20.1/intermediary-1.20.1.jar \r\n"
         " libraries/net/fabricmc/fabric-loader/0.15.11/fabric-loader-0.15.11.jar\r\n\r\n";
}

// Each case pairs a folder layout with what detection must report and, where launch_core is set,
// whether that core could start unchanged. The two answers are checked apart, since a known core
// may still not be launchable.
TEST(ServerDetection, Table) {
  // Captured by reference in the cases below, so these strings must outlive the loop that calls
  // `build`.
  const std::string forge_lib = "libraries/net/minecraftforge/forge/";
  const std::string neo_lib = "libraries/net/neoforged/neoforge/";
  const std::vector<DetectCase> cases = {
      {"vanilla server.jar with version.json",
       [](const fs::path& d) { write_zip(d / "server.jar", {{"version.json", R"~({"id":"1.20.4"})~"}}); },
       {.core = ServerCore::Vanilla, .mc_version = "1.20.4"}, ServerCore::Vanilla, true},
      {"legacy server jar name",
       [](const fs::path& d) { write_file(d / "minecraft_server.1.12.2.jar", "x"); },
       {.core = ServerCore::Vanilla, .mc_version = "1.12.2"}, ServerCore::Vanilla, false},
      {"forge version folder without scripts",
       [&](const fs::path& d) { write_file(d / (forge_lib + "1.20.1-47.2.0/unix_args.txt"), "-x"); },
       {.core = ServerCore::Forge, .mc_version = "1.20.1", .loader_version = "47.2.0"}, ServerCore::Forge, true},
      {"forge with two version folders and no args",
       [&](const fs::path& d) {
         // Two versions and nothing to choose between them: the core is still certain, but both
         // version fields must stay empty rather than take one of the folders.
         fs::create_directories(d / (forge_lib + "1.20.1-47.2.0"));
         fs::create_directories(d / (forge_lib + "1.20.1-47.3.0"));
       },
       {.core = ServerCore::Forge}, ServerCore::Forge, false},
      {"empty forge library passes on to vanilla",
       [&](const fs::path& d) {
         // A forge folder with no version inside is no proof of Forge, so the search has to go on
         // to the server jar.
         fs::create_directories(d / forge_lib);
         write_zip(d / "server.jar", {{"version.json", R"~({"id":"1.20.4"})~"}});
       },
       {.core = ServerCore::Vanilla, .mc_version = "1.20.4"}, std::nullopt, false},
      {"neoforge game version from the args file",
       [&](const fs::path& d) {
         // The folder name is no version, so 1.21.1 can only come from the --fml.mcVersion
         // argument. The loader version is still the folder name as it stands.
         write_file(d / (neo_lib + "whatever/unix_args.txt"), "--launchTarget x --fml.mcVersion 1.21.1 --y");
       },
       {.core = ServerCore::NeoForge, .mc_version = "1.21.1", .loader_version = "whatever"}, ServerCore::NeoForge,
       true},
      {"neoforge game version from the folder name",
       [&](const fs::path& d) { write_file(d / (neo_lib + "20.4.237/unix_args.txt"), "-x"); },
       {.core = ServerCore::NeoForge, .mc_version = "1.20.4", .loader_version = "20.4.237"}, std::nullopt, false},
      {"forge server jar by name with legacy class path",
       [](const fs::path& d) {
         // Both versions come from splitting the jar's name. The class path also names
         // libraries/a.jar, which is not written, so the server is recognised but cannot start.
         write_zip(d / "forge-1.12.2-14.23.5.2859.jar",
                   {{"META-INF/MANIFEST.MF",
                     "Manifest-Version: 1.0\r\nMain-Class: net.minecraftforge.fml.relauncher.ServerLaunchWrapper\r\n"
                     "Class-Path: minecraft_server.1.12.2.jar libraries/a.jar\r\n\r\n"}});
         // Present so that libraries/a.jar is the only class path entry missing.
         write_file(d / "minecraft_server.1.12.2.jar", "x");
       },
       {.core = ServerCore::Forge, .mc_version = "1.12.2", .loader_version = "14.23.5.2859"}, ServerCore::Forge,
       false},
      {"both .fabric and .quilt make quilt",
       [](const fs::path& d) {
         // A folder can carry both markers, and the answer must then be Quilt, so Quilt has to be
         // considered before Fabric.
         fs::create_directories(d / ".fabric");
         fs::create_directories(d / ".quilt");
       },
       {.core = ServerCore::Quilt}, std::nullopt, false},
      {"fabric launcher class path names both versions",
       [](const fs::path& d) {
         // The game version is read from the intermediary path and the loader version from the
         // fabric-loader path. The launcher jar also makes the launch answer false, although
         // server.jar is there.
         write_zip(d / "fabric-server-launch.jar", {{"META-INF/MANIFEST.MF", fabric_launcher_manifest()}});
         write_file(d / "server.jar", "x");
       },
       {.core = ServerCore::Fabric, .mc_version = "1.20.1", .loader_version = "0.15.11"}, ServerCore::Fabric, false},
      {"fabric with only server.jar and .fabric launches unchanged",
       [](const fs::path& d) {
         // The jar's version.json says 1.20.4, yet no game version is expected: with the .fabric
         // marker that file is not taken as evidence.
         fs::create_directories(d / ".fabric");
         write_zip(d / "server.jar", {{"version.json", R"~({"id":"1.20.4"})~"}});
       },
       {.core = ServerCore::Fabric, .mc_version = std::nullopt}, ServerCore::Fabric, true},
      {"two install properties jars disagree: no version, logs not read",
       [](const fs::path& d) {
         // Both jars agree on loader 0.15.0, which is reported, but differ on the game version,
         // which is not. The log line with 1.19.2 is bait: a disagreement must not be settled by
         // falling back to the logs.
         write_zip(d / "a.jar", {{"install.properties", "game-version=1.20.1\nfabric-loader-version=0.15.0\n"}});
         write_zip(d / "b.jar", {{"install.properties", "game-version=1.20.4\nfabric-loader-version=0.15.0\n"}});
         write_file(d / "logs/latest.log", "Starting minecraft server version 1.19.2\n");
       },
       {.core = ServerCore::Fabric, .mc_version = std::nullopt, .loader_version = "0.15.0"}, std::nullopt, false},
      {"purpur before paper",
       [](const fs::path& d) {
         // The folder holds marker files of both cores, so this fails if Paper is asked before
         // Purpur.
         write_file(d / "purpur.yml", "");
         write_file(d / "config/paper-global.yml", "");
         write_file(d / "version_history.json", R"~({"currentVersion":"git-Purpur-1 (MC: 1.20.4)"})~");
       },
       {.core = ServerCore::Purpur, .mc_version = "1.20.4"}, std::nullopt, false},
      {"paper by version history",
       [](const fs::path& d) {
         // Neither paper-global.yml nor a jar is written, so both the core and the version must
         // come from this one text. Without a server jar the launch answer is false.
         write_file(d / "version_history.json", R"~({"currentVersion":"git-Paper-196 (MC: 1.20.4)"})~");
       },
       {.core = ServerCore::Paper, .mc_version = "1.20.4"}, ServerCore::Paper, false},
      {"unrecognised with a log line",
       [](const fs::path& d) {
         // No core is recognised from eula.txt, yet the game version is still looked up.
         write_file(d / "eula.txt", "eula=true\n");
         // The marker without a version makes this log useless, so the search must move on to
         // server-latest.log and find 1.19.2 there.
         write_file(d / "logs/latest.log", "Starting minecraft server version \n");
         write_file(d / "logs/server-latest.log", "Starting minecraft server version 1.19.2\n");
       },
       {.core = std::nullopt, .mc_version = "1.19.2"}, std::nullopt, false},
      {"modrinth pack wins over a forge library",
       [&](const fs::path& d) {
         // Names two loaders, and Fabric wins by key order even though quilt-loader is written
         // first. The Forge library beside it names another loader version, so a mix of the two
         // sources would show.
         write_file(d / "modrinth.index.json",
                    R"~({"formatVersion":1,"game":"minecraft","name":"P","files":[],)~"
                    R"~("dependencies":{"minecraft":"1.20.1","quilt-loader":"0.2","fabric-loader":"0.16.10"}})~");
         write_file(d / (forge_lib + "1.20.1-47.2.0/unix_args.txt"), "-x");
       },
       {.core = ServerCore::Fabric, .mc_version = "1.20.1", .loader_version = "0.16.10"}, std::nullopt, false},
      {"a broken index falls back to the folder",
       [&](const fs::path& d) {
         // An index that cannot be parsed must not end detection; the folder is then judged as if
         // it were no pack.
         write_file(d / "modrinth.index.json", "{");
         write_file(d / (forge_lib + "1.20.1-47.2.0/unix_args.txt"), "-x");
       },
       {.core = ServerCore::Forge, .mc_version = "1.20.1", .loader_version = "47.2.0"}, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    c.build(dir.path());
    // The text after << is built only on a failure, and detection is simply run again for it. A
    // core of -1 there stands for none.
    EXPECT_EQ(detect_server_folder(dir.path()), c.want)
        << (c.want.core ? "" : "unrecognised") << " got core="
        << (detect_server_folder(dir.path()).core ? static_cast<int>(*detect_server_folder(dir.path()).core) : -1)
        << " mc=" << detect_server_folder(dir.path()).mc_version.value_or("-")
        << " loader=" << detect_server_folder(dir.path()).loader_version.value_or("-");
    if (c.launch_core) EXPECT_EQ(can_launch_as_is(dir.path(), *c.launch_core), c.launchable);
  }
}

TEST(ServerDetection, LaunchQuestionPerCore) {
  testing::TempDir dir;
  // The content is no zip, so for these cores the answer must rest on the file being there and not
  // on reading it.
  write_file(dir.path() / "server.jar", "x");
  for (auto core : {ServerCore::Vanilla, ServerCore::Paper, ServerCore::Purpur, ServerCore::Fabric})
    EXPECT_TRUE(can_launch_as_is(dir.path(), core));
  EXPECT_FALSE(can_launch_as_is(dir.path(), ServerCore::Forge));
  EXPECT_FALSE(can_launch_as_is(dir.path(), ServerCore::Quilt));
  // The Fabric launcher jar changes the answer for Fabric alone; Vanilla in the same folder still
  // starts from server.jar.
  write_file(dir.path() / "fabric-server-launch.jar", "x");
  EXPECT_FALSE(can_launch_as_is(dir.path(), ServerCore::Fabric));
  EXPECT_TRUE(can_launch_as_is(dir.path(), ServerCore::Vanilla));
  // A Forge server jar whose class path names a missing library cannot start.
  testing::TempDir forge;
  write_zip(forge.path() / "forge-1.12.2-14.23.5.2859.jar",
            {{"META-INF/MANIFEST.MF",
              "Manifest-Version: 1.0\r\nMain-Class: net.minecraftforge.fml.relauncher.ServerLaunchWrapper\r\n"
              "Class-Path: libraries/missing.jar\r\n\r\n"}});
  EXPECT_FALSE(can_launch_as_is(forge.path(), ServerCore::Forge));
  // Adding just this file turns the answer from false to true, which shows that the missing class
  // path entry was the reason.
  write_file(forge.path() / "libraries/missing.jar", "x");
  EXPECT_TRUE(can_launch_as_is(forge.path(), ServerCore::Forge));
}

// ---- server packs ----

std::string mr_index(const json& files, const json& deps = {{"minecraft", "1.20.1"}}) {
  // A valid index around the given files, so a test varies only the files and dependencies it is
  // about.
  return json{{"formatVersion", 1}, {"game", "minecraft"}, {"name", "Pack"}, {"files", files}, {"dependencies", deps}}
      .dump();
}
json mr_file(const std::string& path, const std::string& url, json env = nullptr) {
  // The digest is in upper case on purpose, so that the selection test can see it lower-cased. A
  // null env leaves the key out instead of writing null.
  json f = {{"path", path}, {"hashes", {{"sha1", "ABCDEF0123456789ABCDEF0123456789ABCDEF01"}}}, {"downloads", {url}}};
  if (!env.is_null()) f["env"] = env;
  return f;
}

TEST(ServerPacks, ModrinthIndexRefusals) {
  // Only the start of each message is compared, since the rest may carry the parser's own wording.
  // The rows also fix an order: formatVersion 2 is reported although the minecraft dependency is
  // missing too. A repeated field is refused even when both values agree, and the game name is
  // matched with its case.
  const std::pair<std::string, std::string> cases[] = {
      {"{", "modrinth.index.json: "},
      {R"~({"formatVersion":2,"game":"minecraft","name":"x","files":[],"dependencies":{}})~",
       "unsupported modrinth pack (formatVersion=2, game=minecraft)"},
      {R"~({"formatVersion":1,"game":"Minecraft","name":"x","files":[],"dependencies":{}})~",
       "unsupported modrinth pack (formatVersion=1, game=Minecraft)"},
      {R"~({"formatVersion":1,"game":"minecraft","name":"x","files":[],"dependencies":{"fabric-loader":"1"}})~",
       "modrinth pack missing minecraft dependency"},
      {R"~({"formatVersion":1,"formatVersion":1,"game":"minecraft","name":"x","files":[],"dependencies":{}})~",
       "modrinth.index.json: duplicate field `formatVersion`"},
      {R"~({"formatVersion":1,"game":"minecraft","files":[],"dependencies":{}})~",
       "modrinth.index.json: missing field `name`"},
      {R"~({"formatVersion":1,"game":"minecraft","name":"x","files":{},"dependencies":{}})~",
       "modrinth.index.json: invalid type"},
  };
  for (const auto& [text, prefix] : cases) {
    auto got = parse_modrinth_server_pack(text);
    ASSERT_FALSE(got) << text;
    // Null when the error is of another kind, so the check below has to come before the details
    // are read.
    const auto* e = got.error().get<error::variants::ServerImportInvalidArchive>();
    ASSERT_NE(e, nullptr) << text;
    EXPECT_TRUE(e->details.starts_with(prefix)) << e->details;
  }
}

TEST(ServerPacks, ModrinthFileSelection) {
  // All entries share one valid digest, so whatever is dropped must go because of its path, its
  // env or its host.
  const std::string cdn = "https://cdn.modrinth.com/data/a/";
  const json files = json::array({
      mr_file("mods/a.jar", cdn + "a.jar"),
      mr_file("mods/client.jar", cdn + "c.jar", {{"server", "unsupported"}, {"client", "required"}}),
      mr_file("mods/optional.jar", cdn + "o.jar", {{"server", "optional"}}),
      mr_file("../escape.jar", cdn + "e.jar"),
      mr_file("/abs.jar", cdn + "e.jar"),
      mr_file("C:/x.jar", cdn + "e.jar"),
      mr_file("mods\\x.jar", cdn + "e.jar"),
      mr_file("mods/./dot.jar", cdn + "d.jar"),
      mr_file("mods/other-host.jar", "https://evil.example/x.jar"),
      mr_file("mods/sub-host.jar", "https://x.cdn.modrinth.com/x.jar"),
      mr_file("mods/upper-host.jar", "https://CDN.Modrinth.com/u.jar"),
  });
  auto pack = parse_modrinth_server_pack(mr_index(files, {{"minecraft", "1.20.1"}, {"forge", "47.2.0"}}));
  ASSERT_TRUE(pack) << pack.error().message();
  std::vector<std::string> paths;
  for (const auto& f : pack->files) paths.push_back(f.path);
  // The order of the index is kept, and "mods/./dot.jar" stays spelled as given: the path check
  // accepts or refuses but does not rewrite. Dropped files do not fail the parse.
  EXPECT_EQ(paths, (std::vector<std::string>{"mods/a.jar", "mods/optional.jar", "mods/./dot.jar", "mods/upper-host.jar"}));
  EXPECT_EQ(pack->files[0].sha1, "abcdef0123456789abcdef0123456789abcdef01");
  EXPECT_EQ(pack->loader, ServerCore::Forge);
  EXPECT_EQ(pack->loader_version, "47.2.0");
  EXPECT_EQ(pack->mc_version, "1.20.1");
}

TEST(ServerPacks, CurseForgeLoaderIdsAndSelfContained) {
  using R = std::pair<ServerCore, std::optional<std::string>>;
  // Names are matched without regard to case and cut at the first dash. An unknown or empty name
  // becomes Vanilla but keeps its version, as in "liteloader-1".
  const std::pair<const char*, R> ids[] = {
      {"forge-47.2.0", {ServerCore::Forge, "47.2.0"}},
      {"NeoForge-21.1.1-beta-x", {ServerCore::NeoForge, "21.1.1-beta-x"}},
      {"fabric", {ServerCore::Fabric, std::nullopt}},
      {"forge-", {ServerCore::Forge, std::nullopt}},
      {"-1.0", {ServerCore::Vanilla, "1.0"}},
      {"liteloader-1", {ServerCore::Vanilla, "1"}},
  };
  for (const auto& [id, want] : ids) EXPECT_EQ(parse_cf_loader_id(id), want) << id;

  testing::TempDir dir;
  // The primary loader is the second one, so taking the first listed would give Fabric and fail.
  // One file is listed and the folder is still empty, so the pack starts out not self-contained.
  const std::string listed =
      R"~({"minecraft":{"version":"1.20.1","modLoaders":[{"id":"fabric-0.1"},{"id":"forge-47.2.0","primary":true}]},)~"
      R"~("name":"P","files":[{"projectID":1}]})~";
  auto pack = parse_curseforge_server_pack(listed, dir.path());
  ASSERT_TRUE(pack) << pack.error().message();
  EXPECT_EQ(pack->loader, ServerCore::Forge);
  EXPECT_EQ(pack->loader_version, "47.2.0");
  EXPECT_FALSE(pack->self_contained);
  write_file(dir.path() / "overrides/mods/inner.jar", "x");
  EXPECT_FALSE(parse_curseforge_server_pack(listed, dir.path())->self_contained) << "only the root mods folder counts";
  // The upper-case ending checks that the jar search ignores case.
  write_file(dir.path() / "mods/A.JAR", "x");
  EXPECT_TRUE(parse_curseforge_server_pack(listed, dir.path())->self_contained);
  testing::TempDir empty;
  // No "files" key, no loaders and no "mods" folder: nothing is left to download, so the pack
  // counts as self-contained.
  EXPECT_TRUE(parse_curseforge_server_pack(R"~({"minecraft":{"version":"1","modLoaders":[]},"name":"P"})~", empty.path())
                  ->self_contained);
  // Names the field that is missing inside the nested "minecraft" record, with the manifest's name
  // in front of the message.
  auto bad = parse_curseforge_server_pack(R"~({"minecraft":{"modLoaders":[]},"name":"P"})~", empty.path());
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().get<error::variants::ServerImportInvalidArchive>()->details.starts_with(
      "manifest.json: missing field `version`"));
}

TEST(ServerPacks, OverridesServerWinsClientNever) {
  testing::TempDir dir;
  const fs::path root = dir.path() / "pack", runtime = dir.path() / "runtime";
  // The same path goes into both override folders with different content, so the result shows
  // which was laid down last.
  write_file(root / "overrides/config/a.toml", "overrides");
  write_file(root / "server-overrides/config/a.toml", "server");
  write_file(root / "client-overrides/options.txt", "client");
  // Exists only in the runtime folder, so it vanishes if the merge replaces folders instead of
  // adding to them.
  write_file(runtime / "config/keep.toml", "keep");
  // A link to a folder is the harder case: following it would copy a whole tree from outside the
  // pack.
  fs::create_symlink("/etc", root / "overrides/link");
  ASSERT_TRUE(apply_server_overrides(root, runtime));
  EXPECT_EQ(read_file(runtime / "config/a.toml"), "server");
  EXPECT_EQ(read_file(runtime / "config/keep.toml"), "keep");
  EXPECT_FALSE(fs::exists(runtime / "options.txt"));
  // symlink_status looks at the link itself, so a link copied as a link would be noticed too,
  // whatever it points to.
  EXPECT_FALSE(fs::exists(fs::symlink_status(runtime / "link")));
}

// ---- inspect, staging, cancel ----

class ServerImport : public ::testing::Test {
 protected:
  void SetUp() override { ipc::install_events<network::DownloadProgress>(); }

  // Sources lie beside the app's data folder, not inside it, so a test can tell the user's files
  // from what the import makes.
  fs::path src(const std::string& rel) { return dir.path() / "src" / rel; }
  // Staging folders and finished servers share this folder; the two listings below tell them apart
  // by the ".tmp-import-" prefix.
  fs::path staging_root() { return dir.path() / "data" / "servers"; }
  // A data folder that does not exist yet sets ec and gives an empty list, so this can be asked
  // before anything was staged.
  std::vector<std::string> staging_folders() {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(staging_root(), ec), end; !ec && it != end; ++it) {
      const std::string name = it->path().filename().string();
      if (name.starts_with(".tmp-import-")) out.push_back(name);
    }
    return out;
  }
  std::vector<std::string> server_folders() {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(staging_root(), ec), end; !ec && it != end; ++it) {
      const std::string name = it->path().filename().string();
      if (!name.starts_with(".tmp-import-")) out.push_back(name);
    }
    return out;
  }
  // Gives back the answer whether or not the command succeeded: a preview holds "token", an error
  // holds "kind", and the tests look for one or the other.
  json inspect(const fs::path& source) {
    const auto a = calls.call("server_import_inspect", {{"sourcePath", source.string()}});
    return json::parse(a.json);
  }
  // Sends the game version 1.20.4 and no loader version each time, so a test picks only the token,
  // name, loader and EULA answer.
  json commit(const std::string& token, const std::string& name, const std::string& loader, bool eula = true) {
    const auto a = calls.call("server_import_commit", {{"token", token},
                                                         {"name", name},
                                                         {"mcVersion", "1.20.4"},
                                                         {"loader", loader},
                                                         {"loaderVersion", nullptr},
                                                         {"maxHeapMb", 512},
                                                         {"eulaAccepted", eula}});
    json out = json::parse(a.json);
    // Added to the answer itself, so a test can check success and read "id" or "kind" from one
    // object.
    out["ok"] = a.ok;
    return out;
  }

  // One mirror shared by the tests, not one for each; it plays the game's own download service.
  testing::GameMirror& mirror = testing::GameMirror::shared();
  testing::HttpFixture cdn;
  // The order of these members counts. The host map needs the address of `cdn`, so that comes
  // first, and the overrides are set before `app` is built and lifted only after it is gone. `app`
  // in turn uses `dir` and `hub`.
  network::test::ScopedEnv allow{network::kExtraAllowedHostsVar, std::string("127.0.0.1")};
  // The pack index can name the real Modrinth host and pass the host check, while the requests
  // arrive at the local fixture.
  network::test::ScopedEnv map{network::kTestHostMapVar, "cdn.modrinth.com=" + cdn.base_url()};
  network::test::ScopedEnv manifest{versions::kManifestUrlVar, mirror.manifest_url()};
  testing::TempDir dir;
  ipc::EventHub hub;
  core::App app{data_root::DataRoot(dir.path() / "data"), hub};
  test::ServerCommandCalls calls{app};
};

TEST_F(ServerImport, ArchiveRefusalsLeaveNoStaging) {
  // Carries the zip ending but begins with another format's mark, so the refusal must come from
  // opening the content.
  write_file(src("notzip.zip"), "Rar!\x1a\x07 not a zip");
  write_file(src("e/server.properties"), "a=b\n");
  write_file(src("e/eula.txt"), "eula=true\n");
  write_file(src("e/world/level.dat"), "x");
  // server.properties is named first and so is entry 0, which the expected message quotes. The
  // wanted refusal is about the password, although the files inside would make a server.
  ASSERT_EQ(sh("cd '" + src("e").string() + "' && zip -q -P secret ../enc.zip server.properties eula.txt world/level.dat"), 0);
  fs::create_symlink("/etc/passwd", src("e/passwd"));
  // The -y option stores the link itself instead of the file it points to. The link is named
  // second, hence entry 1 in the message.
  ASSERT_EQ(sh("cd '" + src("e").string() + "' && zip -q -y ../link.zip server.properties passwd"), 0);
  // Written with Python because its zipfile stores the entry name as given, "../" included.
  // server.properties goes in first, so the archive looks like a server until the second entry.
  ASSERT_EQ(sh("python3 -c \"import zipfile;z=zipfile.ZipFile('" + src("dots.zip").string() +
               "','w');z.writestr('server.properties','');z.writestr('../x.txt','x');z.close()\""),
            0);
  ASSERT_EQ(sh("python3 -c \"import zipfile;z=zipfile.ZipFile('" + src("drive.zip").string() +
               "','w');z.writestr('C:/x.txt','x');z.close()\""),
            0);
  // A sound archive with no mark of a server: it is the only one here refused for what it lacks
  // and not for how it is built.
  ASSERT_EQ(sh("python3 -c \"import zipfile;z=zipfile.ZipFile('" + src("plain.zip").string() +
               "','w');z.writestr('readme.txt','x');z.close()\""),
            0);
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"notzip.zip", "server_import_invalid_archive", "open: "},
      {"enc.zip", "server_import_invalid_archive", "entry 0: unsupported Zip archive: Password required to decrypt file"},
      {"link.zip", "server_import_invalid_archive", "entry 1: symbolic link"},
      {"dots.zip", "server_import_invalid_archive", "unsafe path: ../x.txt"},
      {"drive.zip", "server_import_invalid_archive", "unsafe path: C:/x.txt"},
      {"plain.zip", "server_import_not_a_server", ""},
      {"absent", "server_import_unsupported_source", ""},
  };
  for (const auto& [file, kind, details] : cases) {
    SCOPED_TRACE(file);
    const json e = inspect(src(file));
    EXPECT_EQ(e.value("kind", ""), kind) << e.dump();
    // Kinds without details expect "", which any text starts with, so for those rows only the kind
    // is really checked.
    EXPECT_TRUE(e.value("details", "").starts_with(details)) << e.dump();
    // Asked after every source, since a refusal may come when some entries are already unpacked
    // and must then clean up.
    EXPECT_TRUE(staging_folders().empty());
  }
  EXPECT_TRUE(fs::exists(src("e/eula.txt"))) << "the source is never touched";
}

TEST_F(ServerImport, ArchivePreviewAndRootSearch) {
  // The server sits two folders deep here and one deep in the archive, so the root has to be
  // searched for and is not simply the unpacked folder.
  write_file(src("MyServer/MyServer/server.properties"), "server-port=25570\n");
  // A comment line, surrounding blanks and capital letters must all be coped with for the EULA to
  // count as accepted.
  write_file(src("MyServer/MyServer/eula.txt"), "# x\n  EULA=TRUE  \n");
  write_file(src("MyServer/MyServer/world/level.dat"), std::string(100, 'w'));
  write_file(src("MyServer/MyServer/mods/a.JAR"), "12345");
  write_file(src("MyServer/MyServer/mods/b.jar.disabled"), "1");
  fs::create_directories(src("MyServer/MyServer/mods/c.jar"));
  write_zip(src("MyServer/MyServer/server.jar"), {{"version.json", R"~({"id":"1.20.4"})~"}});
  ASSERT_EQ(sh("cd '" + src("MyServer").string() + "' && zip -q -r ../MyServer.zip MyServer"), 0);
  const json p = inspect(src("MyServer.zip"));
  ASSERT_TRUE(p.contains("token")) << p.dump();
  EXPECT_EQ(p["detected_name"], "MyServer");
  EXPECT_EQ(p["loader"], "vanilla");
  EXPECT_EQ(p["mc_version"], "1.20.4");
  EXPECT_EQ(p["can_launch_as_is"], true);
  EXPECT_EQ(p["mod_count"], 2) << "entries of any kind count";
  EXPECT_EQ(p["world_present"], true);
  EXPECT_EQ(p["eula_in_source"], true);
  const std::string token = p["token"];
  EXPECT_TRUE(is_import_token(token));
  const fs::path staging = staging_root() / (".tmp-import-" + token);
  // For an archive the recorded source is the unpacked copy inside the staging folder, not the
  // zip. The file is compared byte for byte, so key order and spacing count as well.
  const std::string zip_meta = json{{"kind", "zip"}, {"source", (staging / "content").string()}}.dump();
  EXPECT_EQ(read_file(staging / "meta.json"), zip_meta);
  // The size is that of the server root found inside the content, compared as a double because
  // that is how the test reads the JSON number.
  EXPECT_EQ(p["size_bytes"].get<double>(),
            static_cast<double>(server_tree_size(staging / "content" / "MyServer")));
  // Opening by token must arrive at the same nested root that inspect described, because commit
  // works from there.
  auto root = open_import_staging(app.data_root().app_dir(), token);
  ASSERT_TRUE(root);
  EXPECT_EQ(*root, staging / "content" / "MyServer");

  // Shallower wins over deeper; at one depth the first name in byte order.
  testing::TempDir tree;
  // The outer folder has only an eula.txt, and one that says false, yet it wins over the deeper
  // server.jar: depth counts before the kind of mark.
  write_file(tree.path() / "top/eula.txt", "eula=false");
  write_file(tree.path() / "top/deep/server.jar", "x");
  EXPECT_EQ(find_server_root(tree.path()), tree.path() / "top");
  // "b" is made before "a", so the answer cannot come from the order of creation.
  write_file(tree.path() / "two/b/server.jar", "x");
  write_file(tree.path() / "two/a/server.jar", "x");
  EXPECT_EQ(find_server_root(tree.path() / "two"), tree.path() / "two/a");
}

TEST_F(ServerImport, FolderCancelSweepAndExpiry) {
  write_file(src("srv/server.properties"), "a=b\n");
  // With blanks around the equals sign the line does not count as acceptance, unlike the outer
  // blanks in the archive test.
  write_file(src("srv/eula.txt"), "eula = true\n");
  const json p = inspect(src("srv"));
  ASSERT_TRUE(p.contains("token")) << p.dump();
  EXPECT_EQ(p["detected_name"], "srv");
  EXPECT_EQ(p["eula_in_source"], false);
  EXPECT_TRUE(p["loader"].is_null());
  const std::string token = p["token"];
  const fs::path staging = staging_root() / (".tmp-import-" + token);
  // A folder import records the user's own path and copies nothing yet, which is why there is no
  // "content" folder below.
  const std::string folder_meta = json{{"kind", "folder"}, {"source", src("srv").string()}}.dump();
  EXPECT_EQ(read_file(staging / "meta.json"), folder_meta);
  EXPECT_FALSE(fs::exists(staging / "content"));

  // A last component that is not UTF-8 previews as "Server".
  write_file(src("\xff\xfe/server.properties"), "");
  // Called directly and not as a command, because a path with these bytes cannot be carried in a
  // JSON string.
  auto odd = inspect_server_source(app.data_root().app_dir(), src("\xff\xfe").string());
  ASSERT_TRUE(odd) << odd.error().message();
  EXPECT_EQ(odd->detected_name, "Server");
  ASSERT_TRUE(calls.call("server_import_cancel", {{"token", odd->token}}).ok);

  // Bad tokens name nothing and delete nothing.
  for (const char* bad : {"../srv", "..", "", "3F1C9A2E-7B4D-4E8A-9C21-5D6F0A1B2C3D"}) {
    EXPECT_TRUE(calls.call("server_import_cancel", {{"token", bad}}).ok);
    auto opened = open_import_staging(app.data_root().app_dir(), bad);
    ASSERT_FALSE(opened);
    EXPECT_EQ(error_kind(opened.error()), "server_import_staging_expired");
  }
  EXPECT_TRUE(fs::exists(staging));

  // The source vanishing expires a folder import.
  fs::rename(src("srv"), src("moved"));
  auto gone = open_import_staging(app.data_root().app_dir(), token);
  ASSERT_FALSE(gone);
  EXPECT_EQ(error_kind(gone.error()), "server_import_staging_expired");
  fs::rename(src("moved"), src("srv"));

  // Cancelling removes the staging folder only, and a second cancel of the same token is no error,
  // so a caller may repeat it.
  EXPECT_TRUE(calls.call("server_import_cancel", {{"token", token}}).ok);
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_TRUE(fs::exists(src("srv/server.properties"))) << "cancel leaves the user's folder";
  EXPECT_TRUE(calls.call("server_import_cancel", {{"token", token}}).ok) << "already gone";

  // The sweep: 61 minutes old goes, 59 stays.
  const fs::path old_one = staging_root() / ".tmp-import-old", young = staging_root() / ".tmp-import-young";
  const fs::path other = staging_root() / "keep";
  for (const auto& d : {old_one, young, other}) fs::create_directories(d);
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time(old_one, now - std::chrono::minutes(61));
  fs::last_write_time(young, now - std::chrono::minutes(59));
  // Ten hours old but without the prefix: it stands for a real server, which the sweep must leave
  // alone.
  fs::last_write_time(other, now - std::chrono::minutes(600));
  // There is no command for the sweep; inspecting any source is what runs it.
  ASSERT_TRUE(inspect(src("srv")).contains("token"));
  EXPECT_FALSE(fs::exists(old_one));
  EXPECT_TRUE(fs::exists(young));
  EXPECT_TRUE(fs::exists(other));
}

// ---- commit ----

TEST_F(ServerImport, PreserveCommitCopiesTheServerWithoutRunState) {
  const fs::path s = src("keep");
  // The jar makes the folder launchable as Vanilla, so this commit keeps the server's own files
  // instead of installing a core.
  write_zip(s / "server.jar", {{"version.json", R"~({"id":"1.20.4"})~"}});
  write_file(s / "eula.txt", "eula=false\n");
  write_file(s / "server.properties", "motd=x\n");
  write_file(s / "logs/latest.log", "old");
  write_file(s / "backups/a.zip", "b");
  // From here to the half-written ops file are names that belong to a running or managed server;
  // they must not be carried into a new one.
  write_file(s / "server.json", "{}");
  write_file(s / "server.pid", "12345");
  write_file(s / "last-exit", "{}");
  write_file(s / "ops.json.quarnel-tmp.1.2", "half");
  write_file(s / "world/level.dat", "w");
  // A pid file is dropped at any depth, unlike the logs folder below, which is dropped at the root
  // but kept inside "plugins".
  write_file(s / "world/server.pid", "1");
  write_file(s / "plugins/logs/kept.txt", "deeper logs are data");
  fs::create_symlink("/etc/passwd", s / "passwd");
  const json p = inspect(s);
  const std::string token = p["token"];

  // Refusals before anything is made leave the staging folder as it was.
  EXPECT_EQ(commit(token, "Kept", "vanilla", false)["kind"], "server_eula_not_accepted");
  EXPECT_EQ(commit(token, "   ", "vanilla")["reason"], "empty");
  EXPECT_EQ(commit(token, std::string(65, 'n'), "vanilla")["reason"], "too long");
  EXPECT_TRUE(server_folders().empty());

  const json done = commit(token, "Kept", "vanilla");
  ASSERT_TRUE(done["ok"]) << done.dump();
  const std::string id = done["id"];
  const fs::path runtime = staging_root() / id / "runtime";
  EXPECT_TRUE(fs::exists(runtime / "server.jar"));
  EXPECT_EQ(read_file(runtime / "server.properties"), "motd=x\n");
  EXPECT_EQ(read_file(runtime / "plugins/logs/kept.txt"), "deeper logs are data");
  // The source said false; the acceptance sent with the commit is what ends up in the file.
  EXPECT_NE(read_file(runtime / "eula.txt").find("eula=true"), std::string::npos);
  for (const char* gone : {"logs", "backups", "server.json", "server.pid", "last-exit", "ops.json.quarnel-tmp.1.2",
                           "world/server.pid", "passwd"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(runtime / gone))) << gone;
  auto record = records::read_server_file(staging_root() / id / "server.json");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->name, "Kept");
  EXPECT_EQ(record->max_heap_mb, 512u);
  EXPECT_FALSE(record->java_major);
  EXPECT_TRUE(staging_folders().empty());
  // A successful commit uses the token up, so the second try finds no staging.
  EXPECT_EQ(commit(token, "Again", "vanilla")["kind"], "server_import_staging_expired");
  // The server is already called "Kept", so names are compared without regard to case. A fresh
  // inspect is needed because the first token is spent.
  EXPECT_EQ(commit(inspect(s)["token"], "kept", "vanilla")["reason"], "duplicate");
}

// The counterpart of the preserving commit: no server.jar is in the source, so the chosen core is
// downloaded and the user's data is laid over it.
TEST_F(ServerImport, ReprovisionCommitInstallsTheCoreAndLaysTheDataOver) {
  const fs::path s = src("forge-ish");
  write_file(s / "server.properties", "motd=kept\n");
  write_file(s / "world/level.dat", "w");
  write_file(s / "config/a.toml", "c");
  write_file(s / "mods/m.jar", "m");
  // Core jars are known by their names and left behind, in any case of letters, as the next line
  // checks. mods/m.jar shows that other jars are kept.
  write_file(s / "forge-1.20.1-47.2.0.jar", "core");
  write_file(s / "MINECRAFT_SERVER.1.12.2.JAR", "core");
  write_file(s / "libraries/x.jar", "lib");
  write_file(s / "server.pid", "4242");
  const json p = inspect(s);
  const json done = commit(p["token"], "Fresh", "vanilla");
  ASSERT_TRUE(done["ok"]) << done.dump();
  const fs::path runtime = staging_root() / done["id"].get<std::string>() / "runtime";
  // The mirror's bytes prove that the jar was downloaded, as the source holds none of that name.
  EXPECT_EQ(read_file(runtime / "server.jar"), testing::tiny_server_jar()) << "the core came from its service";
  EXPECT_EQ(read_file(runtime / "server.properties"), "motd=kept\n");
  for (const char* kept : {"world/level.dat", "config/a.toml", "mods/m.jar"}) EXPECT_TRUE(fs::exists(runtime / kept)) << kept;
  for (const char* gone : {"forge-1.20.1-47.2.0.jar", "MINECRAFT_SERVER.1.12.2.JAR", "libraries", "server.pid"})
    EXPECT_FALSE(fs::exists(runtime / gone)) << gone;
  EXPECT_TRUE(staging_folders().empty());
}

TEST_F(ServerImport, FailedCommitsRemoveTheServerAndKeepTheStaging) {
  // One sparse file over the per-file cap: refused before its bytes are copied.
  const fs::path big = src("big");
  write_zip(big / "server.jar", {{"version.json", R"~({"id":"1.20.4"})~"}});
  write_file(big / "world/huge.bin", "");
  // 5368709120 bytes is 5 GiB against a cap of 4 GiB (4294967296). Resizing an empty file sets the
  // length without writing the bytes, so the test stays quick where the file system supports
  // sparse files.
  fs::resize_file(big / "world/huge.bin", 5368709120ull);
  const std::string big_token = inspect(big)["token"];
  const json too_large = commit(big_token, "Big", "vanilla");
  EXPECT_EQ(too_large["kind"], "server_import_too_large") << too_large.dump();
  EXPECT_EQ(too_large["size"], 5368709120.0);
  EXPECT_EQ(too_large["cap"], 4294967296.0);

  // A CurseForge pack that only lists its mods, refused after the core is installed.
  const fs::path cf = src("cf");
  // Lists one file and brings no "mods" folder, so it is not self-contained. The commit still gets
  // as far as making a server folder, which has to be removed again.
  write_file(cf / "manifest.json",
             R"~({"minecraft":{"version":"1.20.4","modLoaders":[]},"name":"P","files":[{"projectID":1,"fileID":2}]})~");
  const std::string cf_token = inspect(cf)["token"];
  const json refused = commit(cf_token, "Cf", "vanilla");
  EXPECT_EQ(refused["kind"], "server_import_invalid_archive");
  EXPECT_EQ(refused["details"], std::string(kCurseForgeNotSelfContained));

  // A Modrinth pack: a digest that is not 40 hex digits is never fetched.
  const fs::path mr = src("mr");
  const std::string jar = "mod bytes";
  cdn.serve_bytes("/data/a/good.jar", jar);
  // The first file is served and its digest matches; the second has the three-digit digest "abc".
  // The failure must therefore come from the second alone, and the request count below shows that
  // it was refused before any download.
  json files = json::array({{{"path", "mods/good.jar"},
                             {"hashes", {{"sha1", network::hex_digest(network::DigestKind::Sha1, jar)}}},
                             {"downloads", {"https://cdn.modrinth.com/data/a/good.jar"}}},
                            {{"path", "mods/short.jar"},
                             {"hashes", {{"sha1", "abc"}}},
                             {"downloads", {"https://cdn.modrinth.com/data/a/short.jar"}}}});
  write_file(mr / "modrinth.index.json", mr_index(files, {{"minecraft", "1.20.4"}}));
  const std::string mr_token = inspect(mr)["token"];
  const json mismatch = commit(mr_token, "Mr", "vanilla");
  EXPECT_EQ(mismatch["kind"], "hash_mismatch") << mismatch.dump();
  EXPECT_EQ(cdn.request_count("/data/a/short.jar"), 0u);

  // A self-contained CurseForge pack: its own files, the overrides over them, never its manifest.
  const fs::path cf_ok = src("cf-ok");
  // Lists a file as well, but the jar in "mods" makes the pack self-contained, so this commit goes
  // through.
  write_file(cf_ok / "manifest.json",
             R"~({"minecraft":{"version":"1.20.4","modLoaders":[]},"name":"P","files":[{"projectID":1}]})~");
  write_file(cf_ok / "mods/a.jar", "a");
  write_file(cf_ok / "overrides/config/o.txt", "o");
  write_file(cf_ok / "client-overrides/options.txt", "c");
  const json cf_done = commit(inspect(cf_ok)["token"], "CfOk", "vanilla");
  ASSERT_TRUE(cf_done["ok"]) << cf_done.dump();
  const fs::path cf_runtime = staging_root() / cf_done["id"].get<std::string>() / "runtime";
  EXPECT_EQ(read_file(cf_runtime / "mods/a.jar"), "a");
  EXPECT_EQ(read_file(cf_runtime / "config/o.txt"), "o");
  for (const char* gone : {"manifest.json", "overrides", "client-overrides", "options.txt"})
    EXPECT_FALSE(fs::exists(cf_runtime / gone)) << gone;
  // Removed so that the check below sees only what the failed commits left behind.
  fs::remove_all(staging_root() / cf_done["id"].get<std::string>());

  EXPECT_TRUE(server_folders().empty()) << "every failed commit took its folder with it";
  // The three failed commits, big, cf and mr, keep their staging folders; the successful one has
  // given up its own.
  EXPECT_EQ(staging_folders().size(), 3u);
  EXPECT_TRUE(open_import_staging(app.data_root().app_dir(), mr_token));

  // The same token commits once the pack is mended; overrides are laid over the downloads.
  files.erase(1);
  // For a folder import the token opens the user's own folder, so this edits the source in place
  // and no new inspect is needed.
  write_file(open_import_staging(app.data_root().app_dir(), mr_token).value() / "modrinth.index.json",
             mr_index(files, {{"minecraft", "1.20.4"}}));
  write_file(open_import_staging(app.data_root().app_dir(), mr_token).value() / "server-overrides/config/s.txt", "s");
  const json ok = commit(mr_token, "Mr", "vanilla");
  ASSERT_TRUE(ok["ok"]) << ok.dump();
  const fs::path runtime = staging_root() / ok["id"].get<std::string>() / "runtime";
  EXPECT_EQ(read_file(runtime / "mods/good.jar"), jar);
  EXPECT_EQ(read_file(runtime / "config/s.txt"), "s");
  // A Modrinth server is made of the core, the downloads and the overrides, so the index itself
  // has no place in the runtime folder.
  EXPECT_FALSE(fs::exists(runtime / "modrinth.index.json")) << "the pack root itself is not copied";
}

}  // namespace
}  // namespace quarnel::servers
