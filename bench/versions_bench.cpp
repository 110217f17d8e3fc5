// Installing the synthetic version 1.99.1 (60 libraries, 4,000 asset objects, about 100 MiB in
// 4,064 requests) from a local nginx, and verifying the installed files.
//
// Each figure is the median of kRounds rounds of one run. Every ratio is quarnel time / baseline
// time measured in the same run: lower is better, below 1 Quarnel is the faster.
//   install_vs_xargs     install_version against `xargs -P8 -n 50 curl --remote-name-all`
//   install_vs_parallel  install_version against one `curl --parallel --parallel-max 64`
//   install_vs_best      against the faster of those two curls        goal: at most 0.6
//   install_rss_mib      the install's peak RSS                        goal: at most 40 MiB
//   verify_vs_sha1sum    verify_scan against `xargs -P8 sha1sum`       goal: at most 0.5
//   load_1min            the machine's load average once the rounds are done: the ratios
//                        move with it (the install's eight lanes wait on a busy machine's
//                        scheduler more than the curls do), so compare figures of like loads
// The curls fetch the same URLs without any check, each round into a fresh folder; Quarnel
// SHA-1-checks every file. The install runs in a fresh process of this program (`--install
// <folder>`), timed from start to exit as the curls are, so its peak RSS (ru_maxrss from wait4)
// is the install's own and not the generated mirror's.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include "bench_goal.hpp"
#include "bench_support.hpp"
#include "commands/events.hpp"
#include "instances/instance_file.hpp"
#include "ipc/events.hpp"
#include "network/digest.hpp"
#include "nginx_site.hpp"
#include "verify/scan.hpp"
#include "versions/commands.hpp"
#include "versions/java_hooks.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using quarnel::bench::Clock;
using quarnel::bench::seconds_since;
using nlohmann::json;
using quarnel::network::DigestKind;
using quarnel::network::hex_digest;

constexpr const char* kVersion = "1.99.1";
constexpr const char* kInstallMode = "--install";
constexpr int kLibraries = 60;
constexpr std::size_t kLibrarySize = 100 * 1024;
constexpr int kAssets = 4000;
constexpr std::size_t kAssetSize = 24 * 1024;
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
    const std::string client = distinct_bytes(kLibrarySize, 99);
    add("/client.jar", client);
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

// What both the install process and the verifying bench need: the mirror reached through the
// test seams, and a Java that needs nothing installed.
void prepare_process() {
  quarnel::ipc::EventRegistry::shared().install(quarnel::commands::event_payload_types());
  auto java = quarnel::versions::java_hooks();
  java.install_runtime = [](auto&, const auto&, const auto&, auto& bytes) -> quarnel::Result<void> {
    bytes = 0;
    return {};
  };
  java.runtime_present = [](auto&, const auto&) { return true; };
  quarnel::versions::replace_java_hooks(java);
}

// The `--install <folder>` mode: installs the version into <folder>/root and exits.
int install_process(const fs::path& base) {
  prepare_process();
  quarnel::ipc::EventHub hub;
  quarnel::core::App app{quarnel::data_root::DataRoot(base / "root"), hub};
  auto installed = quarnel::versions::install_version(app, kVersion);
  if (!installed) {
    std::fprintf(stderr, "install failed: %s\n",
                 quarnel::error::error_display(installed.error()).c_str());
    return 1;
  }
  return 0;
}

struct ProcessRun {
  double seconds = 0;
  double peak_rss_mib = 0;
};

ProcessRun run_install_process(const fs::path& base) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string folder = base.string();
  char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(kInstallMode),
                  const_cast<char*>(folder.c_str()), nullptr};
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ) != 0)
    throw std::runtime_error("cannot start the install process");
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("install failed");
  return {seconds_since(start), static_cast<double>(usage.ru_maxrss) / 1024.0};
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
  std::vector<double> install, rss, xargs, parallel, verify, sums;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      fs::remove_all(base);
      fs::create_directories(base / "parallel");
      const ProcessRun run = run_install_process(base);
      install.push_back(run.seconds);
      rss.push_back(run.peak_rss_mib);
      xargs.push_back(xargs_curl_seconds(base / "xargs"));
      parallel.push_back(
          mirror().site().curl_seconds(mirror().download_paths(), base / "parallel", 64));

      quarnel::ipc::EventHub hub;
      quarnel::core::App app{quarnel::data_root::DataRoot(base / "root"), hub};
      quarnel::instances::InstanceFile instance;
      instance.mc_version = kVersion;
      (void)quarnel::instances::write_instance_json(base / "root/instances/i/instance.json",
                                                    instance);
      const auto start = Clock::now();
      auto report = quarnel::verify::verify_scan(app, "i", kVersion);
      if (!report || !report->healthy) throw std::runtime_error("verify failed");
      verify.push_back(seconds_since(start));
      sums.push_back(sha1sum_seconds(base / "root"));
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
  quarnel::bench::at_most(state, "install_rss_mib", median(rss), 40);
  state.counters["verify_s"] = median(verify);
  state.counters["sha1sum_s"] = median(sums);
  quarnel::bench::at_most(state, "verify_vs_sha1sum", median(verify) / median(sums), 0.5);
  state.counters["load_1min"] = quarnel::bench::load_average();
}

BENCHMARK(BM_InstallThenVerify)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == kInstallMode) return install_process(argv[2]);
  // The install process finds the mirror through the same variables.
  setenv("QUARNEL_EXTRA_ALLOWED_HOSTS", "127.0.0.1", 1);
  setenv("QUARNEL_TEST_HOST_MAP", ("resources.download.minecraft.net=" + mirror().url("")).c_str(),
         1);
  setenv("QUARNEL_MANIFEST_URL_OVERRIDE", mirror().url("/manifest.json").c_str(), 1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
