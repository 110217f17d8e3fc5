// The per-file lock table (`util::lock_path`) after 30,000 distinct files were each locked once
// and let go, as calls naming 30,000 unknown instances lock their registry paths: the heap the
// table still holds (goal: at most 64 KiB, nothing per path) and the process's anonymous memory
// before and after. The time of one lock and release against a bare std::mutex, for scale.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "bench_goal.hpp"
#include "process_status.hpp"
#include "util/path_lock.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kPaths = 30'000;

std::vector<fs::path> unknown_registry_paths() {
  std::vector<fs::path> out;
  out.reserve(kPaths);
  for (int i = 0; i < kPaths; ++i)
    out.push_back(fs::path("/home/player/.local/share/com.quarnel.app/instances") /
                  ("unknown-instance-" + std::to_string(i)) / "quarnel" / "installed-mods.json");
  return out;
}

std::size_t heap_in_use() { return mallinfo2().uordblks; }

void BM_LockTableAfterDistinctPaths(benchmark::State& state) {
  const auto paths = unknown_registry_paths();
  double held_kib = 0, anon_before = 0, anon_after = 0, lock_ns = 0;
  for (auto _ : state) {
    malloc_trim(0);
    anon_before = quarnel::bench::status_mib(quarnel::bench::process_status(0), "RssAnon");
    const std::size_t before = heap_in_use();
    const auto started = std::chrono::steady_clock::now();
    for (const auto& path : paths) {
      const auto guard = quarnel::util::lock_path(path);
      benchmark::DoNotOptimize(&guard);
    }
    lock_ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - started).count() / kPaths;
    const std::size_t after = heap_in_use();
    anon_after = quarnel::bench::status_mib(quarnel::bench::process_status(0), "RssAnon");
    held_kib = after > before ? static_cast<double>(after - before) / 1024.0 : 0;
  }
  state.counters["rss_anon_before_mib"] = anon_before;
  state.counters["rss_anon_after_mib"] = anon_after;
  state.counters["lock_ns"] = lock_ns;
  quarnel::bench::at_most(state, "table_heap_kib_after_30000_paths", held_kib, 64);
}
BENCHMARK(BM_LockTableAfterDistinctPaths)->Iterations(1)->Unit(benchmark::kMillisecond);

// The reference: one mutex taken and released, no table.
void BM_BareMutex(benchmark::State& state) {
  std::mutex m;
  for (auto _ : state) {
    std::lock_guard lock(m);
    benchmark::DoNotOptimize(&m);
  }
}
BENCHMARK(BM_BareMutex);

}  // namespace
