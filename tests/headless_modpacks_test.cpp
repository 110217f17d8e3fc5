// The modpack browser's catalogue commands through the real program: `quarnel --headless`,
// commands over HTTP, each catalogue host mapped to a local stand-in, staged files on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <tuple>

#include "data_root/data_root.hpp"
#include "data_root/location/pointer.hpp"
#include "network/digest.hpp"
#include "platform/credential_store.hpp"
#include "support/event_stream.hpp"
#include "support/headless_app.hpp"
#include "support/http_fixture.hpp"
#include "support/keyring_session.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"
#include "util/zip_writer.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using quarnel::testing::HttpFixture;

// Has the same age as kept.mrpack but a UUID for its stem. The sweep takes this one and leaves the
// other, so age alone does not decide.
const char* const kOldStaged = "0f8fad5b-d9cb-469f-a165-70867728950e.mrpack";

// Runs the program against local HTTP servers in place of the Modrinth hosts. The servers are
// members, so they already listen when SetUp puts their addresses into the host map, and they
// outlive the program that TearDown stops.
class HeadlessModpacks : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(data_.path() / "root");
    ASSERT_TRUE(quarnel::data_root::write_pointer(*quarnel::data_root::data_location_pointer_path(),
                                                  data_.path() / "root"));
    // A pack staged two days ago that nobody consumed: the start-up sweep takes it.
    fs::create_directories(staging());
    // create_directories leaves the mode to the umask, so both folders are set to 0700 explicitly.
    fs::permissions(staging().parent_path(), fs::perms::owner_all);
    fs::permissions(staging(), fs::perms::owner_all);
    std::ofstream(staging() / kOldStaged) << "old";
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
    // The temporary stream above is closed at the end of its statement, so no later write can move
    // the time forward again.
    fs::last_write_time(staging() / kOldStaged, old);
    std::ofstream(staging() / "kept.mrpack") << "mine";
    fs::last_write_time(staging() / "kept.mrpack", old);

    // TMPDIR brings the program's staging folder under `tmp()`, where the tests can look into it.
    // The two download hosts share `cdn_`, so a path served there answers for both of them.
    app_ = quarnel::testing::start_headless(
        QUARNEL_BINARY, {{"TMPDIR", tmp().string()},
                         {"QUARNEL_TEST_HOST_MAP", "api.modrinth.com=" + modrinth_.base_url() +
                                                       ",cdn.modrinth.com=" + cdn_.base_url() +
                                                       ",download.nodecdn.net=" + cdn_.base_url()}});
    ASSERT_GT(app_.port, 0) << app_.first_line;
    // The tests put files of their own into the staging folder, so the sweep has to be over before
    // a test body begins.
    ASSERT_TRUE(quarnel::testing::wait_for_startup_sweep(data_.path() / "root" / "logs" / "quarnel.log"));
  }
  void TearDown() override { quarnel::testing::stop_headless(app_); }

  std::pair<int, json> call(const std::string& command, const json& args) {
    return quarnel::testing::call_command(app_, command, args);
  }
  // A pack file imported with the given files ticked, as Modrinth's version "ver1"; the instance's id.
  std::string import_pack_file(const fs::path& file, const std::vector<std::string>& shas) {
    // Leaves out `hintProjectId`, so the pack is known only by its source and version. Only files
    // whose SHA-1 is in `shas` are ticked.
    auto [status, body] = call("modpack_import", {{"path", file.string()}, {"selectedShas", shas},
                                                  {"applyOverrides", true}, {"hintSource", "modrinth"},
                                                  {"hintVersionId", "ver1"}, {"onProgress", "__CHANNEL__:i-1"},
                                                  {"onInstallProgress", "__CHANNEL__:it-1"}});
    EXPECT_EQ(status, 200) << body;
    // An error body has no "instance", and the result is then an empty string; callers assert on
    // that before they build paths from the id.
    return body.contains("instance") ? body["instance"]["id"].get<std::string>() : std::string();
  }
  fs::path tmp() const { return data_.path() / "tmp"; }
  // Must match the folder the program builds itself: TMPDIR, then "quarnel-" with the effective
  // user id, then "modpack". With any other path the sweep and staging checks would look at a
  // folder the program never touches.
  fs::path staging() const {
    return tmp() / ("quarnel-" + std::to_string(::geteuid())) / "modpack";
  }

  // Members are destroyed in reverse order, so the temporary folder goes last, after everything
  // that may still use files in it.
  quarnel::testing::TempDataRoot data_;
  HttpFixture modrinth_;
  HttpFixture cdn_;
  quarnel::testing::HeadlessApp app_;
};

// One program serves the whole test and the steps build on each other: the request count and the
// number of files in the staging folder depend on what ran before, so a step added in between can
// shift them.
TEST_F(HeadlessModpacks, ModrinthBrowseAndStage) {
  // Capabilities answer for every source, those without modpacks included.
  const struct {
    const char* source;
    json caps;
  } caps[] = {
      {"modrinth",
       {{"needs_api_key", false}, {"supports_server_filter", true}, {"can_export", true}}},
      {"hangar",
       {{"needs_api_key", false}, {"supports_server_filter", false}, {"can_export", false}}},
      {"vanilla_tweaks",
       {{"needs_api_key", false}, {"supports_server_filter", false}, {"can_export", false}}},
  };
  for (const auto& c : caps) {
    auto [status, body] = call("modpack_source_caps", {{"source", c.source}});
    EXPECT_EQ(status, 200) << body;
    EXPECT_EQ(body, c.caps) << c.source;
  }

  // Of the two categories only "fabric" names a loader. The expected hit below lists it under
  // `supported_loaders` and drops "adventure".
  modrinth_.serve_json("/v2/search", {{"hits",
                                       {{{"project_id", "AAAA"},
                                         {"slug", "pack"},
                                         {"title", "Pack"},
                                         {"description", "d"},
                                         {"downloads", 300},
                                         {"categories", {"fabric", "adventure"}},
                                         {"author", "me"}}}},
                                      {"total_hits", 1},
                                      {"offset", 0},
                                      {"limit", 20}});
  json absent = {{"source", "modrinth"},
                 {"query", "pa ck"},
                 {"page", 0},
                 {"sort", "downloads"},
                 {"pageSize", 20}};
  // Left out and null must mean the same for the optional filters, so both forms are sent and held
  // to one answer and one request.
  json null = absent;
  null["mcVersion"] = nullptr;
  null["loader"] = nullptr;
  for (const json& args : {absent, null}) {
    auto [status, body] = call("modpack_search", args);
    ASSERT_EQ(status, 200) << body;
    // nlohmann compares numbers by value, so 300.0 here also equals a plain 300; this checks the
    // content of the answer, not how the number is written.
    EXPECT_EQ(
        body,
        json::parse(
            R"({"hits":[{"project_id":"AAAA","slug":"pack","title":"Pack","description":"d",)"
            R"("icon_url":null,"downloads":300.0,"latest_mc_version":null,)"
            R"("supported_loaders":["fabric"],"source":"modrinth","distribution_allowed":null,)"
            R"("author":"me"}],"total":1,"offset":0,"limit":20})"));
    // The space in the query becomes %20, and the offset is page times page size, 0 * 20 = 0.
    // Decoded, the facets are [["project_type:modpack"]]: without a game version or loader no
    // further group is added.
    EXPECT_EQ(modrinth_.requests().back().target,
              "/v2/search?query=pa%20ck&limit=20&offset=0&index=downloads&facets="
              "%5B%5B%22project_type%3Amodpack%22%5D%5D");
  }

  // Refused before any request.
  const std::size_t asked = modrinth_.requests().size();
  // `update` overwrites one key of the good arguments at a time, so each refusal has a single
  // cause: a negative page, a fraction, 4294967296, which is 2^32 and one past the largest 32-bit
  // value, and an unaccepted sort name.
  for (const json& bad : {json{{"page", -1}}, json{{"page", 0.5}}, json{{"page", 4294967296ull}},
                          json{{"sort", "follows"}}}) {
    json args = absent;
    args.update(bad);
    auto [status, body] = call("modpack_search", args);
    EXPECT_NE(status, 200) << bad;
  }
  // An unchanged count is what proves the refusal came first; a status other than 200 could also
  // come from a request that was sent and failed.
  EXPECT_EQ(modrinth_.requests().size(), asked);
  json hangar_args = absent;
  // Hangar has capabilities, as checked above, yet a search there is refused with an error kind of
  // its own.
  hangar_args["source"] = "hangar";
  auto [hs, hangar] = call("modpack_search", hangar_args);
  EXPECT_NE(hs, 200);
  EXPECT_EQ(hangar["kind"], "mods_platform_unsupported") << hangar;

  // The description arrives as Markdown and leaves as HTML, `source_url` is handed on as
  // `website_url`, and the gallery missing from this answer becomes an empty array, not null.
  modrinth_.serve_json("/v2/project/AAAA", {{"body", "**bold**"}, {"source_url", "https://src"}});
  auto [ps, project] = call("modpack_project", {{"source", "modrinth"}, {"projectId", "AAAA"}});
  ASSERT_EQ(ps, 200) << project;
  EXPECT_EQ(project, json({{"body_html", "<p><strong>bold</strong></p>\n"},
                           {"gallery", json::array()},
                           {"website_url", "https://src"}}));

  // A project that has no versions is a good answer with an empty list. BBBB has no route on the
  // local server, and that has to come back as `mods_not_found`.
  modrinth_.serve_json("/v2/project/AAAA/version", json::array());
  auto [vs, versions] =
      call("modpack_get_versions", {{"source", "modrinth"}, {"projectId", "AAAA"}});
  ASSERT_EQ(vs, 200) << versions;
  EXPECT_EQ(versions, json::array());
  auto [us, unknown] =
      call("modpack_get_versions", {{"source", "modrinth"}, {"projectId", "BBBB"}});
  EXPECT_EQ(unknown["kind"], "mods_not_found") << unknown;

  // The start-up sweep has taken the old staged file, and only that one.
  EXPECT_TRUE(quarnel::testing::wait_until([&] { return !fs::exists(staging() / kOldStaged); }));
  EXPECT_TRUE(fs::exists(staging() / "kept.mrpack"));

  // Begins with the signature of a zip entry but is no complete archive, so staging has to pass
  // the bytes through without opening them. The space after \x04 also ends the hex escape.
  const std::string archive = "PK\x03\x04 the pack";
  cdn_.serve_bytes("/data/AAAA/versions/V1/pack.mrpack", archive);
  modrinth_.serve_json("/v2/project/AAAA/version/V1",
                       {{"files",
                         {{{"url", "https://cdn.modrinth.com/data/AAAA/versions/V1/pack.mrpack"},
                           {"filename", "pack.mrpack"},
                           {"primary", true},
                           {"hashes", {{"sha1", std::string(40, '0')}}}}}}});
  auto [fs_status, bad_digest] =
      call("modpack_fetch_to_temp",
           {{"source", "modrinth"}, {"projectId", "AAAA"}, {"versionId", "V1"}});
  // The served bytes do not have the SHA-1 the catalogue gave, so the download is refused.
  EXPECT_EQ(bad_digest["kind"], "hash_mismatch") << bad_digest;
  // The one file left is kept.mrpack: the refused download leaves no partial file in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(staging()), fs::directory_iterator()), 1);

  // The same version is served again without `hashes`. There is nothing to compare against now,
  // and the same bytes are accepted.
  modrinth_.serve_json("/v2/project/AAAA/version/V1",
                       {{"files",
                         {{{"url", "https://cdn.modrinth.com/data/AAAA/versions/V1/pack.mrpack"},
                           {"filename", "pack.mrpack"},
                           {"primary", true}}}}});
  auto [ok, path] = call("modpack_fetch_to_temp",
                         {{"source", "modrinth"}, {"projectId", "AAAA"}, {"versionId", "V1"}});
  ASSERT_EQ(ok, 200) << path;
  const fs::path staged = path.get<std::string>();
  // The answer is a full path inside the staging folder. The file keeps the pack's extension,
  // which the test relies on, while the rest of its name is left open.
  EXPECT_EQ(staged.parent_path(), staging());
  EXPECT_TRUE(staged.filename().string().ends_with(".mrpack"));
  std::ifstream in(staged, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), archive);
  struct stat st {};
  ASSERT_EQ(::stat(staged.c_str(), &st), 0);
  // The mask drops the file type bits from `st_mode`; what remains must be read and write for the
  // owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto [hf, none] = call("modpack_fetch_to_temp",
                         {{"source", "hangar"}, {"projectId", "AAAA"}, {"versionId", "V1"}});
  EXPECT_EQ(none["kind"], "mods_platform_unsupported") << none;
  // kept.mrpack and the pack just staged make two, so the refused Hangar fetch added no file.
  EXPECT_EQ(std::distance(fs::directory_iterator(staging()), fs::directory_iterator()), 2);
}

// An archive of `entries` written with libzip; its bytes.
std::string zip_bytes(const fs::path& scratch, const std::vector<std::pair<std::string, std::string>>& entries) {
  // Callers pass the same scratch path again and again, so the file is valid only until the next
  // call; the returned copy is what they keep.
  auto zip = quarnel::util::ZipWriter::create(scratch, false);
  EXPECT_TRUE(zip);
  for (const auto& [name, bytes] : entries) EXPECT_TRUE(zip->add_bytes(name, bytes));
  // Has to come before the file is read back: a zip's central directory stands at its end, and
  // without it the bytes are no readable archive.
  EXPECT_TRUE(zip->finish());
  std::ifstream in(scratch, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string sha1_of(std::string_view bytes) {
  return quarnel::network::hex_digest(quarnel::network::DigestKind::Sha1, bytes);
}

// A missing or broken file makes `json::parse` throw, which GoogleTest reports as a failure of the
// running test, so callers need no check of their own.
json read_json(const fs::path& file) {
  std::ifstream in(file);
  return json::parse(in);
}

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A Fabric jar of mod `id`.
std::string mod_jar(const fs::path& scratch, const std::string& id) {
  // The id is the only thing that varies, and it is enough to give each jar its own bytes and so
  // its own SHA-1, by which packs and tests tell the files apart.
  return zip_bytes(scratch, {{"fabric.mod.json", json{{"schemaVersion", 1}, {"id", id}, {"version", "1"}}.dump()}});
}

// Pack `version` of (path, project, bytes) files, each served by `cdn`; its .mrpack bytes, with
// the version as the config override.
std::string pack_version(HttpFixture& cdn, const fs::path& scratch, const char* version,
                         const std::vector<std::tuple<std::string, std::string, std::string>>& files) {
  json list = json::array();
  for (const auto& [path, project, bytes] : files) {
    // `substr(5)` drops "mods/", so "mods/a-1.jar" of project AAA in version 1.0 is served at
    // /data/AAA/versions/1.0/a-1.jar. Each path must start with a folder name of that length. The
    // project id appears in the pack only as a part of this URL.
    const std::string url = "/data/" + project + "/versions/" + version + "/" + path.substr(5);
    cdn.serve_bytes(url, bytes);
    list.push_back({{"path", path}, {"hashes", {{"sha1", sha1_of(bytes)}}}, {"fileSize", bytes.size()},
                    {"downloads", {"https://cdn.modrinth.com" + url}}});
  }
  const json index = {{"formatVersion", 1}, {"game", "minecraft"}, {"versionId", version}, {"name", "Pack"},
                      {"dependencies", {{"minecraft", "1.20.1"}, {"fabric-loader", "0.15.7"}}}, {"files", list}};
  // The config file holds the version string itself, so a test can read from disk which version's
  // overrides were written last.
  return zip_bytes(scratch, {{"modrinth.index.json", index.dump()}, {"overrides/config/x.toml", version}});
}

// A Modrinth pack from disk into a new instance: its files from the CDN, its overrides, the
// registries, the pack origin, the report and journal, the progress frames; the staged input
// goes, a picked file stays, a second import of the pack is numbered, and a file the CDN does not
// have ends in a partial failure after `done` with the instance kept.
TEST_F(HeadlessModpacks, ModrinthPackImports) {
  const fs::path scratch = data_.path() / "scratch.zip";
  const std::string jar = zip_bytes(scratch, {{"fabric.mod.json", R"({"schemaVersion":1,"id":"a","version":"1"})"}});
  const std::string extra = zip_bytes(scratch, {{"fabric.mod.json", R"({"schemaVersion":1,"id":"extra","version":"1"})"}});
  const std::string rpack = zip_bytes(scratch, {{"pack.mcmeta", R"({"pack":{"pack_format":15}})"}});
  cdn_.serve_bytes("/data/AAA/versions/VVV/a.jar", jar);
  cdn_.serve_bytes("/data/RRR/versions/WWW/r.zip", rpack);
  modrinth_.serve_json("/v2/project/proj", {{"slug", "cool-pack"}, {"title", " Cool Pack "}, {"description", "d"}});
  // Only the jar's address and SHA-1 vary between the packs built here. Its stated size remains
  // that of the real jar, and the resource pack is the same each time.
  auto pack_with = [&](const std::string& jar_path, const std::string& jar_sha1) {
    const json index = {
        {"formatVersion", 1}, {"game", "minecraft"}, {"versionId", "1.0"}, {"name", "Pack"},
        {"dependencies", {{"minecraft", "1.20.1"}, {"fabric-loader", "0.15.7"}}},
        {"files",
         {{{"path", "mods/a.jar"}, {"hashes", {{"sha1", jar_sha1}}}, {"fileSize", jar.size()},
           {"downloads", {"https://cdn.modrinth.com" + jar_path}}},
          {{"path", "resourcepacks/r.zip"}, {"hashes", {{"sha1", sha1_of(rpack)}}}, {"fileSize", rpack.size()},
           {"downloads", {"https://cdn.modrinth.com/data/RRR/versions/WWW/r.zip"}}}}}};
    // Three files lie under the two override folders, one of them for clients only; they give the
    // total of 3 in the extraction frames below.
    return zip_bytes(scratch, {{"modrinth.index.json", index.dump()},
                               {"overrides/config/x.toml", "x=1"},
                               {"overrides/mods/extra.jar", extra},
                               {"client-overrides/resourcepacks/o.zip", rpack}});
  };
  const std::string pack = pack_with("/data/AAA/versions/VVV/a.jar", sha1_of(jar));
  // Lying in the staging folder is what sets this input apart from the picked file further down:
  // this one is removed by the import, that one is not.
  const fs::path staged = staging() / "6b3f1a2e-0d4c-4e5f-9a8b-7c6d5e4f3a2b.mrpack";
  std::ofstream(staged, std::ios::binary) << pack;
  // Opened before the command is sent, so that no progress frame can pass before anyone listens.
  quarnel::testing::EventStream events(app_.port, app_.token, std::chrono::seconds(60));
  std::vector<std::string> selected = {sha1_of(jar), sha1_of(rpack)};
  // The first hash is sent in upper case while the pack has it in lower case, so ticked files must
  // be matched without regard to case.
  for (auto& c : selected[0]) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  auto [status, body] = call("modpack_import", {{"path", staged.string()}, {"selectedShas", selected},
                                                {"applyOverrides", true}, {"hintProjectId", "proj"},
                                                {"hintSource", "modrinth"}, {"hintVersionId", "ver1"},
                                                {"onProgress", "__CHANNEL__:p-1"},
                                                {"onInstallProgress", "__CHANNEL__:t-1"}});
  ASSERT_EQ(status, 200) << body;
  EXPECT_FALSE(fs::exists(staged)) << "a staged input is consumed";
  // The name comes from the hinted project's title with the spaces around it trimmed, and wins
  // over "Pack" in the archive's own index.
  EXPECT_EQ(body["instance"]["name"], "Cool Pack");
  EXPECT_EQ(body["instance"]["mrpack_project_id"], "proj");
  EXPECT_EQ(body["instance"]["mrpack_version_id"], "ver1");
  // Each row is a path and its outcome, compared in order. config/x.toml has no row, though the
  // file itself is checked on disk below.
  std::vector<std::string> rows;
  for (const auto& d : body["details"]) rows.push_back(d["install_path"].get<std::string>() + " " + d["outcome"]["kind"].get<std::string>());
  // Placed files, then the tracked overrides in extraction order (client copies first).
  EXPECT_EQ(rows, (std::vector<std::string>{"mods/a.jar installed", "resourcepacks/r.zip installed",
                                            "resourcepacks/o.zip installed", "mods/extra.jar installed"}));
  EXPECT_EQ(body["skipped_overrides"], json::array());

  const fs::path instance = data_.path() / "root" / "instances" / body["instance"]["id"].get<std::string>();
  const fs::path game = instance / ".minecraft";
  for (const auto* file : {"mods/a.jar", "mods/extra.jar", "resourcepacks/r.zip", "resourcepacks/o.zip", "config/x.toml"})
    EXPECT_TRUE(fs::is_regular_file(game / file)) << file;
  // Jars from the index and jars from the overrides both end up in this registry. The names are
  // sorted first, because their order in the file is not what is being tested.
  const json registry = read_json(instance / "quarnel" / "installed-mods.json");
  std::vector<std::string> mods;
  for (const auto& m : registry["mods"]) mods.push_back(m["filename"]);
  std::sort(mods.begin(), mods.end());
  EXPECT_EQ(mods, (std::vector<std::string>{"a.jar", "extra.jar"})) << registry;
  const json& origin = registry["pack_origin"];
  EXPECT_EQ(origin["project_id"], "proj");
  EXPECT_EQ(origin["project_name"], "Cool Pack");
  std::vector<std::string> origin_files;
  for (const auto& f : origin["files"]) origin_files.push_back(f["install_path"]);
  EXPECT_EQ(origin_files, (std::vector<std::string>{"mods/a.jar", "resourcepacks/r.zip", "resourcepacks/o.zip",
                                                    "mods/extra.jar"}));
  std::vector<std::string> assets;
  // Resource packs are recorded in a separate file, a plain array beside instance.json. r.zip and
  // o.zip have identical bytes and still get one entry each, so entries are not merged by content.
  for (const auto& a : read_json(instance / "installed-assets.json")) assets.push_back(a["filename"]);
  std::sort(assets.begin(), assets.end());
  EXPECT_EQ(assets, (std::vector<std::string>{"o.zip", "r.zip"}));
  std::ifstream journal(instance / ".quarnel" / "journal.jsonl");
  const std::string line{std::istreambuf_iterator<char>(journal), {}};
  EXPECT_NE(line.find("modpack_imported"), std::string::npos) << line;
  EXPECT_NE(line.find("report_id"), std::string::npos) << line;

  const auto frames = events.until(0, "__CHANNEL__:p-1", [](const json& f) { return f.contains("end"); });
  std::vector<std::string> phases;
  for (const auto& f : frames)
    if (f.contains("message")) {
      const json& m = f["message"];
      std::string text = m["phase"];
      // Counters are folded into the text, as in "installing_file 1/2", so a single comparison
      // covers the phases, their order and their counts.
      if (m.contains("current")) text += " " + std::to_string(m["current"].get<int>()) + "/" + std::to_string(m["total"].get<int>());
      phases.push_back(text);
    }
  // Installing counts from 1, over the two ticked files. Extracting starts with a frame at 0 and
  // then sends one for each of the three override files.
  EXPECT_EQ(phases, (std::vector<std::string>{"inspecting", "creating_instance", "installing_file 1/2",
                                              "installing_file 2/2", "extracting_overrides 0/3",
                                              "extracting_overrides 1/3", "extracting_overrides 2/3",
                                              "extracting_overrides 3/3", "enriching", "done"}));

  // A picked pack, no hints: named from the pack, twice; the picked file stays.
  const fs::path picked = data_.path() / "picked.mrpack";
  std::ofstream(picked, std::ios::binary) << pack;
  std::tie(status, body) = call("modpack_import", {{"path", picked.string()}, {"selectedShas", selected},
                                                   {"applyOverrides", false}, {"onProgress", "__CHANNEL__:p-2"},
                                                   {"onInstallProgress", "__CHANNEL__:t-2"}});
  ASSERT_EQ(status, 200) << body;
  // Without hints there is no project title to use, so the name in the pack's index is taken.
  EXPECT_EQ(body["instance"]["name"], "Pack");
  EXPECT_TRUE(fs::exists(picked));

  // A jar the cache does not have yet, and the CDN does not have either.
  std::ofstream(picked, std::ios::binary) << pack_with("/data/AAA/versions/VVV/gone.jar", sha1_of("gone"));
  // The ticked hash has to follow the one in the index; with the old hash the missing jar would
  // not be selected, and no download would fail.
  selected[0] = sha1_of("gone");
  std::tie(status, body) = call("modpack_import", {{"path", picked.string()}, {"selectedShas", selected},
                                                   {"applyOverrides", false}, {"onProgress", "__CHANNEL__:p-3"},
                                                   {"onInstallProgress", "__CHANNEL__:t-3"}});
  EXPECT_NE(status, 200);
  // The error carries the id of the instance that was kept, so the caller can still open it.
  ASSERT_EQ(body["kind"], "modpack_partial_failure") << body;
  const fs::path kept = data_.path() / "root" / "instances" / body["instance_id"].get<std::string>();
  // The second import already took "Pack", so this one is numbered, even though it ends in a
  // failure.
  EXPECT_EQ(read_json(kept / "instance.json")["name"], "Pack (2)");
  EXPECT_TRUE(fs::is_regular_file(kept / ".minecraft" / "resourcepacks" / "r.zip"));
  EXPECT_TRUE(fs::exists(picked));
  const auto third = events.until(0, "__CHANNEL__:p-3", [](const json& f) { return f.contains("end"); });
  ASSERT_GE(third.size(), 2u);
  // The last frame is the end marker, so the final message is the one before it; the size check
  // above keeps this index in range.
  EXPECT_EQ(third[third.size() - 2]["message"], json({{"phase", "done"}}));

  // A staged input goes after a failure too.
  std::ofstream(staged, std::ios::binary) << pack;
  // Nothing is ticked, and asking for the overrides does not make up for that: the import is
  // refused with its own error kind.
  std::tie(status, body) = call("modpack_import", {{"path", staged.string()}, {"selectedShas", json::array()},
                                                   {"applyOverrides", true}, {"onProgress", "__CHANNEL__:p-4"},
                                                   {"onInstallProgress", "__CHANNEL__:t-4"}});
  EXPECT_EQ(body["kind"], "modpack_no_files_selected") << body;
  EXPECT_FALSE(fs::exists(staged));
}

// An imported pack moved to its next version over IPC: the status, the diff, the update with
// its progress frames, the instance record and the pack origin after it.
TEST_F(HeadlessModpacks, ModrinthPackUpdates) {
  const fs::path scratch = data_.path() / "scratch.zip";
  // The two versions of the updated jar carry different mod ids, "a1" and "a2", and different file
  // names. What they share is the project AAA in their download URL, and the diff below is still
  // expected to pair them.
  const std::string a1 = mod_jar(scratch, "a1"), a2 = mod_jar(scratch, "a2"), gone = mod_jar(scratch, "gone"),
                    added = mod_jar(scratch, "added");
  auto pack = [&](const char* version, const std::vector<std::tuple<std::string, std::string, std::string>>& files) {
    return pack_version(cdn_, scratch, version, files);
  };
  const fs::path v1 = data_.path() / "v1.mrpack";
  std::ofstream(v1, std::ios::binary) << pack("1.0", {{"mods/a-1.jar", "AAA", a1}, {"mods/gone.jar", "GGG", gone}});
  const std::string id = import_pack_file(v1, {sha1_of(a1), sha1_of(gone)});
  ASSERT_FALSE(id.empty());
  const fs::path instance = data_.path() / "root" / "instances" / id;

  auto [status, body] = call("modpack_status", {{"instanceId", id}});
  ASSERT_EQ(status, 200) << body;
  EXPECT_EQ(body["is_modified"], false);
  // `contains` has to come first: `operator[]` on a non-const json object inserts a missing key as
  // null, and without the check an absent field would pass as a null one.
  EXPECT_TRUE(body.contains("pack_completion") && body["pack_completion"].is_null()) << body;

  const fs::path staged = staging() / "6b3f1a2e-0d4c-4e5f-9a8b-7c6d5e4f3a2d.mrpack";
  std::ofstream(staged, std::ios::binary) << pack("2.0", {{"mods/a-2.jar", "AAA", a2}, {"mods/added.jar", "NNN", added}});
  std::tie(status, body) = call("modpack_compute_update", {{"instanceId", id}, {"mrpackPath", staged.string()}});
  ASSERT_EQ(status, 200) << body;
  // Three kinds of change come out of the two packs: added.jar exists only in 2.0, gone.jar only
  // in 1.0, and the jar of project AAA is in both and counts as an update, not as one removal and
  // one addition.
  EXPECT_EQ(body["added"].size(), 1u);
  EXPECT_EQ(body["removed"][0]["filename"], "gone.jar");
  EXPECT_EQ(body["updated"][0]["old"]["filename"], "a-1.jar");
  EXPECT_EQ(body["updated"][0]["new"]["filename"], "a-2.jar");
  EXPECT_TRUE(body.contains("version_bump") && body["version_bump"].is_null()) << body;
  EXPECT_EQ(body["new_version_number"], "2.0");

  quarnel::testing::EventStream events(app_.port, app_.token, std::chrono::seconds(60));
  // The version id is passed in by the caller and ends up in the instance record, while the
  // version number "2.0" is read from the pack.
  std::tie(status, body) = call("modpack_apply_update", {{"instanceId", id}, {"mrpackPath", staged.string()},
                                                         {"newVersionId", "ver2"}, {"backupWorlds", true},
                                                         {"onProgress", "__CHANNEL__:u-1"},
                                                         {"onInstallProgress", "__CHANNEL__:ut-1"}});
  ASSERT_EQ(status, 200) << body;
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_EQ(body["instance"]["mrpack_version"], "2.0");
  // One detail for the added file and one for the updated file; the removed jar has none.
  EXPECT_EQ(body["details"].size(), 2u);
  const auto frames = events.until(0, "__CHANNEL__:u-1", [](const json& f) { return f.contains("end"); });
  std::vector<json> phases;
  for (const auto& f : frames)
    if (f.contains("message")) phases.push_back(f["message"]);
  // New files come before replacements, and the total is 2 because gone.jar needs no download.
  // Whole messages are compared, so an extra field in a frame would fail too.
  EXPECT_EQ(phases, (std::vector<json>{
                        {{"phase", "installing_file"}, {"current", 1}, {"total", 2}, {"file_name", "added.jar"}},
                        {{"phase", "installing_file"}, {"current", 2}, {"total", 2}, {"file_name", "a-2.jar"}},
                        {{"phase", "applying_changes"}}, {{"phase", "done"}}}));
  const fs::path game = instance / ".minecraft";
  EXPECT_TRUE(fs::is_regular_file(game / "mods" / "a-2.jar"));
  EXPECT_TRUE(fs::is_regular_file(game / "mods" / "added.jar"));
  EXPECT_FALSE(fs::exists(game / "mods" / "a-1.jar"));
  EXPECT_FALSE(fs::exists(game / "mods" / "gone.jar"));
  std::ifstream config(game / "config" / "x.toml");
  // The 2.0 pack carries "2.0" in this file, so finding "1.0" shows that the update did not write
  // the overrides again.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(config), {}), "1.0") << "overrides untouched";
  EXPECT_EQ(read_json(instance / "instance.json")["mrpack_version_id"], "ver2");
  // The new version has to reach two records, instance.json and the pack origin in the mod
  // registry; each is read back from disk, not taken from the answer.
  EXPECT_EQ(read_json(instance / "quarnel" / "installed-mods.json")["pack_origin"]["version"], "2.0");
  std::ifstream journal(instance / ".quarnel" / "journal.jsonl");
  const std::string lines{std::istreambuf_iterator<char>(journal), {}};
  EXPECT_NE(lines.find("modpack_updated"), std::string::npos) << lines;
}

// A pack update whose all-or-nothing step fails part-way (the switched-off mod's new
// ".disabled" name is taken by a file of the user's): everything put back to the byte, the
// error names the file, the front end is told to read the mod list again, the staged file goes.
TEST_F(HeadlessModpacks, APackUpdateFailingInItsLastStepIsUndone) {
  const fs::path scratch = data_.path() / "scratch.zip";
  const std::string a1 = mod_jar(scratch, "a1"), a2 = mod_jar(scratch, "a2"), b1 = mod_jar(scratch, "b1"),
                    b2 = mod_jar(scratch, "b2");
  const fs::path v1 = data_.path() / "v1.mrpack";
  std::ofstream(v1, std::ios::binary) << pack_version(cdn_, scratch, "1.0",
                                                      {{"mods/a-1.jar", "AAA", a1}, {"mods/b-1.jar", "BBB", b1}});
  const std::string id = import_pack_file(v1, {sha1_of(a1), sha1_of(b1)});
  ASSERT_FALSE(id.empty());
  const fs::path instance = data_.path() / "root" / "instances" / id;
  // With b-1.jar switched off, its successor has to arrive switched off as well, which means under
  // the name b-2.jar.disabled, the one taken next.
  auto [status, body] = call("mods_disable", {{"instanceId", id}, {"sha1", sha1_of(b1)}});
  ASSERT_EQ(status, 200) << body;
  std::ofstream(instance / ".minecraft" / "mods" / "b-2.jar.disabled") << "the user's own";
  std::tie(status, body) = call("mods_list_installed", {{"instanceId", id}});  // the registry settled
  ASSERT_EQ(status, 200) << body;
  // Taken after the whole setup, the user's file included, so that any difference found later
  // comes from the update.
  const auto before = quarnel::testing::instance_files(instance);

  const fs::path staged = staging() / "6b3f1a2e-0d4c-4e5f-9a8b-7c6d5e4f3a2e.mrpack";
  std::ofstream(staged, std::ios::binary) << pack_version(cdn_, scratch, "2.0",
                                                          {{"mods/a-2.jar", "AAA", a2}, {"mods/b-2.jar", "BBB", b2}});
  quarnel::testing::EventStream events(app_.port, app_.token, std::chrono::seconds(60));
  std::tie(status, body) = call("modpack_apply_update", {{"instanceId", id}, {"mrpackPath", staged.string()},
                                                         {"newVersionId", "ver2"}, {"backupWorlds", false},
                                                         {"onProgress", "__CHANNEL__:u-1"},
                                                         {"onInstallProgress", "__CHANNEL__:ut-1"}});
  EXPECT_NE(status, 200);
  ASSERT_EQ(body["kind"], "modpack_update_rolled_back") << body;
  // The error gives the name from the pack, without the ".disabled" ending of the path that was in
  // the way.
  EXPECT_EQ(body["file_name"], "b-2.jar") << body;
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_EQ(quarnel::testing::instance_files(instance), before) << "files, registry and instance.json as they were";
  // `is_empty` throws on a path that does not exist, so this asks for a folder that is still there
  // and has nothing left in it.
  EXPECT_TRUE(fs::is_empty(instance / "quarnel" / "txn")) << "the transaction is closed";
  // The stream is shared by all instances, so the wait filters by id. The payload is expected to
  // hold the id and nothing more.
  const auto reconciled =
      events.until(0, "mods-reconciled", [&](const json& p) { return p["instance_id"] == id; });
  EXPECT_EQ(reconciled, std::vector<json>{json({{"instance_id", id}})}) << events.dump();
  const auto frames = events.until(0, "__CHANNEL__:u-1", [](const json& f) { return f.contains("end"); });
  ASSERT_FALSE(frames.empty()) << events.dump();
  // The end frame has no "message", so `value` falls back to an empty object and then an empty
  // phase. An undone update must not announce "done", unlike a partly failed import, which does.
  for (const auto& f : frames) EXPECT_NE(f.value("message", json::object()).value("phase", ""), "done") << f;

  // With the name free again the same update goes through.
  fs::remove(instance / ".minecraft" / "mods" / "b-2.jar.disabled");
  // The failed attempt consumed the staged file, so the pack has to be written again before the
  // second try.
  std::ofstream(staged, std::ios::binary) << pack_version(cdn_, scratch, "2.0",
                                                          {{"mods/a-2.jar", "AAA", a2}, {"mods/b-2.jar", "BBB", b2}});
  std::tie(status, body) = call("modpack_apply_update", {{"instanceId", id}, {"mrpackPath", staged.string()},
                                                         {"newVersionId", "ver2"}, {"backupWorlds", false},
                                                         {"onProgress", "__CHANNEL__:u-2"},
                                                         {"onInstallProgress", "__CHANNEL__:ut-2"}});
  ASSERT_EQ(status, 200) << body;
  // The new bytes lie under the disabled name, so the update replaced the jar and kept the user's
  // choice to have it off.
  EXPECT_EQ(read_text(instance / ".minecraft" / "mods" / "b-2.jar.disabled"), b2) << "still switched off";
}

// An ATLauncher summary with a file known by its MD5 only: fetched once, filed in the jar cache
// and recorded under the SHA-1 learnt on the way; no `inspecting` for a summary.
TEST_F(HeadlessModpacks, AtlauncherSummaryWithAnMd5File) {
  // Plain text, not a zip: the import has to place and record a mod file even when there is no
  // metadata to read from it.
  const std::string jar = "atl jar bytes";
  cdn_.serve_bytes("/containers/atl/m.jar", jar);
  const json summary = {
      {"format", "atlauncher"}, {"name", "ATL"}, {"version", "2"}, {"game_version", "1.20.1"},
      {"loader", "vanilla"}, {"loader_version", nullptr},
      {"files", {{{"project_id", ""}, {"version_id", ""}, {"name", "M"}, {"filename", "m.jar"},
                  {"install_path", "mods/m.jar"}, {"sha1", ""},
                  {"md5", quarnel::network::hex_digest(quarnel::network::DigestKind::Md5, jar)},
                  {"url", "https://download.nodecdn.net/containers/atl/m.jar"}, {"size", jar.size()},
                  {"env_client", "required"}, {"source", "atlauncher"}}}},
      {"unresolvable", json::array()}, {"has_overrides", false}, {"has_client_overrides", false},
      {"has_saves_in_overrides", false}};
  // The summary is handed over as a staged file ending in ".atlpack.json". It takes the place of
  // the archive and is consumed by the import in the same way.
  const fs::path staged = staging() / "6b3f1a2e-0d4c-4e5f-9a8b-7c6d5e4f3a2c.atlpack.json";
  std::ofstream(staged) << summary.dump();
  quarnel::testing::EventStream events(app_.port, app_.token, std::chrono::seconds(60));
  auto [status, body] = call("modpack_import", {{"path", staged.string()}, {"selectedShas", json::array({""})},
                                                {"applyOverrides", true}, {"onProgress", "__CHANNEL__:p-1"},
                                                {"onInstallProgress", "__CHANNEL__:t-1"}});
  ASSERT_EQ(status, 200) << body;
  EXPECT_FALSE(fs::exists(staged));
  // Worked out here from the served bytes, since the summary holds only the MD5. The cache file
  // name and the pack origin must both use this value.
  const std::string sha1 = sha1_of(jar);
  EXPECT_TRUE(fs::is_regular_file(data_.path() / "root" / "mod-cache" / (sha1 + ".jar")));
  const fs::path instance = data_.path() / "root" / "instances" / body["instance"]["id"].get<std::string>();
  const json registry = read_json(instance / "quarnel" / "installed-mods.json");
  ASSERT_EQ(registry["pack_origin"]["files"].size(), 1u) << registry;
  EXPECT_EQ(registry["pack_origin"]["files"][0]["sha1"], sha1);
  EXPECT_EQ(registry["pack_origin"]["source"], "atlauncher");
  const auto frames = events.until(0, "__CHANNEL__:p-1", [](const json& f) { return f.contains("end"); });
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames[0]["message"]["phase"], "creating_instance");
}


// CurseForge, FTB and ATLauncher through the same commands: each stages its own kind of file,
// CurseForge with the key from the real keyring.
class HeadlessPackSources : public ::testing::Test {
 protected:
  // The keyring comes first, since the key has to be stored before the program needs it. The
  // session is shared, so the program started below can read what the test wrote.
  void SetUp() override {
    auto& keyring = quarnel::testing::shared_keyring_session();
    ASSERT_TRUE(keyring.ready()) << keyring.problem();
    ASSERT_TRUE(quarnel::platform::write_secret("quarnel", "curseforge-api-key", "k3y"));
    fs::create_directories(data_.path() / "root");
    ASSERT_TRUE(quarnel::data_root::write_pointer(*quarnel::data_root::data_location_pointer_path(),
                                                  data_.path() / "root"));
    // Each service gets its own local server, so requests can be checked for one host at a time.
    // Modrinth's API is mapped as well, onto `ftb_`, and a call there would stay on this machine.
    app_ = quarnel::testing::start_headless(
        QUARNEL_BINARY, {{"TMPDIR", (data_.path() / "tmp").string()},
                         {"QUARNEL_TEST_HOST_MAP",
                          "api.curseforge.com=" + curseforge_.base_url() + ",edge.forgecdn.net=" +
                              forgecdn_.base_url() + ",api.feed-the-beast.com=" + ftb_.base_url() +
                              ",api.atlauncher.com=" + atl_.base_url() +
                              ",download.nodecdn.net=" + atl_mirror_.base_url() +
                              ",api.modrinth.com=" + ftb_.base_url()}});
    ASSERT_GT(app_.port, 0) << app_.first_line;
    ASSERT_TRUE(quarnel::testing::wait_for_startup_sweep(data_.path() / "root" / "logs" / "quarnel.log"));
  }
  // The program is stopped before its key is taken away. The keyring session is shared and
  // outlives this fixture, so the secret would otherwise remain for later tests.
  void TearDown() override {
    quarnel::testing::stop_headless(app_);
    (void)quarnel::platform::delete_secret("quarnel", "curseforge-api-key");
  }
  // Joins the extension and the bytes of the staged file, as in ".zip " followed by the archive,
  // so one comparison covers both the kind of file and its content. Any status but 200 records a
  // failure and gives an empty string.
  std::string fetch(const char* source, const char* project, const char* version) {
    auto [status, body] = quarnel::testing::call_command(
        app_, "modpack_fetch_to_temp",
        {{"source", source}, {"projectId", project}, {"versionId", version}});
    EXPECT_EQ(status, 200) << source << ": " << body;
    if (status != 200) return {};
    const fs::path path = body.get<std::string>();
    EXPECT_EQ(path.parent_path(),
              data_.path() / "tmp" / ("quarnel-" + std::to_string(::geteuid())) / "modpack");
    std::ifstream in(path, std::ios::binary);
    return path.extension().string() + " " + std::string(std::istreambuf_iterator<char>(in), {});
  }

  quarnel::testing::TempDataRoot data_;
  HttpFixture curseforge_, forgecdn_, ftb_, atl_, atl_mirror_;
  quarnel::testing::HeadlessApp app_;
};

TEST_F(HeadlessPackSources, EachCatalogueStagesItsFile) {
  const struct {
    const char* source;
    json caps;
  } caps[] = {
      {"curseforge",
       {{"needs_api_key", true}, {"supports_server_filter", true}, {"can_export", true}}},
      {"ftb", {{"needs_api_key", false}, {"supports_server_filter", false}, {"can_export", false}}},
      {"atlauncher",
       {{"needs_api_key", false}, {"supports_server_filter", false}, {"can_export", false}}},
  };
  for (const auto& c : caps)
    EXPECT_EQ(
        quarnel::testing::call_command(app_, "modpack_source_caps", {{"source", c.source}}).second,
        c.caps)
        << c.source;

  curseforge_.serve_json("/v1/mods/5/files/6",
                         {{"data",
                           {{"id", 6},
                            {"displayName", "Pack 1.0"},
                            {"fileName", "p.zip"},
                            {"downloadUrl", "https://edge.forgecdn.net/files/1/2/p.zip"}}}});
  // The length counts the 4 signature bytes and the 9 of "zip bytes"; a change to the text has to
  // change it here and in the expectation below.
  forgecdn_.serve_bytes("/files/1/2/p.zip", std::string("PK\x05\x06zip bytes", 13));
  EXPECT_EQ(fetch("curseforge", "5", "6"), ".zip " + std::string("PK\x05\x06zip bytes", 13));
  // The API request carries the key stored in the keyring by SetUp, while the download host must
  // get none; a header that was not sent reads as an empty string.
  EXPECT_EQ(curseforge_.requests().at(0).header("x-api-key"), "k3y");
  EXPECT_EQ(forgecdn_.requests().at(0).header("x-api-key"), "");

  // Two requests feed one summary: this answer gives the pack's name and the version's name for id
  // 42, the next gives the game version, the loader and the files.
  ftb_.serve_json("/v1/modpacks/public/modpack/7",
                  {{"name", "Pack"}, {"versions", json::array({{{"id", 42}, {"name", "1.2.0"}}})}});
  ftb_.serve_text("/v1/modpacks/public/modpack/7/42", R"({
    "targets":[{"type":"game","name":"minecraft","version":"1.20.1"},
               {"type":"modloader","name":"forge","version":"47.2.0"}],
    "files":[{"id":5,"name":"a.jar","path":"./mods/","url":"https://dist.creeper.host/a.jar",
              "sha1":"ABC","size":1024}]})",
                  "application/json");
  // Compared as text, so key order and the ".0" of the size count here. "./mods/" and "a.jar" join
  // to "mods/a.jar", the SHA-1 is put in lower case and doubles as the version id, and the numeric
  // file id becomes the string "5".
  EXPECT_EQ(
      fetch("ftb", "7", "42"),
      R"(.json {"format":"ftb","name":"Pack","version":"1.2.0","game_version":"1.20.1",)"
      R"("loader":"forge","loader_version":"47.2.0","files":[{"project_id":"5","version_id":"abc",)"
      R"("name":"a.jar","filename":"a.jar","install_path":"mods/a.jar","sha1":"abc","md5":null,)"
      R"("url":"https://dist.creeper.host/a.jar","size":1024.0,"env_client":"required",)"
      R"("source":"ftb"}],"unresolvable":[],"has_overrides":false,"has_client_overrides":false,)"
      R"("has_saves_in_overrides":false})");

  // The pack is asked for by its `safeName`, "Hidden", which is also the folder name on the
  // mirror; the display name "Hidden Pack" has to come from this list.
  atl_.serve_json("/v1/packs/full/all",
                  {{"data", json::array({{{"name", "Hidden Pack"}, {"safeName", "Hidden"}}})}});
  atl_mirror_.serve_text(
      "/containers/atl/packs/Hidden/versions/1.0/Configs.json",
      R"({"minecraft":"1.20.1","loader":{"type":"fabric","metadata":{"version":"0.15.0"}},
    "mods":[{"name":"Mirror","file":"m.jar","url":"/mods/m.jar","md5":"ABCDEF","filesize":10,"type":"mods"}]})",
      "application/json");
  // The relative "/mods/m.jar" is placed under the mirror's /containers/atl folder. Only an MD5 is
  // known, so in lower case it fills `md5`, `sha1` and `version_id` alike, and the file name
  // serves as the project id.
  EXPECT_EQ(
      fetch("atlauncher", "Hidden", "1.0"),
      R"(.json {"format":"atlauncher","name":"Hidden Pack","version":"1.0","game_version":"1.20.1",)"
      R"("loader":"fabric","loader_version":"0.15.0","files":[{"project_id":"m.jar",)"
      R"("version_id":"abcdef","name":"Mirror","filename":"m.jar","install_path":"mods/m.jar",)"
      R"("sha1":"abcdef","md5":"abcdef","url":"https://download.nodecdn.net/containers/atl/mods/m.jar",)"
      R"("size":10.0,"env_client":"required","source":"atlauncher"}],"unresolvable":[],)"
      R"("has_overrides":false,"has_client_overrides":false,"has_saves_in_overrides":false})");
}

// A CurseForge pack picked from disk: the manifest's files looked up with the key, placed in
// their class folders from the CDN (which never sees the key), the overrides written; a picked
// file stays.
TEST_F(HeadlessPackSources, CurseForgePackImports) {
  const fs::path scratch = data_.path() / "scratch.zip";
  const std::string jar = zip_bytes(scratch, {{"META-INF/mods.toml", "modLoader=\"javafml\""}});
  const std::string rpack = zip_bytes(scratch, {{"pack.mcmeta", R"({"pack":{"pack_format":15}})"}});
  forgecdn_.serve_bytes("/files/1/a.jar", jar);
  forgecdn_.serve_bytes("/files/2/r.zip", rpack);
  // The manifest names files by number only, so names, hashes and download addresses all have to
  // come from this answer. The hash entries with `algo` 1 hold the SHA-1 by which files are
  // ticked.
  const json files = {{{"id", 10}, {"modId", 1}, {"fileName", "a.jar"}, {"displayName", "A"},
                       {"fileLength", jar.size()}, {"downloadUrl", "https://edge.forgecdn.net/files/1/a.jar"},
                       {"hashes", {{{"value", sha1_of(jar)}, {"algo", 1}}}}},
                      {{"id", 12}, {"modId", 2}, {"fileName", "r.zip"}, {"displayName", "R"},
                       {"fileLength", rpack.size()}, {"downloadUrl", "https://edge.forgecdn.net/files/2/r.zip"},
                       {"hashes", {{{"value", sha1_of(rpack)}, {"algo", 1}}}}}};
  // The list is captured by value, since the handler runs later, on the server's side, for each
  // request. It answers with both files whatever ids the body asks for.
  curseforge_.on("POST", "/v1/mods/files", [files](const httplib::Request&, httplib::Response& res) {
    res.set_content(json{{"data", files}}.dump(), "application/json");
  });
  // Only project 2 is answered, with class 12, and its file is expected in resourcepacks. Project
  // 1 has no class here, and its jar is expected in mods.
  curseforge_.on("POST", "/v1/mods", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(json{{"data", {{{"id", 2}, {"classId", 12}}}}}.dump(), "application/json");
  });
  // The loader is a single string, "forge-47.2.0", from which the instance record must get
  // "forge". The ids pair up with the lookup above: project 1 with file 10, project 2 with file
  // 12.
  const json manifest = {
      {"minecraft", {{"version", "1.20.1"}, {"modLoaders", {{{"id", "forge-47.2.0"}, {"primary", true}}}}}},
      {"manifestType", "minecraftModpack"}, {"manifestVersion", 1}, {"name", "CF Pack"}, {"version", "2.0"},
      {"files", {{{"projectID", 1}, {"fileID", 10}, {"required", true}}, {{"projectID", 2}, {"fileID", 12}, {"required", true}}}}};
  const fs::path picked = data_.path() / "picked.zip";
  std::ofstream(picked, std::ios::binary) << zip_bytes(scratch, {{"manifest.json", manifest.dump()},
                                                                 {"overrides/config/x.toml", "x=1"}});
  // The hints are sent as null instead of being left out, so the instance has to take its name
  // from the manifest.
  auto [status, body] = quarnel::testing::call_command(
      app_, "modpack_import",
      {{"path", picked.string()}, {"selectedShas", {sha1_of(jar), sha1_of(rpack)}}, {"applyOverrides", true},
       {"hintProjectId", nullptr}, {"hintSource", nullptr}, {"hintVersionId", nullptr},
       {"onProgress", "__CHANNEL__:p-1"}, {"onInstallProgress", "__CHANNEL__:t-1"}});
  ASSERT_EQ(status, 200) << body;
  EXPECT_TRUE(fs::exists(picked)) << "a picked file is never removed";
  EXPECT_EQ(body["instance"]["name"], "CF Pack");
  const fs::path instance = data_.path() / "root" / "instances" / body["instance"]["id"].get<std::string>();
  EXPECT_EQ(read_json(instance / "instance.json")["loader"], "forge");
  const fs::path game = instance / ".minecraft";
  std::ifstream placed_jar(game / "mods" / "a.jar", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(placed_jar), {}), jar);
  EXPECT_TRUE(fs::is_regular_file(game / "resourcepacks" / "r.zip"));
  EXPECT_TRUE(fs::is_regular_file(game / "config" / "x.toml"));
  const json registry = read_json(instance / "quarnel" / "installed-mods.json");
  // The resource pack must not be listed among the mods, so one entry remains. Its project id is
  // the string "1", though the manifest has a number.
  ASSERT_EQ(registry["mods"].size(), 1u) << registry;
  EXPECT_EQ(registry["mods"][0]["filename"], "a.jar");
  EXPECT_EQ(registry["mods"][0]["source"], "curseforge");
  EXPECT_EQ(registry["mods"][0]["project_id"], "1");
  EXPECT_EQ(registry["pack_origin"]["source"], "curseforge");
  // Only paths under /v1/mods are checked, which covers both lookups; the path is printed so a
  // failure shows which request lacked the key.
  for (const auto& request : curseforge_.requests())
    if (request.path.starts_with("/v1/mods")) EXPECT_EQ(request.header("x-api-key"), "k3y") << request.path;
  // Without this check the loop below would pass on an empty list and prove nothing about the
  // downloads.
  ASSERT_FALSE(forgecdn_.requests().empty());
  for (const auto& request : forgecdn_.requests()) EXPECT_EQ(request.header("x-api-key"), "") << request.path;
}

}  // namespace
