// Modpack archives, each through the command's own body against the standard tool doing the same
// on the same files.
//
// Each figure is the median of kRounds rounds of one run; a ratio is quarnel time / baseline time
// measured in the same run: lower is better, below 1 Quarnel is the faster.
//   export_vs_zip   a full export (every jar carried, config included) of an instance with 200
//                   jars of 200 KiB and 5,000 config files of 1-4 KiB, against `zip -q -6 -r`
//                   of its mods and config folders                     goal: at most 1.1
#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_files.hpp"
#include "bench_goal.hpp"
#include "data_root/data_root.hpp"
#include "instances/store.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/modpack/export/export.hpp"

namespace {

namespace fs = std::filesystem;
using quarnel::bench::Clock;
using quarnel::bench::median;
using quarnel::bench::quoted;
using quarnel::bench::seconds_of;
using quarnel::bench::seconds_since;

constexpr int kRounds = 3;
constexpr int kJars = 200;
constexpr std::size_t kJarBytes = 200 * 1024;
constexpr int kConfigs = 5000;

struct Fixture {
  fs::path dir = fs::temp_directory_path() / ("quarnel-bench-modpack-" + std::to_string(::getpid()));
  std::optional<quarnel::data_root::DataRoot> root;
  std::string id;
  fs::path game;
  fs::path out = dir / "out";

  Fixture() {
    root.emplace(dir / "root");
    quarnel::instances::NewInstance spec;
    spec.name = "Bench";
    spec.mc_version = "1.20.1";
    spec.loader = quarnel::instances::LoaderKind::Fabric;
    spec.loader_version = "0.15.11";
    auto made = quarnel::instances::write_new_instance(*root, spec);
    if (!made) throw std::runtime_error(made.error().message());
    id = made->id;
    game = root->instances_dir() / id / ".minecraft";
    for (int i = 0; i < kJars; ++i)
      quarnel::bench::write_pattern_file(game / "mods" / ("mod-" + std::to_string(i) + ".jar"), kJarBytes, i);
    for (int i = 0; i < kConfigs; ++i)
      quarnel::bench::write_pattern_file(game / "config" / ("group-" + std::to_string(i % 50)) /
                                             ("c" + std::to_string(i) + ".toml"),
                                         1024 + static_cast<std::size_t>(i % 4) * 1024, i);
    // The first listing adopts and hashes every jar; an export meets a known mods folder.
    if (!quarnel::mods::list_installed(root->instances_dir() / id)) throw std::runtime_error("list_installed");
    fs::create_directories(out);
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

void BM_FullExport(benchmark::State& state) {
  static Fixture f;
  quarnel::mods::modpack::ExportOptions options;
  options.format = quarnel::mods::modpack::ModpackFormat::Curseforge;
  options.mode = quarnel::mods::modpack::ExportMode::Full;
  options.include_config = true;
  options.metadata = {.name = "Bench", .version = "1", .author = "", .summary = ""};
  std::vector<double> ours, theirs;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      const auto start = Clock::now();
      auto done = quarnel::mods::modpack::export_modpack_at(*f.root, f.id, options, (f.out / "pack.zip").string(),
                                                            {}, [](const auto&) {});
      if (!done) throw std::runtime_error(done.error().message());
      ours.push_back(seconds_since(start));
      fs::remove(f.out / "pack.zip");
      theirs.push_back(
          seconds_of("cd " + quoted(f.game) + " && zip -q -6 -r " + quoted(f.out / "zip.zip") + " mods config"));
      fs::remove(f.out / "zip.zip");
    }
  }
  state.counters["quarnel_s"] = median(ours);
  state.counters["baseline_s"] = median(theirs);
  quarnel::bench::at_most(state, "export_vs_zip", median(ours) / median(theirs), 1.1);
}

}  // namespace

BENCHMARK(BM_FullExport)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
