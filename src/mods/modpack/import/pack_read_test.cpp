// Pack files read before an import: the one path rule, archive kinds, the Modrinth index, staged
// summaries read back as outside data, and the CurseForge manifest with its lookups.
#include <gtest/gtest.h>

#include <fstream>

#include "mods/catalogues/key_store.hpp"
#include "mods/catalogues/platform.hpp"
#include "mods/modpack/catalogue_reads.hpp"
#include "mods/modpack/import/commands.hpp"
#include "mods/modpack/import/pack_fixtures.hpp"
#include "mods/modpack/import/pack_read.hpp"
#include "network/allowlist.hpp"
#include "network/client.hpp"
#include "network/test_support.hpp"
#include "platform/credential_store.hpp"
#include "support/http_fixture.hpp"
#include "support/outside_files.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::mods::modpack {
namespace {

namespace fs = std::filesystem;
namespace v = error::variants;
using network::test::ScopedEnv;
using nlohmann::json;
using namespace fixtures;

// The SHA-1 is in capitals so that a test can see it lowered in the summary. There is no "env",
// which makes the file required, and "downloads" is a list of one that a test can empty or extend.
json cdn_file(std::string path, std::string url = "https://cdn.modrinth.com/data/AbC/versions/XyZ/mod.jar") {
  return {{"path", std::move(path)},
          {"hashes", {{"sha1", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"}}},
          {"downloads", {std::move(url)}},
          {"fileSize", 12}};
}

// A valid index around the given files and dependencies. Tests that need a broken one change or
// erase a single key of the result.
json index_with(json files, json deps = {{"minecraft", "1.20.1"}}) {
  return {{"formatVersion", 1}, {"game", "minecraft"}, {"versionId", "1.0"},
          {"name", "Pack"},     {"files", std::move(files)}, {"dependencies", std::move(deps)}};
}

// Gives each test its own temporary folder, helpers that write real archives into it, and the
// default endpoints, whose Modrinth host is the one cdn_file uses.
class PackFiles : public ::testing::Test {
 protected:
  testing::TempDir dir;
  const ModpackEndpoints endpoints{};

  // Calls with the same name share one path, so a loop that keeps the default name must read each
  // archive before it writes the next.
  fs::path pack(const std::vector<ZipEntry>& entries, const std::string& name = "pack.mrpack") {
    const fs::path path = dir.path() / name;
    write_zip(path, entries);
    return path;
  }
  // Puts the index ahead of the extra entries and reads the archive without a CurseForge key,
  // which a Modrinth pack does not need.
  Result<ModpackSummary> read_index(const json& index, std::vector<ZipEntry> more = {}) {
    more.insert(more.begin(), ZipEntry{"modrinth.index.json", index.dump()});
    return read_pack_archive(pack(more), endpoints, std::nullopt);
  }
};

// Pins what is_unsafe_install_path accepts. A "." or an empty part inside a path is fine, but not
// a "." at its start; ".." is refused as a whole part anywhere, while the dots in "a..b/c" are
// just part of a name. Backslashes, a leading slash, drive letters and the empty path are refused.
TEST(PackPath, OneRuleForEveryPathAPackNames) {
  const struct {
    std::string_view path;
    bool safe;
  } cases[] = {
      {"mods/x.jar", true},      {"mods/./x.jar", true},  {"mods//x.jar", true},
      {"config/a/", true},       {"x.jar", true},         {"a..b/c", true},
      {"", false},               {"../mods/x.jar", false}, {"./x.jar", false},
      {"mods\\x.jar", false},    {"/mods/x.jar", false},  {"C:/x.jar", false},
      {"C:x", false},            {"mods/../x.jar", false}, {"mods/..", false},
      {".", false},              {"..", false},
  };
  // The function answers "unsafe" and the table says "safe", hence the negation.
  for (const auto& c : cases) EXPECT_EQ(!is_unsafe_install_path(c.path), c.safe) << c.path;
}

TEST_F(PackFiles, TheKindComesFromRootEntriesNotTheFileName) {
  const std::string index = index_with(json::array()).dump();
  // Lists no files, so the CurseForge rows can be read without a key and without a request.
  const std::string manifest = R"({"minecraft":{"version":"1.20.1","modLoaders":[{"id":"forge-47.2.0","primary":true}]},)"
                               R"("manifestType":"minecraftModpack","manifestVersion":1,"name":"CF","version":"2","files":[]})";
  // Names and contents are crossed on purpose: an index inside a .zip and a manifest inside a
  // .mrpack show that the extension plays no part. In the row with both, the manifest is written
  // first, so the index has to win from second place.
  const struct {
    std::string label;
    std::string file_name;
    std::vector<ZipEntry> entries;
    std::optional<ModpackFormat> format;  // none: ModpackFormatUnknown
  } cases[] = {
      {"index in a .zip", "a.zip", {{"modrinth.index.json", index}}, ModpackFormat::Modrinth},
      {"manifest in a .mrpack", "a.mrpack", {{"manifest.json", manifest}}, ModpackFormat::Curseforge},
      {"both: the index wins", "a.zip", {{"manifest.json", manifest}, {"modrinth.index.json", index}},
       ModpackFormat::Modrinth},
      {"index only in a folder", "a.mrpack", {{"pack/modrinth.index.json", index}}, std::nullopt},
      {"empty archive", "", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    fs::path file = dir.path() / "empty.zip";
    // An empty file_name marks the empty-archive row. The 4 signature bytes and 18 zero bytes form
    // a 22-byte end record with no entries: a valid ZIP, so the refusal has to come from kind
    // detection and not from opening the file.
    if (c.file_name.empty())
      spit(file, std::string("PK\x05\x06", 4) + std::string(18, '\0'));  // an end record alone
    else
      file = pack(c.entries, c.file_name);
    auto summary = read_pack_archive(file, endpoints, std::nullopt);
    if (c.format) {
      ASSERT_TRUE(summary) << c.label << ": " << summary.error().message();
      EXPECT_EQ(summary->format, *c.format) << c.label;
    } else {
      ASSERT_FALSE(summary) << c.label;
      EXPECT_NE(summary.error().get<v::ModpackFormatUnknown>(), nullptr) << c.label;
    }
  }
}

// What the picked file is, as the picker's refusal names it.
error::PickedFileProblem picked_problem(const Result<ModpackSummary>& answer) {
  // EXPECT is used because ASSERT macros need a function returning void. The Unreadable fallback
  // is a value none of the callers here expects, so a wrong answer fails their comparison too.
  EXPECT_FALSE(answer);
  if (answer) return error::PickedFileProblem::Unreadable;
  const auto* unusable = answer.error().get<v::PickedFileUnusable>();
  EXPECT_NE(unusable, nullptr) << answer.error().message();
  return unusable ? unusable->problem : error::PickedFileProblem::Unreadable;
}

TEST_F(PackFiles, FilesThatAreNoPackArchive) {
  using Problem = error::PickedFileProblem;
  // Not a ZIP archive, and a sidecar name in the wrong case is no sidecar.
  const fs::path json_file = dir.path() / "x.FTBPACK.JSON";
  // The content is valid JSON, so the NotAnArchive answer shows that the path went to the archive
  // reader and was not decoded as a staged summary.
  spit(json_file, "{}");
  auto not_zip = inspect_pack_file(json_file, endpoints, std::nullopt);
  EXPECT_EQ(picked_problem(not_zip), Problem::NotAnArchive);
  EXPECT_EQ(not_zip.error().get<v::PickedFileUnusable>()->path, json_file.string());

  // A FIFO is refused at once, never waited on for a writer; so is a device, and a folder.
  const fs::path fifo = dir.path() / "pipe.mrpack";
  testing::make_fifo(fifo);
  fs::create_directory(dir.path() / "folder.mrpack");
  for (const fs::path& special : {fifo, fs::path("/dev/zero"), dir.path() / "folder.mrpack"}) {
    SCOPED_TRACE(special.string());
    // Starts empty because the result is produced inside the callable. If the call does not come
    // back, ASSERT_TRUE ends the test before the empty optional is dereferenced.
    std::optional<Result<ModpackSummary>> answer;
    ASSERT_TRUE(testing::returns_without_writer(fifo, [&] { answer.emplace(inspect_pack_file(special, endpoints, std::nullopt)); }));
    EXPECT_EQ(picked_problem(*answer), Problem::NotAFile);
  }

  // Nothing there, as an archive and as a staged summary.
  for (const char* name : {"gone.mrpack", "gone.ftbpack.json"}) {
    SCOPED_TRACE(name);
    // The two names take separate routes, one through open_pack_file and one through the stream in
    // read_pack_sidecar, and both have to report the same problem and path.
    const fs::path missing = dir.path() / name;
    auto absent = inspect_pack_file(missing, endpoints, std::nullopt);
    EXPECT_EQ(picked_problem(absent), Problem::Missing);
    EXPECT_EQ(absent.error().get<v::PickedFileUnusable>()->path, missing.string());
  }

  // An index that cannot be opened is as good as none.
  const fs::path locked = pack({{"modrinth.index.json", index_with(json::array()).dump()}});
  // The entry is still listed under its name after this, but detect_pack_kind skips encrypted
  // entries. With no manifest to fall back on, the pack is of unknown format.
  mark_encrypted(locked, "modrinth.index.json");
  auto encrypted = read_pack_archive(locked, endpoints, std::nullopt);
  ASSERT_FALSE(encrypted);
  EXPECT_NE(encrypted.error().get<v::ModpackFormatUnknown>(), nullptr) << encrypted.error().message();
}

// Each row is an index that refuses the pack as a whole. Rows that fail in our own checks compare
// the full sentence; those that fail while decoding look for the one word that names the cause.
TEST_F(PackFiles, IndexFailures) {
  // The path is a good one, so the missing download fails the pack; with an unsafe path the same
  // file would become a row.
  json no_downloads = cdn_file("mods/x.jar");
  no_downloads["downloads"] = json::array();
  // Replaces the whole "hashes" object, so the SHA-1 is gone and not just joined by a SHA-512.
  json only_sha512 = cdn_file("mods/x.jar");
  only_sha512["hashes"] = {{"sha512", "00"}};
  // The first row changes the game as well as the version; its message shows that the version is
  // judged first. "Minecraft" with a capital shows that the game is compared by exact case.
  const struct {
    std::string label;
    std::string index;
    std::string message;
  } cases[] = {
      {"format version 2", [] { auto i = index_with(json::array()); i["formatVersion"] = 2; i["game"] = "x"; return i.dump(); }(),
       "Modpack modrinth manifest version 2 is not supported"},
      {"capital game", [] { auto i = index_with(json::array()); i["game"] = "Minecraft"; return i.dump(); }(),
       "Modpack modrinth manifest is invalid: game=Minecraft unsupported"},
      {"no game version", index_with(json::array(), {{"fabric-loader", "0.15"}}).dump(),
       "Modpack modrinth manifest is invalid: dependencies.minecraft missing"},
      {"safe path, no downloads", index_with(json::array({no_downloads})).dump(),
       "Modpack modrinth manifest is invalid: file mods/x.jar has no downloads"},
      {"key given twice", R"({"formatVersion":1,"formatVersion":1})", "duplicate"},
      {"no format version", [] { auto i = index_with(json::array()); i.erase("formatVersion"); return i.dump(); }(),
       "formatVersion"},
      {"only a SHA-512", index_with(json::array({only_sha512})).dump(), "sha1"},
  };
  for (const auto& c : cases) {
    auto summary = read_pack_archive(pack({{"modrinth.index.json", c.index}}), endpoints, std::nullopt);
    ASSERT_FALSE(summary) << c.label;
    EXPECT_NE(summary.error().message().find(c.message), std::string::npos)
        << c.label << ": " << summary.error().message();
  }
}

TEST_F(PackFiles, IndexSizeCapEdge) {
  json index = index_with(json::array());
  std::string text = index.dump();
  // Spaces after the closing brace are still valid JSON, so the text grows to exactly 16,777,216
  // bytes without a change in meaning and size is the one thing under test.
  text.append(kPackIndexCap - text.size(), ' ');
  auto at_cap = read_pack_archive(pack({{"modrinth.index.json", text}}), endpoints, std::nullopt);
  // The cap itself is allowed. The message after << is evaluated only when the check fails, so
  // error() is not called on a success.
  EXPECT_TRUE(at_cap) << at_cap.error().message();
  // One more space makes 16,777,217 bytes, the smallest size that must be refused.
  text.push_back(' ');
  auto over = read_pack_archive(pack({{"modrinth.index.json", text}}), endpoints, std::nullopt);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(),
            "Modpack modrinth manifest is invalid: modrinth.index.json exceeds 16777216 bytes");
}

TEST_F(PackFiles, IndexLoadersByKeyOrder) {
  // The json type sorts object keys by itself, so the order in which a row lists them says
  // nothing; the expected winner is the first loader key in alphabetical order. "iris" is no
  // loader key, which leaves Vanilla and no version.
  const struct {
    json deps;
    instances::LoaderKind loader;
    std::optional<std::string> version;
  } cases[] = {
      {{{"minecraft", "1.20.1"}, {"forge", "47"}, {"fabric-loader", "0.15"}}, instances::LoaderKind::Fabric, "0.15"},
      {{{"minecraft", "1.20.1"}, {"quilt-loader", "0.2"}, {"neoforge", "20.4"}}, instances::LoaderKind::NeoForge, "20.4"},
      {{{"minecraft", "1.20.1"}, {"iris", "1"}}, instances::LoaderKind::Vanilla, std::nullopt},
  };
  for (const auto& c : cases) {
    auto summary = read_index(index_with(json::array(), c.deps));
    ASSERT_TRUE(summary) << summary.error().message();
    EXPECT_EQ(summary->loader, c.loader) << c.deps.dump();
    EXPECT_EQ(summary->loader_version, c.version) << c.deps.dump();
    EXPECT_EQ(summary->game_version, "1.20.1");
  }
}

// Nine files go in: five become downloads, three become rows and one, the server file, vanishes.
// Both lists keep the order of the index.
TEST_F(PackFiles, IndexFilesSortedIntoDownloadsAndRowsForTheUser) {
  auto with_env = [](json file, json env) { file["env"] = std::move(env); return file; };
  // Has two faults at once. A row is expected, which holds as long as the path is checked before
  // the downloads.
  json unsafe_no_downloads = cdn_file("../mods/evil.jar");
  unsafe_no_downloads["downloads"] = json::array();
  // The foreign mirror comes first and a good CDN address second, to show that the second is not
  // tried.
  json second_url = cdn_file("mods/mirror.jar", "https://mirror.example/m.jar");
  second_url["downloads"].push_back("https://cdn.modrinth.com/data/a/versions/b/m.jar");
  auto summary = read_index(index_with({
      cdn_file("mods/a.jar"),
      with_env(cdn_file("mods/server.jar"), {{"client", "unsupported"}, {"server", "required"}}),
      with_env(cdn_file("mods/opt.jar"), {{"client", "optional"}}),
      with_env(cdn_file("mods/caps.jar"), {{"client", "OPTIONAL"}}),
      unsafe_no_downloads,
      second_url,
      cdn_file("mods/sub.jar", "https://x.cdn.modrinth.com/data/a/versions/b/sub.jar"),
      cdn_file("mods/shape.jar", "https://CDN.modrinth.com/files/shape.jar"),
      cdn_file("mods/a.jar"),
  }));
  ASSERT_TRUE(summary) << summary.error().message();
  std::vector<std::string> files;
  for (const auto& f : summary->files) files.push_back(f.install_path);
  // "mods/a.jar" is expected twice: a repeated entry is not merged.
  EXPECT_EQ(files, (std::vector<std::string>{"mods/a.jar", "mods/opt.jar", "mods/caps.jar", "mods/shape.jar",
                                             "mods/a.jar"}));
  const auto& a = summary->files[0];
  EXPECT_EQ(a.project_id, "AbC");
  EXPECT_EQ(a.version_id, "XyZ");
  EXPECT_EQ(a.name, "a.jar");
  // The index gave forty capital letters; the summary has them in lower case.
  EXPECT_EQ(a.sha1, std::string(40, 'a'));
  EXPECT_EQ(a.size, 12);
  EXPECT_EQ(summary->files[1].env_client, EnvSupport::Optional);
  // "OPTIONAL" in capitals is not the word "optional", so the file counts as required.
  EXPECT_EQ(summary->files[2].env_client, EnvSupport::Required);
  // The address of shape.jar has no "data" or "versions" part, so it carries no ids, yet the file
  // is kept. Its host is written with capitals and is still accepted.
  EXPECT_EQ(summary->files[3].project_id, "");
  EXPECT_EQ(summary->files[3].version_id, "");

  // ASSERT rather than EXPECT, because the lines below index into the list.
  ASSERT_EQ(summary->unresolvable.size(), 3u);
  EXPECT_EQ(summary->unresolvable[0].reason, UnresolvableReason::UnsafePath);
  EXPECT_EQ(summary->unresolvable[0].mod_name, "../mods/evil.jar");
  EXPECT_EQ(summary->unresolvable[0].manual_action_url, "");
  EXPECT_EQ(summary->unresolvable[0].filename, "evil.jar");
  EXPECT_EQ(summary->unresolvable[1].reason, UnresolvableReason::HostNotAllowed);
  EXPECT_EQ(summary->unresolvable[1].manual_action_url, "https://mirror.example/m.jar");
  // The file from x.cdn.modrinth.com: a subdomain of the CDN is another host.
  EXPECT_EQ(summary->unresolvable[2].reason, UnresolvableReason::HostNotAllowed);
  EXPECT_EQ(summary->unresolvable[2].sha1, std::string(40, 'a'));
}

TEST_F(PackFiles, OverrideFlagsFromEntryNames) {
  // The bare "overrides/" folder sets nothing, while "overrides/saves/" sets two flags, because it
  // lies under the overrides and names the saves folder.
  const struct {
    std::vector<std::string> names;
    bool overrides, client, saves;
  } cases[] = {
      {{"overrides/"}, false, false, false},
      {{"overrides/saves/"}, true, false, true},
      {{"client-overrides/options.txt"}, false, true, false},
      {{"client-overrides/saves/"}, false, true, true},
      {{"config/overrides/x"}, false, false, false},
  };
  for (const auto& c : cases) {
    std::vector<ZipEntry> entries;
    // Each entry gets the content "x", even those named like folders, since the flags come from
    // the names.
    for (const auto& n : c.names) entries.push_back({n, "x"});
    auto summary = read_index(index_with(json::array()), entries);
    ASSERT_TRUE(summary) << summary.error().message();
    EXPECT_EQ(summary->has_overrides, c.overrides) << c.names[0];
    EXPECT_EQ(summary->has_client_overrides, c.client) << c.names[0];
    EXPECT_EQ(summary->has_saves_in_overrides, c.saves) << c.names[0];
  }
}

ModpackFile sidecar_file(std::string install_path, std::string url, std::string sha1,
                         std::optional<std::string> md5 = std::nullopt) {
  // The install path doubles as the name, so a refused file can be recognised by mod_name in the
  // rows.
  return ModpackFile{.project_id = "p", .name = install_path, .filename = "f.jar",
                     .install_path = install_path, .sha1 = std::move(sha1), .md5 = std::move(md5),
                     .url = std::move(url), .size = 5, .source = ModSource::Atlauncher};
}

// Writes a summary with six files, of which two pass and four fail, and reads it back through the
// route the picker uses.
TEST_F(PackFiles, StagedSummariesAreCheckedAgain) {
  const std::string sha1(40, 'b');
  ModpackSummary stored{.format = ModpackFormat::Atlauncher, .name = "ATL", .version = "1",
                        .game_version = "1.20.1"};
  // The four bad files have one fault each: a path that climbs out, a host that is not allowed, a
  // SHA-1 of three digits, and a malformed MD5 beside a good SHA-1. The second good file has no
  // SHA-1 at all and passes on its MD5.
  stored.files = {
      sidecar_file("mods/ok.jar", "https://download.nodecdn.net/containers/atl/ok.jar", sha1),
      sidecar_file("mods/md5.jar", "https://download.nodecdn.net/containers/atl/md5.jar", "",
                   std::string(32, 'c')),
      sidecar_file("../../.bashrc", "https://download.nodecdn.net/containers/atl/x", sha1),
      sidecar_file("mods/far.jar", "https://evil.example/far.jar", sha1),
      sidecar_file("mods/short.jar", "https://download.nodecdn.net/containers/atl/s.jar", "abc"),
      sidecar_file("mods/md5bad.jar", "https://download.nodecdn.net/containers/atl/m.jar", sha1, "../x"),
  };
  const fs::path staged = dir.path() / "x.atlpack.json";
  spit(staged, serialize_modpack_summary(stored));
  auto summary = inspect_pack_file(staged, endpoints, std::nullopt);
  ASSERT_TRUE(summary) << summary.error().message();
  ASSERT_EQ(summary->files.size(), 2u);
  // Whole records are compared, so a file that passes must come back unchanged in every field.
  EXPECT_EQ(summary->files[0], stored.files[0]);
  EXPECT_EQ(summary->files[1], stored.files[1]);
  std::vector<std::pair<std::string, UnresolvableReason>> rows;
  for (const auto& u : summary->unresolvable) rows.emplace_back(u.mod_name, u.reason);
  // Rows come in the order of the stored files. "abc" is hexadecimal but 3 digits long instead of
  // 40, and the last file fails because its MD5, once present, decides alone.
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, UnresolvableReason>>{
                      {"../../.bashrc", UnresolvableReason::UnsafePath},
                      {"mods/far.jar", UnresolvableReason::HostNotAllowed},
                      {"mods/short.jar", UnresolvableReason::MissingChecksum},
                      {"mods/md5bad.jar", UnresolvableReason::MissingChecksum},
                  }));
  EXPECT_EQ(summary->unresolvable[1].manual_action_url, "https://evil.example/far.jar");
  EXPECT_TRUE(fs::exists(staged)) << "inspecting keeps the staged file";

  // Invalid content names the format of its suffix; the bare suffix is a sidecar too.
  for (const auto& [name, format] : {std::pair{"y.ftbpack.json", "ftb"}, {".atlpack.json", "atlauncher"}}) {
    // A lone brace is cut-off JSON, so decoding fails and the error has to name the format, which
    // here can come from nothing but the file name.
    spit(dir.path() / name, "{");
    auto bad = inspect_pack_file(dir.path() / name, endpoints, std::nullopt);
    ASSERT_FALSE(bad) << name;
    ASSERT_NE(bad.error().get<v::ModpackManifestInvalid>(), nullptr) << bad.error().message();
    EXPECT_EQ(bad.error().get<v::ModpackManifestInvalid>()->format, format);
  }
}

// The prefix is matched by exact case and includes the dash: "forge" alone is refused, while
// "forge-" is accepted with an empty version. "neoforge-" must not be taken for "forge-".
TEST(CurseForgeLoaderId, FourPrefixesExactly) {
  const struct {
    std::string_view id;
    std::optional<instances::LoaderKind> loader;
    std::string version;
  } cases[] = {
      {"forge-47.2.0", instances::LoaderKind::Forge, "47.2.0"},
      {"neoforge-20.4.190", instances::LoaderKind::NeoForge, "20.4.190"},
      {"fabric-0.15.7", instances::LoaderKind::Fabric, "0.15.7"},
      {"quilt-0.2", instances::LoaderKind::Quilt, "0.2"},
      {"forge-", instances::LoaderKind::Forge, ""},
      {"Forge-47.2.0", std::nullopt, ""},
      {"forge", std::nullopt, ""},
      {"liteloader-1.0", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto parsed = parse_cf_loader_id(c.id);
    if (!c.loader) {
      ASSERT_FALSE(parsed) << c.id;
      ASSERT_NE(parsed.error().get<v::ModpackUnsupportedLoader>(), nullptr);
      // The error has to carry the id as it was given, so that a message can name it.
      EXPECT_EQ(parsed.error().get<v::ModpackUnsupportedLoader>()->loader_id, c.id);
      continue;
    }
    ASSERT_TRUE(parsed) << c.id;
    EXPECT_EQ(parsed->first, *c.loader) << c.id;
    EXPECT_EQ(parsed->second, c.version) << c.id;
  }
}

// CurseForge on a local port with the user's key in a memory credential store.
class CurseForgeInspection : public PackFiles {
 protected:
  // Declared before `map`, which calls base_url() in its initialiser; members are built in the
  // order they are declared.
  testing::HttpFixture fixture;
  ScopedEnv map{network::kTestHostMapVar, "api.curseforge.com=" + fixture.base_url()};
  // Kept as a member beside `previous`, so that TearDown can put the former store back.
  std::shared_ptr<platform::MemoryCredentialStore> store = std::make_shared<platform::MemoryCredentialStore>();
  std::shared_ptr<platform::CredentialStore> previous;
  // The handlers capture `this` and read the lists at each request, so a test can fill or replace
  // them after SetUp.
  json files = json::array();    // what the file lookup knows
  json classes = json::array();  // what the project lookup knows

  void SetUp() override {
    // The memory store goes in first, so "the-key" is written to it and not to the credential
    // store that was active before. Any key remembered from an earlier test is dropped before the
    // new one is stored.
    previous = platform::set_credential_store(store);
    forget_curseforge_session_key();
    use_curseforge_key_store();
    ASSERT_TRUE(store_curseforge_key("the-key"));
    fixture.on("POST", "/v1/mods/files", [this](const httplib::Request& req, httplib::Response& res) {
      json data = json::array();
      const json asked = json::parse(req.body);
      // Answers in the order asked and leaves out ids it does not know, which is how a test makes
      // a file that the lookup cannot find.
      for (const auto& id : asked["fileIds"])
        for (const auto& f : files)
          if (f["id"] == id) data.push_back(f);
      res.set_content(json{{"data", data}}.dump(), "application/json");
    });
    // Ignores which projects were asked for and returns the whole list, so `classes` should hold
    // just what a test wants known.
    fixture.on("POST", "/v1/mods", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(json{{"data", classes}}.dump(), "application/json");
    });
  }
  void TearDown() override {
    // Undoes SetUp while the memory store is still in place; the previous store returns last.
    // Without this the key and its source would carry over into other tests.
    set_curseforge_key_source({});
    forget_curseforge_session_key();
    platform::set_credential_store(previous);
  }

  fs::path cf_pack(std::vector<std::uint64_t> ids, std::vector<ZipEntry> more = {}) {
    json manifest = {{"minecraft", {{"version", "1.20.1"}, {"modLoaders", {{{"id", "forge-47.2.0"}, {"primary", true}}}}}},
                     {"manifestType", "minecraftModpack"}, {"manifestVersion", 1}, {"name", "CF"},
                     {"version", "2.0"}, {"files", json::array()}};
    // Even ids are required and odd ones optional, so the id alone sets the expected env_client:
    // 10 is Required, 9 is Optional.
    for (const auto id : ids) manifest["files"].push_back({{"projectID", 1}, {"fileID", id}, {"required", id % 2 == 0}});
    more.insert(more.begin(), ZipEntry{"manifest.json", manifest.dump()});
    return pack(more, "cf.zip");
  }
  static json cf_file(std::uint64_t id, std::uint64_t mod, std::string name, json hashes,
                      std::optional<std::string> url = "https://edge.forgecdn.net/files/x") {
    // A missing address is sent as JSON null, not left out; the tests expect DistributionDisabled
    // for such a file.
    return {{"id", id},  {"modId", mod}, {"fileName", std::move(name)}, {"downloadUrl", url ? json(*url) : json()},
            {"fileLength", 7}, {"displayName", "Display " + std::to_string(id)}, {"hashes", std::move(hashes)}};
  }
  std::size_t posts_to(const std::string& path) const { return fixture.request_count(path); }
};

TEST_F(CurseForgeInspection, FilesRowsAndClassFolders) {
  // In capitals, so the summary's lower-case copy can be told from the input.
  const json sha1 = {{{"value", "CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC"}, {"algo", 1}}};
  // Eight files are known while the manifest below asks for nine ids; 123456 is the one without an
  // answer. Five of the nine end up as downloads and four as rows.
  files = {cf_file(10, 1, "a.jar", sha1), cf_file(12, 2, "pack.zip", sha1), cf_file(14, 3, "shader.zip", sha1),
           cf_file(16, 4, "b.jar", sha1), cf_file(18, 5, "off.jar", sha1, std::nullopt),
           cf_file(20, 6, "md5.jar", {{{"value", "dd"}, {"algo", 2}}}), cf_file(22, 7, "../../evil.jar", sha1),
           cf_file(9, 8, "odd.jar", sha1)};
  // By the expected paths, class 12 leads to "resourcepacks" and 6552 to "shaderpacks". Class
  // 6945, a null class and project 8, which has no row here, all end in "mods".
  classes = {{{"id", 2}, {"classId", 12}}, {{"id", 3}, {"classId", 6552}}, {{"id", 4}, {"classId", 6945}},
             {{"id", 1}, {"classId", nullptr}}};
  // Takes no key argument, unlike inspect_pack_file, so this run depends on the key stored in
  // SetUp.
  auto summary = modpack_inspect(cf_pack({10, 12, 14, 16, 18, 20, 22, 123456, 9}, {{"overrides/saves/", ""}}).string());
  ASSERT_TRUE(summary) << summary.error().message();
  EXPECT_EQ(summary->loader, instances::LoaderKind::Forge);
  EXPECT_EQ(summary->loader_version, "47.2.0");
  EXPECT_TRUE(summary->has_overrides);
  EXPECT_TRUE(summary->has_saves_in_overrides);
  std::vector<std::string> paths;
  for (const auto& f : summary->files) paths.push_back(f.install_path);
  EXPECT_EQ(paths, (std::vector<std::string>{"mods/a.jar", "resourcepacks/pack.zip", "shaderpacks/shader.zip",
                                             "mods/b.jar", "mods/odd.jar"}));
  EXPECT_EQ(summary->files[0].sha1, std::string(40, 'c'));
  EXPECT_EQ(summary->files[0].project_id, "1");
  EXPECT_EQ(summary->files[0].version_id, "10");
  EXPECT_EQ(summary->files[0].env_client, EnvSupport::Required);
  EXPECT_EQ(summary->files[4].env_client, EnvSupport::Optional);

  // The rows follow the manifest: ids 18, 20, 22 and 123456.
  ASSERT_EQ(summary->unresolvable.size(), 4u);
  const auto& off = summary->unresolvable[0];
  EXPECT_EQ(off.reason, UnresolvableReason::DistributionDisabled);
  EXPECT_EQ(off.manual_action_url, "https://www.curseforge.com/projects/5");
  EXPECT_EQ(off.sha1, std::string(40, 'c'));
  // File 20 has a hash, but of algorithm 2, and that does not stand in for the SHA-1: the row says
  // the checksum is missing and holds none.
  EXPECT_EQ(summary->unresolvable[1].reason, UnresolvableReason::MissingChecksum);
  EXPECT_EQ(summary->unresolvable[1].sha1, std::nullopt);
  EXPECT_EQ(summary->unresolvable[2].reason, UnresolvableReason::UnsafePath);
  // The name is given whole here, while rows from a Modrinth index hold just the last part of the
  // path.
  EXPECT_EQ(summary->unresolvable[2].filename, "../../evil.jar");
  const auto& absent = summary->unresolvable[3];
  // Nothing is known about this file but its id, so the name and file name are built from it. The
  // fields not named here must have their default values, as the whole record is compared.
  EXPECT_EQ(absent, (ModpackUnresolvable{.reason = UnresolvableReason::DistributionDisabled,
                                         .mod_name = "CurseForge file 123456",
                                         .manual_action_url = "https://www.curseforge.com/minecraft",
                                         .filename = "file-123456.jar"}));
  // Nine ids fit in one request, and the classes of all projects are fetched with a single further
  // one.
  EXPECT_EQ(posts_to("/v1/mods/files"), 1u);
  EXPECT_EQ(posts_to("/v1/mods"), 1u);
  for (const auto& r : fixture.requests()) EXPECT_EQ(r.header("x-api-key"), "the-key");
}

TEST_F(CurseForgeInspection, LookupsInChunksOfAHundred) {
  // Both sides of the chunk limit: 100 ids need one request, and 101 need a second for the last
  // id.
  for (const std::uint64_t count : {100u, 101u}) {
    // The fixture lives through both turns of the loop, so the requests of one turn are found by
    // subtraction.
    const auto before = posts_to("/v1/mods/files");
    std::vector<std::uint64_t> ids;
    for (std::uint64_t id = 1; id <= count; ++id) ids.push_back(id);
    // One file is known but has no hashes, and the rest are unknown, so all the ids end up as rows
    // and the count can be compared directly.
    files = json::array({cf_file(1, 1, "a.jar", json::array())});
    auto summary = modpack_inspect(cf_pack(ids).string());
    ASSERT_TRUE(summary) << summary.error().message();
    EXPECT_EQ(summary->unresolvable.size(), count);
    EXPECT_EQ(posts_to("/v1/mods/files") - before, count == 100 ? 1u : 2u);
  }
  // Two turns give two project lookups: the second chunk of files does not cause another one.
  EXPECT_EQ(posts_to("/v1/mods"), 2u);
}

TEST_F(CurseForgeInspection, KeyRulesAndARefusedKeyIsKept) {
  // No files: no key needed and nothing asked.
  set_curseforge_key_source({});
  // Passes no key, yet succeeds: a manifest without files has nothing to look up.
  auto empty = inspect_pack_file(cf_pack({}), endpoints, std::nullopt);
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_TRUE(empty->files.empty() && empty->unresolvable.empty());
  // One listed file is enough to make the key necessary, and the request count below shows that
  // the refusal comes before anything is sent.
  auto keyless = inspect_pack_file(cf_pack({1}), endpoints, std::nullopt);
  ASSERT_FALSE(keyless);
  EXPECT_NE(keyless.error().get<v::ModsPlatformAuth>(), nullptr) << keyless.error().message();
  EXPECT_EQ(fixture.requests().size(), 0u);

  use_curseforge_key_store();
  // From here on the file lookup answers 403, as for a key the service does not accept.
  fixture.override_status("/v1/mods/files", 403);
  auto refused = modpack_inspect(cf_pack({1}).string());
  ASSERT_FALSE(refused);
  ASSERT_NE(refused.error().get<v::ModsNetwork>(), nullptr) << refused.error().message();
  EXPECT_EQ(refused.error().get<v::ModsNetwork>()->details, "HTTP 403");
  // A refusal is reported as a network error and must not delete the stored key, so it is read
  // back through the source.
  EXPECT_EQ(curseforge_key_source().current(), std::optional<std::string>("the-key"));
}

}  // namespace
}  // namespace quarnel::mods::modpack
