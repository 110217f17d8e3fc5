// Listing a folder of 500 screenshots (1920 x 1080 PNG) with their thumbnails: cold (no cache,
// every picture decoded, several at once) against ImageMagick's `convert -thumbnail` over the
// same files with the same parallelism (goal: ratio at most 1.0), and warm (every thumbnail
// from the cache, no picture read; goal: under 50 ms for the 500).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "bench_goal.hpp"
#include "platform/image.hpp"
#include "screenshots/images.hpp"
#include "screenshots/listing.hpp"
#include "bench_files.hpp"

namespace {

namespace fs = std::filesystem;
using quarnel::bench::Clock;
using quarnel::bench::seconds_since;
using quarnel::screenshots::ScreenshotKind;

constexpr int kShots = 500;

// hardware_concurrency() may return 0 when the count is unknown; the floor of 2 covers that and
// single-core machines.
unsigned workers() { return std::max(2u, std::thread::hardware_concurrency()); }

// Calls f once for each index from 0 to count - 1, from several threads at once and in no fixed
// order, and returns when all are done. f must therefore tolerate concurrent calls.
template <class F>
void in_parallel(int count, F&& f) {
  std::atomic<int> next{0};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < workers(); ++t) {
    threads.emplace_back([&] {
      for (int i = next++; i < count; i = next++) f(i);
    });
  }
  for (auto& t : threads) t.join();
}

// A game-like picture: smooth sky and ground with noise, so PNG compresses it as it would a
// real screenshot rather than to nothing.
std::string screenshot_png(int seed) {
  quarnel::platform::Image image;
  image.width = image.source_width = 1920;
  image.height = image.source_height = 1080;
  image.channels = 3;
  image.pixels.resize(1920 * 1080 * 3);
  // Seeding by picture number gives the same pictures on every run. Seeds 0 and 1 yield the same
  // noise, as this generator replaces a zero state with 1, but their horizons differ.
  std::minstd_rand rng(static_cast<unsigned>(seed));
  for (std::uint32_t y = 0; y < 1080; ++y) {
    for (std::uint32_t x = 0; x < 1920; ++x) {
      auto* p = &image.pixels[(y * 1920 + x) * 3];
      const int noise = static_cast<int>(rng() % 24);
      // The horizon changes in columns 64 pixels wide, through seven heights from 540 to 636. With
      // seed 3, x = 130 is in column 2, so (2 + 3) % 7 * 16 = 80 and the ground starts below row
      // 620.
      const bool ground = y > 540 + ((x / 64 + seed) % 7) * 16;
      // Noise runs from 0 to 23, so the channels stay between 27 (50 - 23) and 193 + 37 = 230 and
      // need no clamping.
      p[0] = static_cast<std::uint8_t>((ground ? 60 : 120) + noise);
      p[1] = static_cast<std::uint8_t>((ground ? 140 : 170) + noise);
      p[2] = static_cast<std::uint8_t>((ground ? 50 : 230) - noise);
    }
  }
  return *quarnel::platform::encode_png(image);
}

struct Fixture {
  fs::path root;
  fs::path shots;
  fs::path cache;
  Fixture() {
    root = fs::temp_directory_path() / ("quarnel-bench-shots-" + std::to_string(::getpid()));
    shots = root / "screenshots";
    cache = root / "cache";
    fs::create_directories(shots);
    // Each index writes its own file, so the threads share nothing. Adding 1000 keeps the number
    // at four digits, 1000 to 1499, so names sort in index order.
    in_parallel(kShots, [&](int i) {
      std::ofstream(shots / ("2024-05-01_12." + std::to_string(1000 + i) + ".png"), std::ios::binary)
          << screenshot_png(i);
    });
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// Built by whichever benchmark runs first and shared with the other, so the 500 pictures are
// encoded once, outside the reported times.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// Times the listing plus one thumbnail per row. The state of the cache folder alone decides
// whether this is the cold or the warm case.
double list_and_thumbnail(const Fixture& f) {
  const auto start = Clock::now();
  auto rows = quarnel::screenshots::list_screenshot_files(f.shots, "bench", "Bench");
  // A short listing would mean less work and a flattering time, so the count must match exactly.
  if (!rows || rows->size() != kShots) throw std::runtime_error("listing failed");
  // The workers only raise this flag; the throw waits until they are joined, because an exception
  // leaving a thread would terminate the process.
  std::atomic<bool> failed{false};
  in_parallel(kShots, [&](int i) {
    const auto path = f.shots / (*rows)[static_cast<std::size_t>(i)].file_name;
    if (!quarnel::screenshots::screenshot_image_cached_in(f.cache, path, ScreenshotKind::Thumbnail)) {
      failed = true;
    }
  });
  if (failed) throw std::runtime_error("a thumbnail failed");
  return seconds_since(start);
}

double imagemagick(const Fixture& f) {
  const fs::path out = f.root / "convert";
  fs::create_directories(out);
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(f.shots)) files.push_back(e.path());
  // The file list is gathered before the clock starts, but each picture's shell and convert
  // process count towards the time.
  const auto start = Clock::now();
  in_parallel(static_cast<int>(files.size()), [&](int i) {
    const auto& in = files[static_cast<std::size_t>(i)];
    // 320x320 is a bounding box that keeps the aspect ratio: 1920 x 1080 becomes 320 x 180.
    const std::string cmd = "convert '" + in.string() + "' -thumbnail 320x320 -quality 80 '" +
                            (out / (in.stem().string() + ".jpg")).string() + "'";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("convert failed");
  });
  const double seconds = seconds_since(start);
  fs::remove_all(out);
  return seconds;
}

bool has_imagemagick() {
  // The pipeline's status is grep's, so both a missing convert and another program of that name
  // give false.
  return std::system("convert -version 2>/dev/null | grep -q ImageMagick") == 0;
}

void BM_ColdThumbnails(benchmark::State& state) {
  Fixture& f = fixture();
  const bool compare = has_imagemagick();
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    // Emptying the cache makes every iteration cold; manual timing keeps this out of the result.
    fs::remove_all(f.cache);
    fs::create_directories(f.cache);
    ours = list_and_thumbnail(f);
    if (compare) theirs = imagemagick(f);
    // Only our time is reported as the iteration's. The counters below take the values of the last
    // iteration, not a mean.
    state.SetIterationTime(ours);
  }
  state.counters["quarnel_s"] = ours;
  if (compare) {
    state.counters["convert_s"] = theirs;
    quarnel::bench::at_most(state, "cold_vs_convert", ours / theirs, 1.0);
  } else {
    state.SetLabel("ImageMagick's convert is not installed: no ratio");
  }
}
BENCHMARK(BM_ColdThumbnails)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_WarmThumbnails(benchmark::State& state) {
  Fixture& f = fixture();
  // The cold benchmark may have been filtered out, so the cache folder may not exist yet.
  fs::create_directories(f.cache);
  list_and_thumbnail(f);  // fills the cache
  double ms = 0;
  for (auto _ : state) {
    ms = list_and_thumbnail(f) * 1000;
    state.SetIterationTime(ms / 1000);
  }
  // Judges the last of the ten iterations: 0.03 s, for example, becomes 30 ms and meets the goal.
  quarnel::bench::below(state, "warm_ms_for_500", ms, 50);
}
BENCHMARK(BM_WarmThumbnails)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
