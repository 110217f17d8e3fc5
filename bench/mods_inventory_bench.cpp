// Listing an instance's installed mods: 500 generated jars, about 256 MiB.
// - first listing (every jar hashed) against `sha1sum` of the same files: goal ratio >= 0.9
//   (ratio = their time / ours);
// - second listing in the same run, and after a restart (only jar-hashes.json left): no jar
//   read (counted), goal at most 2x a `find -printf '%T@ %s'` walk of the folder;
// - sha1_file of 1 GiB against `sha1sum`: goal ratio >= 0.95;
// - the 500 jars' descriptors against `unzip -p` of the same entries: goal ratio >= 1.0.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench_files.hpp"
#include "bench_goal.hpp"
#include "mods/installed/installed_hashes.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/local/descriptors.hpp"
#include "mods/store.hpp"

namespace {

namespace fs = std::filesystem;
using quarnel::bench::Clock;
using quarnel::bench::seconds_of;
using quarnel::bench::seconds_since;
// Times listing, hashing and descriptor reading over one generated folder of jars, each beside a
// shell tool doing comparable work. The benchmarks share a fixture built on first use and removed
// at exit. What a listing can reuse sits in two places, the in-process hash memo and the
// instance's quarnel folder, and which of them is cleared before a pass decides what that pass
// measures. Manual timing keeps set-up and the shell commands out of the reported figures. Each
// shell command runs once, after the loop, and is compared with the last pass.
constexpr int kJars = 500;


// Members initialise in declaration order and each path builds on the one above, so root must stay
// first. The process id keeps two runs at the same time out of each other's folders.
struct Instance {
  fs::path root = fs::temp_directory_path() / ("quarnel-bench-mods-" + std::to_string(::getpid()));
  fs::path inst = root / "inst";
  fs::path mods = quarnel::mods::mods_dir(inst);

  Instance() { quarnel::bench::write_fabric_jars(mods, kJars, 524288, false); }
  ~Instance() { fs::remove_all(root); }

  // Both stores have to go: with either left, a listing could take its hashes from there instead
  // of reading the jars. The jars themselves stay.
  void forget_everything() const {
    quarnel::mods::forget_jar_sha1s();
    fs::remove_all(inst / "quarnel");
  }
};

// Built on the first call, which each benchmark makes before its loop, so writing the jars is
// never timed.
Instance& instance() {
  static Instance i;
  return i;
}

std::string file_list(const fs::path& folder) { return "'" + folder.string() + "'/*.jar"; }

void BM_FirstListing(benchmark::State& state) {
  auto& i = instance();
  double ours = 0;
  for (auto _ : state) {
    // Repeated in each pass and before the clock starts, otherwise the second and third passes
    // would find the hashes left by the first.
    i.forget_everything();
    const auto start = Clock::now();
    auto rows = quarnel::mods::list_installed(i.inst);
    ours = seconds_since(start);
    if (!rows || rows->size() != kJars) state.SkipWithError("listing failed");
    state.SetIterationTime(ours);
  }
  const double theirs = seconds_of("sha1sum " + file_list(i.mods) + " > /dev/null");
  state.counters["quarnel_s"] = ours;
  state.counters["sha1sum_s"] = theirs;
  // Their time is on top, so higher is better: 0.45 s for sha1sum against our 0.50 s gives 0.9,
  // which just meets the goal.
  quarnel::bench::at_least(state, "first_sha1sum_vs_ours", theirs / ours, 0.9);
}
BENCHMARK(BM_FirstListing)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Shared body of the two repeat listings. With restart set, the memo is dropped before each pass
// and only what the quarnel folder holds can spare the reads; without it the memo survives from
// pass to pass.
void listing_without_reads(benchmark::State& state, bool restart) {
  auto& i = instance();
  i.forget_everything();
  // Untimed listing that fills the stores just cleared, so the result doesn't depend on which
  // benchmarks ran earlier.
  if (!quarnel::mods::list_installed(i.inst)) state.SkipWithError("first listing failed");
  double ours = 0;
  std::uint64_t reads = 0;
  for (auto _ : state) {
    if (restart) quarnel::mods::forget_jar_sha1s();
    const auto before = quarnel::mods::jar_hash_reads();
    const auto start = Clock::now();
    auto rows = quarnel::mods::list_installed(i.inst);
    ours = seconds_since(start);
    // Adds up the counter's growth over all passes, so a single jar read in any one of them breaks
    // the limit of 0 below.
    reads += quarnel::mods::jar_hash_reads() - before;
    if (!rows || rows->size() != kJars) state.SkipWithError("listing failed");
    state.SetIterationTime(ours);
  }
  const double theirs = seconds_of("find '" + i.mods.string() + "' -printf '%T@ %s\\n' > /dev/null");
  const std::string figure = restart ? "after_restart" : "second";
  quarnel::bench::at_most(state, figure + "_jar_reads", static_cast<double>(reads), 0);
  state.counters["quarnel_s"] = ours;
  state.counters["find_s"] = theirs;
  // Our time is on top here, the reverse of the hashing ratios, so lower is better: 10 ms against
  // find's 5 ms gives 2, the limit.
  quarnel::bench::at_most(state, figure + "_vs_find", ours / theirs, 2);
}
void BM_SecondListing(benchmark::State& state) { listing_without_reads(state, false); }
void BM_ListingAfterRestart(benchmark::State& state) { listing_without_reads(state, true); }
BENCHMARK(BM_SecondListing)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListingAfterRestart)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_Sha1OneGiB(benchmark::State& state) {
  auto& i = instance();
  const fs::path big = i.root / "big.bin";
  // Written once and kept under the fixture's root, so a repeated call reuses it and the fixture's
  // destructor removes it.
  if (!fs::exists(big)) {
    std::ofstream out(big, std::ios::binary);
    std::string block(1 << 20, '\0');
    // Fills the block with a fixed, non-constant pattern: k = 1 gives 131 >> 3 = 16, k = 2 gives
    // 262 >> 3 = 32, and larger results keep their low byte. The same 1 MiB block is then written
    // 1024 times to make 1 GiB.
    for (std::size_t k = 0; k < block.size(); ++k) block[k] = static_cast<char>((k * 131) >> 3);
    for (int m = 0; m < 1024; ++m) out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  double ours = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto digest = quarnel::mods::sha1_file(big);
    ours = seconds_since(start);
    // The result has two layers and both must hold a value; the first test guards the dereference
    // in the second.
    if (!digest || !*digest) state.SkipWithError("hash failed");
    state.SetIterationTime(ours);
  }
  const double theirs = seconds_of("sha1sum '" + big.string() + "' > /dev/null");
  state.counters["quarnel_s"] = ours;
  state.counters["sha1sum_s"] = theirs;
  quarnel::bench::at_least(state, "sha1sum_vs_ours", theirs / ours, 0.95);
}
BENCHMARK(BM_Sha1OneGiB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_Descriptors(benchmark::State& state) {
  auto& i = instance();
  double ours = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int n = 0; n < kJars; ++n) {
      char name[32];
      // Gives mod000.jar to mod499.jar, which must match the names the fixture's writer uses.
      std::snprintf(name, sizeof name, "mod%03d.jar", n);
      std::ifstream in(i.mods / name, std::ios::binary);
      std::stringstream bytes;
      // The whole jar is read into memory inside the timed span, so our figure includes the file
      // reading as well as the parsing.
      bytes << in.rdbuf();
      auto deps = quarnel::mods::local::read_jar_descriptor(bytes.str());
      if (!deps || deps->provided.size() != 1) state.SkipWithError("descriptor not read");
    }
    ours = seconds_since(start);
    state.SetIterationTime(ours);
  }
  // Starts one unzip process per jar, so their time includes 500 process starts.
  const double theirs =
      seconds_of("for f in " + file_list(i.mods) + "; do unzip -p \"$f\" fabric.mod.json; done > /dev/null");
  state.counters["quarnel_s"] = ours;
  state.counters["unzip_s"] = theirs;
  quarnel::bench::at_least(state, "unzip_vs_ours", theirs / ours, 1.0);
}
BENCHMARK(BM_Descriptors)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
