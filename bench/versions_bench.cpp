// Installing the synthetic version 1.99.1 (60 libraries, 4,000 asset objects, a 20 MiB client jar:
// about 120 MiB in 4,064 requests) from a local nginx, and verifying the installed files.
//
// Each figure is the median of kRounds rounds of one run. Every ratio is quarnel time / baseline
// time measured in the same run: lower is better, below 1 Quarnel is the faster.
//   install_vs_xargs     install_version against `xargs -P8 -n 50 curl --remote-name-all`
//   install_vs_parallel  install_version against one `curl --parallel --parallel-max 64`
//   install_vs_best      against the faster of those two curls        goal: at most 0.6
//   install_peak_mib     the program's peak memory over the install    goal: at most 40 MiB
//   idle_mib             the same program's resident memory before the install, for scale
//   verify_vs_sha1sum    verify_scan against `xargs -P8 sha1sum`       goal: at most 0.5
//   load_1min            the machine's load average once the rounds are done: the ratios
//                        move with it (the install's eight lanes wait on a busy machine's
//                        scheduler more than the curls do), so compare figures of like loads
// The curls fetch the same URLs without any check, each round into a fresh folder; Quarnel
// SHA-1-checks every file. The install is the real program's: a fresh `quarnel --headless` (the
// Release binary beside this benchmark) on a fresh data root per round, its `install_version`
// command posted and timed until it answers, and its peak the whole process's VmHWM read from
// /proc/<pid>/status once it has answered (start-up, its idle threads and the install together).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include "bench_goal.hpp"
#include "bench_support.hpp"
#include "commands/events.hpp"
#include "core/app.hpp"
#include "data_root/data_root.hpp"
#include "instances/instance_file.hpp"
#include "ipc/events.hpp"
#include "network/digest.hpp"
#include "nginx_site.hpp"
#include "process_status.hpp"
#include "verify/scan.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using quarnel::bench::Clock;
using quarnel::bench::read_line;
using quarnel::bench::seconds_since;
using nlohmann::json;
using quarnel::network::DigestKind;
using quarnel::network::hex_digest;

constexpr const char* kVersion = "1.99.1";
constexpr int kLibraries = 60;
constexpr std::size_t kLibrarySize = 100 * 1024;
constexpr int kAssets = 4000;
constexpr std::size_t kAssetSize = 24 * 1024;
constexpr std::size_t kClientSize = 20 * 1024 * 1024;
constexpr int kRounds = 5;

// Pattern bytes with the seed written over the first ones: the pattern alone repeats every 256
// seeds, which made the 4,000 assets 256 files.
std::string distinct_bytes(std::size_t n, int seed) {
  std::string s = quarnel::bench::pattern(n, seed);
  const std::string stamp = std::to_string(seed);
  s.replace(0, stamp.size(), stamp);
  return s;
}

// Every file of the version on disk, served by Debian's nginx as a plain static site.
class Mirror {
 public:
  Mirror() : site_("quarnel-bench-mirror") {
    json libraries = json::array();
    for (int i = 0; i < kLibraries; ++i) {
      const std::string lib = "lib" + std::to_string(i);
      const std::string path = "bench/" + lib + "/1/" + lib + "-1.jar";
      const std::string body = distinct_bytes(kLibrarySize, i);
      add("/maven/" + path, body);
      libraries.push_back({{"name", "bench:" + lib + ":1"},
                           {"downloads",
                            {{"artifact",
                              {{"path", path},
                               {"url", url("/maven/" + path)},
                               {"sha1", hex_digest(DigestKind::Sha1, body)},
                               {"size", body.size()}}}}}});
    }
    json objects = json::object();
    for (int i = 0; i < kAssets; ++i) {
      const std::string body = distinct_bytes(kAssetSize, 1000 + i);
      const std::string hash = hex_digest(DigestKind::Sha1, body);
      objects["minecraft/a" + std::to_string(i)] = {{"hash", hash}, {"size", body.size()}};
      add("/" + hash.substr(0, 2) + "/" + hash, body);
    }
    const std::string index = json{{"objects", objects}}.dump();
    add("/index.json", index);
    const std::string client = distinct_bytes(kClientSize, 99);
    add("/client.jar", client);
    serve_runtime();
    const json version = {{"id", kVersion},
                          {"mainClass", "M"},
                          {"libraries", libraries},
                          {"assetIndex",
                           {{"id", kVersion},
                            {"url", url("/index.json")},
                            {"sha1", hex_digest(DigestKind::Sha1, index)},
                            {"size", index.size()}}},
                          {"downloads",
                           {{"client",
                             {{"url", url("/client.jar")},
                              {"sha1", hex_digest(DigestKind::Sha1, client)},
                              {"size", client.size()}}}}}};
    add("/version.json", version.dump(), false);
    add("/manifest.json",
        json{{"versions",
              {{{"id", kVersion},
                {"type", "release"},
                {"url", url("/version.json")},
                {"releaseTime", "2024"}}}}}
            .dump(),
        false);
    site_.start();
  }
  std::string url(const std::string& path) const { return site_.url(path); }
  const std::vector<std::string>& download_paths() const { return downloads_; }
  const quarnel::bench::NginxSite& site() const { return site_; }

 private:
  // The managed Java the version asks for (none named: "jre-legacy"), two small files.
  void serve_runtime() {
    json listing = json::object();
    const std::vector<std::pair<std::string, std::string>> files = {
        {"bin/java", "#!/bin/sh\n"}, {"release", "JAVA_VERSION=\"1.8.0\"\n"}};
    for (const auto& [name, body] : files) {
      add("/jre/files/" + name, body, false);
      listing[name] = {{"type", "file"},
                       {"executable", name == "bin/java"},
                       {"downloads",
                        {{"raw",
                          {{"sha1", hex_digest(DigestKind::Sha1, body)},
                           {"size", body.size()},
                           {"url", url("/jre/files/" + name)}}}}}};
    }
    listing["bin"] = {{"type", "directory"}};
    const std::string manifest = json{{"files", listing}}.dump();
    add("/jre/manifest.json", manifest, false);
    const json build = {{"manifest",
                         {{"sha1", hex_digest(DigestKind::Sha1, manifest)},
                          {"size", manifest.size()},
                          {"url", url("/jre/manifest.json")}}},
                        {"version", {{"name", "1.8.0"}, {"released", "2020-01-01"}}}};
    add("/jre/all.json", json{{"linux", {{"jre-legacy", json::array({build})}}}}.dump(), false);
  }

  void add(const std::string& path, const std::string& body, bool downloaded = true) {
    site_.add(path, body);
    if (downloaded) downloads_.push_back(path);
  }

  quarnel::bench::NginxSite site_;
  std::vector<std::string> downloads_;
};

Mirror& mirror() {
  static Mirror m;
  return m;
}

// The verifying half runs in this process, against the folder the program installed into.
void prepare_process() {
  quarnel::ipc::EventRegistry::shared().install(quarnel::commands::event_payload_types());
}

// Where one round's program keeps its files: a fresh home whose default data folder exists (and
// so is the data root).
fs::path data_root_of(const fs::path& base) { return base / "xdg-data" / "com.quarnel.app"; }

std::vector<std::string> program_env(const fs::path& base) {
  const std::string closed = "http://127.0.0.1:1";
  const std::vector<std::pair<std::string, std::string>> set = {
      {"HOME", (base / "home").string()},
      {"XDG_DATA_HOME", (base / "xdg-data").string()},
      {"XDG_CONFIG_HOME", (base / "xdg-config").string()},
      {"XDG_STATE_HOME", (base / "xdg-state").string()},
      {"XDG_CACHE_HOME", (base / "xdg-cache").string()},
      {"XDG_RUNTIME_DIR", (base / "xdg-run").string()},
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (base / "xdg-run" / "no-bus").string()},
      {"QUARNEL_EXTRA_ALLOWED_HOSTS", "127.0.0.1"},
      {"QUARNEL_TEST_HOST_MAP", "resources.download.minecraft.net=" + mirror().url("")},
      {"QUARNEL_MANIFEST_URL_OVERRIDE", mirror().url("/manifest.json")},
      {"QUARNEL_JRE_TOPLEVEL_URL_OVERRIDE", mirror().url("/jre/all.json")},
      {"QUARNEL_SESSIONSERVER_URL_OVERRIDE", closed + "/session"},
      {"QUARNEL_MC_SERVICES_BASE_OVERRIDE", closed + "/services"},
  };
  for (const char* dir : {"home", "xdg-config", "xdg-state", "xdg-cache", "xdg-run"}) {
    fs::create_directories(base / dir);
    fs::permissions(base / dir, fs::perms::owner_all, fs::perm_options::replace);
  }
  fs::create_directories(data_root_of(base) / "instances");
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

// A "Name:   123 kB" field of the process's status in MiB.
double status_mib(pid_t pid, const std::string& name) {
  const double mib = quarnel::bench::status_mib(quarnel::bench::process_status(pid), name);
  if (mib < 0) throw std::runtime_error("no " + name + " in the status");
  return mib;
}

struct ProcessRun {
  double seconds = 0;
  double peak_mib = 0;
  double idle_mib = 0;
};

// One install by a fresh `quarnel --headless`, ended once it has answered.
ProcessRun run_install_process(const fs::path& base) {
  auto env = program_env(base);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string binary = QUARNEL_BINARY, flag = "--headless";
  char* argv[] = {binary.data(), flag.data(), nullptr};
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (spawned != 0) throw std::runtime_error("cannot start " + binary);
  struct Reaped {
    pid_t pid;
    int fd;
    ~Reaped() {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
      ::close(fd);
    }
  } reaped{pid, fds[0]};
  std::string line;
  static const std::string prefix = "QUARNEL_URL=http://127.0.0.1:";
  if (!read_line(fds[0], line) || !line.starts_with(prefix))
    throw std::runtime_error("quarnel --headless printed no address: " + line);
  const int port = std::atoi(line.c_str() + prefix.size());
  const std::string token = line.substr(line.find("token=") + 6);
  ProcessRun run;
  run.idle_mib = status_mib(pid, "VmRSS");
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(std::chrono::minutes(5));
  const auto start = Clock::now();
  auto answer = client.Post("/ipc/install_version", {{"X-Quarnel-Token", token}},
                            json{{"versionId", kVersion}}.dump(), "application/json");
  run.seconds = seconds_since(start);
  if (!answer || answer->status != 200)
    throw std::runtime_error("install failed: " + (answer ? answer->body : std::string("no answer")));
  run.peak_mib = status_mib(pid, "VmHWM");
  return run;
}

double xargs_curl_seconds(const fs::path& out) {
  fs::create_directories(out);
  const auto urls = out.parent_path() / (out.filename().string() + ".urls");
  {
    std::ofstream list(urls);
    for (const auto& path : mirror().download_paths()) list << mirror().url(path) << "\n";
  }
  const std::string command = "cd '" + out.string() +
                              "' && xargs -P 8 -n 50 curl --silent --show-error --fail "
                              "--remote-name-all < '" +
                              urls.string() + "'";
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) throw std::runtime_error("xargs curl failed");
  return seconds_since(start);
}

double sha1sum_seconds(const fs::path& root) {
  const std::string command =
      "find '" + root.string() + "/libraries' '" + root.string() + "/assets/objects' '" +
      root.string() + "/versions' -type f -print0 | xargs -0 -P 8 -n 200 sha1sum > /dev/null";
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) throw std::runtime_error("sha1sum failed");
  return seconds_since(start);
}

using quarnel::bench::median;

void BM_InstallThenVerify(benchmark::State& state) {
  prepare_process();
  const auto base =
      fs::temp_directory_path() / ("quarnel-versions-bench-" + std::to_string(::getpid()));
  std::vector<double> install, peak, idle, xargs, parallel, verify, sums;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      fs::remove_all(base);
      fs::create_directories(base / "parallel");
      const ProcessRun run = run_install_process(base);
      install.push_back(run.seconds);
      peak.push_back(run.peak_mib);
      idle.push_back(run.idle_mib);
      xargs.push_back(xargs_curl_seconds(base / "xargs"));
      parallel.push_back(
          mirror().site().curl_seconds(mirror().download_paths(), base / "parallel", 64));

      quarnel::ipc::EventHub hub;
      const fs::path root = data_root_of(base);
      quarnel::core::App app{quarnel::data_root::DataRoot(root), hub};
      quarnel::instances::InstanceFile instance;
      instance.mc_version = kVersion;
      (void)quarnel::instances::write_instance_json(root / "instances/i/instance.json", instance);
      const auto start = Clock::now();
      auto report = quarnel::verify::verify_scan(app, "i", kVersion);
      if (!report || !report->healthy) throw std::runtime_error("verify failed");
      verify.push_back(seconds_since(start));
      sums.push_back(sha1sum_seconds(root));
    }
  }
  fs::remove_all(base);
  const double best = std::min(median(xargs), median(parallel));
  state.counters["install_s"] = median(install);
  state.counters["curl_xargs_s"] = median(xargs);
  state.counters["curl_parallel_s"] = median(parallel);
  state.counters["install_vs_xargs"] = median(install) / median(xargs);
  state.counters["install_vs_parallel"] = median(install) / median(parallel);
  quarnel::bench::at_most(state, "install_vs_best", median(install) / best, 0.6);
  quarnel::bench::at_most(state, "install_peak_mib", median(peak), 40);
  state.counters["idle_mib"] = median(idle);
  state.counters["verify_s"] = median(verify);
  state.counters["sha1sum_s"] = median(sums);
  quarnel::bench::at_most(state, "verify_vs_sha1sum", median(verify) / median(sums), 0.5);
  state.counters["load_1min"] = quarnel::bench::load_average();
}

BENCHMARK(BM_InstallThenVerify)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
