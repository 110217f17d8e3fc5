// The console path of a running server: the stand-in server (tests/support/tiny_server) prints
// 200,000 lines under server_start while a client of the headless `/events` WebSocket takes
// every "server-log-line" event. Baseline: the same Java process with its output going to
// /dev/null. Both time the process from its spawn until the exit is known (ours: from the
// "server-spawned" to the "server-exited" event on the socket). The start's own work before the
// spawn (the version lookup and the Java probe, one more JVM start) is printed on its own as
// `start_to_spawn_s`. Goal: ratio of the medians at most 1.2.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_files.hpp"
#include "bench_goal.hpp"
#include "core/app.hpp"
#include "headless/headless_server.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/events.hpp"
#include "servers/records/runtime_files.hpp"
#include "servers/records/server_file.hpp"
#include "servers/running/runtime.hpp"
#include "servers_runtime/server_exited.hpp"
#include "servers_runtime/server_log_line.hpp"
#include "servers_runtime/server_registry.hpp"
#include "servers_runtime/server_spawned.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace beast = boost::beast;
namespace net = boost::asio;
using namespace quarnel;
using quarnel::bench::Clock;
using quarnel::bench::median;
using quarnel::bench::seconds_since;

constexpr int kLines = 200000;
constexpr int kRuns = 5;
constexpr const char* kJava = "/usr/lib/jvm/java-17-openjdk-amd64/bin/java";
// The commands the stand-in reads: the flood, then a clean stop.
const std::string kScript = "flood " + std::to_string(kLines) + "\nstop\n";

struct Folder {
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "quarnel-console-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  fs::path path;
};

fs::path build_stand_in(const fs::path& dir) {
  const fs::path source = fs::path(QUARNEL_SOURCE_DIR) / "tests/support/tiny_server";
  const std::string command = "cd '" + source.string() + "' && javac -d '" +
                              (dir / "classes").string() + "' tiny/Server.java && jar cfe '" +
                              (dir / "server.jar").string() + "' tiny.Server -C '" +
                              (dir / "classes").string() + "' .";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot build the stand-in");
  return dir / "server.jar";
}

// The baseline: java -jar server.jar in `runtime`, the script on stdin, output to /dev/null.
double baseline_run(const fs::path& runtime) {
  bench::write_file(runtime / "script.txt", kScript);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, (runtime / "script.txt").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, runtime.c_str());
  std::vector<std::string> args = {kJava, "-Xmx64M", "-Xss1m", "-XX:TieredStopAtLevel=1",
                                   "-jar", "server.jar", "nogui"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = -1;
  if (posix_spawn(&pid, kJava, &actions, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start java");
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return seconds_since(start);
}

// The `/events` socket: counts the server's console lines and waits for its exit.
class Listener {
 public:
  Listener(std::uint16_t port, const std::string& token) : ws_(ioc_) {
    ws_.next_layer().connect({net::ip::address_v4::loopback(), port});
    ws_.handshake("127.0.0.1:" + std::to_string(port), "/events?token=" + token);
    reader_ = std::thread([this] {
      beast::flat_buffer buffer;
      beast::error_code ec;
      while (ws_.read(buffer, ec), !ec) {
        const std::string event = event_name(beast::buffers_to_string(buffer.data()));
        buffer.clear();
        const auto now = Clock::now();
        std::lock_guard lock(mutex_);
        if (event == "server-log-line") ++lines_;
        if (event == "server-spawned") spawned_at_ = now;
        if (event == "server-exited") {
          exited_at_ = now;
          exited_ = true;
          changed_.notify_all();
        }
      }
    });
  }
  ~Listener() {
    beast::error_code ec;
    ws_.next_layer().shutdown(net::socket_base::shutdown_both, ec);
    reader_.join();
  }
  void reset() {
    std::lock_guard lock(mutex_);
    lines_ = 0;
    exited_ = false;
  }
  struct Run {
    std::size_t lines;
    Clock::time_point spawned_at, exited_at;
  };
  // The console lines seen once the exit arrived, and when the spawn and the exit were seen.
  Run wait_exit() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::minutes(2), [&] { return exited_; })) {
      throw std::runtime_error("no server-exited event");
    }
    return {lines_, spawned_at_, exited_at_};
  }

 private:
  net::io_context ioc_;
  beast::websocket::stream<net::ip::tcp::socket> ws_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t lines_ = 0;
  bool exited_ = false;
  Clock::time_point spawned_at_{}, exited_at_{};

  // Events go out as {"event": "<name>", "payload": ...}; the page parses the payload, but this
  // listener only counts, so reading the name keeps its own cost out of the figure.
  static std::string event_name(const std::string& message) {
    static constexpr std::string_view kHead = "{\"event\": \"";
    if (message.starts_with(kHead)) {
      const auto end = message.find('"', kHead.size());
      if (end != std::string::npos) return message.substr(kHead.size(), end - kHead.size());
    }
    return nlohmann::json::parse(message)["event"].get<std::string>();
  }
};

void BM_ServerConsole(benchmark::State& state) {
  Folder folder;
  const std::string jar = [&] {
    std::ifstream in(build_stand_in(folder.path / "build"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  const fs::path baseline = folder.path / "baseline";
  bench::write_file(baseline / "server.jar", jar);
  bench::write_file(baseline / "server.properties", "server-port=0\n");
  bench::write_file(baseline / "eula.txt", "eula=true\n");

  ipc::install_events<servers_runtime::ServerLogLine, servers_runtime::ServerSpawned,
                      servers_runtime::ServerExited>();
  ipc::EventHub hub;
  core::App app{data_root::DataRoot(folder.path / "root"), hub};
  ipc::CommandRegistry registry;
  ipc::CallContext context;
  context.app = &app;
  ipc::Dispatcher dispatcher(registry, context);
  headless::HeadlessServer server(dispatcher, hub, [](std::string_view) {
    return std::optional<headless::Asset>();
  });
  const auto port = server.start();
  if (!port) throw std::runtime_error("cannot start the headless server");
  Listener listener(*port, server.token());

  const std::string id = "bench";
  const auto paths = data_root::server_paths(app.data_root().app_dir(), *util::SafeName::from(id));
  servers::records::ServerFile record;
  record.id = record.name = id;
  record.mc_version = "1.20.4";
  record.max_heap_mb = 64;
  record.extra_jvm_args = "-Xss1m -XX:TieredStopAtLevel=1";
  record.created_unix_ms = 1;
  record.eula_accepted = true;
  record.java_component = "java-runtime-gamma";
  record.java_major = 17;
  record.java = instances::JavaChoice::custom(kJava);
  if (!servers::records::write_server_file(paths.server_json, record)) throw std::runtime_error("record");
  bench::write_file(paths.runtime / "server.jar", jar);
  bench::write_file(paths.runtime / "server.properties", "server-port=0\n");
  bench::write_file(paths.runtime / "eula.txt", "eula=true\n");

  std::vector<double> ours, theirs, before_spawn;
  std::size_t short_runs = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRuns; ++i) {
      theirs.push_back(baseline_run(baseline));
      listener.reset();
      const auto start = Clock::now();
      if (!servers::start_server(app, id)) throw std::runtime_error("server_start failed");
      if (!servers::send_server_command(id, "flood " + std::to_string(kLines)) ||
          !servers::send_server_command(id, "stop")) {
        throw std::runtime_error("the console refused the script");
      }
      const auto run = listener.wait_exit();
      if (run.spawned_at < start) throw std::runtime_error("no server-spawned event");
      ours.push_back(std::chrono::duration<double>(run.exited_at - run.spawned_at).count());
      before_spawn.push_back(std::chrono::duration<double>(run.spawned_at - start).count());
      if (run.lines < static_cast<std::size_t>(kLines)) ++short_runs;
      // The next start waits for this run's readers to let go.
      while (servers::live_console_readers() > 0) std::this_thread::yield();
    }
  }
  server.stop();
  state.SetIterationTime(median(ours));
  state.counters["quarnel_s"] = median(ours);
  state.counters["devnull_s"] = median(theirs);
  state.counters["start_to_spawn_s"] = median(before_spawn);
  quarnel::bench::at_most(state, "console_vs_devnull", median(ours) / median(theirs), 1.2);
  state.counters["runs_missing_lines"] = static_cast<double>(short_runs);  // must be 0
}
BENCHMARK(BM_ServerConsole)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
