// Installing a mod with 30 required dependencies (31 jars, about 60 MiB) from a local nginx
// standing in for Modrinth and its CDN, against one sequential curl of the same 31 files (the
// install downloads one file at a time). The install's catalogue requests go through Modrinth's
// request gate, which curl ignores, so the install is judged against the floor the gate allows:
// curl's time plus the wait its requests past the gate's capacity cost at its refill rate
// (install_vs_floor, at most 1.3), and it lists each project's builds once at most. A second
// install of the set into a fresh instance within the catalogue caches' life lists nothing,
// downloads nothing, links every jar and takes at most a fifth of the first. Each round asks
// for a game version of its own on a full gate, so its first install finds nothing cached.
// batch_ratio is the same set's downloads and placements alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>

#include "bench_goal.hpp"
#include "gate_floor.hpp"
#include "commands/events.hpp"
#include "ipc/events.hpp"
#include "mods/install/kernel.hpp"
#include "mods/mods_test_support.hpp"
#include "network/digest.hpp"
#include "nginx_site.hpp"
#include "bench_files.hpp"

namespace {

namespace fs = std::filesystem;
using quarnel::bench::Clock;
using quarnel::bench::seconds_since;
using nlohmann::json;
namespace install = quarnel::mods::install;

constexpr int kDependencies = 30;
constexpr int kRounds = 3;
constexpr std::string_view kApiHost = "api.modrinth.com";
constexpr std::size_t kJarPayload = 2 * 1024 * 1024 - 4096;

std::string noise(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

std::string project(int i) { return "p" + std::to_string(100 + i); }
// The game version of round `n` (from 1); every build lists them all.
std::string game_version(int n) { return "1.20." + std::to_string(n); }

// What the catalogue was asked between two points of its access log.
struct Asked {
  std::size_t api = 0;       // requests through the gate
  std::size_t listings = 0;  // build listings among them
  std::size_t jars = 0;
};

// p100 requires every other project; each build's jar is a Fabric mod of its own id.
class Catalogue {
 public:
  Catalogue() : site_("quarnel-bench-mods") {
    json projects = json::array();
    for (int i = 0; i <= kDependencies; ++i) {
      const auto id = project(i);
      const auto jar = quarnel::mods::test::make_jar(
          {{"fabric.mod.json", json{{"schemaVersion", 1}, {"id", id}, {"version", "1"}}.dump()},
           {"assets/" + id + "/blob.bin", noise(kJarPayload, static_cast<unsigned>(i))}});
      const auto path = "/data/" + id + "/" + id + ".jar";
      site_.add(path, jar);
      jars_.push_back(path);
      json deps = json::array();
      if (i == 0)
        for (int d = 1; d <= kDependencies; ++d)
          deps.push_back({{"project_id", project(d)}, {"version_id", nullptr}, {"dependency_type", "required"}});
      json games = json::array();
      for (int n = 1; n <= kRounds; ++n) games.push_back(game_version(n));
      const json build{{"id", id + "-1"}, {"project_id", id}, {"name", id}, {"version_number", "1"},
                       {"game_versions", games}, {"loaders", {"fabric"}},
                       {"files", {{{"url", "https://cdn.modrinth.com" + path}, {"filename", id + ".jar"},
                                   {"hashes", {{"sha1", quarnel::network::hex_digest(
                                                            quarnel::network::DigestKind::Sha1, jar)}}},
                                   {"size", jar.size()}, {"primary", true}}}},
                       {"dependencies", deps}};
      site_.add("/v2/project/" + id + "/version", json::array({build}).dump());
      projects.push_back({{"id", id}, {"slug", id}, {"title", id}, {"description", ""}, {"body", ""},
                          {"icon_url", nullptr}, {"downloads", 1}, {"source_url", nullptr},
                          {"wiki_url", nullptr}, {"team", "t"}});
    }
    site_.add("/v2/projects", projects.dump());
    site_.start(true);
  }
  std::string url(const std::string& path) const { return site_.url(path); }
  const std::vector<std::string>& jars() const { return jars_; }
  const quarnel::bench::NginxSite& site() const { return site_; }
  // Lines of the access log so far: a mark to count from.
  std::size_t mark() const { return paths().size(); }
  Asked asked_since(std::size_t mark) const {
    const auto all = paths();
    Asked out;
    for (std::size_t i = mark; i < all.size(); ++i) {
      const auto& path = all[i];
      if (path.rfind("/data/", 0) == 0) {
        ++out.jars;
      } else {
        ++out.api;
        out.listings += path.rfind("/v2/project/", 0) == 0 && path.ends_with("/version");
      }
    }
    return out;
  }

 private:
  std::vector<std::string> paths() const {
    std::ifstream in(site_.access_log());
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  quarnel::bench::NginxSite site_;
  std::vector<std::string> jars_;
};

Catalogue& catalogue() {
  static Catalogue c;
  return c;
}

install::InstallTarget target(quarnel::ipc::EventHub& hub, const fs::path& root, const std::string& id,
                              const std::string& mc) {
  install::InstallTarget t;
  t.events = &hub;
  t.instance_id = id;
  t.instance_dir = root / "instances" / id;
  t.data_root = root;
  t.mc_version = mc;
  t.loader = quarnel::instances::LoaderKind::Fabric;
  t.summary_file = root / "mods-cache" / "summaries.json";
  t.ttl_days = 7;
  fs::create_directories(t.instance_dir / ".minecraft" / "mods");
  return t;
}

quarnel::mods::ModVersion primary_build(const std::string& mc) {
  auto listed = quarnel::mods::platform_for(quarnel::mods::ModSource::Modrinth)
                    ->versions(project(0), mc, quarnel::instances::LoaderKind::Fabric);
  if (!listed || listed->size() != 1) throw std::runtime_error("the catalogue did not answer");
  return listed->front();
}

void BM_InstallWithDependencies(benchmark::State& state) {
  setenv("QUARNEL_EXTRA_ALLOWED_HOSTS", "127.0.0.1", 1);
  setenv("QUARNEL_TEST_HOST_MAP",
         ("api.modrinth.com=" + catalogue().url("") + ",cdn.modrinth.com=" + catalogue().url("")).c_str(), 1);
  quarnel::ipc::EventRegistry::shared().install(quarnel::commands::event_payload_types());
  const auto base = fs::temp_directory_path() / ("quarnel-mods-install-bench-" + std::to_string(::getpid()));
  double install = 0, plain = 0, again = 0, batch = 0, gate_floor = 0;
  Asked first_asked, second_asked;
  int round = 0;
  for (auto _ : state) {
    fs::remove_all(base);
    fs::create_directories(base / "curl");
    quarnel::ipc::EventHub hub;
    const auto mc = game_version(++round);
    const auto primary = primary_build(mc);
    quarnel::bench::let_gates_refill({kApiHost});

    auto mark = catalogue().mark();
    auto start = Clock::now();
    auto first =
        install::install_with_deps(target(hub, base / "root", "a", mc), {primary, std::nullopt, {}});
    install += seconds_since(start);
    if (!first || first->summary.details.size() != kDependencies + 1)
      throw std::runtime_error("install failed");
    const double curl = catalogue().site().curl_seconds(catalogue().jars(), base / "curl", 1);
    plain += curl;
    // Read once curl is done, so nginx has logged the install's last request; curl's own are
    // jars only.
    const auto asked = catalogue().asked_since(mark);
    first_asked.api += asked.api;
    first_asked.listings += asked.listings;
    gate_floor += curl + quarnel::bench::gate_wait_s(kApiHost, static_cast<double>(asked.api));

    mark = catalogue().mark();
    start = Clock::now();
    auto second =
        install::install_with_deps(target(hub, base / "root", "b", mc), {primary, std::nullopt, {}});
    again += seconds_since(start);
    const auto asked_again = catalogue().asked_since(mark);
    if (!second || asked_again.jars != 0) throw std::runtime_error("the second install downloaded");
    second_asked.api += asked_again.api;
    second_asked.listings += asked_again.listings;
    for (const auto& d : second->summary.details) {
      const auto* in = std::get_if<quarnel::instances::DetailOutcome::Installed>(&d.outcome.value);
      if (!in || in->fetched != quarnel::instances::Fetched::Cached || in->placement != quarnel::mods::Placement::Linked)
        throw std::runtime_error(d.install_path + " was not linked from the cache");
    }

    // The same resolved set through the batch alone, into an empty cache: the downloads and
    // placements without the catalogue's paced build listings.
    auto fresh = target(hub, base / "root2", "c", mc);
    install::Batch set{fresh.data_root, fresh.instance_dir, first->final_list, {}, {},
                       std::make_shared<quarnel::mods::InstallCounters>(), nullptr, {}};
    start = Clock::now();
    if (!install::install_batch(set)) throw std::runtime_error("batch failed");
    batch += seconds_since(start);
  }
  fs::remove_all(base);
  const auto n = static_cast<double>(state.iterations());
  state.counters["install_s"] = install / n;
  state.counters["curl_s"] = plain / n;
  state.counters["install_requests"] = static_cast<double>(first_asked.api) / n;
  state.counters["install_floor_s"] = gate_floor / n;
  quarnel::bench::at_most(state, "install_vs_floor", install / gate_floor, 1.3);
  quarnel::bench::at_most(state, "install_listings", static_cast<double>(first_asked.listings) / n,
                          kDependencies + 1);
  state.counters["second_install_s"] = again / n;
  state.counters["second_install_requests"] = static_cast<double>(second_asked.api) / n;
  quarnel::bench::at_most(state, "second_install_listings",
                          static_cast<double>(second_asked.listings) / n, 0);
  quarnel::bench::at_most(state, "second_vs_first", again / install, 0.2);
  state.counters["batch_s"] = batch / n;
  state.counters["batch_ratio"] = plain / batch;
}
BENCHMARK(BM_InstallWithDependencies)->Unit(benchmark::kMillisecond)->Iterations(kRounds);

}  // namespace
