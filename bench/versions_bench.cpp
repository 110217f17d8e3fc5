// Installing a synthetic version (60 libraries, 4,000 asset objects, about 60 MiB) from a local
// nginx against a plain parallel curl of the same files, and verifying the installed instance
// against sha1sum over the same files. Each run reports the ratio (goal: at least 0.8).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "bench_support.hpp"
#include "commands/events.hpp"
#include "instances/instance_file.hpp"
#include "ipc/events.hpp"
#include "network/digest.hpp"
#include "nginx_site.hpp"
#include "verify/scan.hpp"
#include "versions/java_hooks.hpp"
#include "versions/pipeline.hpp"

namespace {

namespace fs = std::filesystem;
using quarnel::bench::Clock;
using quarnel::bench::seconds_since;
using nlohmann::json;
using quarnel::network::DigestKind;
using quarnel::network::hex_digest;

constexpr int kLibraries = 60;
constexpr std::size_t kLibrarySize = 100 * 1024;
constexpr int kAssets = 4000;
constexpr std::size_t kAssetSize = 14 * 1024;

using quarnel::bench::pattern;

// Every file of the version on disk, served by Debian's nginx as a plain static site.
class Mirror {
 public:
  Mirror() : site_("quarnel-bench-mirror") {
    json libraries = json::array();
    for (int i = 0; i < kLibraries; ++i) {
      const std::string path = "bench/lib" + std::to_string(i) + "/1/lib-1.jar";
      const std::string body = pattern(kLibrarySize, i);
      add("/maven/" + path, body);
      libraries.push_back({{"name", "bench:lib" + std::to_string(i) + ":1"},
                           {"downloads",
                            {{"artifact",
                              {{"path", path},
                               {"url", url("/maven/" + path)},
                               {"sha1", hex_digest(DigestKind::Sha1, body)},
                               {"size", body.size()}}}}}});
    }
    json objects = json::object();
    for (int i = 0; i < kAssets; ++i) {
      const std::string body = pattern(kAssetSize, 1000 + i);
      const std::string hash = hex_digest(DigestKind::Sha1, body);
      objects["minecraft/a" + std::to_string(i)] = {{"hash", hash}, {"size", body.size()}};
      add("/" + hash.substr(0, 2) + "/" + hash, body);
    }
    const std::string index = json{{"objects", objects}}.dump();
    add("/index.json", index);
    const std::string client = pattern(kLibrarySize, 99);
    add("/client.jar", client);
    const json version = {{"id", "bench"},
                          {"mainClass", "M"},
                          {"libraries", libraries},
                          {"assetIndex",
                           {{"id", "bench"},
                            {"url", url("/index.json")},
                            {"sha1", hex_digest(DigestKind::Sha1, index)},
                            {"size", index.size()}}},
                          {"downloads",
                           {{"client",
                             {{"url", url("/client.jar")},
                              {"sha1", hex_digest(DigestKind::Sha1, client)},
                              {"size", client.size()}}}}}};
    add("/version.json", version.dump(), false);
    add("/manifest.json",
        json{{"versions",
              {{{"id", "bench"},
                {"type", "release"},
                {"url", url("/version.json")},
                {"releaseTime", "2024"}}}}}
            .dump(),
        false);
    site_.start();
  }
  std::string url(const std::string& path) const { return site_.url(path); }
  const std::vector<std::string>& download_paths() const { return downloads_; }
  const quarnel::bench::NginxSite& site() const { return site_; }

 private:
  void add(const std::string& path, const std::string& body, bool downloaded = true) {
    site_.add(path, body);
    if (downloaded) downloads_.push_back(path);
  }

  quarnel::bench::NginxSite site_;
  std::vector<std::string> downloads_;
};

Mirror& mirror() {
  static Mirror m;
  return m;
}

double sha1sum_seconds(const fs::path& root) {
  const std::string command =
      "find '" + root.string() + "/libraries' '" + root.string() + "/assets/objects' '" +
      root.string() + "/versions' -type f -print0 | xargs -0 -P 8 -n 200 sha1sum > /dev/null";
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) throw std::runtime_error("sha1sum failed");
  return seconds_since(start);
}

void BM_InstallThenVerify(benchmark::State& state) {
  setenv("QUARNEL_EXTRA_ALLOWED_HOSTS", "127.0.0.1", 1);
  setenv("QUARNEL_TEST_HOST_MAP", ("resources.download.minecraft.net=" + mirror().url("")).c_str(),
         1);
  setenv("QUARNEL_MANIFEST_URL_OVERRIDE", mirror().url("/manifest.json").c_str(), 1);
  quarnel::ipc::EventRegistry::shared().install(quarnel::commands::event_payload_types());
  auto java = quarnel::versions::java_hooks();
  java.install_runtime = [](auto&, const auto&, const auto&, auto& bytes) -> quarnel::Result<void> {
    bytes = 0;
    return {};
  };
  java.runtime_present = [](auto&, const auto&) { return true; };
  quarnel::versions::replace_java_hooks(java);
  const auto base =
      fs::temp_directory_path() / ("quarnel-versions-bench-" + std::to_string(::getpid()));
  double install = 0, plain = 0, verify = 0, sums = 0;
  for (auto _ : state) {
    fs::remove_all(base);
    fs::create_directories(base / "curl");
    quarnel::ipc::EventHub hub;
    quarnel::core::App app{quarnel::data_root::DataRoot(base / "root"), hub};
    quarnel::instances::InstanceFile instance;
    instance.mc_version = "bench";
    (void)quarnel::instances::write_instance_json(base / "root/instances/i/instance.json",
                                                  instance);

    auto start = Clock::now();
    if (!quarnel::versions::install_version_files(app, "bench", std::nullopt))
      throw std::runtime_error("install failed");
    install += seconds_since(start);
    plain += mirror().site().curl_seconds(mirror().download_paths(), base / "curl", 8);

    start = Clock::now();
    auto report = quarnel::verify::verify_scan(app, "i", "bench");
    if (!report || !report->healthy) throw std::runtime_error("verify failed");
    verify += seconds_since(start);
    sums += sha1sum_seconds(base / "root");
  }
  fs::remove_all(base);
  state.counters["install_s"] = install / static_cast<double>(state.iterations());
  state.counters["curl_s"] = plain / static_cast<double>(state.iterations());
  state.counters["install_ratio"] = plain / install;
  state.counters["verify_s"] = verify / static_cast<double>(state.iterations());
  state.counters["sha1sum_s"] = sums / static_cast<double>(state.iterations());
  state.counters["verify_ratio"] = sums / verify;
}

BENCHMARK(BM_InstallThenVerify)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
