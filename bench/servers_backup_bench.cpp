// A dedicated server's snapshot and its restore, each through the body the backup commands run,
// against the standard tool doing the same with the same files.
//
// Each figure is the median of kRounds rounds of one run. A ratio is baseline time / Quarnel time
// (the throughput of Quarnel over the baseline's on the same bytes): higher is better. The runtime
// folder is generated once: 1 GiB in 20,000 small files (half random bytes, half compressible)
// and four files of 100 MiB (two random, two compressible).
//   snapshot_vs_zip              create_server_snapshot against `zip -r -6 -q`     goal: at least 0.9
//   restore_vs_unzip             restore_server_snapshot (the unpack with its CRC checks into a
//                                staging folder beside the safety snapshot, the flush to disk of
//                                both, the swap) against `unzip -q`              goal: at least 0.9
//   restore_unpack_vs_unzip      the unpack and swap alone (restore_server_backup_files) against
//                                `unzip -q`, to show where the restore's time goes
//   restore_check_vs_unzip_t     the CRC pass alone (test_zip_checked) against `unzip -tq`
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <optional>
#include <string>
#include <vector>

#include "bench_goal.hpp"
#include "platform/background_removal.hpp"
#include "bench_files.hpp"
#include "data_root/data_root.hpp"
#include "servers/backups/backup.hpp"
#include "util/safe_id.hpp"
#include "worlds/world_zip.hpp"

namespace {

namespace fs = std::filesystem;
using quarnel::bench::Clock;
using quarnel::bench::median;
using quarnel::bench::quoted;
using quarnel::bench::Rng;
using quarnel::bench::seconds_of;
using quarnel::bench::seconds_since;

constexpr int kRounds = 3;
constexpr int kSmallFiles = 20000;
constexpr std::uint64_t kBigFile = 100ull << 20;
constexpr std::uint64_t kTotalBytes = 1ull << 30;

std::string random_bytes(Rng& rng, std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; i += 8) {
    const std::uint64_t word = rng.next();
    std::memcpy(s.data() + i, &word, std::min<std::size_t>(8, n - i));
  }
  return s;
}

// Words of a small vocabulary: deflate takes them to about a third, as it does the game's
// uncompressed data, configs and logs.
std::string compressible_bytes(Rng& rng, std::size_t n) {
  static const char* const kWords[] = {"minecraft:", "stone", "deepslate", "block_states", "palette",
                                       "Properties", "waterlogged", "false", "true", "axis", "Name",
                                       "biomes", "plains", "river", "Heightmaps", "Status", "full"};
  std::string s;
  s.reserve(n + 32);
  while (s.size() < n) {
    const std::uint64_t r = rng.next();
    s += kWords[r % std::size(kWords)];
    s += static_cast<char>('0' + (r >> 8) % 10);
    s += static_cast<char>((r >> 16) % 4 ? ' ' : '\n');
  }
  s.resize(n);
  return s;
}

// The server "bench" with its generated runtime/ and one snapshot of it, what the restores read.
struct Fixture {
  fs::path dir = fs::temp_directory_path() / ("quarnel-bench-servers-backup-" + std::to_string(::getpid()));
  quarnel::util::SafeName id = *quarnel::util::SafeName::from("bench");
  quarnel::data_root::ServerPaths paths = quarnel::data_root::server_paths(dir, id);
  fs::path scratch = dir / "scratch";
  std::string backup_name;

  Fixture() {
    fs::create_directories(scratch);
    // What marks a data folder, which the restore checks before it unpacks.
    fs::create_directories(dir / "instances");
    Rng rng{0x9E3779B97F4A7C15ull};
    const std::uint64_t small_mean = (kTotalBytes - 4 * kBigFile) / kSmallFiles;
    const char* folders[] = {"world/region", "world/entities", "world/poi", "world/data", "config", "plugins/x",
                             "world_nether/DIM-1/region"};
    for (int i = 0; i < kSmallFiles; ++i) {
      // Sizes spread from 1/4 to 7/4 of the mean, adding up to the rest of the GiB.
      const std::size_t size = static_cast<std::size_t>(small_mean / 4 + (small_mean * 3 / 2) * (i % 101) / 100);
      const fs::path file = paths.runtime / folders[i % 7] / ("d" + std::to_string(i % 17)) /
                            ("f." + std::to_string(i) + ".dat");
      quarnel::bench::write_file(file, i % 2 ? random_bytes(rng, size) : compressible_bytes(rng, size));
    }
    for (int i = 0; i < 4; ++i) {
      quarnel::bench::write_file(paths.runtime / ("big" + std::to_string(i) + ".bin"),
                                 i % 2 ? random_bytes(rng, kBigFile) : compressible_bytes(rng, kBigFile));
    }
    auto made = quarnel::servers::create_server_snapshot(dir, id, "bench", std::nullopt);
    if (!made) throw std::runtime_error("snapshot: " + made.error().message());
    backup_name = made->file_name;
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path backups() const { return paths.dir / "backups"; }
  std::uint64_t runtime_bytes() const {
    std::uint64_t total = 0;
    for (const auto& e : fs::recursive_directory_iterator(paths.runtime))
      if (e.is_regular_file()) total += e.file_size();
    return total;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

struct Comparison {
  std::function<void(Fixture&)> ours;
  std::function<std::string(Fixture&)> baseline;
};

// The backups folder back to the one snapshot the restores read, the scratch folder emptied.
// A restore deletes the runtime it replaced in the background: that ends here, untimed, so it
// never runs into the next timing.
void clear(Fixture& f) {
  quarnel::platform::wait_for_background_removals();
  for (const auto& e : fs::directory_iterator(f.backups()))
    if (e.path().filename() != f.backup_name) fs::remove_all(e.path());
  fs::remove_all(f.scratch);
  fs::create_directories(f.scratch);
}

// `goal`, where given, is the least the ratio should reach.
void run_comparison(benchmark::State& state, const Comparison& c, const char* ratio_name,
                    std::optional<double> goal = std::nullopt) {
  Fixture& f = fixture();
  std::vector<double> ours, theirs;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      ::sync();
      const auto start = Clock::now();
      c.ours(f);
      ours.push_back(seconds_since(start));
      clear(f);
      ::sync();
      theirs.push_back(seconds_of(c.baseline(f)));
      clear(f);
    }
  }
  state.counters["runtime_mib"] = static_cast<double>(f.runtime_bytes()) / (1 << 20);
  state.counters["quarnel_s"] = median(ours);
  state.counters["baseline_s"] = median(theirs);
  if (goal) {
    quarnel::bench::at_least(state, ratio_name, median(theirs) / median(ours), *goal);
  } else {
    state.counters[ratio_name] = median(theirs) / median(ours);
  }
  state.counters["load"] = quarnel::bench::load_average();
}

std::string unzip_snapshot(const Fixture& f) {
  return "unzip -q " + quoted(f.backups() / f.backup_name) + " -d " + quoted(f.scratch / "copy");
}

void BM_Snapshot(benchmark::State& state) {
  run_comparison(state,
                 {.ours =
                      [](Fixture& f) {
                        auto made = quarnel::servers::create_server_snapshot(f.dir, f.id, "round", f.backup_name);
                        if (!made) throw std::runtime_error(made.error().message());
                      },
                  .baseline =
                      [](Fixture& f) {
                        return "cd " + quoted(f.paths.runtime) + " && zip -r -6 -q " + quoted(f.scratch / "runtime.zip") +
                               " .";
                      }},
                 "snapshot_vs_zip", 0.9);
}

void BM_Restore(benchmark::State& state) {
  run_comparison(state,
                 {.ours =
                      [](Fixture& f) {
                        auto restored = quarnel::servers::restore_server_snapshot(f.dir, f.id, f.backup_name,
                                                                                  std::chrono::system_clock::now());
                        if (!restored) throw std::runtime_error(restored.error().message());
                      },
                  .baseline = [](Fixture& f) { return unzip_snapshot(f); }},
                 "restore_vs_unzip", 0.9);
}

void BM_RestoreUnpack(benchmark::State& state) {
  run_comparison(state,
                 {.ours =
                      [](Fixture& f) {
                        auto restored = quarnel::worlds::restore_server_backup_files(
                            f.dir, f.id, f.backup_name, quarnel::servers::kRestoreEntryCap,
                            quarnel::servers::kRestoreTotalCap);
                        if (!restored) throw std::runtime_error(restored.error().message());
                      },
                  .baseline = [](Fixture& f) { return unzip_snapshot(f); }},
                 "restore_unpack_vs_unzip");
}

void BM_RestoreCheck(benchmark::State& state) {
  run_comparison(state,
                 {.ours =
                      [](Fixture& f) {
                        auto tested = quarnel::worlds::test_zip_checked(f.backups() / f.backup_name,
                                                                        quarnel::servers::kRestoreEntryCap,
                                                                        quarnel::servers::kRestoreTotalCap);
                        if (!tested) throw std::runtime_error(tested.error().message());
                      },
                  .baseline = [](Fixture& f) { return "unzip -tq " + quoted(f.backups() / f.backup_name) + " > /dev/null"; }},
                 "restore_check_vs_unzip_t");
}

BENCHMARK(BM_Snapshot)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Restore)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_RestoreUnpack)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_RestoreCheck)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
