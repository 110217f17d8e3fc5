// Cold translation coverage (`compute_coverage`, the body of l10n_coverage, with no scan cache)
// of an instance with 200 mod jars of 2 MiB, each shipping three namespaces with en_us and
// ru_ru, against `unzip -p` of the same language entries from the same jars, one unzip per jar.
//   coverage_vs_unzip   median coverage / median unzip                      goal: at most 1.0
// The coverage also lists the installed mods (their registry already written, as in any
// instance whose mods were installed), parses and counts every file and writes the scan cache.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_files.hpp"
#include "bench_goal.hpp"
#include "l10n/coverage.hpp"
#include "mods/installed/installed_list.hpp"
#include "util/zip_writer.hpp"

namespace {

namespace fs = std::filesystem;
using quarnel::bench::Clock;
using quarnel::bench::median;
using quarnel::bench::seconds_since;

constexpr int kJars = 200;
constexpr std::size_t kJarBytes = 2u << 20;
constexpr int kKeys = 300;
constexpr int kRounds = 7;

std::string lang_file(int jar, int ns, bool english) {
  std::string out = "{\n";
  // The mod translates two keys of three.
  for (int k = 0; k < kKeys; ++k) {
    if (!english && k % 3 == 2) continue;
    if (out.size() > 2) out += ",\n";
    out += fmt::format("  \"item.mod{}_{}.thing{}\": \"{} {} number {}\"", jar, ns, k, english ? "Thing" : "Вещь", jar, k);
  }
  return out + "\n}\n";
}

void write_jars(const fs::path& mods) {
  fs::create_directories(mods);
  for (int j = 0; j < kJars; ++j) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int ns = 0; ns < 3; ++ns)
      for (const bool en : {true, false})
        files.emplace_back(fmt::format("assets/mod{}_{}/lang/{}.json", j, ns, en ? "en_us" : "ru_ru"), lang_file(j, ns, en));
    std::size_t langs = 0;
    for (const auto& f : files) langs += f.second.size() / 4;  // about what deflate leaves
    const std::string payload = quarnel::bench::pattern(kJarBytes - std::min(kJarBytes / 2, langs), j);
    auto zip = quarnel::util::ZipWriter::create(mods / fmt::format("mod{:03}.jar", j), false);
    if (!zip || !zip->add_bytes("com/example/Payload.class", payload, true))
      throw std::runtime_error("jar");
    for (const auto& [name, bytes] : files)
      if (!zip->add_bytes(name, bytes)) throw std::runtime_error("jar entry");
    if (!zip->finish()) throw std::runtime_error("jar finish");
  }
}

void BM_ColdCoverage(benchmark::State& state) {
  const fs::path base = fs::temp_directory_path() / ("quarnel-l10n-bench-" + std::to_string(::getpid()));
  fs::remove_all(base);
  const fs::path instance = base / "instances" / "inst";
  const fs::path mods = instance / ".minecraft" / "mods";
  write_jars(mods);
  if (!quarnel::mods::list_installed(instance)) throw std::runtime_error("listing");
  quarnel::l10n::CoverageInputs in;
  in.instance_dir = instance;
  in.l10n_dir = base / "l10n";
  in.cache_file = quarnel::l10n::scan_cache_path(in.l10n_dir);
  in.versions_dir = base / "versions";
  in.lang = "ru_ru";
  std::vector<double> ours, unzip;
  std::uint32_t percent = 0;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      fs::remove_all(in.l10n_dir);
      const auto start = Clock::now();
      auto coverage = quarnel::l10n::compute_coverage(in);
      ours.push_back(seconds_since(start));
      if (!coverage || coverage->namespaces.size() != 3u * kJars) throw std::runtime_error("coverage");
      percent = coverage->percent;
      unzip.push_back(quarnel::bench::seconds_of(
          "for f in " + quarnel::bench::quoted(mods) +
          "/*.jar; do unzip -p \"$f\" 'assets/*/lang/en_us.json' 'assets/*/lang/ru_ru.json' >/dev/null || exit 1; done"));
    }
  }
  fs::remove_all(base);
  state.counters["percent"] = percent;
  state.counters["ours_s"] = median(ours);
  state.counters["unzip_s"] = median(unzip);
  quarnel::bench::at_most(state, "coverage_vs_unzip", median(ours) / median(unzip), 1.0);
}

BENCHMARK(BM_ColdCoverage)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
