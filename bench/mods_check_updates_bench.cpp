// The update check of an instance of 200 mods (150 Modrinth, 50 CurseForge) against a local
// stand-in for both catalogues that answers every request after 20 ms, next to curl fetching one
// version list per mod from the same server, six at a time. The check's requests go through the
// catalogues' request gates, which curl ignores, so it is judged against the floor the gates
// allow: curl's time plus the longest wait either gate forces on the requests it passes beyond
// its capacity (ours_vs_floor, at most 1.3); it makes at most 54 requests. Each check uses a game
// version of its own on full gates, so no catalogue cache answers for it.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "bench_goal.hpp"
#include "bench_support.hpp"
#include "gate_floor.hpp"
#include "mods/catalogues/platform.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/updates/check.hpp"
#include "network/digest.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;
namespace mods = quarnel::mods;

// Also the split point by index: mods 0 to 149 are Modrinth's and 150 to 199 CurseForge's, both in
// the instance and in curl's list.
constexpr int kModrinth = 150;
constexpr int kCurseForge = 50;
constexpr auto kLatency = std::chrono::milliseconds(20);
constexpr std::size_t kRequestsGoal = 54;
constexpr std::string_view kModrinthHost = "api.modrinth.com";
constexpr std::string_view kCurseForgeHost = "api.curseforge.com";

// Requests each catalogue was asked.
struct Asked {
  std::size_t modrinth = 0;
  std::size_t curseforge = 0;
  std::size_t total() const { return modrinth + curseforge; }
};

// The 1000 added here is taken off again by the project route, so the two must change together:
// mod 7 is P1007.
std::string project(int i) { return "P" + std::to_string(1000 + i); }
// With the split above, the ids in use run from 500150 to 500199.
int cf_mod(int i) { return 500000 + i; }

// Both catalogues on one server; every answer waits kLatency. Builds list the game version the
// current round asks for.
class Catalogue {
 public:
  Catalogue() {
    // The file's own build, and the newer one offered for it.
    for (const bool newest : {false, true}) {
      // Both routes take a list of hashes and answer with an object keyed by hash. The value is a
      // single build on one route and a one-element array on the other. `newest` is captured by
      // value because the handler outlives the loop.
      server_.Post(newest ? "/v2/version_files/update_many" : "/v2/version_files",
                   [this, newest](const httplib::Request& req, httplib::Response& res) {
                     answer(req, res, [&] {
                       json out = json::object();
                       const json asked = json::parse(req.body);
                       for (const auto& h : asked.at("hashes")) {
                         // A lookup that never inserts: handlers run side by side on the server's
                         // threads and read this map without a lock. An unknown hash is left out
                         // of the answer.
                         const auto it = by_hash_.find(h.get<std::string>());
                         if (it == by_hash_.end()) continue;
                         out[it->first] = newest ? json::array({modrinth_build(it->second, 2)})
                                                 : modrinth_build(it->second, 1);
                       }
                       return out;
                     });
                   });
    }
    server_.Get(R"(/v2/project/P(\d+)/version)", [this](const httplib::Request& req, httplib::Response& res) {
      // The capture holds only the digits after the P, so P1007 gives mod 7.
      const int i = std::stoi(req.matches[1]) - 1000;
      answer(req, res, [&] { return json::array({modrinth_build(i, 2), modrinth_build(i, 1)}); });
    });
    server_.Get(R"(/v1/mods/(\d+)/files)", [this](const httplib::Request& req, httplib::Response& res) {
      const int mod = std::stoi(req.matches[1]);
      answer(req, res, [&] { return json{{"data", {cf_file(mod, 2), cf_file(mod, 1)}}}; });
    });
    // Binding comes before the thread starts, so the port is known to base() as soon as the
    // constructor returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~Catalogue() {
    // listen_after_bind returns only once the server is stopped, so joining first would wait
    // forever.
    server_.stop();
    thread_.join();
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void know(const std::string& sha1, int i) { by_hash_[sha1] = i; }
  // Server threads read the version while they build answers, hence the lock here and in mc().
  void set_mc(std::string mc) {
    std::lock_guard lock(mutex_);
    mc_ = std::move(mc);
  }
  // Modrinth's paths start "/v2/", CurseForge's "/v1/".
  Asked requests() const { return {modrinth_requests_, curseforge_requests_}; }

 private:
  // Counts the request before the wait, so whoever holds an answer has already been counted. A
  // path that does not start with /v2/ counts as CurseForge's.
  template <class Body>
  void answer(const httplib::Request& req, httplib::Response& res, Body body) {
    ++(req.path.rfind("/v2/", 0) == 0 ? modrinth_requests_ : curseforge_requests_);
    std::this_thread::sleep_for(kLatency);
    res.set_content(body().dump(), "application/json");
  }
  std::string mc() const {
    std::lock_guard lock(mutex_);
    return mc_;
  }
  // Build 1 is the installed one and build 2 the update. The id, such as P1007-1, has to match the
  // version_id that make_instance writes.
  json modrinth_build(int i, int n) const {
    const std::string id = project(i) + "-" + std::to_string(n);
    return {{"id", id}, {"project_id", project(i)}, {"name", id}, {"version_number", std::to_string(n)},
            {"game_versions", {mc()}}, {"loaders", {"fabric"}}, {"status", "listed"},
            {"files", {{{"url", "https://cdn.modrinth.com/" + id + ".jar"}, {"filename", id + ".jar"},
                        {"hashes", {{"sha1", std::string(40, 'e')}}}, {"size", 3}, {"primary", true}}}},
            {"dependencies", json::array()}};
  }
  // The file id is the mod id with the build number as its last digit: mod 500150, build 1 is
  // 5001501. Both builds carry the same date, so the higher id and the first place in the list are
  // what set build 2 apart.
  json cf_file(int mod, int n) const {
    return {{"id", mod * 10 + n}, {"modId", mod}, {"displayName", "F"},
            {"fileName", "f" + std::to_string(mod * 10 + n) + ".jar"}, {"fileLength", 3},
            {"hashes", json::array()}, {"gameVersions", {mc(), "Fabric"}},
            {"downloadUrl", "https://edge.forgecdn.net/f.jar"}, {"fileDate", "2024-01-01T00:00:00Z"},
            {"isAvailable", true}, {"releaseType", 1}, {"dependencies", json::array()}};
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::map<std::string, int> by_hash_;  // filled before the first request
  mutable std::mutex mutex_;
  std::string mc_;
  // Atomic because handlers on several threads add to them while the benchmark reads them.
  std::atomic<std::size_t> modrinth_requests_{0};
  std::atomic<std::size_t> curseforge_requests_{0};
};

// An instance of 200 distinct jars, each row with its catalogue identity.
fs::path make_instance(Catalogue& catalogue) {
  const auto inst = fs::temp_directory_path() / ("quarnel-bench-updates-" + std::to_string(::getpid()));
  fs::remove_all(inst);
  const int total = kModrinth + kCurseForge;
  // Size and seed both depend on i, so the jars differ. Two equal jars would share a SHA-1 and
  // therefore one entry in the catalogue's map.
  for (int i = 0; i < total; ++i)
    quarnel::bench::write_pattern_file(mods::mods_dir(inst) / ("mod" + std::to_string(i) + ".jar"), 4096 + i, i);
  // Called for the registry file that is loaded next; the list itself is not used.
  if (!mods::list_installed(inst)) throw std::runtime_error("cannot list the instance");
  const auto file = mods::registry_file_path(inst);
  auto record = mods::load_installed_registry(file);
  if (!record) throw std::runtime_error("cannot read the registry");
  for (auto& row : record->mods) {
    // Takes the mod's number from its file name, so the order of the rows does not matter:
    // mod17.jar leaves 17.jar, and stoi stops at the dot.
    const int i = std::stoi(row.filename.substr(3));
    if (i < kModrinth) {
      row.source = mods::ModSource::Modrinth;
      row.project_id = project(i);
      row.version_id = project(i) + "-1";
      catalogue.know(row.sha1, i);
    } else {
      row.source = mods::ModSource::Curseforge;
      row.project_id = std::to_string(cf_mod(i));
      row.version_id = std::to_string(cf_mod(i) * 10 + 1);
    }
  }
  if (!mods::save_installed_registry(file, *record)) throw std::runtime_error("cannot write the registry");
  return inst;
}

// One curl process reads all 200 URLs from a config file, and only its run is timed, not the
// writing of that file. With six at a time and 20 ms an answer, 200 requests need at least 34
// turns, about 0.68 s.
double curl_seconds(const Catalogue& catalogue, const std::string& mc, const fs::path& out) {
  fs::create_directories(out);
  const auto config = out / "curl.cfg";
  {
    // The inner scope closes the stream, so the config is complete on disk before curl opens it.
    std::ofstream cfg(config);
    for (int i = 0; i < kModrinth + kCurseForge; ++i) {
      const std::string path =
          i < kModrinth ? "/v2/project/" + project(i) + "/version?game_versions=%5B%22" + mc + "%22%5D"
                        : "/v1/mods/" + std::to_string(cf_mod(i)) + "/files?gameVersion=" + mc;
      cfg << "url = \"" << catalogue.base() << path << "\"\noutput = \"" << (out / std::to_string(i)).string()
          << "\"\n";
    }
  }
  return quarnel::bench::seconds_of("curl --silent --show-error --no-progress-meter --fail --parallel "
                                    "--parallel-max 6 --config " + quarnel::bench::quoted(config));
}

void BM_ModsCheckUpdates(benchmark::State& state) {
  // Static, so a repeated call of this function reuses the server and the instance. The catalogue
  // comes first because make_instance fills its hash map, which must be done before any request.
  static Catalogue catalogue;
  static const fs::path inst = make_instance(catalogue);
  setenv("QUARNEL_EXTRA_ALLOWED_HOSTS", "127.0.0.1", 1);
  setenv("QUARNEL_TEST_HOST_MAP",
         ("api.modrinth.com=" + catalogue.base() + ",api.curseforge.com=" + catalogue.base()).c_str(), 1);
  // A fixed key that needs no stored one; clearing it does nothing and reports success.
  mods::set_curseforge_key_source({.current = [] { return std::optional<std::string>("bench-key"); },
                                   .clear = []() -> quarnel::Result<void> { return {}; }});
  // Sums over all iterations, divided by their number only when reported.
  double ours = 0, plain = 0, gate_floor = 0;
  std::size_t our_requests = 0, curl_requests = 0;
  int round = 0;
  for (auto _ : state) {
    const std::string mc = "1.20.1-bench" + std::to_string(++round);
    catalogue.set_mc(mc);
    // The refill happens before the clock starts. The framework's own time still covers the refill
    // and the curl run, which is why the check is timed separately.
    quarnel::bench::let_gates_refill({kModrinthHost, kCurseForgeHost});
    // The counters run on for the server's whole life, so each round works with differences.
    auto before = catalogue.requests();
    const auto start = Clock::now();
    auto rows = mods::updates::check_updates(inst, mc, quarnel::instances::LoaderKind::Fabric);
    ours += std::chrono::duration<double>(Clock::now() - start).count();
    const auto after = catalogue.requests();
    const Asked asked{after.modrinth - before.modrinth, after.curseforge - before.curseforge};
    our_requests += asked.total();
    // A check that failed or skipped mods could look fast, so the run stops unless all 200 rows
    // came back and each offers the update.
    if (!rows || rows->size() != static_cast<std::size_t>(kModrinth + kCurseForge))
      throw std::runtime_error("the check did not give a row per mod");
    for (const auto& r : *rows)
      if (!std::holds_alternative<mods::ModUpdateState::UpdateAvailable>(r.state.value))
        throw std::runtime_error("a mod was not found updatable: " + r.project_id);
    // Taken again so that the check's requests are not counted as curl's.
    before = catalogue.requests();
    const double curl =
        curl_seconds(catalogue, mc, inst.parent_path() / ("curl-" + std::to_string(::getpid())));
    plain += curl;
    curl_requests += catalogue.requests().total() - before.total();
    // The two gates pace their own requests side by side.
    using quarnel::bench::gate_wait_s;
    // The longer wait counts, not the sum: with curl at 1 s and waits of 2 s and 3 s, the floor is
    // 4 s.
    gate_floor += curl + std::max(gate_wait_s(kModrinthHost, static_cast<double>(asked.modrinth)),
                                  gate_wait_s(kCurseForgeHost, static_cast<double>(asked.curseforge)));
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["ours_s"] = ours / n;
  state.counters["curl_s"] = plain / n;
  // Above 1 when the check was faster than curl. Both are sums over the same iterations, so their
  // number cancels out.
  state.counters["curl_vs_ours"] = plain / ours;
  state.counters["floor_s"] = gate_floor / n;
  quarnel::bench::at_most(state, "ours_vs_floor", ours / gate_floor, 1.3);
  // The goal applies to the mean per iteration, not to the total.
  quarnel::bench::at_most(state, "our_requests", static_cast<double>(our_requests) / n,
                          static_cast<double>(kRequestsGoal));
  state.counters["curl_requests"] = static_cast<double>(curl_requests) / n;
}
// Real time, because the work is mostly waiting for the server's threads and the curl process,
// which this thread's CPU time would miss.
BENCHMARK(BM_ModsCheckUpdates)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
