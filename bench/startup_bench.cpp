// Start-up of the real `quarnel --headless` (the Release binary beside this benchmark): the time
// from exec to its QUARNEL_URL line, against the start of `python3 -S -c pass` measured side by
// side (goal: ratio of the medians at most 2.0), and what it holds once idle, 1 s after the line
// (goals: VmRSS at most 25 MiB, RssAnon at most 8 MiB). Median of 20 starts, each on a fresh
// home and XDG folders, every remote service pointed at a closed local port so nothing leaves
// the machine; the python starts are interleaved with ours so both see the same machine.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_files.hpp"
#include "bench_goal.hpp"
#include "process_status.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using quarnel::bench::Clock;
using quarnel::bench::process_status;
using quarnel::bench::read_line;
using quarnel::bench::status_mib;
using quarnel::bench::status_number;
using quarnel::bench::seconds_since;

constexpr int kStarts = 20;
constexpr auto kSettle = std::chrono::seconds(1);

// A fresh home for one start, removed afterwards.
struct Home {
  Home() {
    std::string pattern = (fs::temp_directory_path() / "quarnel-startup-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
    for (const char* dir : {"home", "data", "config", "state", "cache", "run"}) {
      fs::create_directories(path / dir);
      ::chmod((path / dir).c_str(), 0700);
    }
    // A default data folder that exists is the root; without it a writable folder beside the
    // binary would become a portable root every later start shares.
    fs::create_directories(path / "data" / "com.quarnel.app" / "instances");
  }
  ~Home() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  Home(const Home&) = delete;
  Home& operator=(const Home&) = delete;

  fs::path path;
};

// The caller's environment with the home folders and every remote service replaced: port 1 on
// 127.0.0.1 is closed, so a request fails at once instead of going out.
std::vector<std::string> quarnel_env(const Home& home) {
  const std::string closed = "http://127.0.0.1:1";
  const std::vector<std::pair<std::string, std::string>> set = {
      {"HOME", (home.path / "home").string()},
      {"XDG_DATA_HOME", (home.path / "data").string()},
      {"XDG_CONFIG_HOME", (home.path / "config").string()},
      {"XDG_STATE_HOME", (home.path / "state").string()},
      {"XDG_CACHE_HOME", (home.path / "cache").string()},
      {"XDG_RUNTIME_DIR", (home.path / "run").string()},
      // No session bus: the credential store answers "unavailable" without waiting.
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home.path / "run" / "no-bus").string()},
      {"QUARNEL_EXTRA_ALLOWED_HOSTS", "127.0.0.1"},
      {"QUARNEL_MANIFEST_URL_OVERRIDE", closed + "/manifest.json"},
      {"QUARNEL_FABRIC_META_OVERRIDE", closed + "/fabric"},
      {"QUARNEL_QUILT_META_OVERRIDE", closed + "/quilt"},
      {"QUARNEL_FORGE_META_OVERRIDE", closed + "/forge"},
      {"QUARNEL_NEOFORGE_META_OVERRIDE", closed + "/neoforge"},
      {"QUARNEL_FORGE_PROMOTIONS_OVERRIDE", closed + "/forge-promotions"},
      {"QUARNEL_NEOFORGE_PROMOTIONS_OVERRIDE", closed + "/neoforge-promotions"},
      {"QUARNEL_JRE_TOPLEVEL_URL_OVERRIDE", closed + "/jre"},
      {"QUARNEL_SESSIONSERVER_URL_OVERRIDE", closed + "/session"},
      {"QUARNEL_MC_SERVICES_BASE_OVERRIDE", closed + "/services"},
      {"QUARNEL_MC_PROFILE_URL_OVERRIDE", closed + "/profile"},
      {"QUARNEL_MS_TOKEN_URL_OVERRIDE", closed + "/token"},
      {"QUARNEL_XBL_URL_OVERRIDE", closed + "/xbl"},
      {"QUARNEL_XSTS_URL_OVERRIDE", closed + "/xsts"},
      {"QUARNEL_MC_LOGIN_URL_OVERRIDE", closed + "/login"},
  };
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (std::none_of(set.begin(), set.end(), [&](const auto& kv) { return kv.first == name; }))
      env.push_back(entry);
  }
  for (const auto& [name, value] : set) env.push_back(name + "=" + value);
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Spawns `argv` with stdout on the returned pipe (or /dev/null) and stderr on /dev/null.
pid_t spawn(std::vector<std::string> argv, std::vector<std::string>* env, int* out_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int fds[2] = {-1, -1};
  if (out_fd) {
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  auto args = pointers(argv);
  std::vector<char*> envp;
  if (env) envp = pointers(*env);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(),
                                env ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  if (out_fd) {
    ::close(fds[1]);
    *out_fd = fds[0];
  }
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}


struct QuarnelStart {
  double seconds = 0;
  double rss_mib = 0, anon_mib = 0, threads = 0, libraries = 0;
};

QuarnelStart start_quarnel(const std::string& binary) {
  Home home;
  auto env = quarnel_env(home);
  int out = -1;
  const auto start = Clock::now();
  const pid_t pid = spawn({binary, "--headless"}, &env, &out);
  std::string line;
  const bool got = read_line(out, line);
  QuarnelStart result;
  result.seconds = seconds_since(start);
  if (got && line.rfind("QUARNEL_URL=", 0) == 0) {
    std::this_thread::sleep_for(kSettle);
    const std::string status = process_status(pid);
    result.rss_mib = status_mib(status, "VmRSS");
    result.anon_mib = status_mib(status, "RssAnon");
    result.threads = status_number(status, "Threads");
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> libraries;
    for (std::string m; std::getline(maps, m);) {
      if (m.find(".so") != std::string::npos) libraries.insert(m.substr(m.find('/')));
    }
    result.libraries = static_cast<double>(libraries.size());
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(out);
  if (!got) throw std::runtime_error("quarnel --headless printed no line");
  if (line.rfind("QUARNEL_URL=", 0) != 0) throw std::runtime_error("unexpected line: " + line);
  return result;
}

// Debian's own interpreter: a python3 found first on PATH may be a wrapper script (pyenv's shim)
// that costs more than the interpreter itself.
double start_python() {
  const auto start = Clock::now();
  const pid_t pid = spawn({"/usr/bin/python3", "-S", "-c", "pass"}, nullptr, nullptr);
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double seconds = seconds_since(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("python3 failed");
  return seconds;
}

using quarnel::bench::median;

void BM_HeadlessStart(benchmark::State& state) {
  const std::string binary = QUARNEL_BINARY;
  start_quarnel(binary);  // page cache warm for both, as on a machine that started it before
  start_python();
  std::vector<double> ours, theirs, rss, anon, threads, libraries;
  for (auto _ : state) {
    for (int i = 0; i < kStarts; ++i) {
      // Alternate which goes first, so neither always follows the other's exit.
      if (i % 2) theirs.push_back(start_python());
      const QuarnelStart q = start_quarnel(binary);
      if (i % 2 == 0) theirs.push_back(start_python());
      ours.push_back(q.seconds);
      rss.push_back(q.rss_mib);
      anon.push_back(q.anon_mib);
      threads.push_back(q.threads);
      libraries.push_back(q.libraries);
    }
    state.SetIterationTime(median(ours));
  }
  state.counters["quarnel_ms"] = median(ours) * 1000;
  state.counters["quarnel_min_ms"] = *std::min_element(ours.begin(), ours.end()) * 1000;
  state.counters["python_ms"] = median(theirs) * 1000;
  quarnel::bench::at_most(state, "start_vs_python", median(ours) / median(theirs), 2.0);
  quarnel::bench::at_most(state, "rss_mib", median(rss), 25);
  quarnel::bench::at_most(state, "anon_mib", median(anon), 8);
  state.counters["threads"] = median(threads);
  state.counters["libraries"] = median(libraries);
}
BENCHMARK(BM_HeadlessStart)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
