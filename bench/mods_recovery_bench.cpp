// A start-up over 300 instances, none with a content transaction: the recovery's walk against
// `find instances -maxdepth 3 \( -name txn -o -name trash \)` over the same folders.
// Goal: ratio = ours / find's at most 1.5, with the trash purge that runs at the same place.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "bench_goal.hpp"
#include "instances/instance_file.hpp"
#include "mods/trash/trash.hpp"
#include "mods/txn/update_recovery.hpp"
#include "bench_files.hpp"

namespace {

namespace fs = std::filesystem;
using quarnel::bench::Clock;
using quarnel::bench::seconds_of;
using quarnel::bench::seconds_since;
// Times the start-up purge and recovery over a tree of instances that hold nothing to purge or
// recover, so the figure is the cost of looking. The fixture writes the tree before the loop and
// removes it when the benchmark returns. Each pass runs find first and our two steps second, and
// the totals of all passes are compared.
constexpr int kInstances = 300;

void write(const fs::path& p, const std::string& text) {
  // An output stream doesn't create missing folders, so the parents have to exist first.
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

struct Instances {
  fs::path dir = fs::temp_directory_path() / ("quarnel-bench-recovery-" + std::to_string(::getpid()));
  Instances() {
    for (int i = 0; i < kInstances; ++i) {
      const fs::path inst = dir / "instances" / ("instance-" + std::to_string(i));
      quarnel::instances::InstanceFile record;
      record.id = "instance-" + std::to_string(i);
      record.name = "Instance " + std::to_string(i);
      record.mc_version = "1.20.1";
      record.loader = quarnel::instances::LoaderKind::Fabric;
      record.max_heap_mb = 4096;
      fs::create_directories(inst);
      if (!quarnel::instances::write_instance_json(inst / "instance.json", record)) {
        throw std::runtime_error("cannot write " + inst.string());
      }
      write(inst / "quarnel" / "installed-mods.json", R"({"version":4,"mods":[]})");
      // Twenty tiny files in each of 300 instances make 6000 placeholder jars; they give the
      // folders realistic entries without real mod content.
      for (int m = 0; m < 20; ++m) write(inst / ".minecraft" / "mods" / ("mod-" + std::to_string(m) + ".jar"), "jar");
      for (const char* sub : {"config", "saves", "resourcepacks", "shaderpacks", "logs"}) {
        fs::create_directories(inst / ".minecraft" / sub);
      }
    }
  }
  ~Instances() {
    // The error code overload reports failure without throwing; an exception leaving a destructor
    // would end the process.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

void BM_StartupRecoveryWalk(benchmark::State& state) {
  Instances fixture;
  const fs::path instances = fixture.dir / "instances";
  // Depth 3 reaches names directly inside an instance's subfolders, such as
  // instances/instance-0/quarnel/txn, and goes no deeper.
  const std::string find = "find '" + instances.string() +
                           "' -maxdepth 3 \\( -name txn -o -name trash \\) > /dev/null";
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    theirs += seconds_of(find);
    const auto start = Clock::now();
    // One moment serves both the purge and the recovery, so they judge age against the same time.
    const auto now = std::chrono::system_clock::now();
    if (!quarnel::mods::trash::purge_all_trash(instances, now).empty())
      state.SkipWithError("the purge had something to say");
    quarnel::mods::txn::UpdateRecovery report;
    quarnel::mods::txn::run_update_recovery(report, nullptr, instances, true, now);
    // An empty report is part of the measurement's terms: a pass that recovered something would
    // have done more than walk.
    if (!report.take().empty()) state.SkipWithError("something was recovered");
    const double took = seconds_since(start);
    state.SetIterationTime(took);
    ours += took;
  }
  state.counters["quarnel_s"] = ours;
  state.counters["find_s"] = theirs;
  // Both sides are sums over the same passes, so the ratio is that of their averages: 30 ms
  // against 20 ms gives 1.5, the limit.
  quarnel::bench::at_most(state, "recovery_vs_find", ours / theirs, 1.5);
}
BENCHMARK(BM_StartupRecoveryWalk)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
