/*
 * Builds one table of typed events and serves it in two forms: the events themselves and just
 * their payload types. Both come from the same list, so they cannot drift apart. The payload
 * headers are included here and not in the header, which keeps users of the table from depending
 * on them.
 */
#include "commands/events.hpp"

#include "app/close/close_confirm_needed.hpp"
#include "app/close/tray_quit_refused.hpp"
#include "data_root/move_commands/migration_progress.hpp"
#include "instances/settings/gpu_pref_applied.hpp"
#include "launch/process_exited.hpp"
#include "launch/process_spawned.hpp"
#include "launch/settings_sync_exit_failed.hpp"
#include "mods/identity/mods_cross_ids_learned.hpp"
#include "mods/install/mod_install_failed.hpp"
#include "mods/install/mod_install_progress.hpp"
#include "mods/install/mod_installed.hpp"
#include "mods/installed/mod_toggle.hpp"
#include "mods/installed/mod_uninstalled.hpp"
#include "mods/installed/mods_reconciled.hpp"
#include "network/download_progress.hpp"
#include "servers_runtime/server_exited.hpp"
#include "servers_runtime/server_log_line.hpp"
#include "servers_runtime/server_spawned.hpp"
#include "servers_runtime/server_upload_progress.hpp"
#include "update/install_phase.hpp"
#include "verify/verify_progress.hpp"
#include "versions/install_progress.hpp"

namespace quarnel::commands {

std::span<const ipc::TypedEvent> typed_events() {
  using ipc::typed_event;
  // Built on the first call and kept for the rest of the program, so the returned span stays
  // valid. The order is that of registration, not of names: verify-progress comes before
  // process-spawned. A new entry also needs a row in the event test and a higher count there, now
  // 22.
  static const std::vector<ipc::TypedEvent> events = {
      typed_event<network::DownloadProgress>(),
      typed_event<versions::InstallProgress>(),
      typed_event<verify::VerifyProgress>(),
      typed_event<launch::ProcessSpawned>(),
      typed_event<launch::ProcessExited>(),
      typed_event<launch::SettingsSyncExitFailed>(),
      typed_event<mods::ModInstallProgress>(),
      typed_event<mods::ModInstalled>(),
      typed_event<mods::ModUninstalled>(),
      typed_event<mods::ModToggle>(),
      typed_event<mods::ModsReconciled>(),
      typed_event<mods::ModsCrossIdsLearned>(),
      typed_event<mods::ModInstallFailed>(),
      typed_event<instances::GpuPrefApplied>(),
      typed_event<servers_runtime::ServerLogLine>(),
      typed_event<servers_runtime::ServerSpawned>(),
      typed_event<servers_runtime::ServerExited>(),
      typed_event<servers_runtime::ServerUploadProgress>(),
      typed_event<data_root::DataMigrationProgress>(),
      typed_event<update::UpdateInstallPhase>(),
      typed_event<app::TrayQuitRefused>(),
      typed_event<app::CloseConfirmNeeded>(),
  };
  return events;
}

// Derived from the table on each call, so the caller owns its copy.
std::vector<std::type_index> event_payload_types() { return ipc::payload_types(typed_events()); }

}  // namespace quarnel::commands
