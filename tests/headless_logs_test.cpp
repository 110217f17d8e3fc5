// Log commands through the real program (`quarnel --headless`, commands over HTTP): the newest
// crash report of an instance, hints for a text on either side, and the diagnosis of a server
// from the files in its folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "data_root/data_root.hpp"
#include "data_root/location/pointer.hpp"
#include "support/headless_app.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using quarnel::testing::write_file;

// Appends whole copies, so a multi-byte character is never split. `n` counts copies, not bytes:
// "é" 600 times is 600 characters but 1200 bytes of UTF-8. Zero or a negative `n` gives an empty
// string.
std::string utf8_repeat(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// Sets access and modification time to the same whole second, so the age order of files does not
// depend on how fast the test wrote them. A failed assertion leaves only this function; the caller
// goes on with the failure recorded.
void set_mtime(const fs::path& path, time_t secs) {
  const struct timespec times[2] = {{secs, 0}, {secs, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A port nothing listens on now, so a busy 25565 on this machine cannot decide a diagnosis.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so the port is 0 and the address the wildcard: bind then lets the kernel choose a free
  // port, and getsockname reads back which one it was.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    // Zero stands for failure here; a socket that could not be opened also ends on this path,
    // because bind refuses the bad descriptor.
    return 0;
  }
  ::close(fd);
  // The kernel reports the port in network byte order, while server.properties needs the plain
  // number.
  return ntohs(addr.sin_port);
}

// Lays out a data root with two instances and two servers, then starts the program on it. Each
// test gets its own folder and its own process, so nothing carries over between them.
class HeadlessLogs : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both instances get a valid record, but only "inst" gets crash reports further down; "quiet"
    // is the case with nothing to find.
    for (const char* id : {"inst", "quiet"}) {
      write_file(root() / "instances" / id / "instance.json",
                 json{{"id", id}, {"name", id}, {"mc_version", "1.20.1"}, {"loader", "vanilla"},
                      {"loader_version", nullptr}, {"max_heap_mb", 2048}, {"extra_jvm_args", ""},
                      {"created_unix_ms", 1700000000000.0}}
                     .dump());
    }
    // Three ages on purpose: the older report, the newer report, and notes.txt newest of all, so
    // picking by time without looking at the file name would return the wrong file. The two
    // reports have the same order by name and by time, so the test does not tell which of them
    // decides.
    const fs::path crashes = root() / "instances" / "inst" / ".minecraft" / "crash-reports";
    write_file(crashes / "crash-2026-12-18_10.00.00-client.txt", "the older report");
    set_mtime(crashes / "crash-2026-12-18_10.00.00-client.txt", 1'000'000);
    write_file(crashes / "crash-2026-12-19_10.00.00-client.txt", newest_report());
    set_mtime(crashes / "crash-2026-12-19_10.00.00-client.txt", 2'000'000);
    write_file(crashes / "notes.txt", "not a crash report");
    set_mtime(crashes / "notes.txt", 3'000'000);

    // One server per diagnosis: "Unsigned" has its EULA flag off and no log at all, "Heap" has it
    // on, so the out-of-memory line in its log is what remains to be found.
    server("Unsigned", false, 2048);
    server("Heap", true, 4096);
    write_file(root() / "servers" / "Heap" / "runtime" / "logs" / "server-latest.log",
               "[12:00:00] [Server thread/ERROR]: Exception: java.lang.OutOfMemoryError: Java heap space\n");

    // Must come before the start, because the program finds its data root through this pointer.
    ASSERT_TRUE(quarnel::data_root::write_pointer(*quarnel::data_root::data_location_pointer_path(), root()));
    app_ = quarnel::testing::start_headless(QUARNEL_BINARY);
    ASSERT_GT(app_.port, 0) << app_.first_line;
  }
  // GoogleTest calls this even when an assertion in SetUp failed, so `app_` can still be in its
  // default state here.
  void TearDown() override { quarnel::testing::stop_headless(app_); }

  void server(const std::string& id, bool eula, int heap) {
    write_file(root() / "servers" / id / "server.json",
               json{{"id", id}, {"name", id}, {"mc_version", "1.20.4"}, {"loader", "vanilla"},
                    {"loader_version", nullptr}, {"max_heap_mb", heap}, {"extra_jvm_args", ""},
                    {"created_unix_ms", 1700000000000.0}, {"eula_accepted", eula}}
                   .dump());
    write_file(root() / "servers" / id / "runtime" / "server.properties",
               "server-port=" + std::to_string(free_port()) + "\n");
  }
  // 32 header characters, a line break and 600 letters make 633 characters, or 1233 bytes, so the
  // report is longer than the preview by either count.
  static std::string newest_report() { return "---- Minecraft Crash Report ----\n" + utf8_repeat("é", 600); }
  std::pair<int, json> call(const std::string& command, const json& args) {
    return quarnel::testing::call_command(app_, command, args);
  }
  fs::path root() const { return data_.path() / "root"; }

  quarnel::testing::TempDataRoot data_;
  quarnel::testing::HeadlessApp app_;
};

TEST_F(HeadlessLogs, LatestCrashIsTheNewestReportWithItsFirstCharacters) {
  auto [status, crash] = call("latest_crash", {{"instanceId", "inst"}});
  ASSERT_EQ(status, 200) << crash;
  const fs::path newest = root() / "instances" / "inst" / ".minecraft" / "crash-reports" /
                          "crash-2026-12-19_10.00.00-client.txt";
  EXPECT_EQ(fs::path(crash["path"].get<std::string>()), newest);
  // 500 characters, not bytes: the 468 accented letters after the 32-character header line.
  EXPECT_EQ(crash["preview"], "---- Minecraft Crash Report ----\n" + utf8_repeat("é", 467));

  // An instance without reports is an ordinary answer, 200 with null, while an id that climbs out
  // of the instances folder is an error.
  auto [quiet_status, none] = call("latest_crash", {{"instanceId", "quiet"}});
  EXPECT_EQ(quiet_status, 200);
  EXPECT_TRUE(none.is_null()) << none;
  EXPECT_NE(call("latest_crash", {{"instanceId", "../inst"}}).first, 200);
}

TEST_F(HeadlessLogs, AnnotateTextMarksOnlyTheSidesPatterns) {
  const std::string text =
      "[12:00:00] [Server thread/INFO]: Starting\n"
      "**** FAILED TO BIND TO PORT!\n"
      "\n"
      "Pixel format not accelerated\n"
      "Can't keep up! Is the server overloaded?\n";
  struct Case {
    const char* side;
    json lines;  // [line, pattern id] pairs
  };
  const Case cases[] = {
      {"server", json::array({json::array({1, "server-port-in-use"}), json::array({4, "server-cant-keep-up"})})},
      {"client", json::array({json::array({3, "pixel-format-not-accelerated"}), json::array({4, "server-cant-keep-up"})})},
  };
  for (const auto& c : cases) {
    auto [status, answer] = call("annotate_log_text", {{"text", text}, {"side", c.side}});
    ASSERT_EQ(status, 200) << answer;
    json got = json::array();
    for (const auto& a : answer["annotations"]) got.push_back(json::array({a["line"], a["pattern_id"]}));
    EXPECT_EQ(got, c.lines) << c.side;
    // Each named pattern comes with its English copy, once.
    ASSERT_EQ(answer["patterns"].size(), c.lines.size()) << answer;
    for (const auto& p : answer["patterns"]) EXPECT_FALSE(p["title"].get<std::string>().empty()) << p;
  }
  EXPECT_NE(call("annotate_log_text", {{"text", text}, {"side", "both"}}).first, 200);
}

TEST_F(HeadlessLogs, ServerDiagnoseReadsTheServersFolder) {
  const char* keys[] = {"status", "diagnosis", "client_mods", "forge_skip_count", "log_signature",
                        "server_repair", "port_in_use", "orphan_pid", "corrupt_jar", "suggested_heap_mb",
                        "conflict_mods", "suggested_port", "exit_code"};
  struct Case {
    const char* id;
    const char* pattern;
    const char* repair;
    bool signed_log;
  };
  const Case cases[] = {
      {"Unsigned", "server-eula-not-accepted", "accept_eula", false},
      {"Heap", "server-out-of-memory", "raise_heap", true},
  };
  for (const auto& c : cases) {
    auto [status, d] = call("server_diagnose", {{"id", c.id}});
    ASSERT_EQ(status, 200) << d;
    // The size check together with the lookups below pins the exact set of keys: a field added to
    // the answer fails here, a field dropped fails in the loop.
    EXPECT_EQ(d.size(), std::size(keys)) << d;
    for (const char* key : keys) EXPECT_TRUE(d.contains(key)) << c.id << " lacks " << key;
    EXPECT_EQ(d["status"], "actionable") << d;
    EXPECT_EQ(d["diagnosis"]["pattern_id"], c.pattern) << d;
    EXPECT_EQ(d["server_repair"], c.repair) << d;
    if (c.signed_log) {
      // 40 lowercase hex digits, matched over the whole string; a server without a log has null
      // instead.
      EXPECT_TRUE(std::regex_match(d["log_signature"].get<std::string>(), std::regex("[0-9a-f]{40}"))) << d;
    } else {
      EXPECT_TRUE(d["log_signature"].is_null()) << d;
    }
  }

  // A well-formed id that no server has is answered with status "none", not with an error.
  auto [missing_status, missing] = call("server_diagnose", {{"id", "Nobody"}});
  EXPECT_EQ(missing_status, 200);
  EXPECT_EQ(missing["status"], "none") << missing;
  // Not one folder name: nothing is read, whatever lies there.
  write_file(root() / "elsewhere" / "server.json", "{}");
  auto [refused_status, refused] = call("server_diagnose", {{"id", "../elsewhere"}});
  EXPECT_NE(refused_status, 200);
  EXPECT_EQ(refused, (json{{"kind", "io"}, {"path", "../elsewhere"}, {"details", "not a server id"}}));
}

}  // namespace
