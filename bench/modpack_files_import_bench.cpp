// A pack's overrides written into a fresh game folder by `extract_overrides`, against
// `unzip -q -o` of the same archive into an empty folder.
//   small_vs_unzip   20,000 small files: median extraction / median unzip      goal: at most 1.25
//   large_vs_unzip   one 150 MiB file: median extraction / median unzip         goal: at most 1.25
// Both read the archive from the file; the extraction also checks every path, hashes the tracked
// files and flushes what it wrote once at the end.
// A whole import (`import_pack`) of a Modrinth pack of 300 mods of 256 KiB from a local nginx
// standing in for the CDN and the API, into a fresh data root, against one curl of the same 300
// files, 8 at a time.
//   import_vs_curl   median import / median curl, 15 rounds of each in turn   goal: at most 1.2
// The import also verifies every file, places it, writes the registry, the pack origin, the
// report and the journal.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "bench_files.hpp"
#include "bench_goal.hpp"
#include "core/app.hpp"
#include "ipc/events.hpp"
#include "mods/modpack/import/import.hpp"
#include "mods/modpack/import/overrides.hpp"
#include "network/digest.hpp"
#include "nginx_site.hpp"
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
  quarnel::bench::at_most(state, name + "_vs_unzip", median(ours) / median(unzip), 1.25);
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

constexpr int kPackFiles = 300;
constexpr std::size_t kPackFileBytes = 256 * 1024;
// curl's own time swings by a third from one round to the next here, so the medians of five
// rounds each moved the ratio by as much; fifteen rounds of each, taken in turn, hold it.
constexpr int kImportRounds = 15;

void BM_ImportPack(benchmark::State& state) {
  quarnel::bench::NginxSite site("quarnel-modpack-import-bench");
  const fs::path base = bench_dir("import");
  fs::remove_all(base);
  fs::create_directories(base / "scratch");
  nlohmann::json files = nlohmann::json::array();
  std::vector<std::string> paths, shas;
  for (int i = 0; i < kPackFiles; ++i) {
    const std::string id = "m" + std::to_string(i);
    const fs::path jar = base / "scratch" / (id + ".jar");
    {
      auto zip = quarnel::util::ZipWriter::create(jar, false);
      if (!zip || !zip->add_bytes("fabric.mod.json", R"({"schemaVersion":1,"id":")" + id + R"(","version":"1"})") ||
          !zip->add_bytes("data.bin", quarnel::bench::pattern(kPackFileBytes, i)) || !zip->finish())
        throw std::runtime_error("jar " + id);
    }
    std::ifstream in(jar, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    const std::string path = "/data/P" + std::to_string(i) + "/versions/V1/" + id + ".jar";
    site.add(path, bytes);
    paths.push_back(path);
    shas.push_back(quarnel::network::hex_digest(quarnel::network::DigestKind::Sha1, bytes));
    files.push_back({{"path", "mods/" + id + ".jar"}, {"hashes", {{"sha1", shas.back()}}},
                     {"fileSize", bytes.size()}, {"downloads", {"https://cdn.modrinth.com" + path}}});
  }
  const nlohmann::json index = {{"formatVersion", 1}, {"game", "minecraft"}, {"versionId", "1.0"},
                                {"name", "Bench"}, {"files", files},
                                {"dependencies", {{"minecraft", "1.20.1"}, {"fabric-loader", "0.15.11"}}}};
  const fs::path pack = base / "pack.mrpack";
  {
    auto zip = quarnel::util::ZipWriter::create(pack, false);
    if (!zip || !zip->add_bytes("modrinth.index.json", index.dump()) || !zip->finish())
      throw std::runtime_error("pack");
  }
  site.start();
  const std::string origin = site.url("");
  ::setenv("QUARNEL_TEST_HOST_MAP", ("cdn.modrinth.com=" + origin + ",api.modrinth.com=" + origin).c_str(), 1);
  quarnel::ipc::EventHub hub;
  std::vector<double> ours, curl;
  for (auto _ : state) {
    for (int round = 0; round < kImportRounds; ++round) {
      fs::remove_all(base / "root");
      fs::remove_all(base / "curl");
      fs::create_directories(base / "curl");
      quarnel::core::App app{quarnel::data_root::DataRoot(base / "root"), hub};
      quarnel::mods::modpack::ImportRequest request;
      request.path = pack;
      request.selected_shas = shas;
      const auto start = Clock::now();
      auto done = quarnel::mods::modpack::import_pack(app, request, {}, {}, {});
      if (!done) throw std::runtime_error(done.error().message());
      ours.push_back(seconds_since(start));
      curl.push_back(site.curl_seconds(paths, base / "curl", 8));
    }
  }
  ::unsetenv("QUARNEL_TEST_HOST_MAP");
  fs::remove_all(base);
  state.counters["import_s"] = median(ours);
  state.counters["curl_s"] = median(curl);
  quarnel::bench::at_most(state, "import_vs_curl", median(ours) / median(curl), 1.2);
  state.counters["load_1min"] = quarnel::bench::load_average();
}

BENCHMARK(BM_SmallOverrides)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_LargeOverride)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ImportPack)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
