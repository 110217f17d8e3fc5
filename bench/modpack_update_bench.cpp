// Pack updates through the command's own body.
//   update_vs_curl   an update (`apply_update`) of a Modrinth pack of 300 mods of 256 KiB to a
//                    version with 150 of them changed, jar cache cold for those, from a local
//                    nginx standing in for the CDN, against one curl of the 150 changed files,
//                    8 at a time: median update / median curl                  goal: at most 1.3
//                    The update also verifies each file, sets the old ones aside and places the
//                    new ones in one transaction, and writes the pack origin and instance.json.
//                    Measured twice per round: with the disk's own flushes (update_vs_curl), and
//                    with every fsync and fdatasync made kSlowFlush slower, as a slow disk's are
//                    (update_vs_curl_slow_flush, same goal); update_flushes is their count.
//   ftb_vs_floor     `check_pack_updates` of 60 FTB instances against a stand-in that answers
//                    each request after 200 ms: median check / the 2.0 s that 6 checks in
//                    flight allow                                               goal: at most 1.2
//   modrinth_vs_floor  the same for 60 Modrinth instances, against the 8 s the network layer's
//                    pacing of api.modrinth.com allows (20 at once, then 5 a second): printed.
// Both print the machine's load over the last minute beside their ratios, which move with it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_files.hpp"
#include "bench_goal.hpp"
#include "bench_support.hpp"
#include "flush_delay.hpp"
#include "core/app.hpp"
#include "instances/store.hpp"
#include "ipc/events.hpp"
#include "mods/modpack/import/import.hpp"
#include "mods/modpack/source/stage.hpp"
#include "mods/modpack/status/update_status.hpp"
#include "mods/modpack/update/commands.hpp"
#include "network/digest.hpp"
#include "nginx_site.hpp"
#include "util/zip_writer.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using quarnel::bench::Clock;
using quarnel::bench::median;
using quarnel::bench::seconds_since;
namespace modpack = quarnel::mods::modpack;

fs::path bench_dir(const std::string& name) {
  return fs::temp_directory_path() / ("quarnel-" + name + "-" + std::to_string(::getpid()));
}

constexpr int kPackFiles = 300;
constexpr int kChangedFiles = 150;
constexpr std::size_t kPackFileBytes = 256 * 1024;
constexpr int kUpdateRounds = 5;
constexpr auto kSlowFlush = std::chrono::microseconds(2200);

struct PackFile {
  std::string url_path, sha1;
  std::size_t size = 0;
};

// Mod `i` at pack version `version`: a jar of its own bytes served by the site.
PackFile serve_jar(const quarnel::bench::NginxSite& site, const fs::path& scratch, int i, int version) {
  const std::string id = "m" + std::to_string(i);
  const fs::path jar = scratch / (id + "-" + std::to_string(version) + ".jar");
  {
    auto zip = quarnel::util::ZipWriter::create(jar, false);
    if (!zip ||
        !zip->add_bytes("fabric.mod.json",
                        json{{"schemaVersion", 1}, {"id", id}, {"version", std::to_string(version)}}.dump()) ||
        !zip->add_bytes("data.bin", quarnel::bench::pattern(kPackFileBytes, i * 7 + version)) || !zip->finish())
      throw std::runtime_error("jar " + id);
  }
  std::ifstream in(jar, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  const std::string path =
      "/data/P" + std::to_string(i) + "/versions/V" + std::to_string(version) + "/" + id + ".jar";
  site.add(path, bytes);
  return {path, quarnel::network::hex_digest(quarnel::network::DigestKind::Sha1, bytes), bytes.size()};
}

void write_mrpack(const fs::path& pack, const std::string& version, const std::vector<PackFile>& files) {
  json list = json::array();
  for (const auto& f : files) {
    const std::string name = f.url_path.substr(f.url_path.rfind('/') + 1);
    list.push_back({{"path", "mods/" + name}, {"hashes", {{"sha1", f.sha1}}}, {"fileSize", f.size},
                    {"downloads", {"https://cdn.modrinth.com" + f.url_path}}});
  }
  const json index = {{"formatVersion", 1}, {"game", "minecraft"}, {"versionId", version}, {"name", "Bench"},
                      {"files", list},
                      {"dependencies", {{"minecraft", "1.20.1"}, {"fabric-loader", "0.15.11"}}}};
  auto zip = quarnel::util::ZipWriter::create(pack, false);
  if (!zip || !zip->add_bytes("modrinth.index.json", index.dump()) || !zip->finish())
    throw std::runtime_error("pack " + version);
}

void BM_PackUpdate(benchmark::State& state) {
  quarnel::bench::NginxSite site("quarnel-modpack-update-bench");
  const fs::path base = bench_dir("pack-update");
  fs::remove_all(base);
  fs::create_directories(base / "scratch");
  std::vector<PackFile> v1, v2;
  std::vector<std::string> v1_shas, changed_paths;
  for (int i = 0; i < kPackFiles; ++i) {
    v1.push_back(serve_jar(site, base / "scratch", i, 1));
    v1_shas.push_back(v1.back().sha1);
    if (i % 2 == 0) {
      v2.push_back(serve_jar(site, base / "scratch", i, 2));
      changed_paths.push_back(v2.back().url_path);
    } else {
      v2.push_back(v1.back());
    }
  }
  if (changed_paths.size() != kChangedFiles) throw std::runtime_error("changed files");
  write_mrpack(base / "v1.mrpack", "1.0", v1);
  write_mrpack(base / "v2.mrpack", "2.0", v2);
  site.start();
  const std::string origin = site.url("");
  ::setenv("QUARNEL_TEST_HOST_MAP", ("cdn.modrinth.com=" + origin + ",api.modrinth.com=" + origin).c_str(), 1);
  quarnel::ipc::EventHub hub;
  std::vector<double> ours, ours_slow, curl;
  std::uint64_t flushes = 0;
  for (auto _ : state) {
    for (int round = 0; round < 2 * kUpdateRounds; ++round) {
      const bool slow = round % 2 == 1;
      quarnel::bench::set_flush_delay(std::chrono::microseconds(0));
      // A fresh data root each round: its jar cache holds v1's files only.
      fs::remove_all(base / "root");
      fs::remove_all(base / "curl");
      fs::create_directories(base / "curl");
      quarnel::core::App app{quarnel::data_root::DataRoot(base / "root"), hub};
      modpack::ImportRequest request;
      request.path = base / "v1.mrpack";
      request.selected_shas = v1_shas;
      request.hint_source = quarnel::mods::ModSource::Modrinth;
      request.hint_project_id = "proj";
      request.hint_version_id = "V1";
      auto imported = modpack::import_pack(app, request, {}, {}, {});
      if (!imported) throw std::runtime_error(imported.error().message());
      auto staging = modpack::modpack_staging_dir(app.data_root());
      if (!staging || !modpack::ensure_private_staging_dir(*staging)) throw std::runtime_error("staging");
      const fs::path staged = *staging / "6b3f1a2e-0d4c-4e5f-9a8b-000000000002.mrpack";
      fs::copy_file(base / "v2.mrpack", staged, fs::copy_options::overwrite_existing);
      quarnel::bench::set_flush_delay(slow ? kSlowFlush : std::chrono::microseconds(0));
      const std::uint64_t flushes_before = quarnel::bench::flush_count();
      const auto start = Clock::now();
      modpack::ApplyUpdateRequest update;
      update.instance_id = imported->instance.id;
      update.pack_file = staged;
      update.new_version_id = "V2";
      auto done = modpack::apply_update(app, update, {}, {}, {});
      if (!done) throw std::runtime_error(done.error().message());
      (slow ? ours_slow : ours).push_back(seconds_since(start));
      flushes = quarnel::bench::flush_count() - flushes_before;
      quarnel::bench::set_flush_delay(std::chrono::microseconds(0));
      curl.push_back(site.curl_seconds(changed_paths, base / "curl", 8));
    }
  }
  ::unsetenv("QUARNEL_TEST_HOST_MAP");
  fs::remove_all(base);
  state.counters["update_s"] = median(ours);
  state.counters["curl_s"] = median(curl);
  quarnel::bench::at_most(state, "update_vs_curl", median(ours) / median(curl), 1.3);
  state.counters["update_slow_flush_s"] = median(ours_slow);
  quarnel::bench::at_most(state, "update_vs_curl_slow_flush", median(ours_slow) / median(curl), 1.3);
  state.counters["update_flushes"] = static_cast<double>(flushes);
  state.counters["load_1min"] = quarnel::bench::load_average();
}

constexpr int kInstances = 60;
constexpr auto kLatency = std::chrono::milliseconds(200);
constexpr int kCheckRounds = 3;

// FTB's and Modrinth's version lists, each answered after kLatency.
class SlowCatalogue {
 public:
  SlowCatalogue() {
    server_.Get(R"(/v1/modpacks/public/modpack/(\d+))", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(kLatency);
      res.set_content(json{{"name", "F"},
                           {"versions", {{{"id", 1}, {"name", "v1"}, {"updated", 100}, {"targets", json::array()}},
                                         {{"id", 2}, {"name", "v2"}, {"updated", 200}, {"targets", json::array()}}}}}
                          .dump(),
                      "application/json");
    });
    server_.Get(R"(/v2/project/([^/]+)/version)", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(kLatency);
      res.set_content(json::array({{{"id", "mr-2"}, {"name", "2"}, {"version_number", "2"},
                                    {"game_versions", {"1.20.1"}}, {"loaders", {"fabric"}},
                                    {"date_published", "2024-02-01T00:00:00Z"}},
                                   {{"id", "mr-1"}, {"name", "1"}, {"version_number", "1"},
                                    {"game_versions", {"1.20.1"}}, {"loaders", {"fabric"}},
                                    {"date_published", "2024-01-01T00:00:00Z"}}})
                          .dump(),
                      "application/json");
    });
    // Every check of a batch in flight at once, with room to spare.
    server_.new_task_queue = [] { return new httplib::ThreadPool(32); };
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::jthread([this] { server_.listen_after_bind(); });
  }
  ~SlowCatalogue() { server_.stop(); }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::jthread thread_;
};

// `count` instances of `source`, their projects named after `round` so no cache answers.
std::vector<std::string> pack_instances(const quarnel::data_root::DataRoot& root, const std::string& source,
                                        int round) {
  std::vector<std::string> ids;
  for (int i = 0; i < kInstances; ++i) {
    const std::string id = source + "-" + std::to_string(round) + "-" + std::to_string(i);
    const std::string project =
        source == "ftb" ? std::to_string(round * 1000 + i) : "P" + std::to_string(round * 1000 + i);
    const json record{{"id", id}, {"name", id}, {"mc_version", "1.20.1"}, {"loader", "fabric"},
                      {"max_heap_mb", 2048}, {"extra_jvm_args", ""}, {"created_unix_ms", 1},
                      {"mrpack_name", "Pack"}, {"mrpack_version", "1"}, {"mrpack_source", source},
                      {"mrpack_project_id", project}, {"mrpack_version_id", source == "ftb" ? "1" : "mr-1"}};
    quarnel::bench::write_file(root.instances_dir() / id / "instance.json", record.dump());
    ids.push_back(id);
  }
  return ids;
}

double timed_checks(const quarnel::data_root::DataRoot& root, const std::vector<std::string>& ids) {
  const auto start = Clock::now();
  const auto done = modpack::check_pack_updates(root, ids);
  const double seconds = seconds_since(start);
  for (const auto& entry : done)
    if (!std::holds_alternative<modpack::ModpackUpdateStatus::UpdateAvailable>(entry.status.value))
      throw std::runtime_error("check of " + entry.instance_id + " did not offer the update");
  if (done.size() != ids.size()) throw std::runtime_error("checks missing");
  return seconds;
}

void BM_CheckUpdates(benchmark::State& state) {
  SlowCatalogue catalogue;
  const fs::path base = bench_dir("pack-checks");
  fs::remove_all(base);
  const quarnel::data_root::DataRoot root(base / "root");
  ::setenv("QUARNEL_TEST_HOST_MAP",
           ("api.feed-the-beast.com=" + catalogue.origin() + ",api.modrinth.com=" + catalogue.origin()).c_str(), 1);
  const double ftb_floor = 2.0;  // ceil(60 / 6) rounds of 200 ms
  const double modrinth_floor = 8.0;
  std::vector<double> ftb;
  double modrinth = 0;
  for (auto _ : state) {
    for (int round = 0; round < kCheckRounds; ++round) ftb.push_back(timed_checks(root, pack_instances(root, "ftb", round)));
    // One run: the pacing budget is the process's own, spent by a run.
    modrinth = timed_checks(root, pack_instances(root, "modrinth", 0));
  }
  ::unsetenv("QUARNEL_TEST_HOST_MAP");
  fs::remove_all(base);
  state.counters["ftb_s"] = median(ftb);
  quarnel::bench::at_most(state, "ftb_vs_floor", median(ftb) / ftb_floor, 1.2);
  state.counters["modrinth_s"] = modrinth;
  state.counters["modrinth_vs_floor"] = modrinth / modrinth_floor;
  state.counters["load_1min"] = quarnel::bench::load_average();
}

}  // namespace

BENCHMARK(BM_PackUpdate)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CheckUpdates)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();
