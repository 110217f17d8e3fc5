// Installing a synthetic version (60 libraries, 4,000 asset objects, about 60 MiB) from a local
// server against a plain parallel curl of the same files, and verifying the installed instance
// against sha1sum over the same files. Each run reports the ratio (goal: at least 0.8).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "bench_support.hpp"
#include "instances/instance_file.hpp"
#include "ipc/events.hpp"
#include "network/digest.hpp"
#include "verify/scan.hpp"
#include "versions/java_hooks.hpp"
#include "versions/pipeline.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;
using quarnel::network::DigestKind;
using quarnel::network::hex_digest;

constexpr int kLibraries = 60;
constexpr std::size_t kLibrarySize = 100 * 1024;
constexpr int kAssets = 4000;
constexpr std::size_t kAssetSize = 14 * 1024;

using quarnel::bench::pattern;

// The server library listens with a backlog of 5: a burst of connections overflows it and a
// dropped one waits a second for its retry, which measures the server, not the client. Listening
// again on the bound socket deepens the queue.
void deepen_listen_backlog(int port) {
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    const int fd = std::atoi(entry.path().filename().c_str());
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
        address.sin_family == AF_INET && ntohs(address.sin_port) == port)
      ::listen(fd, 1024);
  }
}

// Every file of the version in memory, served by path.
class Mirror {
 public:
  Mirror() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    deepen_listen_backlog(port_);
    json libraries = json::array();
    for (int i = 0; i < kLibraries; ++i) {
      const std::string path = "bench/lib" + std::to_string(i) + "/1/lib-1.jar";
      const std::string& body = add("/maven/" + path, pattern(kLibrarySize, i));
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
      std::string body = pattern(kAssetSize, 1000 + i);
      const std::string hash = hex_digest(DigestKind::Sha1, body);
      objects["minecraft/a" + std::to_string(i)] = {{"hash", hash}, {"size", body.size()}};
      asset_paths_.push_back("/" + hash.substr(0, 2) + "/" + hash);
      add(asset_paths_.back(), std::move(body));
    }
    const std::string& index = add("/index.json", json{{"objects", objects}}.dump());
    const std::string& client = add("/client.jar", pattern(kLibrarySize, 99));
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
    add("/version.json", version.dump());
    add("/manifest.json", json{{"versions",
                                {{{"id", "bench"},
                                  {"type", "release"},
                                  {"url", url("/version.json")},
                                  {"releaseTime", "2024"}}}}}
                              .dump());
    server_.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      auto it = files_.find(req.path);
      if (it == files_.end()) {
        res.status = 404;
        return;
      }
      res.set_content(it->second, "application/octet-stream");
    });
    server_.new_task_queue = [] { return new httplib::ThreadPool(64); };
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Mirror() {
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::vector<std::string> download_paths() const {
    std::vector<std::string> out;
    for (const auto& [path, body] : files_)
      if (path != "/manifest.json" && path != "/version.json") out.push_back(path);
    return out;
  }

 private:
  const std::string& add(const std::string& path, std::string body) {
    return files_[path] = std::move(body);
  }
  httplib::Server server_;
  std::thread thread_;
  int port_ = -1;
  std::map<std::string, std::string> files_;
  std::vector<std::string> asset_paths_;
};

Mirror& mirror() {
  static Mirror m;
  return m;
}

double curl_seconds(const fs::path& out) {
  const auto config = out / "curl.cfg";
  {
    std::ofstream cfg(config);
    int n = 0;
    for (const auto& path : mirror().download_paths())
      cfg << "url = \"" << mirror().url(path) << "\"\noutput = \""
          << (out / std::to_string(n++)).string() << "\"\n";
  }
  const std::string command =
      "curl --silent --show-error --no-progress-meter --fail --parallel --parallel-max 8 --config "
      "'" +
      config.string() + "'";
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) throw std::runtime_error("curl failed");
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double sha1sum_seconds(const fs::path& root) {
  const std::string command =
      "find '" + root.string() + "/libraries' '" + root.string() + "/assets/objects' '" +
      root.string() + "/versions' -type f -print0 | xargs -0 -P 8 -n 200 sha1sum > /dev/null";
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) throw std::runtime_error("sha1sum failed");
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_InstallThenVerify(benchmark::State& state) {
  setenv("QUARNEL_EXTRA_ALLOWED_HOSTS", "127.0.0.1", 1);
  setenv("QUARNEL_TEST_HOST_MAP", ("resources.download.minecraft.net=" + mirror().url("")).c_str(),
         1);
  setenv("QUARNEL_MANIFEST_URL_OVERRIDE", mirror().url("/manifest.json").c_str(), 1);
  quarnel::ipc::EventRegistry::shared().install(quarnel::ipc::payload_types());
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
    quarnel::app::App app{quarnel::data_root::DataRoot(base / "root"), hub};
    quarnel::instances::InstanceFile instance;
    instance.mc_version = "bench";
    (void)quarnel::instances::write_instance_json(base / "root/instances/i/instance.json",
                                                  instance);

    auto start = Clock::now();
    if (!quarnel::versions::install_version_files(app, "bench", std::nullopt))
      throw std::runtime_error("install failed");
    install += std::chrono::duration<double>(Clock::now() - start).count();
    plain += curl_seconds(base / "curl");

    start = Clock::now();
    auto report = quarnel::verify::verify_scan(app, "i", "bench");
    if (!report || !report->healthy) throw std::runtime_error("verify failed");
    verify += std::chrono::duration<double>(Clock::now() - start).count();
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
