#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "support/http_fixture.hpp"

namespace quarnel::testing {

std::string sha1_hex(const std::string& bytes);

// A tiny real client jar, compiled from a few lines of Java once per test process.
const std::string& tiny_client_jar();

// The stand-in dedicated server of tests/support/tiny_server as a jar (Main-Class tiny.Server),
// compiled once for all test processes; the mirror serves it as 1.20.4's server download.
const std::string& tiny_server_jar();

// A synthetic game mirror on a fixture server: a manifest with versions of every type, version
// JSONs of each generation, libraries with natives and OS rules, asset indexes with legacy and
// unsafe names, Fabric and Quilt metadata, and a real client jar. Asset objects and the default
// library repository are reached through host_map() (QUARNEL_TEST_HOST_MAP).
class GameMirror {
 public:
  explicit GameMirror(HttpFixture& fixture);

  // One standard mirror for the whole test process (the version list is cached process-wide).
  static GameMirror& shared();

  // Serves `bytes` at `path` and answers its download entry {url, sha1, size}.
  nlohmann::json serve_file(const std::string& path, const std::string& bytes);
  // A library artifact under /maven/<path>, with its download entry.
  nlohmann::json artifact(const std::string& path, const std::string& bytes);
  // An asset object under /objects/<first two>/<hash>; answers its hash.
  std::string asset_object(const std::string& bytes);
  // Adds a version document to the manifest and serves it.
  void add_version(const nlohmann::json& doc, const std::string& type, const std::string& time);
  void publish_manifest();

  std::string manifest_url() const { return fixture_.url("/mc/game/version_manifest_v2.json"); }
  std::string fabric_base() const { return fixture_.url("/fabric"); }
  std::string quilt_base() const { return fixture_.url("/quilt"); }
  std::string host_map() const;

  // The standard content: 1.20.4 (modern), 1.5.2 (legacy, virtual assets), a snapshot, an old
  // beta and alpha, an unknown type; Fabric 0.15.7 and Quilt 0.23.1 for 1.20.4; a version
  // document and a Fabric profile (loader 0.0.1) nested 100,000 deep. Old versions that run the
  // tiny game (tiny_game.hpp) with its library: 1.7.10 with a log configuration, 1.6.4 over the
  // virtual index and 1.4.7 over a map_to_resources index ("pre-1.6", sound/pre.ogg), each
  // passing --assetsDir ${game_assets} and checking an asset there.
  void build_standard();

  HttpFixture& fixture() { return fixture_; }

  // Contents of the standard 1.20.4 for assertions.
  nlohmann::json modern;
  nlohmann::json server_download;  // 1.20.4's downloads.server
  std::string core_jar, lwjgl_jar, natives_linux, natives_windows, fabric_loader_jar;
  std::string quilt_loader_jar, intermediary_jar;
  nlohmann::json log_config;  // 1.7.10's logging.client
  std::string log_config_path;  // where the fixture serves its file

 private:
  HttpFixture& fixture_;
  nlohmann::json manifest_ = {{"latest", nlohmann::json::object()},
                              {"versions", nlohmann::json::array()}};
};

}  // namespace quarnel::testing
