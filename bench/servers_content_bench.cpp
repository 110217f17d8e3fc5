// A server's enriched mod listing over 500 generated jars (200 MiB): the first listing hashes
// every jar (against sha1sum over the same files); a second one over the unchanged folder reuses
// the hashes. Reports cold_ratio = sha1sum time / cold listing (goal: at least 0.9) and
// warm_share = warm listing / cold listing (goal: under 0.05).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "bench_files.hpp"
#include "bench_goal.hpp"
#include "servers/content/content_sidecar.hpp"
#include "servers/content/quarantine.hpp"

namespace {

namespace fs = std::filesystem;
using quarnel::bench::Clock;
using quarnel::bench::seconds_of;
using quarnel::bench::seconds_since;

constexpr int kJars = 500;
constexpr std::size_t kJarBytes = 400 << 10;

fs::path make_mods_dir() {
  const auto dir = fs::temp_directory_path() / ("quarnel-bench-servers-content-" + std::to_string(::getpid())) / "mods";
  fs::create_directories(dir);
  std::string bytes(kJarBytes, '\0');
  for (int j = 0; j < kJars; ++j) {
    std::uint32_t x = 2463534242u + static_cast<std::uint32_t>(j);
    for (auto& c : bytes) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      c = static_cast<char>(x >> 8);
    }
    std::ofstream(dir / ("mod" + std::to_string(j) + ".jar"), std::ios::binary) << bytes;
  }
  return dir;
}

// What server_list_mods_enriched does with the folder: the reasons, then the reconcile.
std::size_t list_once(const fs::path& mods) {
  (void)quarnel::servers::quarantine::quarantine_reasons_for_listing(mods);
  auto rows = quarnel::servers::sidecar::reconcile_on_list(mods);
  if (!rows) throw std::runtime_error(rows.error().message());
  return rows->size();
}

void BM_ServerEnrichedListing(benchmark::State& state) {
  const fs::path mods = make_mods_dir();
  const auto sha1sum = [&] { return seconds_of("sha1sum " + mods.string() + "/*.jar > /dev/null"); };
  sha1sum();  // the page cache warm for both sides
  double cold = 0, warm = 0, theirs = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    if (list_once(mods) != kJars) throw std::runtime_error("listing short");
    cold = seconds_since(start);
    start = Clock::now();
    list_once(mods);
    warm = seconds_since(start);
    theirs = sha1sum();
  }
  state.counters["cold_s"] = cold;
  state.counters["warm_s"] = warm;
  state.counters["sha1sum_s"] = theirs;
  quarnel::bench::at_least(state, "cold_ratio", theirs / cold, 0.9);
  quarnel::bench::below(state, "warm_share", warm / cold, 0.05);
  fs::remove_all(mods.parent_path());
}
// One iteration: the process's hash memo makes only the first listing cold.
BENCHMARK(BM_ServerEnrichedListing)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
