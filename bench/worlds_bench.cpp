// World archives and listings, each through the command's own body against the standard tool
// doing the same on the same files.
//
// Each figure is the median of kRounds rounds of one run. Every ratio is quarnel time / baseline
// time measured in the same run: lower is better, below 1 Quarnel is the faster. The world is
// generated once: 1 GiB in 3,000 files, half of them random bytes, half compressible.
//   backup_vs_zip             backup_world against `zip -r -6 -q`               goal: at most 1.0
//   as_copy_vs_unzip          restore_backup as a copy against `unzip -q`       goal: at most 1.0
//   replace_vs_zip_unzip      restore_backup in place (its safety backup included) against
//                             `zip -r -6 -q` then `unzip -q`                    goal: at most 1.0
//   list_vs_du                list_worlds over 20 worlds of 5,000 files against `du -sb`
//                                                                               goal: at most 1.5
//   cross_device_vs_cp_sync   world_migrate as a copy into an instance whose saves folder is on
//                             /dev/shm, against `cp -a` then `sync`             goal: at most 1.1
// A case is a Comparison (Quarnel's operation, the baseline's command, what to clear after each)
// handed to run_comparison by its own BM_ function.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_files.hpp"
#include "bench_goal.hpp"
#include "core/app.hpp"
#include "ipc/dispatcher.hpp"
#include "world_migration/migrate.hpp"
#include "worlds/backups.hpp"
#include "worlds/restore.hpp"
#include "worlds/world_list.hpp"

namespace {

namespace fs = std::filesystem;
namespace worlds = quarnel::worlds;
using quarnel::bench::Clock;
using quarnel::bench::median;
using quarnel::bench::quoted;
using quarnel::bench::Rng;
using quarnel::bench::seconds_of;
using quarnel::bench::seconds_since;

constexpr int kRounds = 3;
constexpr int kWorldFiles = 3000;
constexpr std::uint64_t kWorldBytes = 1ull << 30;
constexpr int kListedWorlds = 20;
constexpr int kListedFiles = 5000;

// Bytes that do not compress.
std::string random_bytes(Rng& rng, std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; i += 8) {
    const std::uint64_t word = rng.next();
    std::memcpy(s.data() + i, &word, std::min<std::size_t>(8, n - i));
  }
  return s;
}

// Words drawn from a small vocabulary: deflate takes them to about a third, as it does the
// game's uncompressed data files.
std::string compressible_bytes(Rng& rng, std::size_t n) {
  static const char* const kWords[] = {"minecraft:", "stone", "deepslate", "block_states", "palette",
                                       "Properties", "waterlogged", "false", "true", "axis", "Name",
                                       "biomes", "plains", "river", "Heightmaps", "Status", "full",
                                       "xPos", "zPos", "LastUpdate", "InhabitedTime", "sections"};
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

// A data root with the instance "inst": its world "World" (the generated GiB) and, in "many",
// the 20 worlds the listing reads. Made once for every case, removed at exit.
struct Fixture {
  fs::path dir = fs::temp_directory_path() / ("quarnel-bench-worlds-" + std::to_string(::getpid()));
  fs::path saves = dir / "instances" / "inst" / ".minecraft" / "saves";
  fs::path backups = dir / "instances" / "inst" / "backups" / "World";
  fs::path many_saves = dir / "instances" / "many" / ".minecraft" / "saves";
  fs::path scratch = dir / "scratch";
  // The migration target "shm": its saves folder is a link to this folder on another file system.
  fs::path shm = fs::path("/dev/shm") / ("quarnel-bench-worlds-" + std::to_string(::getpid()));
  quarnel::ipc::EventHub hub;
  std::unique_ptr<quarnel::core::App> app;
  std::string backup_name;  // a backup of World, what the restores unpack

  Fixture() {
    fs::create_directories(scratch);
    app = std::make_unique<quarnel::core::App>(quarnel::data_root::DataRoot(dir), hub);
    Rng rng{0x9E3779B97F4A7C15ull};
    const char* folders[] = {"region", "entities", "poi", "DIM-1/region", "DIM1/region", "data", "playerdata"};
    for (int i = 0; i < kWorldFiles; ++i) {
      // Sizes spread from 1/4 to 7/4 of the mean, adding up to the GiB.
      const std::uint64_t mean = kWorldBytes / kWorldFiles;
      const std::size_t size = static_cast<std::size_t>(mean / 4 + (mean * 3 / 2) * (i % 101) / 100);
      const fs::path file = saves / "World" / folders[i % 7] / ("d" + std::to_string(i % 13)) /
                            ("r." + std::to_string(i) + ".mca");
      quarnel::bench::write_file(file, i % 2 ? random_bytes(rng, size) : compressible_bytes(rng, size));
    }
    quarnel::bench::write_file(saves / "World" / "level.dat", compressible_bytes(rng, 4096));
    for (int w = 0; w < kListedWorlds; ++w) {
      for (int f = 0; f < kListedFiles; ++f) {
        quarnel::bench::write_file(many_saves / ("World " + std::to_string(w)) / ("d" + std::to_string(f % 50)) /
                                       ("f" + std::to_string(f)),
                                   std::string(static_cast<std::size_t>(1 + f % 512), 'x'));
      }
    }
    for (const char* id : {"inst", "many", "shm"}) {
      quarnel::bench::write_file(dir / "instances" / id / "instance.json",
                                 std::string(R"({"id":")") + id + R"(","name":")" + id +
                                     R"(","mc_version":"1.21","loader":"vanilla","loader_version":null,)"
                                     R"("max_heap_mb":2048,"extra_jvm_args":"","created_unix_ms":1700000000000})");
    }
    fs::create_directories(shm);
    fs::create_directories(dir / "instances" / "shm" / ".minecraft");
    fs::create_directory_symlink(shm, dir / "instances" / "shm" / ".minecraft" / "saves");
    auto made = worlds::backup_world(*app, "inst", "World");
    if (!made) throw std::runtime_error("backup: " + made.error().message());
    backup_name = made->filename;
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::remove_all(shm, ec);
  }
  std::uint64_t world_bytes() const {
    std::uint64_t total = 0;
    for (const auto& e : fs::recursive_directory_iterator(saves / "World"))
      if (e.is_regular_file()) total += e.file_size();
    return total;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// One case: the operation through Quarnel, the baseline command, and what each leaves behind.
struct Comparison {
  std::function<void(Fixture&)> ours;
  std::function<std::string(Fixture&)> baseline;
  std::function<void(Fixture&)> clear;
};

void clear_scratch(Fixture& f) {
  fs::remove_all(f.scratch);
  fs::create_directories(f.scratch);
}

void run_comparison(benchmark::State& state, const Comparison& c, const char* ratio_name, double goal) {
  Fixture& f = fixture();
  std::vector<double> ours, theirs;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      const auto start = Clock::now();
      c.ours(f);
      ours.push_back(seconds_since(start));
      c.clear(f);
      theirs.push_back(seconds_of(c.baseline(f)));
      c.clear(f);
    }
  }
  state.counters["world_mib"] = static_cast<double>(f.world_bytes()) / (1 << 20);
  state.counters["quarnel_s"] = median(ours);
  state.counters["baseline_s"] = median(theirs);
  quarnel::bench::at_most(state, ratio_name, median(ours) / median(theirs), goal);
}

// The backups folder back to the one backup the restores read.
void keep_only_the_backup(Fixture& f) {
  for (const auto& e : fs::directory_iterator(f.backups))
    if (e.path().filename() != f.backup_name) fs::remove_all(e.path());
  clear_scratch(f);
}

std::string zip_world(const Fixture& f) {
  return "cd " + quoted(f.saves) + " && zip -r -6 -q " + quoted(f.scratch / "world.zip") + " World";
}

std::string unzip_backup(const Fixture& f, const fs::path& into) {
  return "unzip -q " + quoted(f.backups / f.backup_name) + " -d " + quoted(into);
}

void BM_BackupWorld(benchmark::State& state) {
  run_comparison(state,
                 {.ours =
                      [](Fixture& f) {
                        auto made = worlds::backup_world(*f.app, "inst", "World");
                        if (!made) throw std::runtime_error(made.error().message());
                      },
                  .baseline = [](Fixture& f) { return zip_world(f); },
                  .clear = keep_only_the_backup},
                 "backup_vs_zip", 1.0);
}

void BM_RestoreAsCopy(benchmark::State& state) {
  run_comparison(state,
                 {.ours =
                      [](Fixture& f) {
                        auto restored = worlds::restore_backup(*f.app, "inst", "World", f.backup_name,
                                                               worlds::RestoreMode::AsCopy);
                        if (!restored) throw std::runtime_error(restored.error().message());
                      },
                  .baseline = [](Fixture& f) { return unzip_backup(f, f.scratch / "copy"); },
                  .clear =
                      [](Fixture& f) {
                        fs::remove_all(f.saves / "World (restored)");
                        clear_scratch(f);
                      }},
                 "as_copy_vs_unzip", 1.0);
}

void BM_RestoreReplace(benchmark::State& state) {
  run_comparison(state,
                 {.ours =
                      [](Fixture& f) {
                        auto restored = worlds::restore_backup(*f.app, "inst", "World", f.backup_name,
                                                               worlds::RestoreMode::Replace);
                        if (!restored) throw std::runtime_error(restored.error().message());
                      },
                  .baseline =
                      [](Fixture& f) { return zip_world(f) + " && " + unzip_backup(f, f.scratch / "copy"); },
                  .clear = keep_only_the_backup},
                 "replace_vs_zip_unzip", 1.0);
}

void BM_ListWorlds(benchmark::State& state) {
  run_comparison(state,
                 {.ours =
                      [](Fixture& f) {
                        auto listed = worlds::list_worlds(*f.app, "many");
                        if (!listed || listed->size() != kListedWorlds) throw std::runtime_error("list_worlds");
                      },
                  .baseline = [](Fixture& f) { return "du -sb " + quoted(f.many_saves) + " > /dev/null"; },
                  .clear = [](Fixture&) {}},
                 "list_vs_du", 1.5);
}

void BM_CrossDeviceCopy(benchmark::State& state) {
  run_comparison(state,
                 {.ours =
                      [](Fixture& f) {
                        auto moved = quarnel::world_migration::run_world_migration(
                            quarnel::data_root::DataRoot(f.dir), "inst", "World", "shm",
                            worlds::MigrationMode::Copy, [](const auto&) {},
                            quarnel::world_migration::system_fs_ops());
                        if (!moved) throw std::runtime_error(moved.error().message());
                      },
                  .baseline =
                      [](Fixture& f) {
                        return "cp -a " + quoted(f.saves / "World") + " " + quoted(f.shm / "World") + " && sync";
                      },
                  .clear =
                      [](Fixture& f) {
                        fs::remove_all(f.shm);
                        fs::create_directories(f.shm);
                      }},
                 "cross_device_vs_cp_sync", 1.1);
}

BENCHMARK(BM_BackupWorld)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_RestoreAsCopy)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_RestoreReplace)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ListWorlds)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CrossDeviceCopy)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
