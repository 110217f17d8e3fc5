// Staging a 300 MiB Modrinth pack with `modpack_fetch_to_temp` from a local nginx (the API and
// the CDN mapped to it), against `curl -s -o` of the same file.
//   stage_vs_curl    median stage time / median curl time        goal: at most 1.1
//   rss_growth_mib   the staging process's peak RSS above its RSS before the fetch
//                                                                 goal: below 32 MiB
// The stage checks the archive's SHA-1 as it streams; curl checks nothing. Each stage runs in a
// fresh process of this program (`--stage <folder>`), so its memory is its own; that process
// asks the API once before it is timed, as the program has when a user picks a version.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench_files.hpp"
#include "bench_goal.hpp"
#include "commands/events.hpp"
#include "core/app.hpp"
#include "ipc/events.hpp"
#include "mods/modpack/source/commands.hpp"
#include "network/digest.hpp"
#include "network/request.hpp"
#include "nginx_site.hpp"
#include "process_status.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using quarnel::bench::Clock;
using quarnel::bench::median;
using quarnel::bench::seconds_since;

constexpr const char* kStageMode = "--stage";
constexpr std::size_t kPackSize = 300u * 1024 * 1024;
constexpr int kRounds = 5;
const std::string kPackPath = "/data/BENCH/versions/V1/bench.mrpack";

double status_mib(std::string_view name) {
  return quarnel::bench::status_mib(quarnel::bench::process_status(0), name);
}

// The `--stage <folder>` mode: one fetch to a staged file under <folder>/tmp; prints its
// seconds and RSS growth, removes the file.
int stage_process(const fs::path& base) {
  quarnel::ipc::EventRegistry::shared().install(quarnel::commands::event_payload_types());
  quarnel::ipc::EventHub hub;
  quarnel::core::App app{quarnel::data_root::DataRoot(base / "root"), hub};
  // The program has browsed the catalogue before a user picks a version: the HTTP client is
  // up. Its one-time start (TLS store, connection pool) is not part of a stage.
  (void)quarnel::network::network_get("https://api.modrinth.com/v2/project/BENCH/version/V1", {},
                                      "modpacks");
  const double before = status_mib("VmRSS");
  const auto start = Clock::now();
  auto staged = quarnel::mods::modpack::modpack_fetch_to_temp(
      app, quarnel::mods::ModSource::Modrinth, "BENCH", "V1");
  const double seconds = seconds_since(start);
  if (!staged) {
    std::fprintf(stderr, "stage failed: %s\n", staged.error().message().c_str());
    return 1;
  }
  const auto size = fs::file_size(*staged);
  fs::remove(*staged);
  if (size != kPackSize) return 2;
  std::printf("%f %f\n", seconds, status_mib("VmHWM") - before);
  return 0;
}

struct Staged {
  double seconds = 0;
  double rss_growth_mib = 0;
};

Staged run_stage_process(const fs::path& base, const std::string& site) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string folder = base.string();
  const std::string map =
      "QUARNEL_TEST_HOST_MAP=api.modrinth.com=" + site + ",cdn.modrinth.com=" + site;
  const std::string tmp = "TMPDIR=" + (base / "tmp").string();
  std::vector<char*> env;
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with("TMPDIR=") &&
        !std::string_view(*e).starts_with("QUARNEL_TEST_HOST_MAP="))
      env.push_back(*e);
  env.push_back(const_cast<char*>(map.c_str()));
  env.push_back(const_cast<char*>(tmp.c_str()));
  env.push_back(nullptr);
  const fs::path out = base / "stage.out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(kStageMode),
                  const_cast<char*>(folder.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, env.data()) != 0)
    throw std::runtime_error("cannot start the stage process");
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("stage failed");
  Staged result;
  std::ifstream(out) >> result.seconds >> result.rss_growth_mib;
  return result;
}

void BM_StageModrinthPack(benchmark::State& state) {
  quarnel::bench::NginxSite site("quarnel-modpack-stage-bench");
  {
    std::ofstream pack(site.file(kPackPath), std::ios::binary);
    quarnel::network::Hasher sha1(quarnel::network::DigestKind::Sha1);
    const std::size_t chunk = 1024 * 1024;
    for (std::size_t done = 0; done < kPackSize; done += chunk) {
      const std::string bytes = quarnel::bench::pattern(chunk, static_cast<int>(done / chunk));
      sha1.update(bytes);
      pack.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    site.add("/v2/project/BENCH/version/V1",
             R"({"files":[{"url":"https://cdn.modrinth.com)" + kPackPath +
                 R"(","filename":"bench.mrpack","primary":true,"hashes":{"sha1":")" +
                 sha1.finish_hex() + R"("}}]})");
  }
  site.start();
  const std::string origin = site.url("");
  const auto base =
      fs::temp_directory_path() / ("quarnel-modpack-bench-" + std::to_string(::getpid()));
  std::vector<double> stage, growth, curl;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      fs::remove_all(base);
      fs::create_directories(base / "curl");
      const Staged run = run_stage_process(base, origin);
      stage.push_back(run.seconds);
      growth.push_back(run.rss_growth_mib);
      curl.push_back(site.curl_seconds({kPackPath}, base / "curl", 1));
    }
  }
  fs::remove_all(base);
  state.counters["stage_s"] = median(stage);
  state.counters["curl_s"] = median(curl);
  quarnel::bench::at_most(state, "stage_vs_curl", median(stage) / median(curl), 1.1);
  quarnel::bench::below(state, "rss_growth_mib", median(growth), 32);
}

BENCHMARK(BM_StageModrinthPack)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == kStageMode) return stage_process(argv[2]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
