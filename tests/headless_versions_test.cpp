// A game version installed, verified and repaired through the real program: `quarnel --headless`
// against a synthetic mirror, commands over HTTP and their progress on the events WebSocket.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "data_root/data_root.hpp"
#include "data_root/location/pointer.hpp"
#include "support/event_stream.hpp"
#include "support/game_mirror.hpp"
#include "support/headless_app.hpp"
#include "support/http_fixture.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace beast = boost::beast;
namespace net = boost::asio;
using nlohmann::json;
using quarnel::testing::EventStream;
using quarnel::testing::GameMirror;
using quarnel::testing::HttpFixture;
using quarnel::testing::read_file;
using quarnel::testing::sha1_hex;
using quarnel::testing::write_file;

// Only for waiting: nothing here measures how long anything takes.
constexpr auto kPatience = std::chrono::minutes(5);

// Serves a managed Java runtime "java-runtime-gamma" for this host, as the runtime catalogue
// publishes it: an index, the build's manifest and its files.
void serve_runtime(HttpFixture& fixture) {
  // The number of entries is part of what the install test expects: two files give "jre 1/2" and
  // "jre 2/2", and two of the eight file downloads.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"bin/java", "#!/bin/sh\necho runtime\n"}, {"release", "JAVA_VERSION=\"17.0.8\"\n"}};
  // The directory entry has no download, so it adds nothing to the file counts: the listing ends
  // with three entries but the runtime installs in two steps.
  json listing = {{"bin", {{"type", "directory"}}}};
  for (const auto& [path, body] : files) {
    fixture.serve_bytes("/jre/files/" + path, body);
    listing[path] = {{"type", "file"},
                     {"executable", path == "bin/java"},
                     {"downloads",
                      {{"raw",
                        {{"sha1", sha1_hex(body)},
                         {"size", body.size()},
                         {"url", fixture.url("/jre/files/" + path)}}}}}};
  }
  // Dumped once, so the bytes served and the bytes hashed below are the same string. The build
  // entry must be made after this, as it carries the manifest's digest and size.
  const std::string manifest = json{{"files", listing}}.dump();
  fixture.serve_text("/jre/manifest.json", manifest, "application/json");
  const json build = {{"manifest",
                       {{"sha1", sha1_hex(manifest)},
                        {"size", manifest.size()},
                        {"url", fixture.url("/jre/manifest.json")}}},
                      {"version", {{"name", "17.0.8"}, {"released", "2023-07-18"}}}};
  fixture.serve_json("/jre/all.json", {{"linux", {{"java-runtime-gamma", json::array({build})}}}});
}

// Requests that fetched a file to keep: libraries, asset objects, client jars, runtime files.
// Metadata (manifests, indexes) is not counted.
std::vector<std::string> file_downloads(const HttpFixture& fixture, std::size_t from) {
  // Asset objects have no fixed prefix, only their shape: two hex digits, a slash and forty hex
  // digits. regex_match takes the whole path, so "/indexes/12.json" does not count.
  static const std::regex object(R"(/[0-9a-f]{2}/[0-9a-f]{40})");
  // `from` is a request count taken earlier, which makes it the index of the first request after
  // that moment. If nothing has been requested since, the loop does not run and the answer is
  // empty.
  const auto requests = fixture.requests();
  std::vector<std::string> out;
  for (std::size_t i = from; i < requests.size(); ++i) {
    const std::string& path = requests[i].path;
    if (path.starts_with("/maven/") || path.starts_with("/client/") ||
        path.starts_with("/jre/files/") || std::regex_match(path, object))
      out.push_back(path);
  }
  return out;
}

// "phase done/total" per event, the form the order checks compare.
std::vector<std::string> steps(const std::vector<json>& events) {
  // An event with phase "jre", files_done 1 and files_total 2 becomes "jre 1/2". Each event must
  // hold all three fields, because operator[] on a const json does not allow for a missing key.
  std::vector<std::string> out;
  for (const auto& e : events)
    out.push_back(e["phase"].get<std::string>() + " " + std::to_string(e["files_done"].get<int>()) +
                  "/" + std::to_string(e["files_total"].get<int>()));
  return out;
}

// Counts from 1: counted("jre", 2) gives "jre 1/2", "jre 2/2". An opening "0/n" step has to be
// listed separately, and a total of 0 gives no steps.
std::vector<std::string> counted(const std::string& phase, int total) {
  std::vector<std::string> out;
  for (int i = 1; i <= total; ++i)
    out.push_back(phase + " " + std::to_string(i) + "/" + std::to_string(total));
  return out;
}

// Concatenates in the order given, so an expected run can mix steps written out by hand with
// counted ones.
std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Gives each test its own data root, HTTP server and running program, so the request and event
// counts of one test cannot disturb another's.
class HeadlessVersions : public ::testing::Test {
 protected:
  // The order matters: the mirror's content and the pointer are in place before the program
  // starts, and the override URLs can only be put in its environment at the start.
  void SetUp() override {
    mirror_.build_standard();
    serve_runtime(fixture_);
    // Named by the pointer, so the run uses neither a portable root beside the binary nor home.
    fs::create_directories(root());
    ASSERT_TRUE(quarnel::data_root::write_pointer(*quarnel::data_root::data_location_pointer_path(),
                                                  root()));
    app_ = quarnel::testing::start_headless(
        QUARNEL_BINARY, {{"QUARNEL_EXTRA_ALLOWED_HOSTS", "127.0.0.1"},
                         {"QUARNEL_TEST_HOST_MAP", mirror_.host_map()},
                         {"QUARNEL_MANIFEST_URL_OVERRIDE", mirror_.manifest_url()},
                         {"QUARNEL_JRE_TOPLEVEL_URL_OVERRIDE", fixture_.url("/jre/all.json")},
                         {"QUARNEL_FORGE_META_OVERRIDE", fixture_.url("/forge/")},
                         {"QUARNEL_FORGE_PROMOTIONS_OVERRIDE", fixture_.url("/forge")},
                         {"QUARNEL_NEOFORGE_META_OVERRIDE", fixture_.url("/neoforge")}});
    ASSERT_GT(app_.port, 0) << app_.first_line;
    // The tests write files under the root, so they wait until the startup sweep is over rather
    // than run beside it.
    ASSERT_TRUE(quarnel::testing::wait_for_startup_sweep(root() / "logs" / "quarnel.log"));
  }

  // Runs even when an assertion in SetUp failed, so a program that started but did not get ready
  // is handed over to be stopped too.
  void TearDown() override { quarnel::testing::stop_headless(app_); }

  // POSTs a command; answers the status and the parsed body.
  std::pair<int, json> call(const std::string& command, const json& args) {
    return quarnel::testing::call_command(
        app_, command, args, std::chrono::duration_cast<std::chrono::seconds>(kPatience));
  }

  fs::path root() const { return data_.path() / "root"; }

  // Declaration order counts: mirror_ is built from fixture_, so fixture_ comes before it.
  // Destruction goes the other way, which leaves the data folder until last.
  quarnel::testing::TempDataRoot data_;
  HttpFixture fixture_;
  GameMirror mirror_{fixture_};
  quarnel::testing::HeadlessApp app_;
};

// The stages build on each other: install, install again, verify, damage, repair, verify, quit.
// Before a stage runs, `mark` or `requests` notes how many events or requests there are, so its
// checks see only what that stage caused.
TEST_F(HeadlessVersions, InstallsVerifiesAndRepairsAVanillaInstanceOverHttp) {
  // Connected before the first command, because the stream holds only what arrives after it has
  // connected.
  EventStream events(app_.port, app_.token);
  const std::string id = "vanilla-1204";
  // The instance is put on disk directly. It has no "integrity" field yet, so the one read back
  // later must come from the verify command.
  write_file(root() / "instances" / id / "instance.json", json{{"id", id},
                                                               {"name", "Vanilla"},
                                                               {"mc_version", "1.20.4"},
                                                               {"loader", "vanilla"},
                                                               {"loader_version", nullptr},
                                                               {"max_heap_mb", 2048},
                                                               {"extra_jvm_args", ""},
                                                               {"created_unix_ms", 1700000000000.0}}
                                                              .dump(2));
  const auto complete = [](const json& e) { return e["phase"] == "complete"; };

  // A first install fetches everything, phase after phase.
  std::size_t mark = events.size();
  // `mark` is taken before the call because progress events can arrive before the HTTP answer
  // does.
  auto [status, body] = call("install_version", {{"versionId", "1.20.4"}});
  ASSERT_EQ(status, 200) << body;
  EXPECT_TRUE(body.is_null()) << body;
  // until() answers an empty list when its time runs out, so the check for emptiness below is the
  // check for a timeout.
  auto progress = events.until(mark, "install-progress", complete);
  ASSERT_FALSE(progress.empty()) << "no closing install-progress event in\n" << events.dump();
  // The runtime opens with "jre 0/1" and then counts its two files. The three libraries are core,
  // lwjgl and its Linux natives, as the mirror's fourth one is for osx only; they are reported in
  // one jump, while assets are counted singly.
  EXPECT_EQ(steps(progress), joined({{"manifest 0/1", "manifest 1/1", "jre 0/1"},
                                     counted("jre", 2),
                                     {"libraries 0/3", "libraries 3/3"},
                                     counted("assets", 3),
                                     {"client 0/1", "client 1/1", "complete 1/1"}}));
  // The key has to be present and null. contains() goes first because reading an absent key of a
  // const json is not allowed.
  for (const auto& e : progress) {
    EXPECT_EQ(e["version_id"], "1.20.4");
    EXPECT_TRUE(e.contains("current_step") && e["current_step"].is_null()) << e;
  }
  const fs::path library = root() / "libraries/com/example/core/1.0/core-1.0.jar";
  EXPECT_EQ(read_file(library), mirror_.core_jar);
  EXPECT_EQ(read_file(root() / "versions/1.20.4/1.20.4.jar"), quarnel::testing::tiny_client_jar());
  // Three libraries, two distinct asset objects, the client jar, two runtime files: once each.
  EXPECT_EQ(file_downloads(fixture_, 0).size(), 8u)
      << testing::PrintToString(file_downloads(fixture_, 0));

  // A second install only checks.
  std::size_t requests = fixture_.requests().size();
  mark = events.size();
  std::tie(status, body) = call("install_version", {{"versionId", "1.20.4"}});
  ASSERT_EQ(status, 200) << body;
  ASSERT_FALSE(events.until(mark, "install-progress", complete).empty());
  // The second install may still ask for manifests and indexes, which file_downloads leaves out;
  // what must not happen is a kept file being fetched again.
  EXPECT_EQ(file_downloads(fixture_, requests), std::vector<std::string>{});

  // Verify: intact, with the files counted one by one.
  struct Scan {
    json report;
    std::vector<json> progress;
  };
  // Runs either command on the instance and pairs its report with its progress. It uses EXPECT
  // because ASSERT would need a function returning void.
  const auto verify = [&](const std::string& command) {
    const std::size_t from = events.size();
    auto [code, report] = call(command, {{"instanceId", id}});
    EXPECT_EQ(code, 200) << report;
    // A refused command may send no events, so this returns at once instead of waiting out the
    // stream's patience.
    if (code != 200) return Scan{report, {}};
    // A repair with work to do ends after its second scan, with one more "repairing".
    int scans = 0;
    // A plain verify ends at its first "complete". A repair sends complete, repairing 0/1,
    // repairing 1/1, complete, repairing 1/1: only the last has two scans behind it. The count
    // works because until() passes each event to this function once.
    const auto last = [&, repair = command == "repair_instance"](const json& e) {
      if (!repair) return complete(e);
      if (complete(e)) ++scans;
      return scans == 2 && e["phase"] == "repairing";
    };
    return Scan{report, events.until(from, "verify-progress", last)};
  };
  // Adds up the categories whose files appear as "hashing" steps. The report also has jre and
  // profile_json, which are left out of that count.
  const auto planned = [](const json& report) {
    int n = 0;
    for (const auto& c : report["categories"])
      if (c["category"] == "client" || c["category"] == "libraries" || c["category"] == "assets")
        n += c["total"].get<int>();
    return n;
  };
  // scan_steps(7) is "manifest 0/1", then "hashing 1/7" to "hashing 7/7", then "complete 1/1".
  const auto scan_steps = [](int n) {
    return joined({{"manifest 0/1"}, counted("hashing", n), {"complete 1/1"}});
  };

  Scan intact = verify("verify_instance");
  EXPECT_EQ(intact.report["healthy"], true) << intact.report;
  EXPECT_EQ(intact.report["problems"], json::array());
  EXPECT_EQ(intact.report["effective_version_id"], "1.20.4");
  std::vector<std::string> categories;
  for (const auto& c : intact.report["categories"]) {
    categories.push_back(c["category"]);
    EXPECT_EQ(c["ok"], c["total"]) << c;
  }
  // Compares the order of the categories as well as their names.
  EXPECT_EQ(categories,
            (std::vector<std::string>{"client", "libraries", "assets", "jre", "profile_json"}));
  const int n = planned(intact.report);
  // Assets count by name here: the icon is listed under two names, so there are three to check
  // although the install fetched two objects.
  EXPECT_EQ(n, 7) << "one client jar, three libraries, three asset names";
  EXPECT_EQ(steps(intact.progress), scan_steps(n));
  const json stored = json::parse(read_file(root() / "instances" / id / "instance.json"));
  EXPECT_EQ(stored["integrity"]["healthy"], true) << stored;
  EXPECT_EQ(stored["integrity"]["problem_count"], 0);

  // A damaged library is named, then fetched again on its own.
  write_file(library, "damaged");
  // The file is still there with other content, so it is reported as "corrupt", with the digest it
  // should have had.
  Scan damaged = verify("verify_instance");
  EXPECT_EQ(damaged.report["healthy"], false);
  ASSERT_EQ(damaged.report["problems"].size(), 1u) << damaged.report;
  const json& problem = damaged.report["problems"][0];
  EXPECT_EQ(problem["category"], "libraries");
  EXPECT_EQ(problem["rel_path"], "com/example/core/1.0/core-1.0.jar");
  EXPECT_EQ(problem["status"], "corrupt");
  EXPECT_EQ(problem["expected_sha"], sha1_hex(mirror_.core_jar));
  // A bad file neither stops the scan nor changes its count.
  EXPECT_EQ(steps(damaged.progress), scan_steps(n));
  EXPECT_EQ(json::parse(read_file(root() / "instances" / id /
                                  "instance.json"))["integrity"]["problem_count"],
            1);

  requests = fixture_.requests().size();
  mark = events.size();
  Scan repaired = verify("repair_instance");
  EXPECT_EQ(repaired.report["healthy"], true) << repaired.report;
  // The whole list is compared, so one more download of any kept file would fail this too.
  EXPECT_EQ(file_downloads(fixture_, requests),
            std::vector<std::string>{"/maven/com/example/core/1.0/core-1.0.jar"});
  EXPECT_EQ(read_file(library), mirror_.core_jar);
  // since() does not wait. It can be used here because verify() has already waited for the
  // repair's last event, and a full install's events would have come before that.
  EXPECT_EQ(events.since(mark, "install-progress"), std::vector<json>{}) << "no full install";
  // The first scan finds the one bad library, the repair counts it from 0/1 to 1/1, and a second
  // full scan confirms the result before the closing step.
  EXPECT_EQ(
      steps(repaired.progress),
      joined(
          {scan_steps(n), {"repairing 0/1", "repairing 1/1"}, scan_steps(n), {"repairing 1/1"}}));

  Scan after = verify("verify_instance");
  EXPECT_EQ(after.report["healthy"], true) << after.report;
  EXPECT_EQ(steps(after.progress), scan_steps(n));

  // The test ends the program itself, rather than leaving it to TearDown, to see how it exits.
  kill(app_.pid, SIGTERM);
  int exit_status = 0;
  ASSERT_EQ(waitpid(app_.pid, &exit_status, 0), app_.pid);
  // TearDown still passes app_ on, and the number of a reaped process may be given to another one.
  app_.pid = -1;  // reaped
  // False when the signal itself killed the program, so this requires SIGTERM to be handled with
  // an orderly exit.
  EXPECT_TRUE(WIFEXITED(exit_status));
  EXPECT_EQ(WEXITSTATUS(exit_status), 0);
}

}  // namespace

namespace {

// The metadata is served after the program has started, which works because the lists are fetched
// when the commands ask for them. Both answers put the newest build first, the reverse of the
// order in the XML.
TEST_F(HeadlessVersions, ListsForgeAndNeoForgeBuildsFromTheirMavenMetadata) {
  fixture_.serve_text("/forge/maven-metadata.xml",
                      "<metadata><versioning><versions><version>1.20.1-47.1.0</version>"
                      "<version>1.20.1-47.2.0</version></versions></versioning></metadata>",
                      "application/xml");
  // This promotion is what makes 47.1.0 stable in the answer; 47.2.0 is newer but has none.
  fixture_.serve_json("/forge/promotions_slim.json",
                      {{"promos", {{"1.20.1-recommended", "47.1.0"}}}});
  fixture_.serve_text("/neoforge/maven-metadata.xml",
                      "<metadata><versioning><versions><version>21.1.77</version>"
                      "<version>21.1.80-beta</version></versions></versioning></metadata>",
                      "application/xml");
  auto [status, body] = call("list_forge_loaders", {{"mcId", "1.20.1"}});
  ASSERT_EQ(status, 200) << body.dump();
  EXPECT_EQ(body, json::parse(R"([{"version":"47.2.0","stable":false,"build":0},
                                  {"version":"47.1.0","stable":true,"build":0}])"));
  // NeoForge versions leave out the game's leading "1.", so 21.1.77 belongs to 1.21.1. There are
  // no promotions here: the "-beta" build is the one that is not stable.
  std::tie(status, body) = call("list_neoforge_loaders", {{"mcId", "1.21.1"}});
  ASSERT_EQ(status, 200) << body.dump();
  EXPECT_EQ(body, json::parse(R"([{"version":"21.1.80-beta","stable":false,"build":0},
                                  {"version":"21.1.77","stable":true,"build":0}])"));
  // The served list has no build for 1.19.2, and that is answered as an error with a kind, not as
  // an empty list.
  std::tie(status, body) = call("list_neoforge_loaders", {{"mcId", "1.19.2"}});
  EXPECT_EQ(body["kind"], "loader_unavailable") << body.dump();
}

}  // namespace
