// The real program launches the tiny game on Java 17 with an XML console and is killed while the
// game is still printing: the launch log still gets every event, decoded. In either console mode
// a link planted at the launch log's next name is passed over, and neither the game nor the
// console holds any of the launcher's descriptors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "data_root/data_root.hpp"
#include "data_root/location/pointer.hpp"
#include "support/game_mirror.hpp"
#include "support/headless_app.hpp"
#include "support/http_fixture.hpp"
#include "support/process_tree.hpp"
#include "support/temp_dir.hpp"
#include "support/tiny_game.hpp"
#include "support/wait_until.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using quarnel::testing::read_file;
using quarnel::testing::sha1_hex;
using quarnel::testing::write_file;

constexpr int kEvents = 60;
constexpr int kBeforeKill = 30;

enum class Console { Xml, Plain };

// A data root with one instance of the tiny game, whose version sends its console through
// log4j's XML layout (or names no log configuration, so the console goes straight into the log);
// the game prints kEvents events and holds after kBeforeKill of them.
void write_data_root(const fs::path& root, Console console = Console::Xml) {
  const auto& jars = quarnel::testing::tiny_game_jars();
  const auto entry = [](const std::string& path, const std::string& bytes) {
    return json{{"path", path}, {"url", ""}, {"sha1", sha1_hex(bytes)}, {"size", bytes.size()}};
  };
  const std::string config = "<Configuration><Appenders/></Configuration>\n";
  write_file(root / "assets/log_configs/client-test.xml", config);
  const json version = {
      {"id", "1.20.4"},
      {"mainClass", "game.Main"},
      {"assets", "12"},
      {"javaVersion", {{"component", "java-runtime-gamma"}, {"majorVersion", 17}}},
      {"downloads",
       {{"client", {{"url", ""}, {"sha1", sha1_hex(jars.client)}, {"size", jars.client.size()}}}}},
      {"libraries",
       json::array(
           {{{"name", "quarnel:testlib:1.0"},
             {"downloads",
              {{"artifact", entry("quarnel/testlib/1.0/testlib-1.0.jar", jars.library)}}}},
            {{"name", "quarnel:natives:1.0"},
             {"natives", {{"linux", "natives-linux"}}},
             {"downloads",
              {{"classifiers",
                {{"natives-linux",
                  entry("quarnel/natives/1.0/natives-1.0-natives-linux.jar", jars.natives)}}}}}}})},
      {"arguments",
       {{"jvm", json::array({"-Djava.library.path=${natives_directory}", "-cp", "${classpath}"})},
        {"game", json::array({"--xmlEvents", std::to_string(kEvents), "--holdAfter",
                              std::to_string(kBeforeKill)})}}},
      {"logging",
       {{"client",
         {{"argument", "-Dlog4j.configurationFile=${path}"},
          {"file",
           {{"id", "client-test.xml"},
            {"sha1", sha1_hex(config)},
            {"size", config.size()},
            {"url", "http://127.0.0.1:9/unused"}}},
          {"type", "log4j2-xml"}}}}}};
  json written = version;
  if (console == Console::Plain) written.erase("logging");
  write_file(root / "versions/1.20.4/1.20.4.json", written.dump());
  write_file(root / "versions/1.20.4/1.20.4.jar", jars.client);
  write_file(root / "libraries/quarnel/testlib/1.0/testlib-1.0.jar", jars.library);
  write_file(root / "libraries/quarnel/natives/1.0/natives-1.0-natives-linux.jar", jars.natives);
  write_file(root / "account.json",
             json{{"version", 3},
                  {"accounts", json::array({{{"id", "of-1"},
                                             {"kind", "offline"},
                                             {"name", "Steve"},
                                             {"uuid", "5627dd98-e6be-3c21-b8a8-e92344183641"},
                                             {"expires_at", nullptr}}})},
                  {"active_id", "of-1"}}
                 .dump());
  write_file(root / "instances/game/instance.json",
             json{{"id", "game"},
                  {"name", "Game"},
                  {"mc_version", "1.20.4"},
                  {"loader", "vanilla"},
                  {"loader_version", nullptr},
                  {"max_heap_mb", 512},
                  {"extra_jvm_args", ""},
                  {"created_unix_ms", 1700000000000.0},
                  {"java", {{"kind", "custom"}, {"path", quarnel::testing::kTinyGameJava}}}}
                 .dump());
}

// The decoded event lines of the launch log, in order.
std::vector<std::string> event_lines(const fs::path& log) {
  std::vector<std::string> lines;
  std::istringstream in(read_file(log));
  for (std::string line; std::getline(in, line);)
    if (line.find("Event ") != std::string::npos) lines.push_back(line);
  return lines;
}

// The child of `parent` that runs the console mode, or 0. Other processes come and go meanwhile.
pid_t console_of(pid_t parent) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    std::getline(stat, text);
    const auto close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) continue;
    std::istringstream fields(text.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    fields >> state >> ppid;
    std::ifstream cmdline(entry.path() / "cmdline");
    const std::string args{std::istreambuf_iterator<char>(cmdline), {}};
    if (ppid == parent && args.ends_with(std::string("\0--xml-console\0", 15)))
      return std::stoi(name);
  }
  return 0;
}

TEST(HeadlessLaunch, AGameKilledWithTheLauncherMidOutputLeavesEveryLineInTheLaunchLog) {
  quarnel::testing::TempDataRoot data;
  const fs::path root = data.path() / "root";
  write_data_root(root);
  ASSERT_TRUE(
      quarnel::data_root::write_pointer(*quarnel::data_root::data_location_pointer_path(), root));
  const fs::path game_dir = root / "instances/game/.minecraft";
  // Whatever happens below, the game is let go, so it ends.
  struct Release {
    fs::path go;
    ~Release() { write_file(go, ""); }
  } release{game_dir / "go"};

  auto app = quarnel::testing::start_headless(QUARNEL_BINARY, {{"TZ", "UTC0"}});
  ASSERT_GT(app.port, 0) << app.first_line;
  ASSERT_TRUE(quarnel::testing::wait_for_startup_sweep(root / "logs/quarnel.log"));
  const auto [status, pid] = quarnel::testing::call_command(
      app, "launch_instance",
      {{"instanceId", "game"}, {"quickPlay", nullptr}, {"options", nullptr}});
  ASSERT_EQ(status, 200) << pid;
  const auto game = pid.get<std::uint32_t>();

  fs::path log;
  ASSERT_TRUE(quarnel::testing::wait_until([&] {
    for (const auto& e : fs::directory_iterator(root / "instances/game/logs"))
      if (e.path().filename().string().starts_with("launch-")) log = e.path();
    return !log.empty() && event_lines(log).size() == kBeforeKill;
  }));
  // The console is decoded outside the launcher's process group and the game's.
  const pid_t console = console_of(app.pid);
  EXPECT_NE(console, 0);
  if (console != 0) {
    EXPECT_NE(::getpgid(console), ::getpgid(app.pid));
    EXPECT_NE(::getpgid(console), ::getpgid(static_cast<pid_t>(game)));
  }

  quarnel::testing::stop_headless(app);  // SIGKILL
  write_file(game_dir / "go", "");
  ASSERT_TRUE(quarnel::testing::wait_until([&] {
    return !quarnel::testing::process_alive(game) &&
           (console == 0 || !quarnel::testing::process_alive(static_cast<std::uint32_t>(console)));
  }));
  std::vector<std::string> expected;
  for (int i = 1; i <= kEvents; ++i)
    expected.push_back("[22:13:20] [Render thread/INFO]: Event " + std::to_string(i) + " of " +
                       std::to_string(kEvents));
  EXPECT_EQ(event_lines(log), expected);
  EXPECT_EQ(read_file(game_dir / "stdout-check.txt"), "checkError=false");
}

// What /proc shows for each open descriptor of `pid`.
std::map<int, std::string> descriptors(pid_t pid) {
  std::map<int, std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "fd", ec)) {
    std::error_code link_ec;
    const auto target = fs::read_symlink(e.path(), link_ec);
    if (!link_ec) out[std::stoi(e.path().filename().string())] = target.string();
  }
  return out;
}

std::string describe(const std::map<int, std::string>& fds) {
  std::string out;
  for (const auto& [fd, target] : fds) out += std::to_string(fd) + " -> " + target + "\n";
  return out;
}

class HeadlessLaunchModes : public ::testing::TestWithParam<Console> {
 protected:
  void SetUp() override {
    write_data_root(root(), GetParam());
    ASSERT_TRUE(quarnel::data_root::write_pointer(*quarnel::data_root::data_location_pointer_path(),
                                                  root()));
    app_ = quarnel::testing::start_headless(
        QUARNEL_BINARY, {{"TZ", "UTC0"},
                         {"QUARNEL_EXTRA_ALLOWED_HOSTS", "127.0.0.1"},
                         {"QUARNEL_FORGE_META_OVERRIDE", fixture_.url("/forge")},
                         {"QUARNEL_FORGE_PROMOTIONS_OVERRIDE", fixture_.url("/forge")}});
    ASSERT_GT(app_.port, 0) << app_.first_line;
    ASSERT_TRUE(quarnel::testing::wait_for_startup_sweep(root() / "logs/quarnel.log"));
  }
  void TearDown() override {
    quarnel::testing::stop_headless(app_);
    write_file(game_dir() / "go", "");
    if (game_ != 0)
      EXPECT_TRUE(quarnel::testing::wait_until([&] { return !quarnel::testing::process_alive(game_); }));
  }

  // Launches the game and waits until it holds, kBeforeKill events into the launch log it made.
  void launch() {
    const auto [status, pid] = quarnel::testing::call_command(
        app_, "launch_instance",
        {{"instanceId", "game"}, {"quickPlay", nullptr}, {"options", nullptr}});
    ASSERT_EQ(status, 200) << pid;
    game_ = pid.get<std::uint32_t>();
    ASSERT_TRUE(quarnel::testing::wait_until([&] {
      for (const auto& e : fs::directory_iterator(root() / "instances/game/logs"))
        if (e.path().filename().string().starts_with("launch-") && !e.is_symlink()) log_ = e.path();
      if (log_.empty()) return false;
      int events = 0;
      for (const auto& line : event_lines(log_)) events += line.find(" of ") != std::string::npos;
      return events == kBeforeKill;
    }));
  }

  fs::path root() const { return data_.path() / "root"; }
  fs::path game_dir() const { return root() / "instances/game/.minecraft"; }

  quarnel::testing::HttpFixture fixture_;
  quarnel::testing::TempDataRoot data_;
  quarnel::testing::HeadlessApp app_;
  std::uint32_t game_ = 0;
  fs::path log_;
};

INSTANTIATE_TEST_SUITE_P(Consoles, HeadlessLaunchModes, ::testing::Values(Console::Xml, Console::Plain),
                         [](const auto& info) { return info.param == Console::Xml ? "Xml" : "Plain"; });

// The game and its mods can write the logs folder and foresee the next name (seconds, then a
// counter that starts again with each run of the launcher).
TEST_P(HeadlessLaunchModes, ALinkPlantedAtTheLaunchLogsNextNameIsPassedOver) {
  const fs::path outside = data_.path() / "outside.txt";
  write_file(outside, "mine\n");
  const fs::path logs = root() / "instances/game/logs";
  fs::create_directories(logs);
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  for (auto second = now - 5; second < now + 120; ++second)
    fs::create_symlink(outside, logs / ("launch-" + std::to_string(second) + "-0.log"));

  ASSERT_NO_FATAL_FAILURE(launch());
  EXPECT_EQ(read_file(outside), "mine\n");
  EXPECT_FALSE(log_.filename().string().ends_with("-0.log")) << log_;
  EXPECT_NE(read_file(log_).find("Event 1 of"), std::string::npos);
}

TEST_P(HeadlessLaunchModes, TheGameAndItsConsoleHoldNoneOfTheLaunchersDescriptors) {
  // A request first, whatever its answer, so the launcher holds a kept-alive connection when it
  // starts the game.
  quarnel::testing::call_command(app_, "list_forge_loaders", {{"mcId", "1.20.4"}});
  ASSERT_FALSE(fixture_.requests().empty());
  ASSERT_NO_FATAL_FAILURE(launch());

  // A socket or pipe the launcher holds too was handed down; files the JVM opens on its own
  // (its modules, the jars) are the game's.
  const auto launcher = descriptors(app_.pid);
  std::set<std::string> shared;
  for (const auto& [fd, target] : launcher) shared.insert(target);
  const auto game = descriptors(static_cast<pid_t>(game_));
  for (const auto& [fd, target] : game) {
    if (fd <= 2) continue;
    const bool object = target.starts_with("socket:") || target.starts_with("pipe:") ||
                        target.starts_with("anon_inode:");
    EXPECT_FALSE(object && shared.contains(target))
        << "the game holds " << fd << " -> " << target << "\ngame:\n" << describe(game)
        << "launcher:\n" << describe(launcher);
  }
  if (GetParam() == Console::Xml) {
    const pid_t console = console_of(app_.pid);
    ASSERT_NE(console, 0);
    const auto held = descriptors(console);
    std::set<int> numbers;
    for (const auto& [fd, target] : held) numbers.insert(fd);
    EXPECT_EQ(numbers, (std::set<int>{0, 1, 2})) << describe(held);
  }
}

}  // namespace
