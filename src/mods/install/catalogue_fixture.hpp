#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "ipc/event_hub.hpp"
#include "mods/catalogues/mod_version.hpp"
#include "mods/catalogues/version_cache.hpp"
#include "mods/install/kernel.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/mods_test_support.hpp"
#include "network/client.hpp"
#include "network/digest.hpp"
#include "network/test_support.hpp"
#include "support/http_fixture.hpp"
#include "support/temp_dir.hpp"

// Modrinth and its CDN on 127.0.0.1 for the catalogue install and update tests: each project
// publishes one Fabric build whose jar declares a chosen mod id.
namespace quarnel::mods::install::fixture {

using nlohmann::json;

inline std::string sha1_hex(const std::string& bytes) { return network::hex_digest(network::DigestKind::Sha1, bytes); }

// A Fabric jar that declares `mod_id` and requires `depends`.
inline std::string fabric_jar(const std::string& mod_id, const std::vector<std::string>& depends = {}) {
  json meta{{"schemaVersion", 1}, {"id", mod_id}, {"version", "1.0"}};
  for (const auto& d : depends) meta["depends"][d] = "*";
  return test::make_jar({{"fabric.mod.json", meta.dump()}});
}

struct Build {
  std::string project = {};
  std::string mod_id = {};                 // what its jar declares
  std::vector<std::string> requires_ = {};  // projects, declared in the catalogue
  std::vector<std::string> optional = {};
  std::vector<std::string> jar_depends = {};  // declared only in the jar
  std::string filename = {};                  // project.jar when empty
  bool wrong_sha = false;                // the served bytes differ from the published SHA-1
  bool blank_sha = false;                // the catalogue's SHA-1 of the file is blank
};

// Modrinth and its CDN, answering from a list of projects with one build each.
class Catalogue {
 public:
  // The program keeps build lists for minutes: one kept from an earlier catalogue names this
  // one's project and version ids with the SHA-1 of a jar built at another time.
  Catalogue() { version_cache_clear(); }

  quarnel::testing::HttpFixture http;
  network::test::ScopedEnv map{network::kTestHostMapVar,
                               "api.modrinth.com=" + http.base_url() + ",cdn.modrinth.com=" + http.base_url() +
                                   ",api.curseforge.com=" + http.base_url()};

  json publish(const Build& b, std::string slug = "", std::string title = "") {
    const std::string bytes = fabric_jar(b.mod_id, b.jar_depends);
    const std::string file = b.filename.empty() ? b.project + ".jar" : b.filename;
    json deps = json::array();
    for (const auto& r : b.requires_)
      deps.push_back({{"project_id", r}, {"version_id", nullptr}, {"dependency_type", "required"}});
    for (const auto& r : b.optional)
      deps.push_back({{"project_id", r}, {"version_id", nullptr}, {"dependency_type", "optional"}});
    json version{{"id", b.project + "-1"},
                 {"project_id", b.project},
                 {"name", b.project},
                 {"version_number", "1.0"},
                 {"game_versions", {"1.20.1"}},
                 {"loaders", {"fabric"}},
                 {"files",
                  {{{"url", "https://cdn.modrinth.com/data/" + b.project + "/" + file},
                    {"filename", file},
                    {"hashes", {{"sha1", b.blank_sha ? std::string()
                                                     : b.wrong_sha ? std::string(40, 'a') : sha1_hex(bytes)}}},
                    {"size", bytes.size()},
                    {"primary", true}}}},
                 {"dependencies", deps}};
    http.serve_json("/v2/project/" + b.project + "/version", json::array({version}));
    if (!slug.empty()) http.serve_json("/v2/project/" + slug + "/version", json::array({version}));
    http.serve_bytes("/data/" + b.project + "/" + file, bytes);
    projects_.push_back({{"id", b.project}, {"slug", slug.empty() ? b.project : slug},
                         {"title", title.empty() ? b.project : title}, {"description", ""}, {"body", ""},
                         {"icon_url", nullptr}, {"downloads", 1}, {"source_url", nullptr},
                         {"wiki_url", nullptr}, {"team", "t"}});
    http.serve_json("/v2/projects", projects_);
    return version;
  }
  std::size_t downloads_of(const std::string& project) const {
    std::size_t n = 0;
    for (const auto& r : http.requests())
      if (r.path.rfind("/data/" + project + "/", 0) == 0) ++n;
    return n;
  }

 private:
  json projects_ = json::array();
};

inline ModVersion version_of(const json& v) {
  ModVersion out;
  out.source = ModSource::Modrinth;
  out.project_id = v["project_id"];
  out.version_id = v["id"];
  out.name = v["name"];
  out.version_number = v["version_number"];
  const auto& f = v["files"][0];
  out.primary_file.filename = f["filename"];
  out.primary_file.url = f["url"];
  out.primary_file.sha1 = f["hashes"]["sha1"].get<std::string>();
  out.primary_file.size = f["size"].get<double>();
  out.primary_file.distribution_allowed = true;
  return out;
}

// The instance "inst" under <root>/instances on 1.20.1 Fabric, with the summary cache.
inline InstallTarget instance_target(const std::filesystem::path& root, ipc::EventHub* events) {
  InstallTarget t;
  t.events = events;
  t.instance_id = "inst";
  t.instance_dir = root / "instances" / "inst";
  t.data_root = root;
  t.mc_version = "1.20.1";
  t.loader = instances::LoaderKind::Fabric;
  t.summary_file = root / "mods-cache" / "summaries.json";
  t.ttl_days = 7;
  return t;
}

// A jar written into the mods folder ("<file>.disabled" when off) and the row naming it; the
// caller completes the row and records it.
inline InstalledMod jar_row(const std::filesystem::path& instance, const std::string& file,
                            const std::string& bytes, const std::optional<std::string>& project,
                            bool enabled, ModSource source = ModSource::Modrinth) {
  quarnel::testing::write_file(instance / ".minecraft" / "mods" / (enabled ? file : file + ".disabled"), bytes);
  InstalledMod row;
  row.filename = file;
  row.sha1 = sha1_hex(bytes);
  if (project) {
    row.source = source;
    row.project_id = project;
  }
  row.enabled = enabled;
  return row;
}

inline std::vector<InstalledMod> registry_rows(const std::filesystem::path& instance) {
  auto r = load_installed_registry(registry_file_path(instance));
  return r ? r->mods : std::vector<InstalledMod>{};
}

}  // namespace quarnel::mods::install::fixture
