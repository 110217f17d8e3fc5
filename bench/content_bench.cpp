// Instance content on one local file system, each against the standard tool doing the same:
// (a) clone_instance of an instance of 20,000 files (1 KiB to 4 MiB, 600 MiB) against `cp -r` of
//     its .minecraft (goal: ratio at most 1.1);
// (b) transfer_mod_data of 10,000 files (300 MiB) into an empty target against `cp -r` and then
//     `sha1sum` over the copies, the two passes the engine makes in one (goal: at most 0.8);
// (c) survey_content and mod_data_scan over 100,000 files against `du -sb` (goal: at most 1.0).
#include "bench_files.hpp"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#include "bench_goal.hpp"
#include "data_root/data_root.hpp"
#include "instances/clone/clone.hpp"
#include "instances/content/content_survey.hpp"
#include "instances/content/mod_data.hpp"
#include "instances/store.hpp"
#include "transfer/commands.hpp"
#include "transfer/engine.hpp"

namespace {

namespace fs = std::filesystem;
namespace inst = quarnel::instances;
using quarnel::bench::Clock;
using quarnel::bench::seconds_since;

using quarnel::bench::quoted;
using quarnel::bench::seconds_of;
using quarnel::bench::write_pattern_file;

// Three benchmarks each build a data root of their own in the temporary folder, fill one instance
// with pattern files, and time a library call and then a shell command over the same tree. Setup,
// result checks and the deletion of copies lie outside the timed spans. The library's seconds are
// handed to the framework as manual time. Both times are overwritten in each iteration, so the
// counters and the ratio describe the last one. The root's destructor removes the whole tree when
// the benchmark returns.
struct Root {
  fs::path dir = fs::temp_directory_path() / ("quarnel-bench-content-" + std::to_string(::getpid()));
  // Members are initialised in the order they are declared, so dir must stay above root, which is
  // built from it.
  quarnel::data_root::DataRoot root{dir / "data"};
  Root() { fs::create_directories(dir / "data" / "instances"); }
  ~Root() {
    std::error_code ec;
    // The error code overload is used because an exception leaving a destructor would end the
    // process.
    fs::remove_all(dir, ec);
  }
  std::string make(const char* name) {
    inst::NewInstance spec;
    spec.name = name;
    spec.mc_version = "1.21.1";
    auto made = inst::write_new_instance(root, spec);
    if (!made) throw std::runtime_error("cannot make an instance");
    return made->id;
  }
  fs::path game(const std::string& id) { return dir / "data" / "instances" / id / ".minecraft"; }
};

void BM_Clone(benchmark::State& state) {
  Root r;
  const std::string id = r.make("Source");
  const fs::path game = r.game(id);
  // 19,880 small files of 1 to 16 KiB and 120 large ones of 3.5 MiB: about 600 MiB.
  std::mt19937 rng(7);
  const char* folders[] = {"mods", "config", "saves/world/region", "resourcepacks", "shaderpacks"};
  for (int i = 0; i < 20000; ++i) {
    // The large files make up 120 * 3.5 = 420 MiB of the total. The small ones range from 1,024 to
    // 16,383 bytes, and the fixed seed of rng draws the same sizes in each run.
    const std::size_t size = i < 120 ? 3670016 : 1024 + rng() % (15 * 1024);
    // Since 5 divides 40, the number after d settles the folder too: file 47 goes to
    // saves/world/region/d7. That gives 40 directories of 500 files each.
    write_pattern_file(game / folders[i % 5] / ("d" + std::to_string(i % 40)) / ("f" + std::to_string(i)), size, i);
  }
  // The seven switches are all on because cp -r leaves nothing of .minecraft out, and the two
  // sides should do comparable work.
  inst::CloneOptions all{true, true, true, true, true, true, true};
  double ours = 0, theirs = 0;
  int n = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto made = inst::clone_instance_body(r.root, id, "Copy " + std::to_string(n++), all, [](const auto&) {});
    ours = seconds_since(start);
    if (!made) throw std::runtime_error(made.error().message());
    fs::remove_all(r.dir / "data" / "instances" / made->id);
    theirs = seconds_of("cp -r " + quoted(game) + " " + quoted(r.dir / "cp-copy"));
    // The copy has to go before the next iteration: into a folder that already exists, cp -r would
    // place .minecraft inside it instead of copying to that name.
    fs::remove_all(r.dir / "cp-copy");
    state.SetIterationTime(ours);
  }
  state.counters["quarnel_s"] = ours;
  state.counters["cp_s"] = theirs;
  quarnel::bench::at_most(state, "clone_vs_cp", ours / theirs, 1.1);
}
BENCHMARK(BM_Clone)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_TransferModData(benchmark::State& state) {
  Root r;
  const std::string source = r.make("From");
  const fs::path src = r.game(source) / "schematics";
  // 10,000 files of about 30 KiB: 300 MiB.
  for (int i = 0; i < 10000; ++i) write_pattern_file(src / ("d" + std::to_string(i % 50)) / ("s" + std::to_string(i)), 31457, i);
  const inst::TransferSelection sel{{inst::TransferItemId::Schematics}, {}};
  double ours = 0, theirs = 0;
  int n = 0;
  for (auto _ : state) {
    // A fresh instance per iteration, made before the clock starts, keeps the target empty, so the
    // Replace rule meets no files from an earlier round.
    const std::string target = r.make(("To " + std::to_string(n++)).c_str());
    const auto start = Clock::now();
    auto done = quarnel::transfer::transfer_mod_data_body(r.root, source, target, sel, quarnel::transfer::OnConflict::Replace,
                                                       quarnel::transfer::default_transfer_env(), {});
    ours = seconds_since(start);
    // The exact count matters: a transfer that skipped files would otherwise look faster than it
    // is.
    if (!done || done->copied != 10000) throw std::runtime_error("the copy failed");
    fs::remove_all(r.dir / "data" / "instances" / target);
    const fs::path copy = r.dir / "cp-copy";
    // The shell runs the find and xargs pipeline only after cp has succeeded, so a failed copy
    // gives a non-zero status and seconds_of throws.
    theirs = seconds_of("cp -r " + quoted(src) + " " + quoted(copy) + " && find " + quoted(copy) +
                        " -type f -print0 | xargs -0 sha1sum > /dev/null");
    fs::remove_all(copy);
    state.SetIterationTime(ours);
  }
  state.counters["quarnel_s"] = ours;
  state.counters["cp_sha1sum_s"] = theirs;
  quarnel::bench::at_most(state, "transfer_vs_cp_sha1sum", ours / theirs, 0.8);
}
BENCHMARK(BM_TransferModData)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_SurveyAndModDataScan(benchmark::State& state) {
  Root r;
  const std::string id = r.make("Big");
  const fs::path game = r.game(id);
  const char* folders[] = {"mods", "config", "saves/w/region", "resourcepacks", "schematics", "xaero/minimap/Multiplayer_a", ".bobby/s"};
  for (int i = 0; i < 100000; ++i) {
    // 7 and 200 share no factor, so the files spread over 1,400 directories; files 7 and 1407 both
    // land in mods/d7. Sizes run from 1 to 64 bytes, which leaves the walk rather than the reading
    // to dominate.
    write_pattern_file(game / folders[i % 7] / ("d" + std::to_string(i % 200)) / ("f" + std::to_string(i)), 1 + i % 64, i);
  }
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    // Both calls fall in one timed span, so their sum is set against a single du.
    auto rows = inst::survey_content(game);
    auto data = inst::summarize_mod_data(game);
    ours = seconds_since(start);
    if (rows.empty() || data.files == 0) throw std::runtime_error("nothing surveyed");
    theirs = seconds_of("du -sb " + quoted(game) + " > /dev/null");
    state.SetIterationTime(ours);
  }
  state.counters["quarnel_s"] = ours;
  state.counters["du_s"] = theirs;
  quarnel::bench::at_most(state, "survey_vs_du", ours / theirs, 1.0);
}
// The loop only reads the tree, so the three iterations need no cleanup between them.
BENCHMARK(BM_SurveyAndModDataScan)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
