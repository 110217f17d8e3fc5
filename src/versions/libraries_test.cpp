// Which files a version's libraries contribute, and placing them and the client jar in the shared
// folders.
#include "versions/libraries.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/http_fixture.hpp"
#include "versions/client_jar.hpp"
#include "versions/strict_json.hpp"
#include "versions/test_harness.hpp"

namespace quarnel::versions {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;
using testing::write_file;

// Goes through the strict reader, so the tests work on records as they are parsed from JSON. If
// parsing fails, the test is marked failed and gets an empty Library, which avoids reading a
// result that has no value.
Library library(const json& doc) {
  auto read = read_strict<Library>(doc.dump());
  EXPECT_TRUE(read) << read.error();
  return read ? *read : Library{};
}

// Applied to a hex digest this changes the letters a to f only: the same number, but a different
// string.
std::string upper_case(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The URL follows from the path and the size is a fixed 7. The listing tests never contact this
// host.
json artifact(const std::string& path, const std::string& sha1 = "") {
  return {{"path", path}, {"url", "https://r.example/" + path}, {"sha1", sha1}, {"size", 7}};
}

// Each row is judged for the system and architecture it names, not for the machine running the
// test, so results are the same everywhere.
TEST(LibraryRules, DecideByTheLastApplyingRule) {
  const json allow = {{"action", "allow"}};
  const json allow_osx = {{"action", "allow"}, {"os", {{"name", "osx"}}}};
  const json disallow_osx = {{"action", "disallow"}, {"os", {{"name", "osx"}}}};
  const json allow_win_x86 = {{"action", "allow"}, {"os", {{"name", "windows"}, {"arch", "x86"}}}};
  // The empty features object matters: its mere presence makes the rule be skipped, and with no
  // other rule the library stays refused.
  const json allow_features = {{"action", "allow"}, {"features", json::object()}};
  const json disallow_linux = {{"action", "disallow"}, {"os", {{"name", "linux"}}}};
  struct Row {
    const char* name;
    // None leaves the key out, which allows; an empty array is a list without an allowing rule,
    // which refuses. Single rules are wrapped with json::array because json{rule} can copy the
    // object instead of making a list of one.
    std::optional<json> rules;
    std::string os;
    std::string arch;
    bool allowed;
  } rows[] = {
      {"no rules", std::nullopt, "windows", "x64", true},
      {"empty rules", json::array(), "windows", "x64", false},
      {"allow then disallow osx", json{allow, disallow_osx}, "windows", "x64", true},
      {"allow then disallow osx, on osx", json{allow, disallow_osx}, "osx", "x64", false},
      {"only allow osx", json::array({allow_osx}), "windows", "x64", false},
      {"only allow with features", json::array({allow_features}), "windows", "x64", false},
      {"features rule is skipped",
       json{allow, {{"action", "disallow"}, {"features", json::object()}}}, "windows", "x64", true},
      {"windows x86 on x64", json::array({allow_win_x86}), "windows", "x64", false},
      {"windows x86 on x86", json::array({allow_win_x86}), "windows", "x86", true},
      {"name compared by case", json::array({{{"action", "allow"}, {"os", {{"name", "Windows"}}}}}),
       "windows", "x64", false},
      {"mac aliases on macos", json::array({allow_osx}), "macos", "arm64", true},
      {"mac alias only on macos", json::array({{{"action", "allow"}, {"os", {{"name", "mac"}}}}}),
       "osx", "x64", false},
      {"linux disallowed", json{allow, disallow_linux}, "linux", "x64", false},
  };
  for (const auto& row : rows) {
    json doc = {{"name", "a:b:1"}};
    // Added only when the row has rules, so that "no rules" really tests an absent key.
    if (row.rules) doc["rules"] = *row.rules;
    EXPECT_EQ(library_rules_allow(library(doc), row.os, row.arch), row.allowed) << row.name;
  }
}

// All rows are listed for Windows on x64. They cover the three sources of a file: a download
// record, a natives classifier chosen for the host, and a path built from the Maven name.
TEST(LibraryFiles, ArtifactsNativesAndMavenCoordinates) {
  // On x64 the template becomes natives-windows-x64. Classifiers ending in 32 or 64 therefore do
  // not match, and that row expects no files.
  const json natives_map = {{"windows", "natives-windows-${arch}"}};
  struct Row {
    const char* name;
    json doc;
    std::vector<std::pair<std::string, std::string>> files;  // path, url
  } rows[] = {
      {"artifact and matching natives",
       {{"name", "org.lwjgl:lwjgl:3.3.1"},
        {"downloads",
         {{"artifact", artifact("l.jar")},
          {"classifiers", {{"natives-windows-x64", artifact("n64.jar")}}}}},
        {"natives", natives_map}},
       {{"l.jar", "https://r.example/l.jar"}, {"n64.jar", "https://r.example/n64.jar"}}},
      {"no classifier for the template",
       {{"name", "org.lwjgl:lwjgl:3.3.1"},
        {"downloads",
         {{"classifiers",
           {{"natives-windows-32", artifact("n32.jar")},
            {"natives-windows-64", artifact("n64.jar")}}}}},
        {"natives", natives_map}},
       {}},
      {"natives for another system only",
       {{"name", "org.lwjgl:lwjgl:3.3.1"},
        {"downloads", {{"classifiers", {{"natives-linux", artifact("nl.jar")}}}}},
        {"natives", {{"linux", "natives-linux"}}}},
       {}},
      {"maven name with a base ending in slashes",
       {{"name", "net.fabricmc:fabric-loader:0.15.7"}, {"url", "https://maven.example//"}},
       {{"net/fabricmc/fabric-loader/0.15.7/fabric-loader-0.15.7.jar",
         "https://maven.example/net/fabricmc/fabric-loader/0.15.7/fabric-loader-0.15.7.jar"}}},
      {"downloads without artifact or classifiers use the name",
       {{"name", "a.b:c:1"}, {"url", "https://m.example"}, {"downloads", json::object()}},
       {{"a/b/c/1/c-1.jar", "https://m.example/a/b/c/1/c-1.jar"}}},
      {"no url: the publisher's repository",
       {{"name", "a:c:1"}},
       {{"a/c/1/c-1.jar", "https://libraries.minecraft.net/a/c/1/c-1.jar"}}},
      {"an empty url: the publisher's repository",
       {{"name", "a:c:1"}, {"url", ""}},
       {{"a/c/1/c-1.jar", "https://libraries.minecraft.net/a/c/1/c-1.jar"}}},
      {"refused by rules", {{"name", "a:c:1"}, {"rules", json::array()}}, {}},
      {"two parts", {{"name", "a:c"}, {"url", "https://m.example"}}, {}},
  };
  for (const auto& row : rows) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& f : library_downloads(library(row.doc), "windows", "x64"))
      files.emplace_back(f.path, f.url);
    // Order is compared too: the artifact must come before the natives file.
    EXPECT_EQ(files, row.files) << row.name;
  }
  // A file known by name alone has an empty digest and size 0. The empty digest is what later
  // sends library_download_needed to the repository's published one.
  const auto fabric = library_downloads(
      library({{"name", "net.fabricmc:fabric-loader:0.15.7"}, {"url", "https://m/"}}), "windows",
      "x64");
  ASSERT_EQ(fabric.size(), 1u);
  EXPECT_EQ(fabric[0].sha1, "");
  EXPECT_EQ(fabric[0].size, 0u);
}

// Shows which "@" counts. In "a.b:c:1.0:cls@zip" it follows the classifier, so the extension stays
// jar; in "a.b:c:1.0@zip" it follows the version and gives zip. A bare "@" with nothing after it
// also means jar.
TEST(LibraryFiles, MavenPathsTakeTheExtensionFromTheVersionPart) {
  struct Row {
    const char* name;
    std::optional<std::string> path;
  } rows[] = {
      {"org.lwjgl:lwjgl:3.3.1:natives-windows",
       "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-windows.jar"},
      {"a.b:c:1.0@zip", "a/b/c/1.0/c-1.0.zip"},
      {"a.b:c:1.0@", "a/b/c/1.0/c-1.0.jar"},
      {"a.b:c:1.0:cls@zip", "a/b/c/1.0/c-1.0-cls.jar"},
      {"a.b:c:1.0@txt:cls@zip", "a/b/c/1.0/c-1.0-cls.txt"},
      {"a.b:c:1.0::x", "a/b/c/1.0/c-1.0.jar"},
      {"a.b:c:1.0:cls:ignored", "a/b/c/1.0/c-1.0-cls.jar"},
      {"a.b:c", std::nullopt},
  };
  for (const auto& row : rows) {
    auto got = library_artifact_path(row.name, "https://m.example/");
    // Must be an ASSERT: once both sides agree on having a value, the checks below can read the
    // expected path.
    ASSERT_EQ(got.has_value(), row.path.has_value()) << row.name;
    if (!got) continue;
    EXPECT_EQ(got->first, *row.path) << row.name;
    // The base already ends in a slash, so this also shows that the slash is not doubled.
    EXPECT_EQ(got->second, "https://m.example/" + *row.path) << row.name;
  }
}

// Two records claim same.jar with digests aa and bb, and the first must win. Both Forge entries
// have an empty URL, but only the client one is left out; the universal one is listed under its
// Maven path.
TEST(LibraryFiles, TheListKeepsTheFirstOfEachPathAndSkipsForgesLocalClientJar) {
  const std::vector<Library> libraries = {
      library({{"name", "first:x:1"}, {"downloads", {{"artifact", artifact("same.jar", "aa")}}}}),
      library({{"name", "net.minecraftforge:forge:1.20.1-47.2.0:client"}, {"url", ""}}),
      library({{"name", "net.minecraftforge:forge:1.20.1-47.2.0:universal"}, {"url", ""}}),
      library({{"name", "second:x:1"}, {"downloads", {{"artifact", artifact("same.jar", "bb")}}}}),
      library({{"name", "third:x:1"}, {"downloads", {{"artifact", artifact("other.jar")}}}}),
  };
  std::vector<std::string> got;
  // A file without a digest leaves a trailing space, which the expected strings include.
  for (const auto& f : collect_library_downloads(libraries, "windows", "x64"))
    got.push_back(f.path + " " + f.sha1);
  EXPECT_EQ(got, (std::vector<std::string>{
                     "same.jar aa",
                     "net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-universal.jar ",
                     "other.jar "}));
  EXPECT_TRUE(is_forge_client_library(libraries[1]));
  EXPECT_FALSE(is_forge_client_library(libraries[2]));
}

// The harness supplies the app, the data folder and the server used below; lib names a file where
// the installer will look for it.
class Libraries : public ::testing::Test, protected test::InstallHarness {
 protected:
  fs::path lib(const std::string& rel) { return dir.path() / "libraries" / rel; }
};

// The same entry is installed over different states of the disk. What is compared is both the
// report of a download and the bytes left behind.
TEST_F(Libraries, ExistingFilesAreKeptByDigestOrPresenceAndOthersFetched) {
  const std::string body = "library bytes";
  // The server offers this one body throughout, and the URL and digest of the rows come from its
  // record.
  const json served = m.artifact("t/ensure/1/ensure-1.jar", body);
  const std::string sha = served["sha1"];
  const std::string upper = upper_case(sha);
  struct Row {
    const char* name;
    // None means the file is absent when the call starts.
    std::optional<std::string> on_disk;
    std::string sha1;
    bool downloaded;
  } rows[] = {
      {"right digest stays", body, sha, false},
      {"wrong digest is fetched", "damaged", sha, true},
      {"missing is fetched", std::nullopt, sha, true},
      {"no digest known stays whatever its content", "anything", "", false},
      {"an upper-case digest never matches the file, the fetch accepts it", body, upper, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path file = lib("t/ensure/1/ensure-1.jar");
    // Clears what the previous row left, since a fetched good copy would otherwise hide the
    // "missing" case. Removing a file that is not there is no error.
    fs::remove(file);
    if (row.on_disk) write_file(file, *row.on_disk);
    // 13 is the length of "library bytes".
    LibraryDownload entry{"t/ensure/1/ensure-1.jar", served["url"], row.sha1, 13};
    auto got = ensure_library_file(app, entry);
    ASSERT_TRUE(got) << got.error().debug();
    EXPECT_EQ(got->downloaded, row.downloaded);
    // The entry comes back unchanged, so an upper-case digest is still upper case in the result.
    EXPECT_EQ(got->file, entry);
    // A kept file must be untouched: with no digest known, "anything" stays although the server
    // has other bytes.
    EXPECT_EQ(read_file(file), row.downloaded ? body : *row.on_disk);
  }
}

// An empty URL marks a file that another step produces, so the installer may find it or fail but
// not fetch it.
TEST_F(Libraries, LocallyProducedFilesAreOnlyLookedFor) {
  // The digest "0123" cannot match any file, so keeping the file shows that it is not consulted
  // without a URL.
  LibraryDownload entry{"t/local/1/local-1.jar", "", "0123", 0};
  write_file(lib(entry.path), "built here");
  auto kept = ensure_library_file(app, entry);
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->downloaded);
  fs::remove(lib(entry.path));
  auto missing = ensure_library_file(app, entry);
  ASSERT_FALSE(missing);
  // Comparing the whole debug text pins the error kind, the path and the message together.
  EXPECT_EQ(missing.error().debug(),
            error::Error(error::variants::Io{
                             .path = lib(entry.path).string(),
                             .details = "locally-produced library missing \u2014 Forge install "
                                        "may not have completed"})
                .debug());
}

// Twelve files against a limit of eight leave enough waiting work for the limit to matter.
TEST_F(Libraries, NoMoreThanEightFetchesRunAtOnceAndRowsComeSortedByPath) {
  testing::HttpFixture server;
  std::vector<Library> libraries;
  // Counting down hands the libraries over in an order that is not sorted. Sorting is by text, so
  // t/par/10 comes before t/par/2 in the result.
  for (int i = 11; i >= 0; --i) {
    const std::string path = fmt::format("t/par/{}/par-{}.jar", i, i);
    const std::string body = "jar " + std::to_string(i);
    // The body is copied into the handler because it is local to this loop pass, while the handler
    // runs later, when the file is requested.
    server.on("GET", "/" + path, [&, body](const httplib::Request&, httplib::Response& res) {
      // Overlap the fetches so that a missing limit would show.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      res.set_content(body, "application/java-archive");
    });
    // Each file has its own digest, so content delivered to the wrong path would fail its check.
    libraries.push_back(library({{"name", fmt::format("t:par:{}", i)},
                                 {"downloads",
                                  {{"artifact",
                                    {{"path", path},
                                     {"url", server.url("/" + path)},
                                     {"sha1", testing::sha1_hex(body)},
                                     {"size", body.size()}}}}}}));
  }
  auto rows = install_libraries(app, libraries, "linux", "x64");
  ASSERT_TRUE(rows) << rows.error().debug();
  // An upper bound only: fewer at once is allowed, since how far the fetches overlap depends on
  // timing.
  EXPECT_LE(server.most_in_flight(), 8);
  std::vector<std::string> paths;
  for (const auto& r : *rows) paths.push_back(r.file.path);
  EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
  // All twelve rows must be there, so none was lost while parallel fetches were adding them.
  EXPECT_EQ(paths.size(), 12u);
}

class ClientJar : public ::testing::Test, protected test::InstallHarness {};

// The client jar follows a stricter rule than the libraries: with an empty digest a library on
// disk is kept, while the jar is fetched again.
TEST_F(ClientJar, IsFetchedUnlessTheJarOnDiskHasExactlyTheDeclaredDigest) {
  const std::string jar = "client jar bytes";
  const json served = m.serve_file("/client/t-client.jar", jar);
  const std::string sha = served["sha1"];
  const std::string upper = upper_case(sha);
  std::string one_byte_changed = jar;
  // The changed copy has the same length as the original, so a check by size alone would not
  // notice it.
  one_byte_changed[0] = 'C';
  struct Row {
    const char* name;
    std::optional<std::string> on_disk;  // none: not even its folder
    std::string sha1;
    // Expected both as the return value and as the presence of progress events.
    bool downloaded;
  } rows[] = {
      {"right digest", jar, sha, false},
      {"one byte changed", one_byte_changed, sha, true},
      {"missing with its folder", std::nullopt, sha, true},
      {"upper-case digest", jar, upper, true},
      {"no digest", jar, "", true},
  };
  const fs::path folder = dir.path() / "versions/9.9";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The whole folder goes, not just the jar, so the "missing" row also shows that the installer
    // creates the folder.
    fs::remove_all(folder);
    if (row.on_disk) write_file(folder / "9.9.jar", *row.on_disk);
    Downloads downloads;
    downloads.client = {served["url"], row.sha1, jar.size()};
    // Forgets the events of the previous row, so the progress check below sees this call alone.
    clear();
    auto got = install_client_jar(app, "9.9", downloads);
    ASSERT_TRUE(got) << got.error().debug();
    EXPECT_EQ(*got, row.downloaded);
    // Whether kept or fetched, the jar must end up with the served bytes; the damaged copy has to
    // be replaced.
    EXPECT_EQ(read_file(folder / "9.9.jar"), jar);
    // Progress is reported exactly when something is downloaded; a jar that is kept stays silent.
    EXPECT_EQ(payloads("download-progress").empty(), !row.downloaded);
  }
  // Here the URL and digest are right, so the refusals below can come only from the version id.
  Downloads downloads;
  downloads.client = {served["url"], sha, jar.size()};
  // The id names both the folder and the jar, so one that climbs up or contains a slash would
  // place the file elsewhere.
  for (const std::string id : {"..", "../9.9", "a/b"})
    EXPECT_FALSE(install_client_jar(app, id, downloads)) << id;
}

}  // namespace
}  // namespace quarnel::versions
