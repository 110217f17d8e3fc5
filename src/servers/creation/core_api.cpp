/*
 * Finds out from the version services which server jar, installer or profile belongs to a
 * Minecraft version. Paper and Purpur requests go through fetch_core_json, which turns transport,
 * status and decode failures into ServerJarUnavailable, with a read_ function doing the parsing.
 * The pick_ functions then choose from the answer without touching the network. The vanilla
 * download and the Java requirement both start from the version's JSON text, found through the
 * manifest. For Fabric there is only an installer choice and a URL to build, while Quilt's profile
 * is fetched as JSON. No state is kept here between calls.
 */
#include "servers/creation/core_api.hpp"

#include <fmt/format.h>

#include "mods/catalogues/catalogue_http.hpp"
#include "network/request.hpp"
#include "network/response.hpp"
#include "util/utf8.hpp"
#include "versions/fetch.hpp"
#include "versions/ids.hpp"
#include "versions/loaders.hpp"
#include "versions/manifest.hpp"

namespace quarnel::servers {

using servers_runtime::ServerCore;

namespace {

Error unavailable(std::string_view loader, std::string_view mc_version, std::string reason) {
  return error::variants::ServerJarUnavailable{.loader = std::string(loader),
                                               .mc_version = std::string(mc_version),
                                               .reason = std::move(reason)};
}

// A version or build as one path segment: percent-encoded, and never one the URL rules would
// drop or turn into a step up.
Result<std::string> path_segment(std::string_view loader, std::string_view mc_version,
                                 std::string_view text) {
  // Dots are legal in a URL, so encoding would not neutralise them: with ".." the Paper path
  // versions/../builds would resolve to /v3/projects/paper/builds. Such text is reported as a
  // missing version before any request is sent.
  if (text.empty() || text == "." || text == "..") {
    return error::fail(unavailable(loader, mc_version, "version not available"));
  }
  return mods::segment(text);
}

// One GET of a plugin core's service, judged and read as T.
template <class T>
Result<T> fetch_core_json(const std::string& url, std::string_view loader,
                          std::string_view mc_version,
                          tl::expected<T, std::string> (*read)(std::string_view)) {
  auto response = network::network_get(url, mods::catalogue_headers(), "servers");
  if (!response) return error::fail(unavailable(loader, mc_version, response.error().message()));
  // Tested ahead of the general range so that an unknown version reads "version not available" and
  // not "HTTP 404". The body is parsed only after a 2xx status.
  if (response->status == 404) {
    return error::fail(unavailable(loader, mc_version, "version not available"));
  }
  if (response->status < 200 || response->status > 299) {
    return error::fail(unavailable(loader, mc_version, fmt::format("HTTP {}", response->status)));
  }
  auto value = read(response->body);
  if (!value) return error::fail(unavailable(loader, mc_version, "decode: " + value.error()));
  return std::move(*value);
}

// The MD5 is required because it becomes the artifact's checksum; a successful build without one
// could not be verified after download.
bool usable_purpur(const PurpurBuild& build) {
  return build.result == "SUCCESS" && !build.md5.empty();
}

// Limits the single-build requests made after the latest one proves unusable. With the latest
// build and the build list, one resolve makes at most seven fetches.
constexpr int kPurpurBudget = 5;

// The version's JSON text, looked up exactly as the record holds it.
Result<std::string> fetch_version_text(const std::string& mc_version) {
  // Trimming serves only this blank test. A record holding "  " is reported as missing, while "
  // 1.20.1" goes to the manifest lookup with its space.
  if (util::trim_white_space(mc_version).empty()) {
    return error::fail(error::variants::ServerSavedMcVersionMissing{});
  }
  auto list = versions::fetch_version_manifest();
  if (!list) return error::fail(std::move(list.error()));
  const auto* entry = versions::find_version_entry(*list, mc_version);
  if (!entry) {
    return error::fail(error::variants::ServerSavedMcVersionUnknown{.mc_version = mc_version});
  }
  return network::fetch_text(entry->url, "servers");
}

}  // namespace

// Like its siblings below, this fixes the type for mods::read_answer, so that a plain function's
// address can be passed as the read parameter of fetch_core_json.
tl::expected<std::vector<FillBuild>, std::string> read_fill_builds(std::string_view body) {
  return mods::read_answer<std::vector<FillBuild>>(body);
}
tl::expected<std::vector<InstallerEntry>, std::string> read_installer_entries(
    std::string_view body) {
  return mods::read_answer<std::vector<InstallerEntry>>(body);
}
tl::expected<FillProject, std::string> read_fill_project(std::string_view body) {
  return mods::read_answer<FillProject>(body);
}
tl::expected<PurpurProject, std::string> read_purpur_project(std::string_view body) {
  return mods::read_answer<PurpurProject>(body);
}
tl::expected<PurpurVersion, std::string> read_purpur_version(std::string_view body) {
  return mods::read_answer<PurpurVersion>(body);
}
tl::expected<PurpurBuild, std::string> read_purpur_build(std::string_view body) {
  return mods::read_answer<PurpurBuild>(body);
}

// Takes the first match in the order given and sorts nothing, so the newest build wins only if the
// list is newest first. For BETA 12, STABLE 11 without a SHA-256 and a complete STABLE 10, the
// answer is 10.
std::optional<ServerArtifact> pick_stable_paper_build(const std::vector<FillBuild>& builds) {
  for (const auto& build : builds) {
    if (build.channel != "STABLE") continue;
    const auto found = build.downloads.find("server:default");
    if (found == build.downloads.end()) continue;
    const FillDownload& download = found->second;
    if (download.url.empty() || download.checksums.sha256.empty()) continue;
    return ServerArtifact{
        .checksum = {network::DigestKind::Sha256, download.checksums.sha256},
        .build = std::to_string(build.id),
        .url = download.url};
  }
  return std::nullopt;
}

std::optional<std::string> pick_fabric_installer(std::string_view body) {
  const auto entries = read_installer_entries(body);
  // An unreadable body and an empty list give the same nullopt; the parse error's text is dropped.
  if (!entries || entries->empty()) return std::nullopt;
  for (const auto& entry : *entries) {
    if (entry.stable) return entry.version;
  }
  // With no stable entry the first one listed is used: unstable 1.1 then stable 1.0 gives 1.0, but
  // if both are unstable the answer is 1.1.
  return entries->front().version;
}

Result<std::vector<std::string>> core_catalogue_versions(ServerCore core) {
  // No single version is being asked for, so "*" fills the version field of any error from these
  // two fetches.
  if (core == ServerCore::Paper) {
    auto project = fetch_core_json<FillProject>(std::string(kPaperBase) + "/v3/projects/paper",
                                                "paper", "*", &read_fill_project);
    if (!project) return error::fail(std::move(project.error()));
    std::vector<std::string> out;
    // Flattens the groups into one list, group by group in the container's order. Nothing is
    // sorted by version, so a caller must not read the last item as the newest.
    for (const auto& [group, listed] : project->versions) out.insert(out.end(), listed.begin(), listed.end());
    return out;
  }
  if (core == ServerCore::Purpur) {
    auto project = fetch_core_json<PurpurProject>(std::string(kPurpurBase) + "/v2/purpur",
                                                  "purpur", "*", &read_purpur_project);
    if (!project) return error::fail(std::move(project.error()));
    return std::move(project->versions);
  }
  return error::fail(
      error::variants::ServerCoreUnsupported{.reason = "core has no version catalogue"});
}

Result<ServerArtifact> resolve_paper_artifact(const std::string& mc_version) {
  auto version = path_segment("paper", mc_version, mc_version);
  if (!version) return error::fail(std::move(version.error()));
  auto builds = fetch_core_json<std::vector<FillBuild>>(
      std::string(kPaperBase) + "/v3/projects/paper/versions/" + *version + "/builds", "paper",
      mc_version, &read_fill_builds);
  if (!builds) return error::fail(std::move(builds.error()));
  auto picked = pick_stable_paper_build(*builds);
  // Reached when the request succeeded but no build qualified: the list was empty, held only other
  // channels, or its stable builds lacked a URL or SHA-256.
  if (!picked) {
    return error::fail(unavailable("paper", mc_version, "no stable Paper build yet for this version"));
  }
  return std::move(*picked);
}

// Tries the latest build first, which costs one request when it is usable. Otherwise it fetches
// the build list and walks it from the end, returning the first usable build within the budget.
Result<ServerArtifact> resolve_purpur_artifact(const std::string& mc_version) {
  auto version = path_segment("purpur", mc_version, mc_version);
  if (!version) return error::fail(std::move(version.error()));
  const std::string base = std::string(kPurpurBase) + "/v2/purpur/" + *version;
  // The build id is encoded for the URL but kept as the service wrote it in the build field.
  const auto artifact = [&](const PurpurBuild& build) -> Result<ServerArtifact> {
    auto id = path_segment("purpur", mc_version, build.build);
    if (!id) return error::fail(std::move(id.error()));
    return ServerArtifact{.checksum = {network::DigestKind::Md5, build.md5},
                          .build = build.build,
                          .url = base + "/" + *id + "/download"};
  };
  auto latest = fetch_core_json<PurpurBuild>(base + "/latest", "purpur", mc_version,
                                             &read_purpur_build);
  if (!latest) return error::fail(std::move(latest.error()));
  if (usable_purpur(*latest)) return artifact(*latest);
  auto listed = fetch_core_json<PurpurVersion>(base, "purpur", mc_version, &read_purpur_version);
  if (!listed) return error::fail(std::move(listed.error()));
  int attempts = 0;
  const auto& all = listed->builds.all;
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    // Already judged unusable, so it is skipped before the budget is touched. With latest 2062 and
    // a list ending 2060, 2061, 2062, the requests go to 2061 and then 2060.
    if (*it == latest->build) continue;
    if (attempts == kPurpurBudget) break;
    ++attempts;
    auto id = path_segment("purpur", mc_version, *it);
    if (!id) return error::fail(std::move(id.error()));
    auto build =
        fetch_core_json<PurpurBuild>(base + "/" + *id, "purpur", mc_version, &read_purpur_build);
    // A failed request ends the whole search with its own error; only a build that was read and
    // found unusable moves the walk on.
    if (!build) return error::fail(std::move(build.error()));
    if (usable_purpur(*build)) return artifact(*build);
  }
  return error::fail(unavailable("purpur", mc_version, "no successful Purpur build found"));
}

Result<versions::DownloadEntry> fetch_vanilla_server_download(const std::string& mc_version) {
  auto text = fetch_version_text(mc_version);
  if (!text) return error::fail(std::move(text.error()));
  auto details = versions::parse_version_details(*text);
  if (!details) return error::fail(error::io_failure("<version_json>", "parse: " + details.error()));
  // Both levels are optional in the JSON. Their absence means the version offers no server jar, so
  // it is reported as unavailable, whereas text that cannot be parsed is an Io failure.
  if (!details->downloads || !details->downloads->server) {
    return error::fail(unavailable("vanilla", mc_version, "no server download in version JSON"));
  }
  return *details->downloads->server;
}

// Fetches the version text for itself, so a caller wanting both the download and the Java need
// goes through fetch_version_text twice.
Result<java::JavaNeed> server_java_requirement(const std::string& mc_version) {
  auto text = fetch_version_text(mc_version);
  if (!text) return error::fail(std::move(text.error()));
  auto need = java::java_need_from_version_text(*text);
  if (!need) return error::fail(error::io_failure("<version_json>", "parse: " + need.error()));
  return *need;
}

// Builds the address and sends nothing. All three parameters are string views, so swapped
// arguments would still compile; the path needs game version, loader, then installer.
std::string fabric_server_jar_url(std::string_view mc_version, std::string_view loader_version,
                                  std::string_view installer_version) {
  return versions::loader_meta_base(versions::LoaderFamily::Fabric) + "/v2/versions/loader/" +
         mods::segment(mc_version) + "/" + mods::segment(loader_version) + "/" +
         mods::segment(installer_version) + "/server/jar";
}

Result<util::Json> fetch_quilt_server_profile(const std::string& mc_version,
                                              const std::string& loader_version) {
  // This pass only refuses unusable parts; the encoded results are discarded and the parts are
  // encoded again for the URL below.
  for (const std::string* part : {&mc_version, &loader_version}) {
    if (auto ok = path_segment("quilt", mc_version, *part); !ok) return error::fail(std::move(ok.error()));
  }
  const std::string url = versions::loader_meta_base(versions::LoaderFamily::Quilt) +
                          "/v3/versions/loader/" + mods::segment(mc_version) + "/" +
                          mods::segment(loader_version) + "/server/json";
  auto profile = network::fetch_json(url, "servers");
  // Only a 404 is reworded as unavailable. Other failures leave through the final return with the
  // error fetch_json gave.
  if (!profile && versions::is_http_404(profile.error())) {
    return error::fail(unavailable("quilt", mc_version,
                                   "Quilt publishes no server profile for loader " + loader_version));
  }
  return profile;
}

// The label only names the core in the error; it plays no part in the check.
Result<std::string> require_loader_version(const records::ServerFile& record,
                                           std::string_view label) {
  if (!record.loader_version) {
    return error::fail(unavailable(label, record.mc_version, "loader_version required"));
  }
  return *record.loader_version;
}

}  // namespace quarnel::servers
