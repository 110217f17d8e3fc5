/*
 * Installs a catalogue mod build into a server's mods folder, checks installed mods for newer
 * builds and swaps one for another. The install and update handlers first take the content claim,
 * then load the server through mod_server, collect the projects already present from the sidecar
 * and hand them to install_version_into_dir. That function plans every dependency before it copies
 * a file, and its result is passed to record_installed_builds. An update goes on to update_swap,
 * which deals with the old jar and its row after the new jar is in place. The update check takes
 * no claim and queries the catalogues in parallel.
 */
#include "servers/install/mod_install.hpp"

#include <variant>

#include "core/app.hpp"
#include "diag/diag.hpp"
#include "mods/catalogues/platform.hpp"
#include "mods/catalogues/version_cache.hpp"
#include "mods/install/helpers.hpp"
#include "mods/updates/classify.hpp"
#include "network/digest.hpp"
#include "util/parallel_for.hpp"
#include "network/jar_cache.hpp"
#include "platform/fs_entry.hpp"
#include "servers/content/content_gates.hpp"
#include "servers/content/content_sidecar.hpp"
#include "servers/records/server_file.hpp"
#include "servers/records/server_lookup.hpp"
#include "util/ascii.hpp"
#include "util/lossy_utf8.hpp"
#include "util/record_reader.hpp"
#include "util/utf8.hpp"

namespace quarnel::servers {

namespace fs = std::filesystem;
namespace v = error::variants;
using mods::ModVersion;

namespace {

// Surrounding white space is cut and the hex lower-cased, so " AB12 " becomes "ab12". A missing
// hash and a blank one both give an empty string, which callers treat as no hash.
std::string trimmed_sha1(const ModVersion& build) {
  std::string sha1(util::trim_white_space(build.primary_file.sha1.value_or("")));
  return util::ascii_lower(sha1);
}

}  // namespace

// A folder that cannot be opened gives an empty set, and an error midway keeps the names gathered
// so far; neither is reported. "Foo.JAR" is stored as "foo.jar", so lookups must lower-case their
// key. "foo.jar.disabled" does not end in ".jar" and is left out.
std::set<std::string> jar_names_in_folder(const fs::path& folder) {
  std::set<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string lower = util::ascii_lower(util::lossy_utf8(it->path().filename().string()));
    if (lower.ends_with(".jar")) out.insert(std::move(lower));
  }
  return out;
}

// Reconciles the sidecar with the folder, then turns each row that names both a source and a
// project into a project key. Jars without that identity cannot be matched to a dependency here
// and are passed over.
Result<mods::InstalledIdentity> installed_projects(const fs::path& folder, std::string_view skip_sha1) {
  auto jars = sidecar::reconcile_on_list(folder);
  if (!jars) return error::fail(std::move(jars.error()));
  mods::InstalledIdentity out;
  for (const auto& jar : *jars) {
    if (!jar.enabled || !jar.record.source || !jar.record.project_id) continue;
    // Both sides are lower-cased so that hex case does not matter. The empty check keeps the
    // default argument from skipping rows whose hash is empty.
    if (!skip_sha1.empty() && util::ascii_lower(jar.record.sha1) == util::ascii_lower(skip_sha1)) continue;
    if (auto key = mods::project_key_of_row(jar.record.source, jar.record.project_id)) out.installed_keys.insert(*key);
  }
  return out;
}

// The hash and file name are checked before anything is fetched or created, so a refused build
// leaves the folder untouched. The return value is the bare file name, which callers use for the
// report and the sidecar row.
Result<std::string> place_build_in_folder(const fs::path& app_dir, const fs::path& folder, const ModVersion& build) {
  const std::string sha1 = trimmed_sha1(build);
  if (sha1.empty()) return error::fail(v::ModsSha1Unavailable{});
  const std::string& name = build.primary_file.filename;
  if (!is_safe_file_name(name)) return error::fail(v::ModsUnsafeFilename{.filename = name});
  // Declared before the fetch and released on return, so the hold covers both the download and the
  // copy out of the cached path.
  const network::JarCacheHold hold;
  auto cached = network::fetch_to_cache(app_dir, build.primary_file.url, sha1, "servers", build.primary_file.size, {});
  if (!cached) return error::fail(std::move(cached.error()));
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return error::fail(error::io_error(folder.string(), ec));
  auto target = join_content_name(folder, name, "path escapes mods dir");
  if (!target) return error::fail(v::ModsUnsafeFilename{.filename = name});
  fs::copy_file(cached->path, *target, fs::copy_options::overwrite_existing, ec);
  if (ec) return error::fail(error::io_error(target->string(), ec));
  return name;
}

// Builds the rows from catalogue metadata and appends them in one call. The jars are already in
// the folder by then, so a write failure does not turn the install into an error.
void record_installed_builds(const fs::path& folder, const std::vector<PlacedBuild>& placed) {
  std::vector<sidecar::ServerInstalledRecord> rows;
  for (const auto& [file, build] : placed) {
    const std::string sha1 = trimmed_sha1(build);
    if (sha1.empty()) continue;
    rows.push_back({.filename = file,
                    .sha1 = sha1,
                    .source = build.source,
                    .project_id = build.project_id,
                    .version_id = build.version_id,
                    .name = build.name,
                    .version_number = build.version_number,
                    .enrich_attempted = true});
  }
  if (rows.empty()) return;
  if (auto written = sidecar::append_rows(folder, rows); !written)
    diag::write("servers: installed into " + folder.string() + ", but its records were not written: " +
                written.error().message());
}

// Works in two stages: plan, then place. The plan joins the picked build's required closure with
// extra roots from fetch_then_resolve_deps that survive the filters below. An error from either
// closure returns before the folder has been touched.
Result<ModKernelRun> install_version_into_dir(const ModKernelRequest& request) {
  std::shared_ptr<mods::ModPlatform> client = mods::with_cached_listings(mods::platform_for(request.source));
  auto picked = mods::install::find_version(
      *client, request.mc_version, request.loader,
      mods::VersionRef{.source = request.source, .project_id = request.project_id, .version_id = request.version_id},
      false);
  if (!picked) return error::fail(std::move(picked.error()));
  // Taken once, before placing starts, so it describes the folder as the user left it and not the
  // jars this run adds.
  const auto folder_jars = jar_names_in_folder(request.folder);
  const auto fetch = mods::joined_fetch(client, std::make_shared<mods::LoaderProjectCache>(), request.mc_version,
                                        request.loader);
  auto primary = mods::transitive_required_closure(fetch, {*picked}, request.installed);
  if (!primary) return error::fail(std::move(primary.error()));
  // Kept apart from the installed projects so that the extra roots below can be compared with what
  // the primary closure already covers.
  std::set<mods::ProjectIdKey> closure_keys;
  for (const auto& dep : primary->planned) closure_keys.insert(mods::project_key_of_version(dep.version));

  // Running set of what will exist once the plan is carried out. It grows with each accepted root
  // and its dependencies, so two roots that need the same project plan it once.
  mods::InstalledIdentity planned = request.installed;
  planned.installed_keys.insert(closure_keys.begin(), closure_keys.end());
  std::vector<ModVersion> extra;
  for (auto& root : mods::fetch_then_resolve_deps(request.app_dir, request.mc_version, *picked, request.loader)) {
    const auto key = mods::project_key_of_version(root.version);
    if (request.installed.installed_keys.contains(key) || closure_keys.contains(key)) continue;
    // Catches a jar that was put in by hand and has no project identity in the sidecar: the key
    // checks miss it, but its file name matches.
    if (folder_jars.contains(util::ascii_lower(root.version.primary_file.filename))) continue;
    if (planned.installed_keys.contains(key)) continue;
    const std::string sha1 = trimmed_sha1(root.version);
    if (sha1.empty()) continue;
    // The jar has to be fetched during planning because its contents decide whether the root is
    // accepted. A root that cannot be fetched or read is dropped on its own, and the loop goes on
    // with the next.
    auto cached = network::fetch_to_cache(request.app_dir, root.version.primary_file.url, sha1, "servers",
                                          root.version.primary_file.size, {});
    if (!cached) continue;
    std::string bytes;
    if (util::read_file_bytes(cached->path, bytes)) continue;
    // A root is accepted only if its jar really provides the dependency id it was suggested for,
    // so a wrong catalogue match is not installed.
    if (!mods::jar_provided_ids({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()}, root.dep_id))
      continue;
    // Marked as planned before its closure is computed, so that a dependency pointing back to this
    // root finds it already there.
    planned.installed_keys.insert(key);
    auto closure = mods::transitive_required_closure(fetch, {root.version}, planned);
    if (!closure) return error::fail(std::move(closure.error()));
    // Dependencies go into the list ahead of the root that needs them, and the placing loop keeps
    // that order. The key is taken before the version is moved from.
    for (auto& dep : closure->planned) {
      planned.installed_keys.insert(mods::project_key_of_version(dep.version));
      extra.push_back(std::move(dep.version));
    }
    extra.push_back(std::move(root.version));
  }

  ModKernelRun run;
  // Adds to the report and to the placed list only after the copy succeeds, so both hold the same
  // files in the same order.
  const auto place = [&](const ModVersion& build) -> Result<void> {
    auto placed = place_build_in_folder(request.app_dir, request.folder, build);
    if (!placed) return error::fail(std::move(placed.error()));
    run.report.installed.push_back(*placed);
    run.placed.emplace_back(*placed, build);
    return {};
  };
  // A dependency that cannot be placed is listed by name and does not stop the others or the
  // picked build.
  for (const auto& dep : primary->planned)
    if (!place(dep.version)) run.report.unresolved.push_back(dep.version.name);
  for (const auto& build : extra)
    if (!place(build)) run.report.unresolved.push_back(build.name);
  // The picked build goes last and its failure fails the whole run. On success it is therefore the
  // last entry of report.installed, which server_update_one relies on.
  if (auto done = place(*picked); !done) return error::fail(std::move(done.error()));
  return run;
}

namespace {

// Cores outside these four have no mod loader here and give nullopt.
std::optional<instances::LoaderKind> loader_for(servers_runtime::ServerCore core) {
  using servers_runtime::ServerCore;
  switch (core) {
    case ServerCore::Fabric: return instances::LoaderKind::Fabric;
    case ServerCore::Quilt: return instances::LoaderKind::Quilt;
    case ServerCore::Forge: return instances::LoaderKind::Forge;
    case ServerCore::NeoForge: return instances::LoaderKind::NeoForge;
    default: return std::nullopt;
  }
}

// An existing server whose core loads mods, with the loader its mods are for.
struct ModServer {
  data_root::ServerPaths paths;
  records::ServerFile record;
  instances::LoaderKind loader;
};
// Refuses a server that does not exist or whose core does not take mods, so the handlers get the
// paths, record and loader together or an error.
Result<ModServer> mod_server(core::App& app, const std::string& id) {
  auto server = records::read_existing_server(app.data_root(), id);
  if (!server) return error::fail(std::move(server.error()));
  auto core = require_mod_core(server->record);
  if (!core) return error::fail(std::move(core.error()));
  // The dereference needs every core that passes require_mod_core to have a case in loader_for. A
  // newly accepted mod core must be added there too.
  return ModServer{.paths = std::move(server->paths), .record = std::move(server->record), .loader = *loader_for(*core)};
}

// The claim comes first and lives until return, so reading the record, placing the jars and
// writing their rows all happen under it. Dependencies that failed do not make the call fail; they
// come back in the report.
Result<mods::InstallMissingReport> server_install_mod(core::App& app, std::string id, mods::ModSource source,
                                                      std::string project_id, std::string version_id) {
  auto claim = claim_content_and_check_running(id);
  if (!claim) return error::fail(std::move(claim.error()));
  auto server = mod_server(app, id);
  if (!server) return error::fail(std::move(server.error()));
  const data_root::ServerPaths& paths = server->paths;
  const records::ServerFile& record = server->record;
  auto installed = installed_projects(paths.mods);
  if (!installed) return error::fail(std::move(installed.error()));
  auto run = install_version_into_dir({.app_dir = app.data_root().app_dir(),
                                       .folder = paths.mods,
                                       .installed = std::move(*installed),
                                       .mc_version = record.mc_version,
                                       .source = source,
                                       .loader = server->loader,
                                       .project_id = std::move(project_id),
                                       .version_id = std::move(version_id)});
  if (!run) return error::fail(std::move(run.error()));
  record_installed_builds(paths.mods, run->placed);
  return std::move(run->report);
}

// Only rows with a source, project and version can be compared with a catalogue, so the rest are
// left out of the answer. A catalogue failure affects its own row and not the whole list.
Result<std::vector<mods::ModUpdateCheck>> server_check_mod_updates(core::App& app, std::string id) {
  auto server = mod_server(app, id);
  if (!server) return error::fail(std::move(server.error()));
  const data_root::ServerPaths& paths = server->paths;
  const records::ServerFile& record = server->record;
  auto jars = sidecar::reconcile_on_list(paths.mods);
  if (!jars) return error::fail(std::move(jars.error()));
  std::vector<sidecar::ServerInstalledRecord> rows;
  for (auto& jar : *jars)
    if (jar.record.source && jar.record.project_id && jar.record.version_id) rows.push_back(std::move(jar.record));
  // Sized up front so that each task writes only its own slot. No lock is needed, and the answer
  // keeps the row order whichever lookup ends first.
  std::vector<mods::ModUpdateCheck> out(rows.size());
  const auto loader = server->loader;
  util::parallel_for(rows.size(), 6, [&](std::size_t i) {
    const auto& row = rows[i];
    auto& check = out[i];
    check = {.sha1 = row.sha1,
             .name = row.name.value_or(row.filename),
             .source = *row.source,
             .project_id = *row.project_id,
             .current_version_id = *row.version_id,
             .current_version_number = row.version_number,
             .state = {}};
    auto builds = mods::platform_for(*row.source)->versions(*row.project_id, record.mc_version, loader);
    // The lookup error becomes this row's state, with its message as the reason.
    check.state = builds ? mods::updates::classify_update(row.version_id, *builds)
                         : mods::ModUpdateState{mods::ModUpdateState::CheckFailed{.reason = builds.error().message()}};
    return true;
  });
  return out;
}

}  // namespace

// Expects the new jar to be in the folder already under new_name. The steps run in a fixed order:
// read and hash the new jar, remove the old one, set the new one aside if needed, then replace the
// row. An error returns at once and leaves the earlier steps done.
Result<void> update_swap(const fs::path& folder, const std::string& new_name, const std::string& old_filename,
                         const std::string& old_sha1, bool old_enabled, const ModVersion& target,
                         std::string_view escape_reason) {
  std::string bytes;
  const fs::path new_path = folder / new_name;
  // Reading comes before the removal, so an unreadable new jar leaves the old one in place.
  if (const auto ec = util::read_file_bytes(new_path, bytes)) return error::fail(error::io_error(new_path.string(), ec));
  const sidecar::ServerInstalledRecord row{.filename = new_name,
                                           .sha1 = network::hex_digest(network::DigestKind::Sha1, bytes),
                                           .source = target.source,
                                           .project_id = target.project_id,
                                           .version_id = target.version_id,
                                           .name = target.name,
                                           .version_number = target.version_number,
                                           .enrich_attempted = true};
  // The record keeps the plain name even for a disabled jar: "a.jar" set aside is "a.jar.disabled"
  // on disk. If an enabled old jar has the same name as the new one, the copy has already
  // overwritten it, and removing that name would delete the new jar.
  const std::string old_on_disk = old_enabled ? old_filename : old_filename + ".disabled";
  if (old_on_disk != new_name) {
    auto old_path = join_content_name(folder, old_on_disk, escape_reason);
    if (!old_path) return error::fail(std::move(old_path.error()));
    std::error_code ec;
    fs::remove(*old_path, ec);
    // An old file that is already gone is the wanted outcome and does not count as an error.
    if (ec && ec != std::errc::no_such_file_or_directory) return error::fail(error::io_error(old_path->string(), ec));
  }
  // Must follow the removal. When old and new are both "a.jar", the old file holds
  // "a.jar.disabled" until it is removed, and the rename does not replace an existing file.
  if (!old_enabled) {
    auto from = join_content_name(folder, new_name, escape_reason);
    auto to = join_content_name(folder, new_name + ".disabled", escape_reason);
    if (from && to) {
      // Never over a file already holding the set-aside name: that one is not ours to lose.
      if (const auto ec = platform::rename_no_replace(*from, *to)) return error::fail(error::io_error(from->string(), ec));
    }
  }
  return sidecar::replace_row(folder, old_sha1, row);
}

namespace {

// Runs the same kernel as a plain install and then swaps the old jar out. The old jar is looked up
// by hash in a fresh reconcile, so a request based on an outdated list ends in ServerContentStale
// before anything is installed.
Result<mods::InstallMissingReport> server_update_one(core::App& app, std::string id, std::string old_sha1,
                                                     ModVersion target) {
  auto claim = claim_content_and_check_running(id);
  if (!claim) return error::fail(std::move(claim.error()));
  auto server = mod_server(app, id);
  if (!server) return error::fail(std::move(server.error()));
  const data_root::ServerPaths& paths = server->paths;
  const records::ServerFile& record = server->record;
  auto jars = sidecar::reconcile_on_list(paths.mods);
  if (!jars) return error::fail(std::move(jars.error()));
  const std::string old_key = util::ascii_lower(old_sha1);
  // Points into *jars, which must stay alive and unchanged until update_swap has used the old
  // name, hash and state.
  const sidecar::ReconciledJar* old = sidecar::find_by_sha1(*jars, old_key);
  if (!old) return error::fail(v::ServerContentStale{});
  // Leaves out the jar being replaced, so its project does not count as already installed while
  // the new build is planned.
  auto installed = installed_projects(paths.mods, old_key);
  if (!installed) return error::fail(std::move(installed.error()));
  auto run = install_version_into_dir({.app_dir = app.data_root().app_dir(),
                                       .folder = paths.mods,
                                       .installed = std::move(*installed),
                                       .mc_version = record.mc_version,
                                       .source = target.source,
                                       .loader = server->loader,
                                       .project_id = target.project_id,
                                       .version_id = target.version_id});
  if (!run) return error::fail(std::move(run.error()));
  record_installed_builds(paths.mods, run->placed);
  if (!run->report.installed.empty()) {
    // back() is the picked build, since the kernel places it after its dependencies.
    if (auto swapped = update_swap(paths.mods, run->report.installed.back(), old->record.filename, old->record.sha1,
                                   old->enabled, target, "path escapes mods dir");
        !swapped)
      return error::fail(std::move(swapped.error()));
  }
  return std::move(run->report);
}

}  // namespace

// The quoted names follow the order of each handler's parameters, app included, so a changed
// signature needs its list changed too.
void register_server_mod_install_command(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&server_install_mod>(
      "server_install_mod", ipc::Mode::Async, {"app", "id", "source", "project_id", "version_id"},
      " Installs a catalogue build into the server's mods folder with the builds it requires,\n"
      " dependencies first; answers the jars placed and the dependencies that could not be."));
  registry.add(ipc::def_command<&server_check_mod_updates>(
      "server_check_mod_updates", ipc::Mode::Async, {"app", "id"},
      " For each server mod with a catalogue identity: up to date, an update, unknown, or failed."));
  registry.add(ipc::def_command<&server_update_one>(
      "server_update_one", ipc::Mode::Async, {"app", "id", "old_sha1", "target"},
      " Installs a newer build of one server mod in place of the old jar, keeping it set aside\n"
      " when it was."));
}

}  // namespace quarnel::servers
