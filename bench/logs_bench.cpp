// The log back end against the standard tools doing the same work:
// (a) annotate_lines over 25 MiB of log text, one line in 200 showing a known problem, against
//     `grep -P -c -f` with the 44 patterns joined into one expression (goal: ratio at most 1.2);
// (b) read_log_bounded of the 100 MiB tail of a 1 GiB log against `tail -c 104857600`
//     (goal: ratio at most 1.3);
// (c) the answer of read_log_file, read and written as JSON, for a gzip of 256 MiB of NUL bytes
//     (some 250 KiB) and one of 256 MiB of 0xFF bytes, each at the largest bound, against a
//     plain log of the bound's size (goal: peak memory growth at most 1.4 times the plain log's:
//     the NUL bytes' answer may take twice the bound as JSON beside a third of the bound of text,
//     the stray bytes' the bound beside the bound as replacement characters, where the plain
//     log's takes the bound beside the bound, and the growing inflate buffer leaves some of the
//     heap behind);
// (d) the same answer for a plain log of 0xFF bytes against one of log text, each as long as the
//     bound, at 20 MiB and at the largest bound (goal: peak memory growth at most 1.1 times the
//     text log's: the stray bytes' text keeps to the bound once decoded, so their tail is cut to
//     a third of the file before its copy is made).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "bench_files.hpp"
#include "bench_goal.hpp"
#include "ipc/command.hpp"
#include "logs/diagnose/annotate.hpp"
#include "logs/diagnose/patterns.hpp"
#include "logs/files.hpp"
#include "worlds/level_dat_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using quarnel::bench::Clock;
using quarnel::bench::quoted;
using quarnel::bench::seconds_of;
using quarnel::bench::seconds_since;

// Made before the first benchmark and removed after the last (a 1 GiB file lives here).
struct WorkDir {
  fs::path path = fs::temp_directory_path() / ("quarnel-bench-logs-" + std::to_string(::getpid()));
  WorkDir() { fs::create_directories(path); }
  ~WorkDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
} work;

const fs::path& work_dir() { return work.path; }

// What the game writes, one problem line in every 200.
std::string log_text(std::size_t bytes) {
  const char* problems[] = {
      "java.lang.OutOfMemoryError: Java heap space",
      "io.netty.channel.ConnectTimeoutException: Connection refused: /10.0.0.5:25565",
      "Mixin apply failed mixins.sodium.json:core.MixinWindow -> net.minecraft.class_1041",
      "java.lang.NoClassDefFoundError: net/minecraft/client/gui/screens/Screen",
      "Can't keep up! Is the server overloaded? Running 2154ms or 43 ticks behind",
  };
  std::string out;
  out.reserve(bytes + 256);
  for (std::size_t i = 0; out.size() < bytes; ++i) {
    out += "[12:" + std::to_string(10 + i % 50) + ":" + std::to_string(10 + i % 49) + "] [Render thread/INFO]: ";
    if (i % 200 == 199) {
      out += problems[(i / 200) % 5];
    } else {
      out += "Loaded chunk " + std::to_string(i) + " of region r." + std::to_string(i % 31) +
             ".mca in 12 ms, entities 42, block entities 7";
    }
    out += '\n';
  }
  return out;
}

// The catalogue as one PCRE expression: plain texts quoted, expressions as they stand.
std::string grep_expression() {
  std::string joined;
  for (const auto& p : quarnel::logs::all_log_patterns()) {
    if (!joined.empty()) joined += '|';
    const std::string text(p.matcher.text);
    joined += p.matcher.kind == quarnel::logs::PatternMatcher::Kind::Substring ? "(?:\\Q" + text + "\\E)"
                                                                               : "(?:" + text + ")";
  }
  return joined;
}

void BM_AnnotateLines(benchmark::State& state) {
  const std::string text = log_text(25u << 20);
  const fs::path file = work_dir() / "annotate.log";
  const fs::path patterns = work_dir() / "patterns.txt";
  quarnel::bench::write_file(file, text);
  quarnel::bench::write_file(patterns, grep_expression() + "\n");
  (void)quarnel::logs::annotate_lines("warm up", quarnel::logs::AnnotateSide::Client);
  double ours = 0, grep = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const auto result = quarnel::logs::annotate_lines(text, quarnel::logs::AnnotateSide::Client);
    ours += seconds_since(start);
    if (result.annotations.size() != quarnel::logs::kMaxAnnotations) throw std::runtime_error("missed lines");
    // Not to /dev/null: grep then stops at the first match.
    grep += seconds_of("grep -P -c -f " + quoted(patterns) + " " + quoted(file) + " > " +
                       quoted(work_dir() / "count.txt"));
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["ours_s"] = ours / n;
  state.counters["grep_s"] = grep / n;
  quarnel::bench::at_most(state, "annotate_vs_grep", ours / grep, 1.2);
}
BENCHMARK(BM_AnnotateLines)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_ReadLogTail(benchmark::State& state) {
  const fs::path file = work_dir() / "big.log";
  {
    const std::string chunk = log_text(16u << 20);
    std::ofstream out(file, std::ios::binary);
    for (std::size_t written = 0; written < (1ull << 30); written += chunk.size())
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  }
  constexpr std::uint64_t kTail = 104'857'600;
  double ours = 0, tail = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const auto text = quarnel::logs::read_log_bounded(file, kTail);
    ours += seconds_since(start);
    if (!text || text->size() != kTail) throw std::runtime_error("short read");
    tail += seconds_of("tail -c 104857600 " + quoted(file) + " > /dev/null");
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["ours_s"] = ours / n;
  state.counters["tail_s"] = tail / n;
  quarnel::bench::at_most(state, "tail_vs_tail_c", ours / tail, 1.3);
}
BENCHMARK(BM_ReadLogTail)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// This process's status line `key` in KiB.
double status_kib(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(key)) return std::stod(line.substr(key.size()));
  return 0;
}

// The peak memory growth, in MiB, of read_log_file's answer for `file`, read and written as JSON.
double answer_peak_mib(const fs::path& file, std::uint64_t bound, double& seconds) {
  std::ofstream("/proc/self/clear_refs") << "5";  // the high-water mark starts again here
  const double before = status_kib("VmRSS:");
  const auto start = Clock::now();
  {
    const auto answer = quarnel::ipc::detail::encode(quarnel::logs::read_log_answer(file, bound));
    if (!answer.ok || answer.json.size() > 2 * bound + 2) throw std::runtime_error("no answer");
  }
  seconds += seconds_since(start);
  return (status_kib("VmHWM:") - before) / 1024;
}

void BM_ReadLogGzipBombAnswer(benchmark::State& state) {
  constexpr std::uint64_t kBound = 104'857'600;
  const fs::path bomb = work_dir() / "bomb.log.gz";
  const fs::path stray = work_dir() / "stray.log.gz";
  const fs::path plain = work_dir() / "plain.log";
  for (const auto& [file, byte] : {std::pair{bomb, '\0'}, std::pair{stray, '\xFF'}}) {
    const std::string packed = quarnel::worlds::test::gzip_bytes(std::string(256u << 20, byte));
    std::ofstream(file, std::ios::binary).write(packed.data(), static_cast<std::streamsize>(packed.size()));
  }
  {
    const std::string text = log_text(kBound);
    std::ofstream(plain, std::ios::binary).write(text.data(), static_cast<std::streamsize>(kBound));
  }
  double seconds = 0, stray_seconds = 0, plain_seconds = 0, peak_mib = 0, stray_peak_mib = 0, plain_peak_mib = 0;
  for (auto _ : state) {
    peak_mib = std::max(peak_mib, answer_peak_mib(bomb, kBound, seconds));
    stray_peak_mib = std::max(stray_peak_mib, answer_peak_mib(stray, kBound, stray_seconds));
    plain_peak_mib = std::max(plain_peak_mib, answer_peak_mib(plain, kBound, plain_seconds));
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["bomb_s"] = seconds / n;
  state.counters["stray_s"] = stray_seconds / n;
  state.counters["plain_s"] = plain_seconds / n;
  state.counters["plain_peak_mib"] = plain_peak_mib;
  state.counters["bomb_peak_mib"] = peak_mib;
  state.counters["stray_peak_mib"] = stray_peak_mib;
  quarnel::bench::at_most(state, "gzip_bomb_peak_vs_plain_log", peak_mib / plain_peak_mib, 1.4);
  quarnel::bench::at_most(state, "gzip_stray_peak_vs_plain_log", stray_peak_mib / plain_peak_mib, 1.4);
}
BENCHMARK(BM_ReadLogGzipBombAnswer)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_ReadLogStrayPlainAnswer(benchmark::State& state) {
  const auto mib = static_cast<std::size_t>(state.range(0));
  const std::uint64_t bound = mib << 20;
  const fs::path stray = work_dir() / fmt::format("stray-{}.log", mib);
  const fs::path plain = work_dir() / fmt::format("plain-{}.log", mib);
  quarnel::bench::write_file(stray, std::string(bound, '\xFF'));
  quarnel::bench::write_file(plain, log_text(bound).substr(0, bound));
  double stray_seconds = 0, plain_seconds = 0, stray_peak_mib = 0, plain_peak_mib = 0;
  // The heap earlier reads freed goes back before each: reused while still resident, it would not
  // count, and at 20 MiB it is mostly reused.
  for (auto _ : state) {
    ::malloc_trim(0);
    plain_peak_mib = std::max(plain_peak_mib, answer_peak_mib(plain, bound, plain_seconds));
    ::malloc_trim(0);
    stray_peak_mib = std::max(stray_peak_mib, answer_peak_mib(stray, bound, stray_seconds));
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["stray_s"] = stray_seconds / n;
  state.counters["plain_s"] = plain_seconds / n;
  state.counters["plain_peak_mib"] = plain_peak_mib;
  state.counters["stray_peak_mib"] = stray_peak_mib;
  quarnel::bench::at_most(state, fmt::format("plain_stray_peak_vs_plain_log_{}mib", mib),
                          stray_peak_mib / plain_peak_mib, 1.1);
}
BENCHMARK(BM_ReadLogStrayPlainAnswer)
    ->Arg(20)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

}  // namespace
