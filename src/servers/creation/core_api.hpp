#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <tl/expected.hpp>

#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "java/version_need.hpp"
#include "network/download.hpp"
#include "servers/records/server_file.hpp"
#include "util/json.hpp"
#include "versions/version_json.hpp"

// The services that publish server cores: Paper's build service, Purpur's API, Fabric's and
// Quilt's metadata and the game's own version list. Nothing here writes to disk.
namespace quarnel::servers {

inline constexpr const char* kPaperBase = "https://api.papermc.io";
inline constexpr const char* kPurpurBase = "https://api.purpurmc.org";

struct FillChecksums {
  std::string sha256;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::servers_runtime::paper", "FillChecksums"};
  static constexpr auto kFields = std::tuple(ipc::field("sha256", &FillChecksums::sha256));
};
struct FillDownload {
  std::string url;
  FillChecksums checksums;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::servers_runtime::paper", "FillDownload"};
  static constexpr auto kFields = std::tuple(ipc::field("url", &FillDownload::url),
                                             ipc::field("checksums", &FillDownload::checksums));
};
struct FillBuild {
  std::int64_t id = 0;
  std::string channel;
  std::map<std::string, FillDownload> downloads;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::servers_runtime::paper", "FillBuild"};
  static constexpr auto kFields =
      std::tuple(ipc::field("id", &FillBuild::id), ipc::field("channel", &FillBuild::channel),
                 ipc::field("downloads", &FillBuild::downloads).defaulted());
};
struct FillProject {
  std::map<std::string, std::vector<std::string>> versions;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::servers_runtime::paper", "FillProject"};
  static constexpr auto kFields = std::tuple(ipc::field("versions", &FillProject::versions));
};
struct PurpurProject {
  std::vector<std::string> versions;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::servers_runtime::purpur", "PurpurProject"};
  static constexpr auto kFields = std::tuple(ipc::field("versions", &PurpurProject::versions));
};
struct PurpurBuilds {
  std::vector<std::string> all;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::servers_runtime::purpur", "PurpurBuilds"};
  static constexpr auto kFields = std::tuple(ipc::field("all", &PurpurBuilds::all));
};
struct PurpurVersion {
  PurpurBuilds builds;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::servers_runtime::purpur", "PurpurVersion"};
  static constexpr auto kFields = std::tuple(ipc::field("builds", &PurpurVersion::builds));
};
struct PurpurBuild {
  std::string build;
  std::string md5;
  std::string result;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::servers_runtime::purpur", "PurpurBuild"};
  static constexpr auto kFields =
      std::tuple(ipc::field("build", &PurpurBuild::build),
                 ipc::field("md5", &PurpurBuild::md5).defaulted(),
                 ipc::field("result", &PurpurBuild::result).defaulted());
};
struct InstallerEntry {
  std::string version;
  bool stable = false;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::servers_runtime::create", "InstallerEntry"};
  static constexpr auto kFields = std::tuple(ipc::field("version", &InstallerEntry::version),
                                             ipc::field("stable", &InstallerEntry::stable).defaulted());
};

// The readers of the services' answers: one JSON value, no member twice. Failure: the reader's
// text.
tl::expected<std::vector<FillBuild>, std::string> read_fill_builds(std::string_view body);
tl::expected<std::vector<InstallerEntry>, std::string> read_installer_entries(
    std::string_view body);
tl::expected<FillProject, std::string> read_fill_project(std::string_view body);
tl::expected<PurpurProject, std::string> read_purpur_project(std::string_view body);
tl::expected<PurpurVersion, std::string> read_purpur_version(std::string_view body);
tl::expected<PurpurBuild, std::string> read_purpur_build(std::string_view body);

// A resolved plugin-core download.
struct ServerArtifact {
  network::ExpectedDigest checksum;
  std::string build;
  std::string url;
};

// The first STABLE build with a "server:default" download that has a URL and a SHA-256.
std::optional<ServerArtifact> pick_stable_paper_build(const std::vector<FillBuild>& builds);
// The first stable installer's version, else the first one's; none for text that does not read
// or an empty list.
std::optional<std::string> pick_fabric_installer(std::string_view body);

// Game versions a plugin core publishes, in catalogue order. ServerCoreUnsupported for the
// others, without a request.
Result<std::vector<std::string>> core_catalogue_versions(servers_runtime::ServerCore core);

// The build the core's service offers for a game version, chosen by the rules above. Versions
// and builds go into the URLs as percent-encoded path segments.
Result<ServerArtifact> resolve_paper_artifact(const std::string& mc_version);
Result<ServerArtifact> resolve_purpur_artifact(const std::string& mc_version);

// The game's dedicated-server jar of a version, from its version JSON.
Result<versions::DownloadEntry> fetch_vanilla_server_download(const std::string& mc_version);
// What the version's metadata says about Java; "jre-legacy" and 8 when it names none.
Result<java::JavaNeed> server_java_requirement(const std::string& mc_version);

std::string fabric_server_jar_url(std::string_view mc_version, std::string_view loader_version,
                                  std::string_view installer_version);
// Quilt's server profile for the version and loader.
Result<util::Json> fetch_quilt_server_profile(const std::string& mc_version,
                                              const std::string& loader_version);

// The record's loader version, or ServerJarUnavailable {label, mc_version, "loader_version
// required"}.
Result<std::string> require_loader_version(const records::ServerFile& record,
                                           std::string_view label);

}  // namespace quarnel::servers
