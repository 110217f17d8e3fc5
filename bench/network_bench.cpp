// Verified downloads against a plain parallel curl of the same files from a local server.
// Each run reports both throughputs and their ratio (goal: at least 0.8).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "bench_goal.hpp"
#include "bench_support.hpp"
#include "network/digest.hpp"
#include "network/download.hpp"

namespace {

namespace fs = std::filesystem;
using quarnel::bench::Clock;
using quarnel::bench::seconds_since;
// Shared by our download workers and curl's --parallel-max, so both sides run the same number of
// transfers. The server's pool is derived from it: 4 * 16 = 64 threads.
constexpr int kParallel = 16;

// The prefix serves as the URL's first segment, the key of the body map and part of curl's
// targets, so it has to match the route's \w+.
struct FileSet {
  const char* prefix;
  int count;
  std::size_t size;
};

// 2000 * 16 KiB is 31.25 MiB per pass, where the cost per request weighs most; the large set is 20
// * 20 MiB = 400 MiB, where raw transfer and hashing do.
constexpr FileSet kSmall{"small", 2000, 16 * 1024};
constexpr FileSet kLarge{"large", 20, 20 * 1024 * 1024};

using quarnel::bench::pattern;

// Serves /<prefix>/<i> from memory; every file of a set shares one body.
class StaticServer {
 public:
  // The bodies and the route are in place before the listening thread starts. Handlers then only
  // read the map, which is why they need no lock.
  StaticServer() {
    for (const auto* set : {&kSmall, &kLarge})
      bodies_[set->prefix] = pattern(set->size, set->count);
    // Only the prefix selects the body; the number just makes the URLs distinct. An unknown prefix
    // makes at() throw.
    server_.Get(R"(/(\w+)/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      res.set_content(bodies_.at(req.matches[1]), "application/octet-stream");
    });
    // Enough workers that every kept-alive client connection is served at once.
    server_.new_task_queue = [] { return new httplib::ThreadPool(4 * kParallel); };
    // Binding happens here rather than on the thread, so the port is known before url() can be
    // called. listen_after_bind blocks until stop().
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~StaticServer() {
    // stop() makes listen_after_bind return; without it the join would wait forever, and
    // destroying an unjoined thread would terminate the process.
    server_.stop();
    thread_.join();
  }
  std::string url(const FileSet& set, int i) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + set.prefix + "/" + std::to_string(i);
  }
  const std::string& body(const FileSet& set) const { return bodies_.at(set.prefix); }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = -1;
  std::map<std::string, std::string> bodies_;
};

StaticServer& server() {
  static StaticServer s;
  return s;
}

double verified_seconds(const FileSet& set, const fs::path& out) {
  // One digest fits the whole set because its files share a body. This call also builds the server
  // on first use, before the clock starts.
  const std::string sha1 =
      quarnel::network::hex_digest(quarnel::network::DigestKind::Sha1, server().body(set));
  std::atomic<int> next{0};
  std::atomic<int> failures{0};
  const auto start = Clock::now();
  std::vector<std::thread> workers;
  for (int w = 0; w < kParallel; ++w) {
    workers.emplace_back([&] {
      // Each worker claims the next unclaimed index, so no file is fetched twice, and a worker
      // stops once its claim reaches count.
      for (int i = next++; i < set.count; i = next++) {
        auto r = quarnel::network::download_file(server().url(set, i), out / std::to_string(i),
                                                 sha1, "bench");
        // Failures are counted and thrown after the joins, since an exception leaving a
        // std::thread would terminate the process.
        if (!r) ++failures;
      }
    });
  }
  for (auto& t : workers) t.join();
  const double secs = seconds_since(start);
  if (failures) throw std::runtime_error("verified download failed");
  return secs;
}

double curl_seconds(const FileSet& set, const fs::path& out) {
  const auto config = out / "curl.cfg";
  {
    // The inner block closes the stream, so the whole list is on disk before curl reads it.
    std::ofstream cfg(config);
    for (int i = 0; i < set.count; ++i) {
      cfg << "url = \"" << server().url(set, i) << "\"\noutput = \""
          << (out / std::to_string(i)).string() << "\"\n";
    }
  }
  const std::string command =
      "curl --silent --show-error --no-progress-meter --fail --parallel --parallel-max " +
      std::to_string(kParallel) + " --config '" + config.string() + "'";
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) throw std::runtime_error("curl failed");
  return seconds_since(start);
}

void run(benchmark::State& state, const FileSet& set) {
  setenv("QUARNEL_EXTRA_ALLOWED_HOSTS", "127.0.0.1", 1);
  const auto base = fs::temp_directory_path() / ("quarnel-net-bench-" + std::to_string(::getpid()));
  const double bytes = static_cast<double>(set.count) * static_cast<double>(set.size);
  double verified = 0, plain = 0;
  for (auto _ : state) {
    // Both sides start each pass with empty folders. This work stays out of the counters, which
    // use only the two summed times.
    fs::remove_all(base);
    fs::create_directories(base / "verified");
    fs::create_directories(base / "curl");
    verified += verified_seconds(set, base / "verified");
    plain += curl_seconds(set, base / "curl");
  }
  fs::remove_all(base);
  const double n = static_cast<double>(state.iterations());
  state.counters["verified_MiBps"] = bytes * n / verified / (1024 * 1024);
  state.counters["curl_MiBps"] = bytes * n / plain / (1024 * 1024);
  // Both sides move the same bytes, so the ratio of throughputs is the inverse ratio of times:
  // curl at 4 s against 5 s verified gives 0.8, just at the goal.
  quarnel::bench::at_least(state, "verified_vs_curl", plain / verified, 0.8);
}

void BM_SmallFiles(benchmark::State& state) { run(state, kSmall); }
void BM_LargeFiles(benchmark::State& state) { run(state, kLarge); }

BENCHMARK(BM_SmallFiles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_LargeFiles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
