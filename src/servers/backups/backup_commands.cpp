/*
 * Answers the backup calls that come in over IPC. Each command turns the server id into a checked
 * folder name and hands the work to the snapshot and policy functions. Create and restore also
 * hold a claim on the server while its files are read or replaced, and delete is refused during
 * maintenance. A running server is told to stop saving before a snapshot and to resume after it.
 * Storing a policy also re-arms the server's automatic loop.
 */
#include "servers/backups/backup_commands.hpp"

#include <variant>

#include "core/app.hpp"
#include "servers/backups/backup.hpp"
#include "servers/backups/backup_schedule.hpp"
#include "servers/running/runtime.hpp"
#include "servers/records/server_lookup.hpp"
#include "servers_runtime/server_registry.hpp"

namespace quarnel::servers {

namespace {

namespace v = error::variants;
using servers_runtime::server_claims;
using servers_runtime::servers;

// The id of a server that exists, as a folder name.
Result<util::SafeName> server_name(core::App& app, const std::string& id) {
  // The dereference below relies on this check having refused every id that makes no safe name.
  if (auto paths = records::existing_server(app.data_root(), id); !paths) return error::fail(std::move(paths.error()));
  return *util::SafeName::from(id);
}

Result<BackupInfo> server_backup_create(core::App& app, std::string id) {
  // Held while runtime/ is read, so a restore that begins meanwhile is refused. An early return
  // gives it back by leaving scope.
  auto claim = server_claims().claim_tree_read(id);
  if (!claim) return error::fail(std::move(claim.error()));
  auto name = server_name(app, id);
  if (!name) return error::fail(std::move(name.error()));
  // A start still under way has no console to answer yet: it counts as stopped.
  const bool running = servers().is_running(id);
  if (running) backup_running_server(id);
  auto made = create_server_snapshot(app.data_root().app_dir(), *name,
                                     utc_stamp(std::chrono::system_clock::now()), std::nullopt);
  *claim = {};
  // Runs whether or not the snapshot succeeded, and by the same `running` as the handshake above;
  // otherwise a failed archive would leave the server with saving off.
  if (running) resume_server_autosave(id);
  return made;
}

Result<std::vector<BackupInfo>> server_backup_list(core::App& app, std::string id) {
  auto name = server_name(app, id);
  if (!name) return error::fail(std::move(name.error()));
  return list_server_backups(app.data_root().app_dir(), *name);
}

Result<std::monostate> server_backup_restore(core::App& app, std::string id, std::string file_name) {
  // The claim comes before the running test, as a start takes its slot before it tests the claim:
  // of a start and a restore, one always sees the other.
  auto claim = server_claims().claim_maintenance(id);
  if (!claim) return error::fail(std::move(claim.error()));
  // Both states count: a server still starting is not yet listed as running, but its process may
  // soon use the folder about to be replaced.
  if (servers().is_running(id) || servers().is_starting(id)) return error::fail(v::ServerAlreadyRunning{.id = id});
  auto name = server_name(app, id);
  if (!name) return error::fail(std::move(name.error()));
  auto restored =
      restore_server_snapshot(app.data_root().app_dir(), *name, file_name, std::chrono::system_clock::now());
  if (!restored) return error::fail(std::move(restored.error()));
  return std::monostate{};
}

Result<std::monostate> server_backup_delete(core::App& app, std::string id, std::string file_name) {
  // Only tests for maintenance and takes no claim of its own, so a delete still goes through while
  // a snapshot reads the tree or content is written.
  if (server_claims().under_maintenance(id)) return error::fail(v::ServerMaintenanceInProgress{.id = id});
  auto name = server_name(app, id);
  if (!name) return error::fail(std::move(name.error()));
  if (auto done = delete_server_backup(app.data_root().app_dir(), *name, file_name); !done)
    return error::fail(std::move(done.error()));
  return std::monostate{};
}

Result<BackupPolicy> server_backup_policy_get(core::App& app, std::string id) {
  auto name = server_name(app, id);
  if (!name) return error::fail(std::move(name.error()));
  return load_backup_policy(app.data_root().app_dir(), *name);
}

Result<std::monostate> server_backup_policy_set(core::App& app, std::string id, BackupPolicy policy) {
  auto name = server_name(app, id);
  if (!name) return error::fail(std::move(name.error()));
  const auto& dir = app.data_root().app_dir();
  // The last run is only ever the loop's to write.
  policy.last_run_unix_ms = load_backup_policy(dir, *name).last_run_unix_ms;
  // Stored before arming: a failed write leaves the earlier loop as it was, and a new loop's
  // passes read the policy from this file.
  if (auto saved = save_backup_policy(dir, *name, policy); !saved) return error::fail(std::move(saved.error()));
  // Also the way to switch off: for an inactive policy this ends the earlier loop and starts none.
  arm_backup_schedule(dir, *name, policy);
  return std::monostate{};
}

}  // namespace

void register_server_backup_commands(ipc::CommandRegistry& registry) {
  using ipc::def_command;
  using ipc::Mode;
  // Create and restore, which pack or unpack a whole tree, are Async; the other four are Sync. The
  // names in braces follow the order of each function's parameters.
  registry.add(def_command<&server_backup_create>("server_backup_create", Mode::Async, {"app", "id"}, ""));
  registry.add(def_command<&server_backup_list>(
      "server_backup_list", Mode::Sync, {"app", "id"}, " The server's snapshots, newest first."));
  registry.add(def_command<&server_backup_restore>(
      "server_backup_restore", Mode::Async, {"app", "id", "file_name"},
      " Puts the server's folder back to one snapshot, after a safety snapshot of what is there\n"
      " now. Refused while the server runs or starts; a damaged snapshot changes nothing."));
  registry.add(def_command<&server_backup_delete>(
      "server_backup_delete", Mode::Sync, {"app", "id", "file_name"}, " Deletes one snapshot."));
  registry.add(def_command<&server_backup_policy_get>(
      "server_backup_policy_get", Mode::Sync, {"app", "id"}, " The server's automatic-backup policy."));
  registry.add(def_command<&server_backup_policy_set>(
      "server_backup_policy_set", Mode::Sync, {"app", "id", "policy"},
      " Stores the automatic-backup policy and arms its schedule; the last run stays the stored one."));
}

}  // namespace quarnel::servers
