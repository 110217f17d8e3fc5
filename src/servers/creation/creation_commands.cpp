/*
 * Creates servers, lists the versions a core can be installed for and saves a server's Java
 * choice, each registered as a command at the end. Creation checks its input before it makes any
 * folder, then reserves one and keeps a guard on it while the core is installed and, for a server
 * made from an instance, mods are copied and client-only ones set aside. The guard is disarmed
 * only after the last step that can fail. A custom Java is normalized and probed before the choice
 * is stored, so a refused one leaves the stored record as it was.
 */
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "data_root/folders/write_guard.hpp"
#include "diag/diag.hpp"
#include "instances/java_choice.hpp"
#include "instances/store.hpp"
#include "java/paths.hpp"
#include "java/probe.hpp"
#include "mods/catalogues/platform.hpp"
#include "mods/installed/installed_list.hpp"
#include "servers/commands.hpp"
#include "servers/creation/core_api.hpp"
#include "servers/creation/create.hpp"
#include "servers/content/quarantine.hpp"
#include "servers/records/server_names.hpp"
#include "servers/running/runtime.hpp"
#include "servers/records/server_lookup.hpp"

namespace quarnel::servers {

namespace fs = std::filesystem;
using servers_runtime::ServerCore;

namespace {

// An id that can only name a folder directly under the instances folder.
bool plain_instance_id(std::string_view id) {
  // The colon is refused beside both slashes because on Windows it can introduce a drive.
  // "my-pack" passes, while "a/b", "c:x" and ".." do not.
  return !id.empty() && id != "." && id != ".." && id.find_first_of("/\\:") == std::string::npos;
}

// Client-only mods of a server made from an instance set aside as ".disabled", judged by the
// catalogue's sides of the instance's Modrinth rows, else by each jar's own descriptor. Never
// fails the creation.
std::vector<std::string> set_aside_client_mods(core::App& app, const std::string& instance_id,
                                               const data_root::ServerPaths& server) {
  quarantine::SideMap sides;
  // An id that is not a plain folder name never reaches the path join. It yields an empty list,
  // the same as an instance without mods.
  auto rows = plain_instance_id(instance_id) ? mods::list_installed(app.data_root().instances_dir() / instance_id)
                                             : Result<std::vector<mods::InstalledMod>>(std::vector<mods::InstalledMod>{});
  if (rows) {
    std::map<std::string, std::string> project_of;
    // Keyed by file name, because the copies in the server's mods folder are judged file by file.
    // Rows of another source or without a project id get no entry, which leaves them to their
    // jar's descriptor.
    for (const auto& row : *rows)
      if (row.source == mods::ModSource::Modrinth && row.project_id) project_of[row.filename] = *row.project_id;
    // With no projects there is nothing to ask the catalogue. A failed answer is dropped without
    // an error and simply leaves the side map empty.
    if (!project_of.empty()) {
      std::vector<std::string> ids;
      for (const auto& [file, project] : project_of) ids.push_back(project);
      if (auto side_of = quarantine::modrinth_server_sides(std::move(ids), std::string(mods::kModrinthApi))) {
        // Joins file to project with project to side, giving file to side. A project missing from
        // the answer leaves its file without a side.
        for (const auto& [file, project] : project_of)
          if (auto it = side_of->find(project); it != side_of->end()) sides[file] = it->second;
      }
    }
  }
  auto outcome = quarantine::jar_server_classify(server.mods, sides);
  // A failed classification is logged and reported as "nothing set aside", so the server is still
  // created with all its copied mods.
  if (!outcome) {
    diag::write("servers: client-mod quarantine skipped: " + outcome.error().message());
    return {};
  }
  if (!outcome->disabled.empty())
    diag::write("servers: quarantined " + std::to_string(outcome->disabled.size()) + " client mods");
  // The list is a member of a local result, which a plain return would copy, hence the explicit
  // move.
  return std::move(outcome->disabled);
}

Result<ServerCreated> server_create(core::App& app, std::string name, std::string mc_version,
                                    ServerCore loader, std::optional<std::string> loader_version,
                                    std::uint32_t max_heap_mb, bool eula_accepted,
                                    std::optional<std::string> created_from_instance) {
  const auto& root = app.data_root();
  if (auto usable = data_root::reject_if_root_unusable(root); !usable) {
    return error::fail(std::move(usable.error()));
  }
  auto checked = check_server_mc_version(mc_version);
  if (!checked) return error::fail(std::move(checked.error()));
  auto existing = records::list_servers(root.app_dir());
  if (!existing) return error::fail(std::move(existing.error()));
  auto trimmed = records::validate_server_name(name, *existing);
  if (!trimmed) return error::fail(std::move(trimmed.error()));
  std::error_code ec;
  // The servers folder must exist before a name can be reserved inside it, and on a fresh data
  // root it may not.
  fs::create_directories(root.servers_dir(), ec);
  if (ec) return error::fail(error::io_failure("<servers_dir>", ec.message()));
  // The reserved folder name becomes the record's id, while the trimmed name the user typed is
  // kept separately as the display name.
  auto reserved = instances::reserve_dir_name(root.servers_dir(), *trimmed, std::nullopt, "server");
  if (!reserved) return error::fail(std::move(reserved.error()));
  // From here every failure takes the whole folder with it.
  instances::PartialDirGuard guard(reserved->path);
  records::ServerFile record{
      .id = reserved->name,
      .name = *trimmed,
      .mc_version = *checked,
      .loader = loader,
      .loader_version = std::move(loader_version),
      .max_heap_mb = max_heap_mb,
      .extra_jvm_args = "",
      .created_unix_ms = static_cast<double>(
          std::chrono::duration_cast<std::chrono::milliseconds>(
              std::chrono::system_clock::now().time_since_epoch())
              .count()),
      .eula_accepted = eula_accepted,
      .created_from_instance = created_from_instance,
      .handled_log_sig = std::nullopt,
      .java_component = std::nullopt,
      .java_major = std::nullopt,
      .java = std::nullopt,
      .upload = std::nullopt};
  // A failed lookup is not fatal: both Java fields stay unset, and server_set_java looks the major
  // up again when the record has none.
  if (auto need = server_java_requirement(record.mc_version)) {
    record.java_component = need->component;
    record.java_major = need->major;
  }
  if (auto installed = server_create_body(app, record); !installed) {
    return error::fail(std::move(installed.error()));
  }
  const auto paths = data_root::server_paths(root.app_dir(), *util::SafeName::from(record.id));
  std::vector<std::string> quarantined;
  if (created_from_instance) {
    // An id that names no instance folder counts as an instance without mods.
    std::uint64_t copied = 0;
    const auto instance = util::SafeName::from(*created_from_instance);
    // Both checks must pass before the id becomes a path. Otherwise the copy is skipped and the
    // count logged below stays 0.
    if (instance && plain_instance_id(*created_from_instance)) {
      auto count = copy_mod_jars(root.instance_mods_dir(*instance), paths.mods);
      // Unlike setting client mods aside, a failed copy fails the whole creation, and the guard
      // then removes the folder.
      if (!count) return error::fail(std::move(count.error()));
      copied = *count;
    }
    diag::write("servers: copied " + std::to_string(copied) + " mods from instance " +
                *created_from_instance);
    // Has to follow the copy, since it classifies the jars that now lie in the server's own mods
    // folder.
    quarantined = set_aside_client_mods(app, *created_from_instance, paths);
  }
  // Nothing after this point can return an error. Disarming any earlier would leave a half-made
  // folder behind on a later failure.
  guard.disarm();
  return ServerCreated{.server = records::with_status(record, records::LiveStatus{}),
                       .quarantined = std::move(quarantined)};
}

Result<std::vector<std::string>> server_core_versions(ServerCore core) {
  return core_catalogue_versions(core);
}

Result<ServerJavaSaved> server_set_java(core::App& app, std::string id,
                                        std::optional<instances::JavaChoice> choice) {
  const auto& root = app.data_root();
  auto server = records::read_existing_server(root, id);
  if (!server) return error::fail(std::move(server.error()));
  const records::ServerFile& record = server->record;
  const auto name = *util::SafeName::from(id);
  // Filled only for a custom Java that passed the probe; for other choices the caller gets an
  // empty report.
  std::optional<java::JavaReport> report;
  std::optional<std::uint32_t> major = record.java_major;
  // Points into `choice`, so it must not be used once `choice` is reassigned after the probe. A
  // null choice and the other kinds give a null pointer and go straight to storing.
  const auto* custom = choice ? std::get_if<instances::JavaChoice::Custom>(&choice->value) : nullptr;
  if (custom) {
    // Without a recorded major the requirement is looked up now. If that fails too, the probe
    // still runs but is given no major.
    if (!major) {
      if (auto need = server_java_requirement(record.mc_version)) {
        major = need->major;
      } else {
        diag::write("servers: Java major unknown for " + id + " (" + need.error().message() + ")");
      }
    }
    const auto unusable = [&](std::string path, java::JavaUnusableReason reason) {
      return error::fail(error::variants::JavaUnusable{
          .path = std::move(path),
          .origin = java::JavaOrigin{java::JavaOrigin::Server{}},
          .reason = reason});
    };
    // The result holds either a path or the reason it was refused, so the reason is tested before
    // the path is taken out.
    auto normalized = java::normalize_java_path(custom->path);
    if (auto* reason = std::get_if<java::JavaUnusableReason>(&normalized)) {
      return unusable(custom->path, *reason);
    }
    const fs::path exe = std::get<fs::path>(normalized);
    auto probed = java::probe_java(exe, major);
    if (auto* reason = std::get_if<java::JavaUnusableReason>(&probed)) {
      return unusable(exe.string(), *reason);
    }
    report = std::get<java::JavaReport>(probed);
    // The normalized path that was actually probed is stored, not the text the user entered.
    choice = instances::JavaChoice::custom(exe.string());
  }
  // The major goes along with the choice, so one looked up above is handed on to the record.
  // Otherwise it is the value the record already had.
  auto stored = records::store_server_java_choice(root.app_dir(), name, std::move(choice), major);
  if (!stored) return error::fail(std::move(stored.error()));
  return ServerJavaSaved{.server = server_list_status(root, *stored), .report = std::move(report)};
}

}  // namespace

void register_server_create_command(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&server_create>(
      "server_create", ipc::Mode::Async,
      {"app", "name", "mc_version", "loader", "loader_version", "max_heap_mb", "eula_accepted",
       "created_from_instance"},
      " Creates a server: checks the game version and the name, reserves `servers/<id>`, installs\n"
      " the core into its `runtime/` and writes `server.json` and `eula.txt`. A failure leaves no\n"
      " folder behind. Fabric, Quilt, Forge and NeoForge need `loaderVersion`; Paper and Purpur\n"
      " record the build they installed."));
}

void register_server_set_java_command(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&server_set_java>(
      "server_set_java", ipc::Mode::Async, {"app", "id", "choice"},
      " Stores the Java the server runs on from its next start; null follows Settings' default.\n"
      " A custom Java is probed against the server's Java major first and refused when unusable."));
}

void register_server_core_versions_command(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&server_core_versions>(
      "server_core_versions", ipc::Mode::Async, {"core"},
      " The game versions a plugin core (Paper, Purpur) publishes builds for, as a set: intersect\n"
      " it with the game's version list, which gives the order. Other cores have no catalogue."));
}

}  // namespace quarnel::servers
