#include "servers/creation/create.hpp"

#include <fmt/format.h>

#include <chrono>
#include <mutex>

#include "diag/diag.hpp"
#include "forge/installer.hpp"
#include "jre/install.hpp"
#include "network/response.hpp"
#include "process/child.hpp"
#include "servers/creation/core_api.hpp"
#include "servers/running/launch_files.hpp"
#include "servers/creation/quilt.hpp"
#include "servers/records/server_lookup.hpp"
#include "servers/records/server_names.hpp"
#include "util/ascii.hpp"
#include "util/lossy_utf8.hpp"
#include "util/parallel_for.hpp"
#include "util/record_writer.hpp"
#include "util/utf8.hpp"
#include "versions/libraries.hpp"
#include "versions/manifest.hpp"

namespace quarnel::servers {

namespace fs = std::filesystem;
using servers_runtime::ServerCore;

InstallerTiming& installer_timing() {
  static InstallerTiming timing;
  return timing;
}

Result<std::string> check_server_mc_version(std::string_view mc_version) {
  const std::string trimmed(util::trim_white_space(mc_version));
  if (trimmed.empty()) return error::fail(error::variants::McVersionRequired{});
  auto list = versions::fetch_version_manifest();
  if (!list) return error::fail(records::mc_version_list_failure(std::move(list.error())));
  if (!versions::find_version_entry(*list, trimmed)) {
    return error::fail(error::variants::McVersionUnlisted{.mc_version = trimmed});
  }
  return trimmed;
}

Result<void> write_file_via_part(std::string_view bytes, const fs::path& target) {
  if (const auto ec = util::replace_file(target, bytes)) {
    return error::fail(error::io_error(target.string(), ec));
  }
  return {};
}

void write_initial_server_properties(const fs::path& runtime, std::string_view name) {
  const fs::path file = runtime / "server.properties";
  std::error_code ec;
  if (fs::exists(fs::symlink_status(file, ec))) return;
  std::string motd;
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t len = util::utf8_sequence_length(name, at);
    if (len == 0) {
      motd += name[at++];
      continue;
    }
    const std::uint32_t cp = util::utf8_code_point(name, at, len);
    if (cp != '=' && cp >= 32 && !(cp >= 127 && cp <= 159)) motd.append(name.substr(at, len));
    at += len;
  }
  std::string text = "server-port=25565\n";
  const std::string_view cleaned = util::trim_white_space(motd);
  if (!cleaned.empty()) text += "motd=" + std::string(cleaned) + "\n";
  (void)util::replace_file(file, text);  // a server without it still starts
}

Result<std::uint64_t> copy_mod_jars(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  const auto status = fs::status(source, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return error::fail(error::io_error(source.string(), ec));
  }
  if (!fs::is_directory(status)) return std::uint64_t{0};
  fs::directory_iterator it(source, ec);
  if (ec) return error::fail(error::io_error(source.string(), ec));
  fs::create_directories(target, ec);
  if (ec) return error::fail(error::io_error(target.string(), ec));
  std::uint64_t copied = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    const std::string lower = util::ascii_lower(name);
    if (!lower.ends_with(".jar") && !lower.ends_with(".jar.disabled")) continue;
    std::error_code kind_ec;
    if (!it->is_regular_file(kind_ec)) continue;
    fs::copy_file(it->path(), target / name, fs::copy_options::overwrite_existing, ec);
    if (ec) return error::fail(error::io_error((target / name).string(), ec));
    ++copied;
  }
  return copied;
}

namespace {

Result<void> make_runtime(const data_root::ServerPaths& paths, const records::ServerFile& record) {
  std::error_code ec;
  fs::create_directories(paths.runtime, ec);
  if (ec) return error::fail(error::io_error(paths.runtime.string(), ec));
  return records::write_server_file(paths.server_json, record);
}

Result<void> finish_runtime(const data_root::ServerPaths& paths,
                            const records::ServerFile& record) {
  write_initial_server_properties(paths.runtime, record.name);
  return records::eula_file_text(paths.runtime / "eula.txt", record.eula_accepted);
}

constexpr std::size_t kQuiltParallel = 6;

Result<void> install_quilt(core::App& app, records::ServerFile& record) {
  auto loader = require_loader_version(record, "quilt");
  if (!loader) return error::fail(std::move(loader.error()));
  auto raw = fetch_quilt_server_profile(record.mc_version, *loader);
  if (!raw) return error::fail(std::move(raw.error()));
  auto profile = read_server_profile(*raw, record.mc_version);
  if (!profile) return error::fail(std::move(profile.error()));
  auto game = fetch_vanilla_server_download(record.mc_version);
  if (!game) return error::fail(std::move(game.error()));
  if (!record.eula_accepted) return error::fail(error::variants::ServerEulaNotAccepted{});
  if (game->sha1.empty()) {
    return error::fail(error::variants::ServerJarUnavailable{
        .loader = "quilt",
        .mc_version = record.mc_version,
        .reason = "the Minecraft server jar has no published SHA-1"});
  }
  auto paths = records::server_paths_for(app.data_root(), record.id);
  if (!paths) return error::fail(std::move(paths.error()));
  if (auto made = make_runtime(*paths, record); !made) return made;
  const fs::path libraries = paths->runtime / "libraries";
  // A library the profile gives no digest for is held to the one its repository publishes.
  auto downloaded = network::download_files(
      profile->libraries.size(), kQuiltParallel, "servers",
      [&](std::size_t i) -> Result<std::optional<network::FileDownload>> {
        const auto& library = profile->libraries[i];
        auto sha1 = versions::library_sha1(library.sha1, library.url);
        if (!sha1) return error::fail(std::move(sha1.error()));
        return network::FileDownload{library.url, libraries / library.path,
                                     {network::DigestKind::Sha1, *sha1}};
      },
      [](std::size_t) -> Result<void> { return {}; }, nullptr);
  if (!downloaded) return downloaded;
  if (auto jar = network::download_to_file(game->url, paths->runtime / "server.jar",
                                           {network::DigestKind::Sha1, game->sha1}, "servers",
                                           nullptr);
      !jar) {
    return error::fail(std::move(jar.error()));
  }
  if (auto written = write_file_via_part(kQuiltLauncherProperties,
                                         paths->runtime / "quilt-server-launcher.properties");
      !written) {
    return written;
  }
  if (auto jar = write_quilt_launch_jar(*profile, paths->runtime / "quilt-server-launch.jar");
      !jar) {
    return jar;
  }
  return finish_runtime(*paths, record);
}

Error installer_failed(bool neoforge, std::string details) {
  return error::variants::ServerInstallerFailed{.loader = neoforge ? "neoforge" : "forge",
                                                .details = std::move(details)};
}

Result<void> install_forge(core::App& app, records::ServerFile& record) {
  auto loader = require_loader_version(record, "forge/neoforge");
  if (!loader) return error::fail(std::move(loader.error()));
  const bool neoforge = record.loader == ServerCore::NeoForge;
  auto installer = forge::fetch_forge_installer(
      app, neoforge ? forge::ForgeFlavor::NeoForge : forge::ForgeFlavor::Forge, record.mc_version,
      *loader);
  if (!installer) return error::fail(std::move(installer.error()));
  auto need = server_java_requirement(record.mc_version);
  if (!need) return error::fail(std::move(need.error()));
  const auto& root = app.data_root();
  if (auto runtime = jre::install_managed_runtime(root, app.events(), need->component, nullptr);
      !runtime) {
    return runtime;
  }
  const fs::path java = jre::managed_java_path(root, need->component);
  if (!record.eula_accepted) return error::fail(error::variants::ServerEulaNotAccepted{});
  auto paths = records::server_paths_for(root, record.id);
  if (!paths) return error::fail(std::move(paths.error()));
  if (auto made = make_runtime(*paths, record); !made) return made;
  const fs::path jar = paths->runtime / "installer.jar";
  if (auto written = write_file_via_part(*installer, jar); !written) return written;
  const std::string label = neoforge ? "neoforge" : "forge";
  diag::write(fmt::format("process: install_server ({}) {} in {}", label, jar.string(),
                          paths->runtime.string()));
  // The verified installer's own server install, killed with its group when it hangs.
  auto run = process::run_with_timeout_in(java, {"-jar", jar.string(), "--installServer"},
                                          paths->runtime, installer_timing().limit);
  if (const auto* not_started = std::get_if<process::ChildNotStarted>(&run)) {
    return error::fail(installer_failed(neoforge, "spawn java: " + not_started->details));
  }
  if (std::holds_alternative<process::ChildTimedOut>(run)) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(installer_timing().limit).count();
    return error::fail(installer_failed(
        neoforge, fmt::format("the installer did not finish within {} and was stopped",
                              seconds % 60 == 0 ? fmt::format("{} minutes", seconds / 60)
                                                : fmt::format("{} seconds", seconds))));
  }
  if (const auto* failed = std::get_if<process::ChildFailed>(&run)) {
    return error::fail(installer_failed(neoforge, failed->text));
  }
  const auto& finished = std::get<process::ChildFinished>(run);
  if (!finished.succeeded()) {
    return error::fail(installer_failed(
        neoforge,
        fmt::format("installer exit {}: {}", process::exit_status_text(finished.wait_status),
                    util::trim_white_space(util::lossy_utf8(finished.err)))));
  }
  if (auto finished_runtime = finish_runtime(*paths, record); !finished_runtime) {
    return finished_runtime;
  }
  const auto launch = detect_server_kind(paths->runtime, neoforge);
  if (std::holds_alternative<ForgeLaunch::NotFound>(launch.value)) {
    return error::fail(installer_failed(
        neoforge, "the installer finished but left no launch file Quarnel recognises"));
  }
  if (const auto* ambiguous = std::get_if<ForgeLaunch::Ambiguous>(&launch.value)) {
    return error::fail(error::variants::ServerLoaderAmbiguous{
        .loader = neoforge ? "NeoForge" : "Forge", .candidates = ambiguous->labels});
  }
  return {};
}

Result<void> prepare_from_download(core::App& app, const records::ServerFile& record,
                                   const std::string& url, const std::string& sha1) {
  return prepare_server_dir(app.data_root(), record, url, {network::DigestKind::Sha1, sha1});
}

}  // namespace

Result<void> prepare_server_dir(const data_root::DataRoot& root, const records::ServerFile& record,
                                std::string_view url, const network::ExpectedDigest& digest) {
  if (!record.eula_accepted) return error::fail(error::variants::ServerEulaNotAccepted{});
  auto paths = records::server_paths_for(root, record.id);
  if (!paths) return error::fail(std::move(paths.error()));
  if (auto made = make_runtime(*paths, record); !made) return made;
  if (auto jar =
          network::download_to_file(url, paths->runtime / "server.jar", digest, "servers", nullptr);
      !jar) {
    return error::fail(std::move(jar.error()));
  }
  return finish_runtime(*paths, record);
}

Result<void> server_create_body(core::App& app, records::ServerFile& record) {
  if (util::trim_white_space(record.mc_version).empty()) {
    return error::fail(error::variants::ServerSavedMcVersionMissing{});
  }
  switch (record.loader) {
    case ServerCore::Vanilla: {
      auto download = fetch_vanilla_server_download(record.mc_version);
      if (!download) return error::fail(std::move(download.error()));
      return prepare_from_download(app, record, download->url, download->sha1);
    }
    case ServerCore::Paper:
    case ServerCore::Purpur: {
      auto artifact = record.loader == ServerCore::Paper
                          ? resolve_paper_artifact(record.mc_version)
                          : resolve_purpur_artifact(record.mc_version);
      if (!artifact) return error::fail(std::move(artifact.error()));
      record.loader_version = artifact->build;
      return prepare_server_dir(app.data_root(), record, artifact->url, artifact->checksum);
    }
    case ServerCore::Fabric: {
      auto list = network::fetch_text(
          versions::loader_meta_base(versions::LoaderFamily::Fabric) + "/v2/versions/installer",
          "servers");
      if (!list) return error::fail(std::move(list.error()));
      const auto installer = pick_fabric_installer(*list);
      if (!installer) {
        return error::fail(error::variants::ServerJarUnavailable{
            .loader = "fabric",
            .mc_version = record.mc_version,
            .reason = "no installer versions returned"});
      }
      auto loader = require_loader_version(record, "fabric");
      if (!loader) return error::fail(std::move(loader.error()));
      // Fabric publishes no digest of its server launcher.
      return prepare_from_download(app, record,
                                   fabric_server_jar_url(record.mc_version, *loader, *installer),
                                   "");
    }
    case ServerCore::Quilt:
      return install_quilt(app, record);
    case ServerCore::Forge:
    case ServerCore::NeoForge:
      return install_forge(app, record);
  }
  return {};
}

}  // namespace quarnel::servers
