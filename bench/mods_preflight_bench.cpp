// The dependency pre-flight of an instance with 500 generated jars:
// - cold (no jar-scan cache, no hash memo) against a shell loop of `unzip -p` extracting the same
//   descriptor from every jar: goal ratio (loop time / ours) >= 3;
// - warm (every jar cached, hashes memoised) against `jq -c .` of the jar-scan cache file:
//   goal ratio (jq time / ours) >= 0.5.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_files.hpp"
#include "bench_goal.hpp"
#include "mods/compat/preflight_facts.hpp"
#include "mods/compat/violations.hpp"
#include "mods/installed/installed_hashes.hpp"
#include "mods/installed/installed_list.hpp"

namespace {

namespace fs = std::filesystem;
using quarnel::bench::Clock;
using quarnel::bench::seconds_of;
using quarnel::bench::seconds_since;
using quarnel::instances::LoaderKind;
// Times the dependency pre-flight over a generated instance, once with everything it could reuse
// removed and once with it all in place. Both benchmarks go through the same fixture method, which
// scans the jars and then looks for violations, and they differ only in what they clear or prime
// around it. The shell command runs once after the loop and is set against the last pass.
constexpr int kJars = 500;


struct Instance {
  fs::path root = fs::temp_directory_path() / ("quarnel-bench-preflight-" + std::to_string(::getpid()));
  fs::path inst = root / "inst";
  fs::path mods = quarnel::mods::mods_dir(inst);
  fs::path cache = root / "mods-cache" / "jar-scans.json";

  Instance() { quarnel::bench::write_fabric_jars(mods, kJars, 65536, true); }
  ~Instance() { fs::remove_all(root); }

  // True only when all 500 jars were scanned and no violation was found. The count is checked
  // first, since a scan that missed jars could otherwise pass as a clean, fast run.
  bool preflight() const {
    auto facts = quarnel::mods::compat::scan_jars_for_preflight(inst, "1.20.1", LoaderKind::Fabric,
                                                                "0.15.0", cache);
    if (!facts || facts->jars.size() != kJars) return false;
    return quarnel::mods::compat::find_violations(*facts, quarnel::mods::compat::enabled_sha1s(*facts))
        .empty();
  }
};

Instance& instance() {
  static Instance i;
  return i;
}

void BM_PreflightCold(benchmark::State& state) {
  auto& i = instance();
  double ours = 0;
  for (auto _ : state) {
    // Three stores are cleared before the clock starts: the scan cache file, the instance's
    // quarnel folder and the in-process hash memo. Leaving any of them could turn a cold pass into
    // a partly warm one.
    fs::remove(i.cache);
    fs::remove_all(i.inst / "quarnel");
    quarnel::mods::forget_jar_sha1s();
    const auto start = Clock::now();
    if (!i.preflight()) state.SkipWithError("pre-flight failed");
    ours = seconds_since(start);
    state.SetIterationTime(ours);
  }
  const double theirs = seconds_of("for f in '" + i.mods.string() +
                            "'/*.jar; do unzip -p \"$f\" fabric.mod.json; done > /dev/null");
  state.counters["quarnel_s"] = ours;
  state.counters["unzip_loop_s"] = theirs;
  // The loop's time is on top, so 1.5 s against our 0.5 s gives 3, just enough.
  quarnel::bench::at_least(state, "loop_vs_ours", theirs / ours, 3);
}
BENCHMARK(BM_PreflightCold)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_PreflightWarm(benchmark::State& state) {
  auto& i = instance();
  // Untimed run that fills the cache and the memo, so this benchmark also works when run alone or
  // after the cold one.
  if (!i.preflight()) state.SkipWithError("first pre-flight failed");
  double ours = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!i.preflight()) state.SkipWithError("pre-flight failed");
    ours = seconds_since(start);
    state.SetIterationTime(ours);
  }
  // Reads the cache file the pre-flight leaves on disk, so it has to come after at least one
  // successful run.
  const double theirs = seconds_of("jq -c . '" + i.cache.string() + "' > /dev/null");
  state.counters["quarnel_s"] = ours;
  state.counters["jq_s"] = theirs;
  quarnel::bench::at_least(state, "jq_vs_ours", theirs / ours, 0.5);
}
BENCHMARK(BM_PreflightWarm)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
