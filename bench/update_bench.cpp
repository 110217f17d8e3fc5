// The in-app update's two heavy steps on a 200 MiB release archive:
//   BM_VerifyArtefact  one read, the SHA256SUMS check and the Sigstore bundle check, against
//                      `sha256sum` of the file: ratio = ours / sha256sum (goal: at most 1.1)
//   BM_UnpackArtefact  the verified bytes unpacked and flushed into a fresh folder, against
//                      `tar -xzf` into a fresh folder followed by `sync -f`: ratio = ours / tar
//                      (goal: at most 1.3)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "bench_files.hpp"
#include "bench_goal.hpp"
#include "support/sigstore_forge.hpp"
#include "update/install.hpp"
#include "update/prefix.hpp"
#include "update/verify.hpp"

namespace {

namespace fs = std::filesystem;
using quarnel::bench::Clock;
using quarnel::bench::seconds_of;
using quarnel::bench::seconds_since;

// 50 files of 4 MiB each (4 << 20 = 4,194,304 bytes) give the 200 MiB that the archive unpacks to.
constexpr int kFiles = 50;
constexpr std::size_t kFileBytes = 4 << 20;
// One fixed time goes to both the forge and the bundle check, so the result does not depend on the
// machine's clock.
constexpr std::int64_t kNow = 1'760'000'000;

// Files half of whose bytes repeat, so gzip has work to do both ways.
struct Release {
  fs::path dir, archive, bundle;
  std::string sums;
  quarnel::testing::SigstoreForge forge{kNow};
  Release();
};

// Built on the first call and shared by both benchmarks. Each calls it before its timing loop, so
// the slow set-up stays out of the figures.
Release& release() {
  static Release r;
  return r;
}

Release::Release() {
  {
    Release& made = *this;
    made.dir = fs::temp_directory_path() / ("quarnel-bench-update-" + std::to_string(::getpid()));
    const fs::path top = made.dir / "src" / "quarnel-0.29.0-linux-x86_64";
    fs::create_directories(top / "bin");
    std::string bytes(kFileBytes, '\0');
    for (int f = 0; f < kFiles; ++f) {
      // A xorshift state of zero would stay zero for ever. These seeds are nonzero and differ per
      // file, so each file gets its own stream.
      std::uint32_t x = 2463534242u + static_cast<std::uint32_t>(f);
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // An odd x gives a fresh byte, an even one copies from half as far in: byte 1000 repeats
        // byte 500. Index 0 can only copy itself, the initial '\0'.
        bytes[i] = (x & 1) ? static_cast<char>(x >> 8) : bytes[i / 2];
      }
      // The temporary stream closes at the end of the statement, so the file is flushed before tar
      // reads it.
      std::ofstream(top / "bin" / ("part" + std::to_string(f)), std::ios::binary) << bytes;
    }
    made.archive = made.dir / "quarnel-0.29.0-linux-x86_64.tar.gz";
    if (std::system(("tar -czf " + made.archive.string() + " -C " + (made.dir / "src").string() +
                     " quarnel-0.29.0-linux-x86_64")
                        .c_str()) != 0) {
      throw std::runtime_error("tar failed");
    }
    fs::remove_all(made.dir / "src");
    auto bytes_read = quarnel::update::read_artefact(made.archive);
    if (!bytes_read) throw std::runtime_error(bytes_read.error().message());
    // Laid out like a `sha256sum` line, with the bare file name, which is also the name the
    // benchmark looks up.
    made.sums = quarnel::update::sha256_hex(*bytes_read) + "  " + made.archive.filename().string() + "\n";
    quarnel::testing::BundleOptions o;
    // The version here has to agree with the one passed to the bundle check in BM_VerifyArtefact.
    o.identity = quarnel::update::release_identity("0.29.0");
    made.bundle = made.dir / "bundle.json";
    std::ofstream(made.bundle, std::ios::binary) << made.forge.bundle(*bytes_read, o);
  }
}

void BM_VerifyArtefact(benchmark::State& state) {
  auto& r = release();
  const std::string root = r.forge.trusted_root();
  const auto sha256sum = [&] { return seconds_of("sha256sum " + r.archive.string() + " > /dev/null"); };
  sha256sum();  // warm the page cache for both sides
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto bytes = quarnel::update::read_artefact(r.archive);
    if (!bytes) throw std::runtime_error(bytes.error().message());
    const std::string digest = quarnel::update::sha256_hex(*bytes);
    if (!quarnel::update::verify_sha256_entry(digest, r.archive.filename().string(), r.sums) ||
        !quarnel::update::verify_cosign_bundle_digest(digest, r.bundle, "0.29.0", root, kNow)) {
      throw std::runtime_error("verification failed");
    }
    ours += seconds_since(start);
    theirs += sha256sum();
  }
  // Only the per-round seconds need n; it cancels out of the ratio of the two sums.
  const auto n = static_cast<double>(state.iterations());
  state.counters["ours_s"] = ours / n;
  state.counters["sha256sum_s"] = theirs / n;
  quarnel::bench::at_most(state, "digest_vs_sha256sum", ours / theirs, 1.1);
}
// The framework's own time covers both sides of the loop, so the counters are the figures to read.
BENCHMARK(BM_VerifyArtefact)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_UnpackArtefact(benchmark::State& state) {
  auto& r = release();
  auto bytes = quarnel::update::read_artefact(r.archive);
  if (!bytes) throw std::runtime_error(bytes.error().message());
  double ours = 0, theirs = 0;
  int round = 0;
  for (auto _ : state) {
    const fs::path mine = r.dir / ("ours" + std::to_string(round));
    // The increment comes after both names are due the same number: ours0 with tar0, then ours1
    // with tar1.
    const fs::path tars = r.dir / ("tar" + std::to_string(round++));
    const auto start = Clock::now();
    if (!quarnel::update::unpack_release_archive(*bytes, mine)) throw std::runtime_error("unpack");
    ours += seconds_since(start);
    theirs += seconds_of("mkdir " + tars.string() + " && tar -xzf " + r.archive.string() + " -C " +
                         tars.string() + " && sync -f " + tars.string());
    // Clearing both trees outside the timed spans keeps one round's output from piling up on the
    // next.
    fs::remove_all(mine);
    fs::remove_all(tars);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["ours_s"] = ours / n;
  state.counters["tar_s"] = theirs / n;
  quarnel::bench::at_most(state, "unpack_vs_tar", ours / theirs, 1.3);
  // This deletes the archive and bundle that BM_VerifyArtefact also reads, while the static
  // Release lives on without rebuilding them. Whatever needs those files has to run earlier, hence
  // this benchmark is registered last.
  fs::remove_all(r.dir);
}
BENCHMARK(BM_UnpackArtefact)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
