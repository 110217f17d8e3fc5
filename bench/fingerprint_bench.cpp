// The CurseForge fingerprint over 500 generated jars (about 500 MiB, rich in white space),
// against sha1sum over the same files. Reports ratio = sha1sum time / ours (goal: at least 1).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "bench_files.hpp"
#include "bench_goal.hpp"
#include "mods/identity/fingerprint.hpp"

namespace {

namespace fs = std::filesystem;
using quarnel::bench::Clock;
using quarnel::bench::seconds_of;
using quarnel::bench::seconds_since;

constexpr int kJars = 500;
constexpr std::size_t kJarBytes = 1 << 20;

const fs::path& jar_dir() {
  static const fs::path dir = [] {
    auto d = fs::temp_directory_path() / ("quarnel-bench-fingerprint-" + std::to_string(::getpid()));
    fs::create_directories(d);
    std::string bytes(kJarBytes, '\0');
    for (int j = 0; j < kJars; ++j) {
      std::uint32_t x = 2463534242u + static_cast<std::uint32_t>(j);
      for (auto& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // one byte in four is white space, as in text-heavy jars
        c = (x & 3) == 0 ? " \t\r\n"[(x >> 2) & 3] : static_cast<char>(x >> 8);
      }
      std::ofstream(d / ("mod" + std::to_string(j) + ".jar"), std::ios::binary) << bytes;
    }
    return d;
  }();
  return dir;
}

double sha1sum_seconds() {
  const auto command = "sha1sum " + jar_dir().string() + "/*.jar > /dev/null";
  return seconds_of(command);
}

void BM_FingerprintJars(benchmark::State& state) {
  const auto& dir = jar_dir();
  sha1sum_seconds();  // warm the page cache for both sides
  double ours = 0, theirs = 0;
  std::uint32_t sink = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int j = 0; j < kJars; ++j) {
      auto fp = quarnel::mods::curseforge_fingerprint_file(dir / ("mod" + std::to_string(j) + ".jar"));
      if (!fp) throw std::runtime_error(fp.error());
      sink ^= *fp;
    }
    ours += seconds_since(start);
    theirs += sha1sum_seconds();
  }
  benchmark::DoNotOptimize(sink);
  const auto n = static_cast<double>(state.iterations());
  state.counters["ours_s"] = ours / n;
  state.counters["sha1sum_s"] = theirs / n;
  quarnel::bench::at_least(state, "sha1sum_vs_ours", theirs / ours, 1);
  fs::remove_all(dir);
}
BENCHMARK(BM_FingerprintJars)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
