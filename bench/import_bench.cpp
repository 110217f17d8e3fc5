// Importing a Prism instance of 300 jars (200 MiB) and a 20,000-file world (400 MiB), with the
// catalogue's hash lookup answered by a local server, against `cp -r` of its game folder
// followed by `sha1sum` of the 300 jars (goal: ratio at most 1.1).
#include "bench_goal.hpp"
#include "bench_support.hpp"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "data_root/data_root.hpp"
#include "launcher_import/discover.hpp"
#include "launcher_import/run.hpp"

namespace {

namespace fs = std::filesystem;
namespace imp = quarnel::launcher_import;
using quarnel::bench::Clock;
using quarnel::bench::seconds_since;

using quarnel::bench::quoted;
using quarnel::bench::seconds_of;
using quarnel::bench::write_pattern_file;

// Answers the Modrinth hash lookup (nothing known) and serves the version list.
class Catalogue {
 public:
  Catalogue() {
    server_.Post("/v2/version_files", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("{}", "application/json");
    });
    server_.Get("/manifest.json", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"latest":{"release":"1.20.1","snapshot":"1.20.1"},"versions":[)"
                      R"({"id":"1.20.1","type":"release","url":"u","releaseTime":"2023","sha1":"x"}]})",
                      "application/json");
    });
    // Binding before the thread starts fixes the port, so url() is valid once the constructor
    // returns. The wait below it also means that no request, and no stop() from the destructor,
    // can come before the server runs.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Catalogue() {
    // Stopping makes listen_after_bind return, which lets the join finish; destroying a thread
    // that is still joinable would end the program.
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

void BM_ImportPrismInstance(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("quarnel-bench-import-" + std::to_string(::getpid()));
  const fs::path pack = dir / "prism/instances/Pack";
  const fs::path game = pack / "minecraft";
  for (int i = 0; i < 300; ++i) {
    // The pattern repeats every 256 seeds; the jar's number up front keeps every jar distinct.
    const fs::path jar = game / "mods" / ("mod" + std::to_string(i) + ".jar");
    write_pattern_file(jar, 699050, i);
    // Opened without O_TRUNC and written at offset 0, so the number replaces the first bytes and
    // the jar keeps its 699,050 bytes. 300 of them come to 209,715,000 bytes, about 200 MiB.
    const int fd = ::open(jar.c_str(), O_WRONLY);
    if (fd < 0 || ::pwrite(fd, &i, sizeof i, 0) != static_cast<ssize_t>(sizeof i))
      throw std::runtime_error("cannot number " + jar.string());
    ::close(fd);
  }
  for (int i = 0; i < 20000; ++i) {
    // Spreads the world over 100 directories of 200 files each: file 12345 goes to d45/c12345.
    // 20,000 files of 20,971 bytes make about 400 MiB.
    write_pattern_file(game / "saves/world/region" / ("d" + std::to_string(i % 100)) / ("c" + std::to_string(i)), 20971,
                1000 + i);
  }
  {
    std::FILE* cfg = std::fopen((pack / "instance.cfg").c_str(), "w");
    std::fputs("[General]\nname=Pack\n", cfg);
    std::fclose(cfg);
    std::FILE* mmc = std::fopen((pack / "mmc-pack.json").c_str(), "w");
    // The game version named here is the one the local version list offers, so the two must change
    // together.
    std::fputs(R"({"components":[{"uid":"net.minecraft","version":"1.20.1"}],"formatVersion":1})", mmc);
    std::fclose(mmc);
  }
  Catalogue catalogue;
  setenv("QUARNEL_EXTRA_ALLOWED_HOSTS", "127.0.0.1", 1);
  // Both catalogue hosts lead to the one local server, which must already be bound because its
  // port is part of the value.
  setenv("QUARNEL_TEST_HOST_MAP",
         ("api.modrinth.com=" + catalogue.url("") + ",api.curseforge.com=" + catalogue.url("")).c_str(), 1);
  setenv("QUARNEL_MANIFEST_URL_OVERRIDE", catalogue.url("/manifest.json").c_str(), 1);
  const quarnel::data_root::DataRoot root(dir / "data");
  fs::create_directories(root.instances_dir());
  auto foreign = imp::inspect_foreign_folder(pack);
  if (!foreign) throw std::runtime_error("the Prism instance was not recognised");

  double ours = 0, theirs = 0;
  int n = 0;
  for (auto _ : state) {
    // The counter gives each iteration's import a name of its own.
    const imp::ImportRequest request{*foreign,
                                     {quarnel::instances::ContentCategory::Mods,
                                      quarnel::instances::ContentCategory::Saves},
                                     "Imported " + std::to_string(n++),
                                     {},
                                     {},
                                     {}};
    const auto start = Clock::now();
    auto outcome = imp::import_pipeline_run(root, request, {});
    // The clock stops before the checks and the clean-up, so neither counts towards the import.
    ours = seconds_since(start);
    if (!outcome) throw std::runtime_error(outcome.error().message());
    // The hash lookup knows no jar, so all 300 must come back untracked; any other count means the
    // import did not do the work being timed.
    if (outcome->untracked_mods != 300)
      throw std::runtime_error("the jars were not all recorded: " + std::to_string(outcome->untracked_mods));
    fs::remove_all(root.instances_dir() / outcome->instance.id);
    const fs::path copy = dir / "cp-copy";
    // The glob stays outside the quotes so that the shell expands it, and && skips the hashing if
    // the copy fails.
    theirs = seconds_of("cp -r " + quoted(game) + " " + quoted(copy) + " && sha1sum " + quoted(copy) +
                        "/mods/*.jar > /dev/null");
    // The copy must be gone before the next round: cp -r into an existing folder would nest the
    // game folder inside it instead of recreating it.
    fs::remove_all(copy);
    // Hands the benchmark the import's time alone, as UseManualTime expects; the cp and sha1sum
    // run stays out of the reported time.
    state.SetIterationTime(ours);
  }
  // Both times are overwritten in each iteration, so the counters and the ratio describe the last
  // one: 2.1 s against 2.0 s gives 1.05.
  state.counters["quarnel_s"] = ours;
  state.counters["cp_sha1sum_s"] = theirs;
  quarnel::bench::at_most(state, "import_vs_cp_sha1sum", ours / theirs, 1.1);
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_ImportPrismInstance)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
