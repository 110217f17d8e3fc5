/*
 * Installs catalogue plugin builds into a server's plugins folder, checks them for updates and
 * replaces one with another. Unlike the mod install, nothing is planned ahead:
 * install_plugin_into_dir places the picked build first, then walks its required dependencies
 * breadth first, placing each as it is reached. The picked jar is thus the first entry of the
 * report, and both the install and the update handler count on that. An empty installed list means
 * that a jar of the same name was kept, and the handlers then leave the sidecar rows alone.
 * Updates finish through update_swap, which is shared with mods.
 */
#include "servers/install/plugin_install.hpp"

#include <deque>
#include <set>

#include "core/app.hpp"
#include "mods/catalogues/catalogue_commands.hpp"
#include "mods/updates/classify.hpp"
#include "network/digest.hpp"
#include "network/download.hpp"
#include "servers/content/content_gates.hpp"
#include "servers/content/content_sidecar.hpp"
#include "servers/install/mod_install.hpp"
#include "servers/records/server_file.hpp"
#include "servers/records/server_lookup.hpp"
#include "util/ascii.hpp"
#include "util/parallel_for.hpp"
#include "util/record_reader.hpp"
#include "util/utf8.hpp"

namespace quarnel::servers {

namespace fs = std::filesystem;
namespace v = error::variants;
using mods::ModVersion;

constexpr std::string_view kPluginsEscape = "path escapes plugins dir";
// The walk stops once this many projects have been seen, the picked one among them.
constexpr std::size_t kPluginWalkLimit = 21;

// Chooses the route by the hashes the catalogue gives. With a SHA-1 the build goes through the
// shared jar cache; with only a SHA-256 it is downloaded straight into the folder and checked
// against that hash; with neither it is refused. The distribution and file name checks come first
// and apply to both routes.
Result<std::string> place_plugin_build_in_folder(const fs::path& app_dir, const fs::path& folder,
                                                 const ModVersion& build) {
  const auto& file = build.primary_file;
  if (!file.distribution_allowed || file.url.empty())
    return error::fail(v::ModsDistributionDisabled{.platform = std::string(mods::source_word(build.source)),
                                                   .project_id = build.project_id});
  if (!is_safe_file_name(file.filename)) return error::fail(v::ModsUnsafeFilename{.filename = file.filename});
  if (!util::trim_white_space(file.sha1.value_or("")).empty()) return place_build_in_folder(app_dir, folder, build);
  const std::string sha256 = util::ascii_lower(util::trim_white_space(file.sha256.value_or("")));
  if (sha256.empty()) return error::fail(v::ModsSha1Unavailable{});
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return error::fail(error::io_error(folder.string(), ec));
  auto target = join_content_name(folder, file.filename, kPluginsEscape);
  if (!target) return error::fail(v::ModsUnsafeFilename{.filename = file.filename});
  auto done = network::download_to_file(file.url, *target, {.kind = network::DigestKind::Sha256, .hex = sha256},
                                        "servers", {});
  if (!done) return error::fail(std::move(done.error()));
  return file.filename;
}

namespace {

// Gives project ids as text so both catalogues can share one seen set: a Curseforge mod_id of 1234
// becomes "1234". A Modrinth link with an empty id, or a reference of another type, gives nullopt
// and is skipped by the caller.
std::optional<std::string> linked_project(const mods::ModDepLink& link) {
  if (const auto* m = std::get_if<mods::DepProjectRef::Modrinth>(&link.project_ref.value))
    return m->project_id.empty() ? std::nullopt : std::optional(m->project_id);
  if (const auto* c = std::get_if<mods::DepProjectRef::Curseforge>(&link.project_ref.value))
    return std::to_string(c->mod_id);
  return std::nullopt;
}

// Looks up the direct required dependencies of one build and queues a build for each new project.
// It places nothing itself; the caller's loop does that and calls back here for the next level.
void expand_plugin_dependencies(const ModVersion& build, mods::ModPlatform& client, const std::string& mc_version,
                                const std::vector<std::string>& tags, std::set<std::string>& seen,
                                std::deque<ModVersion>& queue, std::vector<std::string>& unresolved) {
  for (const auto& link : build.deps) {
    if (link.kind != mods::DepKind::Required) continue;
    auto project = linked_project(link);
    // The project is marked as seen before the lookup, so one that fails is reported once even if
    // several plugins need it, and a dependency cycle comes to an end.
    if (!project || !seen.insert(*project).second) continue;
    auto builds = client.plugin_versions(*project, mc_version, tags);
    if (builds && !builds->empty()) {
      // Takes the first build the catalogue lists for this game version and these tags.
      queue.push_back(std::move(builds->front()));
    } else {
      // No build is known at this point, so the project id is reported; a build that is found but
      // cannot be placed is reported by name instead.
      unresolved.push_back(*project);
    }
  }
}

}  // namespace

// Errors are returned only for the picked build: a failed listing, a version missing from it, or a
// failed placement. Trouble with a dependency goes into unresolved and the walk continues.
Result<mods::InstallMissingReport> install_plugin_into_dir(const PluginKernelRequest& request) {
  const auto tags = mods::plugin_lineage_slugs(request.core);
  auto client = mods::platform_for(request.source);
  auto builds = client->plugin_versions(request.project_id, request.mc_version, tags);
  if (!builds) return error::fail(std::move(builds.error()));
  // Points into *builds, so that list must not be changed or released while picked is in use.
  const ModVersion* picked = nullptr;
  for (const auto& b : *builds)
    if (b.version_id == request.version_id) {
      picked = &b;
      break;
    }
  if (!picked) return error::fail(v::ModsNotFound{.platform = "plugin"});
  auto names = jar_names_in_folder(request.folder);
  const std::string picked_name = util::ascii_lower(picked->primary_file.filename);
  mods::InstallMissingReport report;
  // Returning the empty report is a success with nothing done; its dependencies are not looked at
  // either.
  if (names.contains(picked_name)) {
    // The jar being updated under the same name is replaced when the new bytes differ; any other
    // jar of that name is the user's, and stays.
    const bool replaces = request.replacing && request.replacing->first == picked_name &&
                          util::ascii_lower(util::trim_white_space(picked->primary_file.sha1.value_or(""))) !=
                              request.replacing->second;
    if (!replaces) return report;
  }
  auto placed = place_plugin_build_in_folder(request.app_dir, request.folder, *picked);
  if (!placed) return error::fail(std::move(placed.error()));
  // Names are added as they are placed, so a later dependency with the same file name is skipped
  // instead of overwriting this one.
  names.insert(util::ascii_lower(*placed));
  report.installed.push_back(*placed);

  // Starts with the picked project, so a dependency that requires it back does not queue it again.
  std::set<std::string> seen{picked->project_id};
  std::deque<ModVersion> queue;
  expand_plugin_dependencies(*picked, *client, request.mc_version, tags, seen, queue, report.unresolved);
  while (!queue.empty()) {
    ModVersion build = std::move(queue.front());
    queue.pop_front();
    // The set counts every project looked up, including unresolved ones. The picked plugin with 19
    // distinct dependencies makes 20, and the first queued build is placed; with 20 it makes 21,
    // and the loop ends before placing one.
    if (seen.size() >= kPluginWalkLimit) break;
    // A jar of that name is taken as the dependency already being there. It is neither reported
    // nor expanded, so its own requirements are not walked.
    if (names.contains(util::ascii_lower(build.primary_file.filename))) continue;
    auto dep = place_plugin_build_in_folder(request.app_dir, request.folder, build);
    if (!dep) {
      report.unresolved.push_back(build.name);
      continue;
    }
    names.insert(util::ascii_lower(*dep));
    report.installed.push_back(*dep);
    // Expanded only after it has been placed, so a dependency that failed does not pull in others.
    expand_plugin_dependencies(build, *client, request.mc_version, tags, seen, queue, report.unresolved);
  }
  return report;
}

namespace {

using PluginServer = records::ExistingServer;

// Plugin counterpart of mod_server: an unknown server or a core that takes no plugins stops the
// handler before it touches the folder.
Result<PluginServer> plugin_server(core::App& app, const std::string& id) {
  auto server = records::read_existing_server(app.data_root(), id);
  if (!server) return error::fail(std::move(server.error()));
  if (auto core = require_plugin_core(server->record); !core) return error::fail(std::move(core.error()));
  return std::move(*server);
}

// Holds the claim until return, across the placing and the sidecar write. Only the picked jar gets
// a row with its catalogue identity here; the dependency jars do not.
Result<mods::InstallMissingReport> server_install_plugin(core::App& app, std::string id, mods::ModSource source,
                                                         std::string project_id, std::string version_id) {
  auto claim = claim_content_and_check_running(id);
  if (!claim) return error::fail(std::move(claim.error()));
  auto server = plugin_server(app, id);
  if (!server) return error::fail(std::move(server.error()));
  auto report = install_plugin_into_dir({.app_dir = app.data_root().app_dir(),
                                         .folder = server->paths.plugins,
                                         .mc_version = server->record.mc_version,
                                         .project_id = project_id,
                                         .version_id = version_id,
                                         .source = source,
                                         .core = server->record.loader,
                                         .replacing = std::nullopt});
  if (!report) return error::fail(std::move(report.error()));
  // Empty when a jar of the picked name was already there. That jar is the user's, so it must not
  // be given this project's identity.
  if (!report->installed.empty()) {
    std::string bytes;
    const auto& file = report->installed.front();
    // The read returns an error code, so the negated test means success. The hash comes from the
    // placed file because the build may have had no SHA-1 in the catalogue.
    if (!util::read_file_bytes(server->paths.plugins / file, bytes)) {
      // A row that cannot be written is adopted without identity by the next reconcile.
      (void)sidecar::upsert_row(server->paths.plugins,
                                {.filename = file,
                                 .sha1 = network::hex_digest(network::DigestKind::Sha1, bytes),
                                 .source = source,
                                 .project_id = project_id,
                                 .version_id = version_id,
                                 .name = std::nullopt,
                                 .version_number = std::nullopt,
                                 .enrich_attempted = false});
    }
  }
  return std::move(*report);
}

// Rows lacking a source, project or version cannot be compared and are left out, so the answer may
// be shorter than the folder's list. It reads the catalogues without taking the content claim.
Result<std::vector<mods::ModUpdateCheck>> server_check_plugin_updates(core::App& app, std::string id) {
  auto server = plugin_server(app, id);
  if (!server) return error::fail(std::move(server.error()));
  auto jars = sidecar::reconcile_on_list(server->paths.plugins);
  if (!jars) return error::fail(std::move(jars.error()));
  std::vector<sidecar::ServerInstalledRecord> rows;
  for (auto& jar : *jars)
    if (jar.record.source && jar.record.project_id && jar.record.version_id) rows.push_back(std::move(jar.record));
  const auto tags = mods::plugin_lineage_slugs(server->record.loader);
  // One slot per row, each written by the task of the same index, which keeps the order and needs
  // no lock. The rows and tags are only read by the tasks.
  std::vector<mods::ModUpdateCheck> out(rows.size());
  util::parallel_for(rows.size(), 6, [&](std::size_t i) {
    const auto& row = rows[i];
    out[i] = {.sha1 = row.sha1,
              .name = row.name.value_or(row.filename),
              .source = *row.source,
              .project_id = *row.project_id,
              .current_version_id = *row.version_id,
              .current_version_number = row.version_number,
              .state = {}};
    auto builds = mods::platform_for(*row.source)->plugin_versions(*row.project_id, server->record.mc_version, tags);
    // A failed lookup is stored as this plugin's state, so the other rows still get their answers.
    out[i].state = builds ? mods::updates::classify_update(row.version_id, *builds)
                          : mods::ModUpdateState{mods::ModUpdateState::CheckFailed{.reason = builds.error().message()}};
    return true;
  });
  return out;
}

// Finds the old jar by hash after a fresh reconcile, installs the target, then lets update_swap
// remove the old file and exchange the rows. An old hash that is no longer in the folder gives
// ServerContentStale before anything is downloaded.
Result<mods::InstallMissingReport> server_update_plugin_one(core::App& app, std::string id, std::string old_sha1,
                                                            ModVersion target) {
  auto claim = claim_content_and_check_running(id);
  if (!claim) return error::fail(std::move(claim.error()));
  auto server = plugin_server(app, id);
  if (!server) return error::fail(std::move(server.error()));
  auto jars = sidecar::reconcile_on_list(server->paths.plugins);
  if (!jars) return error::fail(std::move(jars.error()));
  const std::string old_key = util::ascii_lower(old_sha1);
  const sidecar::ReconciledJar* old = sidecar::find_by_sha1(*jars, old_key);
  if (!old) return error::fail(v::ServerContentStale{});
  std::optional<std::pair<std::string, std::string>> replacing;
  // Only an enabled jar occupies its plain name. For one set aside as "a.jar.disabled", an "a.jar"
  // in the folder is a different file, so no permission to replace it is passed on.
  if (old->enabled) replacing.emplace(util::ascii_lower(old->record.filename), old_key);
  auto report = install_plugin_into_dir({.app_dir = app.data_root().app_dir(),
                                         .folder = server->paths.plugins,
                                         .mc_version = server->record.mc_version,
                                         .project_id = target.project_id,
                                         .version_id = target.version_id,
                                         .source = target.source,
                                         .core = server->record.loader,
                                         .replacing = std::move(replacing)});
  if (!report) return error::fail(std::move(report.error()));
  // Nothing was placed, so the old jar and its row must stay; going on would call front() on an
  // empty list.
  if (report->installed.empty()) return std::move(*report);
  // front() is the target itself, because the plugin walk places the picked build before its
  // dependencies. The mod update uses back() for the same purpose.
  if (auto swapped = update_swap(server->paths.plugins, report->installed.front(), old->record.filename,
                                 old->record.sha1, old->enabled, target, kPluginsEscape);
      !swapped)
    return error::fail(std::move(swapped.error()));
  return std::move(*report);
}

}  // namespace

// The argument names are listed in the order of the handlers' parameters and have to be kept in
// step with them.
void register_server_plugin_install_commands(ipc::CommandRegistry& registry) {
  using ipc::def_command;
  using ipc::Mode;
  registry.add(def_command<&server_install_plugin>(
      "server_install_plugin", Mode::Async, {"app", "id", "source", "project_id", "version_id"},
      " Installs a catalogue plugin build into a Paper or Purpur server with the plugins it requires;\n"
      " answers the jars placed and what could not be."));
  registry.add(def_command<&server_check_plugin_updates>(
      "server_check_plugin_updates", Mode::Async, {"app", "id"},
      " For each server plugin with a catalogue identity: up to date, an update, unknown, or failed."));
  registry.add(def_command<&server_update_plugin_one>(
      "server_update_plugin_one", Mode::Async, {"app", "id", "old_sha1", "target"},
      " Installs a newer build of one plugin in place of the old jar, keeping it set aside when it was."));
}

}  // namespace quarnel::servers
