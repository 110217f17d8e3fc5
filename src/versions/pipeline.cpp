/*
 * Runs a version's install steps one after another, each adding its row or rows to the task
 * report. The merged version JSON comes first because the later steps read from it: main class,
 * Java, libraries, asset index, logging and downloads. The first step that fails returns its
 * error, and the rows gathered so far are dropped. An unusable chosen Java is the exception: it is
 * only logged, and the managed runtime is installed instead.
 */
#include "versions/pipeline.hpp"

#include <atomic>

#include "network/allowlist.hpp"
#include "versions/acquire.hpp"
#include "versions/assets.hpp"
#include "versions/client_jar.hpp"
#include "versions/endpoints.hpp"
#include "versions/forge_hooks.hpp"
#include "versions/java_hooks.hpp"
#include "versions/libraries.hpp"
#include "versions/log.hpp"
#include "versions/log_config.hpp"
#include "versions/progress.hpp"

namespace quarnel::versions {

namespace fs = std::filesystem;
using instances::DetailOutcome;
using instances::TaskDetail;

namespace {

// An item fetched in this run counts as downloaded and copied; anything else is unchanged.
DetailOutcome outcome(bool installed) {
  if (installed)
    return {DetailOutcome::Installed{instances::Fetched::Downloaded, mods::Placement::Copied}};
  return {DetailOutcome::Unchanged{}};
}

// Zero stands for a size that is not known or not there, so the row carries no figure instead of
// 0.
std::optional<double> nonzero(std::uint64_t n) {
  if (n == 0) return std::nullopt;
  return static_cast<double>(n);
}

std::optional<std::string> nonempty(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return s;
}

// `installed` is true when this run put the item in place. Each row made here has the game as its
// origin.
TaskDetail row(std::string name, std::string path, std::optional<std::string> host,
               std::optional<std::string> sha1, std::optional<double> bytes, bool installed) {
  return TaskDetail{std::move(name), std::move(path), instances::TaskOrigin::Game, std::move(host),
                    bytes,           std::move(sha1), outcome(installed)};
}

// A Java the instance names that can run the game, or none (with the reason logged).
std::optional<std::string> chosen_java(core::App& app, const JavaHooks& java,
                                       const std::optional<std::string>& instance_id,
                                       std::uint32_t major) {
  // With no instance there is no choice to honour. Each empty answer from this function sends
  // install_version_files on to install_runtime, so trouble with a chosen Java does not fail the
  // install by itself.
  if (!instance_id) return std::nullopt;
  auto instance = java.load_instance(app, *instance_id);
  if (!instance) {
    log_line(fmt::format("install: cannot read {} ({}); installing Quarnel's Java", *instance_id,
                         error::error_display(instance.error())));
    return std::nullopt;
  }
  std::optional<std::string> candidate;
  // A choice stored on the instance wins over the defaults. One that is not Custom leaves the
  // candidate empty, and the defaults are not consulted for it.
  if (instance->java) {
    if (const auto* custom = std::get_if<instances::JavaChoice::Custom>(&instance->java->value))
      candidate = custom->path;
  } else {
    auto defaults = java.read_defaults(app);
    if (!defaults) {
      const Error unreadable = error::variants::JavaSettingsUnreadable{.details = defaults.error()};
      log_line(
          fmt::format("install: {}; installing Quarnel's Java", error::error_display(unreadable)));
      return std::nullopt;
    }
    // The first default whose major matches exactly is taken: for major 17 an entry for 21 is
    // passed over.
    for (const auto& d : *defaults) {
      if (d.major == major) {
        candidate = d.path;
        break;
      }
    }
  }
  if (!candidate) return std::nullopt;
  auto normalized = java.normalize(*candidate);
  if (!normalized) {
    log_line(
        fmt::format("install: the chosen Java {} is not usable ({}); installing Quarnel's Java",
                    *candidate, normalized.error()));
    return std::nullopt;
  }
  // The probe answers a reason when this Java cannot run the major, and nothing when it can.
  if (auto reason = java.probe(*normalized, major)) {
    log_line(
        fmt::format("install: the chosen Java {} cannot run this ({}); installing Quarnel's Java",
                    *normalized, *reason));
    return std::nullopt;
  }
  return std::move(*normalized);
}

}  // namespace

Result<std::vector<TaskDetail>> install_version_files(
    core::App& app, const std::string& version_id, const std::optional<std::string>& instance_id) {
  std::vector<TaskDetail> rows;
  emit_install_phase(app, version_id, InstallPhase::Manifest, 0, 1);
  auto json_path = version_json_file(app, version_id);
  if (!json_path) return error::fail(std::move(json_path.error()));
  std::error_code ec;
  // Looked up before the JSON is installed: afterwards the file is there either way, and the row
  // could not tell a new one from an old one. A failed lookup counts as absent.
  const bool existed = fs::exists(*json_path, ec);

  auto merged = install_version_json_boxed(app, version_id);
  if (!merged) return error::fail(std::move(merged.error()));
  emit_install_phase(app, version_id, InstallPhase::Manifest, 1, 1);

  const auto parts = loader_id_mc_version(version_id);
  if (parts && (parts->family == LoaderFamily::Forge || parts->family == LoaderFamily::NeoForge)) {
    // Needs the main class of the merged JSON, so it cannot run before the merge. Ids of other
    // loader families and plain game versions skip it.
    const auto run = forge_hooks().run_processors;
    if (auto r = run(app, version_id, parts->loader_version, parts->mc_version, merged->main_class,
                     parts->family == LoaderFamily::NeoForge);
        !r)
      return error::fail(std::move(r.error()));
  }

  // Measured once the file is in place. A failure here only leaves the size out of the row.
  const auto size = fs::file_size(*json_path, ec);
  rows.push_back(row(version_id + ".json", json_path->string(), std::nullopt, std::nullopt,
                     ec ? std::nullopt : nonzero(size), !existed));

  // Java.
  const std::string component =
      merged->java_version ? merged->java_version->component : std::string("jre-legacy");
  // Without a javaVersion entry both fallbacks apply together: component jre-legacy and major 8.
  const std::uint32_t major = merged->java_version ? merged->java_version->major_version : 8;
  const JavaHooks java = java_hooks();
  emit_install_phase(app, version_id, InstallPhase::Jre, 0, 1);
  if (auto chosen = chosen_java(app, java, instance_id, major)) {
    emit_install_phase(app, version_id, InstallPhase::Jre, 1, 1);
    // This Java was on the disk already, so its row is unchanged and has no host, hash or size.
    // Its path serves as its name too.
    rows.push_back(row(*chosen, *chosen, std::nullopt, std::nullopt, std::nullopt, false));
  } else {
    // Filled in by install_runtime. If it is still 0 after the call, the row is unchanged and
    // carries no size; above 0 it is installed with that many bytes.
    std::atomic<std::uint64_t> runtime_bytes{0};
    if (auto r = java.install_runtime(app, version_id, component, runtime_bytes); !r)
      return error::fail(java.runtime_error(std::move(r.error()), component, major, app));
    const std::string name = "runtime/" + component;
    rows.push_back(
        row(name, name, std::nullopt, std::nullopt, nonzero(runtime_bytes), runtime_bytes > 0));
  }

  // Libraries.
  const auto n = static_cast<std::uint32_t>(merged->libraries.size());
  emit_install_phase(app, version_id, InstallPhase::Libraries, 0, n);
  const auto host = host_platform();
  auto libraries = install_libraries(app, merged->libraries, host.os, host.arch);
  if (!libraries) return error::fail(std::move(libraries.error()));
  emit_install_phase(app, version_id, InstallPhase::Libraries, n, n);
  for (const auto& lib : *libraries) {
    const auto& f = lib.file;
    // The row is named after the last component: "org/demo/a.jar" gives the name "a.jar" and the
    // path "libraries/org/demo/a.jar". A path with no slash is its own name.
    const auto slash = f.path.rfind('/');
    rows.push_back(row(slash == std::string::npos ? f.path : f.path.substr(slash + 1),
                       "libraries/" + f.path, network::url_host(f.url), nonempty(f.sha1),
                       nonzero(f.size), lib.downloaded));
  }

  // Assets.
  if (!merged->asset_index) {
    // The asset index is required: without it the install ends here, with the Java and library
    // steps already done.
    return error::fail(error::variants::Io{
        .path = "<version_json>",
        .details = "merged JSON missing assetIndex \u2014 upstream schema change?"});
  }
  // An instance's game folder receives the copies a pre-1.6 index asks for.
  std::optional<fs::path> game_dir;
  // Without an instance there is no game folder, and install_assets is given none.
  if (instance_id) {
    auto dir = app.data_root().instance_dir(*instance_id);
    if (!dir) return error::fail(std::move(dir.error()));
    game_dir = *dir / ".minecraft";
  }
  std::atomic<std::uint64_t> asset_bytes{0};
  if (auto r = install_assets(app, version_id, *merged->asset_index, game_dir, asset_bytes); !r)
    return error::fail(std::move(r.error()));
  // One row stands for all asset objects together. Its size is what this run counted, so a run
  // that fetched nothing is unchanged and shows no size.
  rows.push_back(row("assets/objects", "assets/objects", network::url_host(kAssetObjectBase),
                     std::nullopt, nonzero(asset_bytes), asset_bytes > 0));

  // Log configuration.
  if (const auto logging = version_logging(app.data_root().versions_dir(), *merged, version_id)) {
    // Reached only when the version has a logging file; otherwise this step adds no row. No phase
    // is sent for it from here.
    const LoggingFile& file = logging->file;
    auto fetched = ensure_log_config(app.events(), app.data_root().assets_dir(), file);
    if (!fetched) return error::fail(std::move(fetched.error()));
    rows.push_back(row(file.id, "assets/log_configs/" + file.id, network::url_host(file.url),
                       nonempty(file.sha1), nonzero(file.size), *fetched));
  }

  // Client jar.
  if (!merged->downloads) {
    return error::fail(error::variants::Io{
        .path = "<version_json>",
        .details = "merged JSON missing downloads \u2014 upstream schema change?"});
  }
  emit_install_phase(app, version_id, InstallPhase::Client, 0, 1);
  // A loader version uses the jar of the game version under it, so several loader ids for one game
  // version share versions/<mc>/<mc>.jar. Any other id names its own jar.
  const std::string client_version = parts ? parts->mc_version : version_id;
  auto fetched = install_client_jar(app, client_version, *merged->downloads);
  if (!fetched) return error::fail(std::move(fetched.error()));
  emit_install_phase(app, version_id, InstallPhase::Client, 1, 1);
  const auto& client = merged->downloads->client;
  rows.push_back(row(
      client_version + ".jar", fmt::format("versions/{}/{}.jar", client_version, client_version),
      network::url_host(client.url), nonempty(client.sha1), nonzero(client.size), *fetched));
  // Sent only after every step has succeeded; on an error the function has returned before this,
  // and no Complete follows.
  emit_install_phase(app, version_id, InstallPhase::Complete, 1, 1);
  return rows;
}

}  // namespace quarnel::versions
