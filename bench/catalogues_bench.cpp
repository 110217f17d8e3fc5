// The summary cache over a large file, against python3 reading and re-writing the same JSON
// (summaries_vs_python), and the Markdown renderer with its sanitiser, against the
// cmark-gfm command with the same extensions (markdown_vs_cmark_gfm). Each run reports the ratios.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "bench_files.hpp"
#include "bench_goal.hpp"
#include "mods/catalogues/html.hpp"
#include "mods/catalogues/summary_cache.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quarnel::mods;
using quarnel::bench::Clock;
using quarnel::bench::seconds_of;
using quarnel::bench::seconds_since;

// Two benchmarks time a library call and then a command-line tool on the same input, one after the
// other in each iteration, and add up the seconds of both sides. The first fills a summary cache
// with kEntries made-up projects and looks them all up again, with a platform that throws if it is
// consulted. The second renders about 1 MiB of generated Markdown. Input is prepared before the
// loop, so its cost stays out of the sums, and both benchmarks keep their files in one shared
// working directory.
constexpr int kEntries = 10000;

// Every summary is there and fresh; the catalogue is never asked.
class Untouched : public ModPlatform {
 public:
  ModSource source() const override { return ModSource::Modrinth; }
  quarnel::Result<ModSearchPage> search(const ModSearchQuery&) override { throw std::logic_error("asked"); }
  quarnel::Result<ModProject> project(const std::string&) override { throw std::logic_error("asked"); }
  quarnel::Result<std::vector<ModVersion>> versions(const std::string&, const OptText&, OptLoader) override {
    throw std::logic_error("asked");
  }
  quarnel::Result<ResolvedDeps> resolve_deps(const ModVersion&, const OptText&, OptLoader) override {
    throw std::logic_error("asked");
  }
  quarnel::Result<std::vector<ModSummary>> summaries(std::span<const std::string>) override {
    throw std::logic_error("asked");
  }
};

// The static is initialised on the first call, so later calls get the same folder back. The
// process id in its name keeps two runs at the same time apart.
const fs::path& work_dir() {
  static const fs::path dir = [] {
    auto d = fs::temp_directory_path() / ("quarnel-bench-catalogues-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

std::vector<std::string> write_cache(const fs::path& file) {
  SummaryMap map;
  std::vector<std::string> ids;
  for (int i = 0; i < kEntries; ++i) {
    ModSummary s;
    s.source = ModSource::Modrinth;
    s.project_id = "proj" + std::to_string(i);
    s.slug = "a-project-slug-" + std::to_string(i);
    s.name = "A Project Named " + std::to_string(i);
    s.summary = "Summary of project " + std::to_string(i);
    s.icon_url = "https://cdn.modrinth.com/data/" + s.project_id + "/icon.png";
    s.downloads = 123456 + i;
    s.author = "author" + std::to_string(i % 97);
    s.updated_at = "2026-10-01T00:00:00Z";
    s.loaders = std::vector{quarnel::instances::LoaderKind::Fabric, quarnel::instances::LoaderKind::Quilt};
    s.library = i % 3 == 0;
    ids.push_back(s.project_id);
    // The key copies the id in a statement of its own. Inside the call below, s is moved from, and
    // the order in which arguments are evaluated is not fixed, so building the key there could
    // read an emptied id.
    auto key = std::pair{s.source, s.project_id};
    map.insert_or_assign(std::move(key), StoredEntry{"2026-10-01T00:00:00.123456700+00:00", std::move(s)});
  }
  if (!save_summary_cache(file, map)) throw std::runtime_error("could not write the cache");
  return ids;
}

void BM_SummariesCached(benchmark::State& state) {
  const fs::path file = work_dir() / "summaries.json";
  const auto ids = write_cache(file);
  state.counters["file_mb"] = static_cast<double>(fs::file_size(file)) / 1e6;
  Untouched platform;
  double ours = 0, python = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    auto answer = summaries_cached(file, 0, platform, ids, {.loaders = true, .library = true});
    ours += seconds_since(start);
    // Checked after the clock has stopped. A short answer ends the run instead of passing for a
    // fast one.
    if (answer.size() != ids.size()) throw std::runtime_error("lost summaries");
    // The program stands in single quotes for the shell, so its own strings use double quotes and
    // the paths arrive as arguments. The time includes starting the interpreter.
    python += seconds_of("python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
                          "json.dump(d, open(sys.argv[2], \"w\"), indent=2)' '" +
                          file.string() + "' '" + (work_dir() / "py.json").string() + "'");
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["ours_s"] = ours / n;
  state.counters["python_s"] = python / n;
  // Both sums cover the same iterations, so dividing them equals dividing the means: 1 s against 4
  // s gives 0.25, within the goal of 0.5.
  quarnel::bench::at_most(state, "summaries_vs_python", ours / python, 0.5);
}
// Real time is needed because the work of child processes does not show in this process's CPU
// time.
BENCHMARK(BM_SummariesCached)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

std::string markdown_mib() {
  std::string out;
  int i = 0;
  // Sections are added whole, so the text ends at or slightly above 1,048,576 bytes.
  while (out.size() < (1u << 20)) {
    ++i;
    out += "## Section " + std::to_string(i) + "\n\nSome *emphasis*, **strong**, ~~struck~~ and `code`, "
           "a [link](https://example.org/" + std::to_string(i) + ") and <b>raw</b> html.\n\n"
           "| key | value |\n|-----|-------|\n| a | " + std::to_string(i) + " |\n| b | c |\n\n"
           "- one\n- two\n  - nested\n\n> quoted text\n\n```\ncode block\n```\n\n";
  }
  return out;
}

void BM_RenderMarkdown(benchmark::State& state) {
  const std::string text = markdown_mib();
  const fs::path file = work_dir() / "input.md";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before cmark-gfm reads it.
  std::ofstream(file, std::ios::binary) << text;
  double ours = 0, cmark = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    const std::string html = render_markdown_html(text);
    ours += seconds_since(start);
    benchmark::DoNotOptimize(html.data());
    cmark += seconds_of("cmark-gfm -e table -e strikethrough '" + file.string() + "' > /dev/null");
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["ours_s"] = ours / n;
  state.counters["cmark_gfm_s"] = cmark / n;
  quarnel::bench::at_most(state, "markdown_vs_cmark_gfm", ours / cmark, 2);
}
BENCHMARK(BM_RenderMarkdown)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
