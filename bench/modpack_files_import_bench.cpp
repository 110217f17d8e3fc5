// A pack's overrides written into a fresh game folder by `extract_overrides`, against
// `unzip -q -o` of the same archive into an empty folder.
//   small_vs_unzip   20,000 small files: median extraction / median unzip      goal: at most 1.25
//   large_vs_unzip   one 150 MiB file: median extraction / median unzip         goal: at most 1.25
// Both read the archive from the file; the extraction also checks every path, hashes the tracked
// files and flushes what it wrote once at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench_files.hpp"
#include "mods/modpack/import/overrides.hpp"
#include "util/zip_writer.hpp"

namespace {

namespace fs = std::filesystem;
using quarnel::bench::Clock;
using quarnel::bench::median;
using quarnel::bench::seconds_since;

constexpr int kOverrideRounds = 5;

fs::path bench_dir(const std::string& name) {
  return fs::temp_directory_path() / ("quarnel-" + name + "-" + std::to_string(::getpid()));
}

// Writes the archive of `files` (paths under overrides/ and their sizes) from a scratch tree.
void write_pack(const fs::path& archive, const fs::path& scratch,
                const std::vector<std::pair<std::string, std::size_t>>& files) {
  auto zip = quarnel::util::ZipWriter::create(archive, false);
  if (!zip) throw std::runtime_error(zip.error());
  int seed = 0;
  for (const auto& [name, size] : files) {
    const fs::path source = scratch / name;
    quarnel::bench::write_pattern_file(source, size, seed++);
    if (!zip->add_file("overrides/" + name, source)) throw std::runtime_error("add " + name);
  }
  if (!zip->finish()) throw std::runtime_error("finish");
}

void measure(benchmark::State& state, const std::string& name,
             const std::vector<std::pair<std::string, std::size_t>>& files) {
  const fs::path base = bench_dir(name);
  fs::remove_all(base);
  fs::create_directories(base);
  const fs::path archive = base / "pack.mrpack";
  write_pack(archive, base / "scratch", files);
  std::vector<double> ours, unzip;
  for (auto _ : state) {
    for (int round = 0; round < kOverrideRounds; ++round) {
      const fs::path game = base / "game" / ".minecraft";
      fs::remove_all(base / "game");
      const auto start = Clock::now();
      auto zip = quarnel::util::MemoryZip::open_file(archive);
      if (!zip) throw std::runtime_error(zip.error().message());
      auto done = quarnel::mods::modpack::extract_overrides(*zip, game, {}, {}, {});
      if (!done) throw std::runtime_error(done.error().message());
      ours.push_back(seconds_since(start));
      fs::remove_all(base / "unzip");
      fs::create_directories(base / "unzip");
      unzip.push_back(quarnel::bench::seconds_of("unzip -q -o " + quarnel::bench::quoted(archive) + " -d " +
                                                 quarnel::bench::quoted(base / "unzip")));
    }
  }
  fs::remove_all(base);
  state.counters["ours_s"] = median(ours);
  state.counters["unzip_s"] = median(unzip);
  state.counters[name + "_vs_unzip"] = median(ours) / median(unzip);
}

void BM_SmallOverrides(benchmark::State& state) {
  std::vector<std::pair<std::string, std::size_t>> files;
  for (int i = 0; i < 20000; ++i)
    files.emplace_back("config/d" + std::to_string(i / 500) + "/f" + std::to_string(i) + ".cfg", 600);
  measure(state, "small", files);
}

void BM_LargeOverride(benchmark::State& state) {
  measure(state, "large", {{"resourcepacks/big.zip", 150u << 20}});
}

BENCHMARK(BM_SmallOverrides)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_LargeOverride)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
