/*
 * Carries out the install commands: a chosen build with its dependencies, a known project that an
 * installed mod needs, and a bare mod id that must first be turned into a project. A command
 * claims the instance, gathers its paths, game version and loader into an `InstallTarget`, and
 * runs a body that refuses a project already listed, settles on a build and hands it to
 * `install_with_deps`. The two dependency routes then add the new projects to the requiring mod's
 * record. The bodies take no claim themselves, so their caller must hold it.
 */
#include "mods/install/commands.hpp"

#include <fmt/format.h>

#include "diag/diag.hpp"
#include "instances/instance_file.hpp"
#include "instances/settings/app_file.hpp"
#include "mods/deps/dep_names.hpp"
#include "mods/deps/dep_resolve.hpp"
#include "mods/deps/dep_select.hpp"
#include "mods/deps/version_range.hpp"
#include "mods/install/helpers.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/installed/installed_registry.hpp"
#include "network/jar_cache.hpp"
#include "process/instance_claims.hpp"
#include "util/ascii.hpp"
#include "util/byte_view.hpp"
#include "util/record_reader.hpp"

namespace quarnel::mods::install {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

// The instance's rows and aliases, and the refusal of a project it already lists.
Result<std::vector<InstalledMod>> refuse_if_registered(const InstallTarget& t, ModSource source,
                                                       const std::string& project_id) {
  auto rows = list_installed(t.instance_dir);
  if (!rows) return error::fail(std::move(rows.error()));
  // The aliases are needed beside the rows so that a project installed from one catalogue is also
  // recognised by its id on the other.
  const auto aliases = load_aliases(t.instance_dir, *rows);
  if (auto refused = refuse_installed_project(*rows, aliases, source, project_id); !refused)
    return error::fail(std::move(refused.error()));
  return rows;
}

// Adds the projects an install pulled in to the dependent's `requires`; the install stands
// whatever happens here.
void record_dependent_edges(const InstallTarget& t, const std::string& dependent_sha1,
                            const KernelResult& result) {
  const auto row = std::find_if(result.installed.begin(), result.installed.end(), [&](const InstalledMod& r) {
    return util::ascii_iequals(r.sha1, dependent_sha1);
  });
  // Without a row for the dependent there is nothing to attach the requirements to, so the call
  // ends quietly.
  if (row == result.installed.end()) return;
  std::vector<std::string> edges = row->requires_;
  // Builds whose key is in `known` are left out. With A already required and a final list of B and
  // C, of which C is known, the edges become A and B.
  for (const auto& b : result.final_list)
    if (!result.known.contains(project_key_of_version(b))) edges.push_back(b.project_id);
  edges = sorted_unique(std::move(edges));
  const auto outcome = [&]() -> Result<void> {
    const auto file = registry_file_path(t.instance_dir);
    // `row` is a copy from the install's result and may be out of date, so the registry is read
    // again under the lock and the edges are merged into what it holds now. Assigning `edges`
    // outright would drop a requirement recorded in between. The guard lasts through the save.
    const auto guard = lock_registry(file);
    auto record = load_installed_registry(file);
    if (!record) return error::fail(std::move(record.error()));
    for (auto& r : record->mods) {
      if (!util::ascii_iequals(r.sha1, dependent_sha1)) continue;
      auto merged = edges;
      merged.insert(merged.end(), r.requires_.begin(), r.requires_.end());
      merged = sorted_unique(std::move(merged));
      // Nothing new to record, so the file is not rewritten.
      if (merged == r.requires_) return {};
      r.requires_ = std::move(merged);
      return save_installed_registry(file, *record);
    }
    return {};
  }();
  log_requires_edges_failure(t.instance_id, dependent_sha1, outcome);
}

// A build picked for a dependency id, with the reason for the log. `display_name` is filled only
// when the dependent's own metadata led to the project; a search by name leaves it empty.
struct Chosen {
  ModVersion build;
  SelectionReason reason = SelectionReason::NewestNoPin;
  std::optional<std::string> display_name;
};

// The requiring mod's own declared dependencies first, then the catalogues by name.
std::optional<Chosen> choose_build(const InstallTarget& t, const std::vector<InstalledMod>& rows,
                                   const std::string& dependent_sha1, const std::string& dep_id) {
  const auto row = std::find_if(rows.begin(), rows.end(),
                                [&](const InstalledMod& r) { return util::ascii_iequals(r.sha1, dependent_sha1); });
  if (row != rows.end()) {
    if (auto found = resolve_dep_project(t.summary_file, t.ttl_days, *row, dep_id, t.mc_version, t.loader)) {
      // A failed or empty listing here is no error: control falls through to the search by name
      // below. The front of the list is taken as the newest build.
      auto listed = platform_of(t, found->second.source)->versions(found->second.project_id, t.mc_version, t.loader);
      if (listed && !listed->empty())
        return Chosen{std::move(listed->front()), SelectionReason::NewestNoPin, std::move(found->first)};
    }
  }
  auto modrinth = platform_of(t, ModSource::Modrinth);
  auto list = find_on_modrinth(dep_id, t.mc_version, t.loader, *modrinth);
  // CurseForge is asked only when Modrinth lists nothing. A Modrinth list that is not empty
  // settles the catalogue, even if no build is then picked from it.
  if (list.empty()) {
    auto curseforge = platform_of(t, ModSource::Curseforge);
    list = find_on_curseforge(dep_id, t.mc_version, t.loader, *curseforge);
  }
  const auto pick = select_dep_version(list, std::nullopt);
  if (!pick) return std::nullopt;
  return Chosen{std::move(list[pick->first]), pick->second, std::nullopt};
}

}  // namespace

Result<InstallTarget> target_for(core::App& app, const std::string& instance_id) {
  InstallTarget t;
  auto dir = app.data_root().instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  const auto record_file = *dir / "instance.json";
  std::error_code ec;
  // Tested before the read so that a missing record is reported as an unknown instance rather than
  // as a read error. `exists` also answers false when the check itself fails, so that case gets
  // the same report.
  if (!fs::exists(record_file, ec)) return error::fail(v::InstanceNotFound{.id = instance_id});
  auto record = instances::read_instance_json(record_file);
  if (!record) return error::fail(std::move(record.error()));
  t.events = &app.events();
  t.instance_id = instance_id;
  t.instance_dir = std::move(*dir);
  t.data_root = app.data_root().app_dir();
  t.mc_version = record->mc_version;
  t.loader = record->loader;
  t.summary_file = app.data_root().mods_cache_file();
  // Unreadable settings do not stop an install; `ttl_days` then keeps the default of
  // `InstallTarget`.
  if (auto settings = instances::read_app_json(app.data_root().app_file()))
    t.ttl_days = settings->general.mod_metadata_ttl_days;
  return t;
}

Result<InstallSummary> install_with_deps_body(const InstallTarget& t, const VersionRef& primary,
                                              std::vector<VersionRef> optional_deps,
                                              bool allow_off_platform) {
  // Checked before the catalogue is asked for the build, so a project that is already listed costs
  // no request for it.
  if (auto rows = refuse_if_registered(t, primary.source, primary.project_id); !rows)
    return error::fail(std::move(rows.error()));
  auto client = platform_of(t, primary.source);
  auto build = find_version(*client, t.mc_version, t.loader, primary, allow_off_platform);
  if (!build) return error::fail(std::move(build.error()));
  auto result = install_with_deps(t, {std::move(*build), std::nullopt, std::move(optional_deps)});
  if (!result) return error::fail(std::move(result.error()));
  return std::move(result->summary);
}

Result<InstallSummary> install_dependency_body(const InstallTarget& t, const std::string& dependent_sha1,
                                               ModSource source, const std::string& project_id) {
  if (auto rows = refuse_if_registered(t, source, project_id); !rows)
    return error::fail(std::move(rows.error()));
  auto listed = platform_of(t, source)->versions(project_id, t.mc_version, t.loader);
  if (!listed) return error::fail(std::move(listed.error()));
  // A project can exist and still have no build for this game version and loader; the error then
  // names the project, and `front()` below is never called on an empty list.
  if (listed->empty()) return error::fail(v::ModsDependencyUnresolvable{.project_ref = project_id});
  auto result = install_with_deps(t, {std::move(listed->front()), std::nullopt, {}});
  if (!result) return error::fail(std::move(result.error()));
  // Has to follow the install, since the edges are worked out from its final list and its
  // installed rows. A failure in here does not change what is returned.
  record_dependent_edges(t, dependent_sha1, *result);
  return std::move(result->summary);
}

Result<InstallMissingOutcome> install_missing_required_body(const InstallTarget& t,
                                                            const std::string& dependent_sha1,
                                                            const std::string& dep_id) {
  // The answer when no build is picked, when the build has no SHA-1, or when its jar does not
  // provide the id. These count as success with a search to open, while failures to list, download
  // or read, and a refused project, come back as errors.
  const InstallMissingOutcome open_search{InstallMissingOutcome::OpenSearch{dep_id}};
  auto rows = list_installed(t.instance_dir);
  if (!rows) return error::fail(std::move(rows.error()));
  auto chosen = choose_build(t, *rows, dependent_sha1, dep_id);
  if (!chosen) return open_search;
  const auto& build = chosen->build;
  diag::write(fmt::format("dep_resolve: {} -> {} ({})", dep_id, build.version_id, util::enum_name(chosen->reason)));
  // The refusal comes later here than in the other bodies because the project is not known until a
  // build has been chosen.
  if (auto refused = refuse_if_registered(t, build.source, build.project_id); !refused)
    return error::fail(std::move(refused.error()));

  const auto& file = build.primary_file;
  // The fetch below asks for the jar by its SHA-1, so a build with an absent or blank one cannot
  // be examined.
  if (!file.sha1 || trim_space(*file.sha1).empty()) return open_search;
  // The jar is fetched for inspection while the instance is still untouched, so a wrong candidate
  // leaves nothing to undo there.
  auto entry = network::fetch_to_cache(t.data_root, file.url, util::ascii_lower(trim_space(*file.sha1)),
                                       "mods", file.size, {});
  if (!entry) return error::fail(std::move(entry.error()));
  std::string bytes;
  if (const auto ec = util::read_file_bytes(entry->path, bytes))
    return error::fail(v::Io{.path = "<dep-candidate-cache>", .details = ec.message()});
  // A match by name in a catalogue is no proof. If the search for "foo" finds a project whose jar
  // provides only "foo-lib", installing it would leave the dependency missing, so the user is sent
  // to the search instead.
  if (!jar_provided_ids(util::byte_view(bytes), dep_id)) {
    diag::write(fmt::format("dep_resolve: candidate for '{}' did not provide it; degrading to search", dep_id));
    return open_search;
  }
  auto result = install_with_deps(t, {build, chosen->display_name, {}});
  if (!result) return error::fail(std::move(result.error()));
  record_dependent_edges(t, dependent_sha1, *result);
  // Copied out first, because the summary that holds the name is moved away in the next statement.
  auto name = result->summary.primary_name;
  return InstallMissingOutcome{InstallMissingOutcome::Installed{std::move(name), std::move(result->summary)}};
}

namespace {

// Claimed, then run at background priority (the default of a command's thread) so that the
// catalogue searches the user is waiting on go first.
template <class Body>
auto claimed(const std::string& instance_id, Body&& body) -> decltype(body()) {
  // The claim is a local, so it is held while `body` runs and let go on return, on failure too.
  // When it is refused, `body` is never called, and the refusal is returned in the body's own
  // result type.
  auto claim = process::claim_shared_write(instance_id);
  if (!claim) return error::fail(std::move(claim.error()));
  return body();
}

}  // namespace

Result<InstallSummary> mods_install_with_deps(core::App& app, std::string instance_id, VersionRef primary,
                                              std::vector<VersionRef> optional_deps,
                                              bool allow_off_platform) {
  // The target is built inside the claim, so the version and loader are read while it is held.
  // Capturing by reference works because `claimed` runs the lambda before it returns.
  return claimed(instance_id, [&]() -> Result<InstallSummary> {
    auto target = target_for(app, instance_id);
    if (!target) return error::fail(std::move(target.error()));
    return install_with_deps_body(*target, primary, std::move(optional_deps), allow_off_platform);
  });
}

Result<InstallSummary> mods_install_dependency(core::App& app, std::string instance_id,
                                               std::string dependent_sha1, ModSource source,
                                               std::string project_id) {
  return claimed(instance_id, [&]() -> Result<InstallSummary> {
    auto target = target_for(app, instance_id);
    if (!target) return error::fail(std::move(target.error()));
    return install_dependency_body(*target, dependent_sha1, source, project_id);
  });
}

Result<InstallMissingOutcome> mods_install_missing_required(core::App& app, std::string instance_id,
                                                            std::string dependent_sha1,
                                                            std::string dep_id) {
  return claimed(instance_id, [&]() -> Result<InstallMissingOutcome> {
    auto target = target_for(app, instance_id);
    if (!target) return error::fail(std::move(target.error()));
    return install_missing_required_body(*target, dependent_sha1, dep_id);
  });
}

// The names are listed in the order of the function's parameters; a parameter that is added or
// moved needs the same change in this list.
void register_install_with_deps_command(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&mods_install_with_deps>(
      "mods_install_with_deps", ipc::Mode::Async,
      {"app", "instance_id", "primary", "optional_deps", "allow_off_platform"},
      " Installs the chosen build with its required dependencies and the optional ones picked,\n"
      " all or nothing; refuses a project the instance already has."));
}

// Registers both dependency routes: one starts from a bare mod id and may answer with a search,
// the other from a known source and project id and either installs or fails.
void register_install_missing_commands(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&mods_install_missing_required>(
      "mods_install_missing_required", ipc::Mode::Async,
      {"app", "instance_id", "dependent_sha1", "dep_id"},
      " Installs the project a bare mod id stands for, once its jar is seen to provide the id;\n"
      " otherwise answers a search to open for the id."));
  registry.add(ipc::def_command<&mods_install_dependency>(
      "mods_install_dependency", ipc::Mode::Async,
      {"app", "instance_id", "dependent_sha1", "source", "project_id"},
      " Installs the newest build of a project an installed mod needs, with its own\n"
      " requirements, and records it among that mod's requirements."));
}

}  // namespace quarnel::mods::install
