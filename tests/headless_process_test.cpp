// The real program in headless mode: its first line, a call, a refused call, a progress channel
// on the events socket, and a clean exit on SIGTERM that ends what the application leaves running.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "data_root/data_root.hpp"
#include "data_root/location/pointer.hpp"
#include "process/pid_file.hpp"
#include "support/event_stream.hpp"
#include "support/headless_app.hpp"
#include "support/process_tree.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using quarnel::testing::start_headless;

TEST(HeadlessProcess, ServesCallsBehindItsTokenAndStopsOnSigterm) {
  const std::string binary = QUARNEL_BINARY;
  quarnel::testing::TempDataRoot data;  // keeps the run away from the real home folder
  // and, named by the pointer, from a portable root beside the binary that later runs would share
  std::filesystem::create_directories(data.path() / "root");
  ASSERT_TRUE(quarnel::data_root::write_pointer(*quarnel::data_root::data_location_pointer_path(),
                                                data.path() / "root"));

  auto app = start_headless(binary);
  ASSERT_GT(app.pid, 0);
  ASSERT_GT(app.port, 0) << app.first_line;
  const int port = app.port;
  const std::string token = app.token;

  httplib::Client client("127.0.0.1", port);
  auto greet = client.Post("/ipc/greet", {{"X-Quarnel-Token", token}}, R"({"name":"Ann","x":1})",
                           "application/json");
  ASSERT_TRUE(greet);
  EXPECT_EQ(greet->status, 200);
  EXPECT_EQ(greet->body, R"({"message":"Hello, Ann! — Quarnel is alive."})");

  auto missing = client.Post("/ipc/instance_journal_read", {{"X-Quarnel-Token", token}},
                             R"({"instanceId":"a"})", "application/json");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 400);
  EXPECT_EQ(
      missing->body,
      R"("invalid args `limit` for command `instance_journal_read`: command instance_journal_read missing required key limit")");

  auto unauthenticated = client.Post("/ipc/greet", R"({"name":"Ann"})", "application/json");
  ASSERT_TRUE(unauthenticated);
  EXPECT_EQ(unauthenticated->status, 401);

  kill(app.pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(app.pid, &status, 0), app.pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  fclose(app.out);
}

// The window lives in a module the program opens only for its window: a headless run maps none
// of the GTK stack, and the module, opened by the real program where there is no display, binds
// to everything it needs from the program (the error then is the display's, not the module's).
// Libraries only an update (libarchive, with libxml2 and ICU) or an import from the Modrinth app
// (SQLite) needs are opened by that work, not linked into every start.
TEST(HeadlessProcess, LeavesTheWindowLibrariesToTheWindow) {
  quarnel::testing::TempDataRoot data;
  std::filesystem::create_directories(data.path() / "root");
  ASSERT_TRUE(quarnel::data_root::write_pointer(*quarnel::data_root::data_location_pointer_path(),
                                                data.path() / "root"));
  auto app = start_headless(QUARNEL_BINARY);
  ASSERT_GT(app.port, 0) << app.first_line;
  std::ifstream maps("/proc/" + std::to_string(app.pid) + "/maps");
  const std::regex window_library(
      R"(/lib(gtk|gdk|webkit|javascriptcore|ayatana|appindicator|indicator|dbusmenu)[^/]*$)"
      R"(|/quarnel-window\.so$)");
  const std::regex rare_library(R"(/lib(archive|xml2|icuuc|icudata|sqlite3)\.so[^/]*$)");
  std::string line, window_mapped, rare_mapped;
  while (std::getline(maps, line)) {
    if (std::regex_search(line, window_library)) window_mapped += line + "\n";
    if (std::regex_search(line, rare_library)) rare_mapped += line + "\n";
  }
  quarnel::testing::stop_headless(app);
  EXPECT_EQ(window_mapped, "");
  EXPECT_EQ(rare_mapped, "");

  const fs::path run = data.path() / "run";
  fs::create_directories(run);
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR='" +
                              run.string() + "' '" + QUARNEL_BINARY + "' 2>&1";
  FILE* out = popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string said;
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, out)) said.append(buffer, n);
  const int status = pclose(out);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << said;
  EXPECT_NE(said.find("quarnel: no display to open the window on; try --headless"),
            std::string::npos)
      << said;
}

// A server process an earlier run left behind, still named by its pid file, is ended with its
// children when the program exits.
TEST(HeadlessProcess, ExitEndsServersLeftByAnEarlierRun) {
  namespace fs = std::filesystem;
  quarnel::testing::TempDataRoot data;
  const fs::path root = data.path() / "root";
  fs::create_directories(root / "servers" / "old" / "runtime");
  ASSERT_TRUE(
      quarnel::data_root::write_pointer(*quarnel::data_root::data_location_pointer_path(), root));
  // Only a Java process is taken for a leftover server: a copy of sh under a Java-like path.
  const fs::path java = data.path() / "jdk" / "bin" / "java";
  fs::create_directories(java.parent_path());
  fs::copy_file("/bin/sh", java);
  fs::permissions(java, fs::perms::owner_all);
  const auto leftover = quarnel::testing::spawn_sleeping_tree(true, java.string());
  const fs::path pid_file = root / "servers" / "old" / "runtime" / "server.pid";
  ASSERT_TRUE(quarnel::process::write_pid_file(pid_file, leftover.members[0]));

  auto app = start_headless(QUARNEL_BINARY);
  ASSERT_GT(app.pid, 0);
  ASSERT_NE(app.first_line.find("QUARNEL_URL="), std::string::npos) << app.first_line;
  kill(app.pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(app.pid, &status, 0), app.pid);
  fclose(app.out);

  for (std::uint32_t pid : leftover.members) EXPECT_FALSE(quarnel::testing::process_alive(pid));
  EXPECT_EQ(quarnel::testing::reap_child(leftover.root), SIGKILL);
  EXPECT_FALSE(fs::exists(pid_file));
  std::ostringstream log;
  log << std::ifstream(root / "logs" / "quarnel.log").rdbuf();
  EXPECT_NE(log.str().find("[exit] stopped the server process " +
                           std::to_string(leftover.members[0]) + " of old"),
            std::string::npos)
      << log.str();
}

// The start-up work nothing waits for runs once the URL line is out: an instance's trash entry
// older than the start is purged while the server answers.
TEST(HeadlessProcess, PurgesExpiredTrashOnceItAnswers) {
  quarnel::testing::TempDataRoot data;
  const fs::path root = data.path() / "root";
  const fs::path expired = root / "instances" / "old" / "quarnel" / "trash" / "1000-abcdef12";
  const fs::path fresh = root / "instances" / "old" / "quarnel" / "trash" / "kept-by-name";
  quarnel::testing::write_file(expired / "record.json", "{}");
  quarnel::testing::write_file(fresh / "record.json", "{}");
  ASSERT_TRUE(
      quarnel::data_root::write_pointer(*quarnel::data_root::data_location_pointer_path(), root));
  auto app = start_headless(QUARNEL_BINARY);
  ASSERT_GT(app.port, 0) << app.first_line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (fs::exists(expired) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  quarnel::testing::stop_headless(app);
  EXPECT_FALSE(fs::exists(expired));
  EXPECT_TRUE(fs::exists(fresh / "record.json"));  // not a trash entry's name: left alone
}

// The page takes a channel's messages only as numbered frames and lets go of its listener at the
// end frame: a clone's progress must arrive that way, whole and in order, before its answer.
TEST(HeadlessProcess, AProgressChannelArrivesNumberedAndEnds) {
  quarnel::testing::TempDataRoot data;
  const fs::path root = data.path() / "root";
  const fs::path game = root / "instances" / "src" / ".minecraft";
  quarnel::testing::write_file(root / "instances" / "src" / "instance.json",
                               json{{"id", "src"},
                                    {"name", "Source"},
                                    {"mc_version", "1.20.4"},
                                    {"loader", "vanilla"},
                                    {"loader_version", nullptr},
                                    {"max_heap_mb", 2048},
                                    {"extra_jvm_args", ""},
                                    {"created_unix_ms", 1700000000000.0}}
                                   .dump());
  constexpr int kMods = 12, kConfigs = 5;
  for (int i = 0; i < kMods; ++i)
    quarnel::testing::write_file(game / "mods" / ("m" + std::to_string(i) + ".jar"), "jar");
  for (int i = 0; i < kConfigs; ++i)
    quarnel::testing::write_file(game / "config" / ("c" + std::to_string(i) + ".toml"), "x=1");
  ASSERT_TRUE(quarnel::data_root::write_pointer(*quarnel::data_root::data_location_pointer_path(), root));
  auto app = start_headless(QUARNEL_BINARY);
  ASSERT_GT(app.port, 0) << app.first_line;
  quarnel::testing::EventStream events(app.port, app.token, std::chrono::seconds(60));

  const std::string channel = "__CHANNEL__:t-1";
  const auto [status, body] = quarnel::testing::call_command(
      app, "clone_instance",
      {{"sourceId", "src"}, {"newName", "Copy"}, {"options",
        {{"saves", false}, {"settings", false}, {"packs", false}, {"config", true},
         {"options_txt", false}, {"playtime", false}}}, {"onProgress", channel}});
  EXPECT_EQ(status, 200) << body;
  const auto frames = events.until(0, channel, [](const json& f) { return f.contains("end"); });
  quarnel::testing::stop_headless(app);
  ASSERT_FALSE(frames.empty()) << "no end frame in\n" << events.dump();

  std::map<std::string, json> last;  // of each step
  for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
    ASSERT_EQ(frames[i]["index"], i) << frames[i];
    ASSERT_TRUE(frames[i].contains("message")) << frames[i];
    last[frames[i]["message"]["step"]] = frames[i]["message"];
  }
  EXPECT_EQ(frames.back(), json({{"index", frames.size() - 1}, {"end", true}}));
  EXPECT_EQ(last["mods"], json({{"step", "mods"}, {"current", kMods}, {"total", kMods}}));
  EXPECT_EQ(last["config"], json({{"step", "config"}, {"current", kConfigs}, {"total", kConfigs}}));
}

}  // namespace
