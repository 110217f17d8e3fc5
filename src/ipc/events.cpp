#include "ipc/events.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>

#include "app/close_confirm_needed.hpp"
#include "app/tray_quit_refused.hpp"
#include "commands/data_migration_progress.hpp"
#include "commands/gpu_pref_applied.hpp"
#include "commands/mod_install_failed.hpp"
#include "commands/mod_install_progress.hpp"
#include "commands/mod_installed.hpp"
#include "commands/mod_toggle.hpp"
#include "commands/mod_uninstalled.hpp"
#include "commands/mods_cross_ids_learned.hpp"
#include "commands/mods_reconciled.hpp"
#include "commands/update_install_phase.hpp"
#include "launch/process_exited.hpp"
#include "launch/process_spawned.hpp"
#include "launch/settings_sync_exit_failed.hpp"
#include "network/download_progress.hpp"
#include "servers_runtime/server_exited.hpp"
#include "servers_runtime/server_log_line.hpp"
#include "servers_runtime/server_spawned.hpp"
#include "servers_runtime/server_upload_progress.hpp"
#include "verify/verify_progress.hpp"
#include "versions/install_progress.hpp"

namespace quarnel::ipc {

std::span<const TypedEvent> typed_events() {
  static const std::vector<TypedEvent> events = {
      typed_event<network::DownloadProgress>(),
      typed_event<versions::InstallProgress>(),
      typed_event<verify::VerifyProgress>(),
      typed_event<launch::ProcessSpawned>(),
      typed_event<launch::ProcessExited>(),
      typed_event<launch::SettingsSyncExitFailed>(),
      typed_event<commands::ModInstallProgress>(),
      typed_event<commands::ModInstalled>(),
      typed_event<commands::ModUninstalled>(),
      typed_event<commands::ModToggle>(),
      typed_event<commands::ModsReconciled>(),
      typed_event<commands::ModsCrossIdsLearned>(),
      typed_event<commands::ModInstallFailed>(),
      typed_event<commands::GpuPrefApplied>(),
      typed_event<servers_runtime::ServerLogLine>(),
      typed_event<servers_runtime::ServerSpawned>(),
      typed_event<servers_runtime::ServerExited>(),
      typed_event<servers_runtime::ServerUploadProgress>(),
      typed_event<commands::DataMigrationProgress>(),
      typed_event<commands::UpdateInstallPhase>(),
      typed_event<app::TrayQuitRefused>(),
      typed_event<app::CloseConfirmNeeded>(),
  };
  return events;
}

std::vector<EventDesc> event_list(TypeCatalog& catalog, std::span<const TypedEvent> events) {
  // Insert in registration order so the refusal names the later of two equal names.
  std::map<std::string_view, const TypedEvent*> by_name;
  for (const TypedEvent& e : events) {
    if (!by_name.emplace(e.name, &e).second)
      throw std::logic_error(
          fmt::format("Another event with name {} is already registered!", e.name));
  }
  std::vector<EventDesc> out;
  out.reserve(by_name.size());
  for (const auto& [name, e] : by_name) out.push_back({std::string(name), e->describe(catalog)});
  return out;
}

std::vector<std::type_index> payload_types(std::span<const TypedEvent> events) {
  std::vector<std::type_index> out;
  out.reserve(events.size());
  for (const TypedEvent& e : events) out.push_back(e.payload);
  return out;
}

EventRegistry& EventRegistry::shared() {
  static EventRegistry registry;
  return registry;
}

void EventRegistry::install(std::span<const std::type_index> payload_types) {
  std::unique_lock lock(mutex_);
  installed_ = true;
  for (const std::type_index& type : payload_types)
    registrations_.insert_or_assign(type, Registration{});
}

bool EventRegistry::installed() const {
  std::shared_lock lock(mutex_);
  return installed_;
}

std::size_t EventRegistry::size() const {
  std::shared_lock lock(mutex_);
  return registrations_.size();
}

std::string EventRegistry::emit_name(std::type_index type, std::string_view event) const {
  std::shared_lock lock(mutex_);
  if (!installed_) {
    throw std::logic_error(
        "event registry not found in managed state: the registry was never installed");
  }
  const auto it = registrations_.find(type);
  if (it == registrations_.end())
    throw std::logic_error(fmt::format("Event {} not found in registry!", event));
  return it->second.prefix + std::string(event);
}

bool is_valid_event_name(std::string_view name) {
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

namespace detail {

EmitResult deliver(EventHub& hub, const std::string& name,
                   const std::function<std::string()>& payload_json) {
  if (!is_valid_event_name(name)) {
    return tl::unexpected(
        fmt::format("only alphanumeric, '-', '/', ':', '_' permitted for event names: {}", name));
  }
  std::string text;
  try {
    text = payload_json();
  } catch (const std::exception& e) {
    return tl::unexpected(fmt::format("failed to serialize event payload: {}", e.what()));
  }
  hub.emit(name, text);
  return {};
}

}  // namespace detail

EmitResult emit_download_progress(EventHub& hub, const network::DownloadProgress& payload) {
  return emit(hub, payload);
}
EmitResult emit_install_progress(EventHub& hub, const versions::InstallProgress& payload) {
  return emit(hub, payload);
}
EmitResult emit_verify_progress(EventHub& hub, const verify::VerifyProgress& payload) {
  return emit(hub, payload);
}
EmitResult emit_process_spawned(EventHub& hub, const launch::ProcessSpawned& payload) {
  return emit(hub, payload);
}
EmitResult emit_process_exited(EventHub& hub, const launch::ProcessExited& payload) {
  return emit(hub, payload);
}
EmitResult emit_settings_sync_exit_failed(EventHub& hub,
                                          const launch::SettingsSyncExitFailed& payload) {
  return emit(hub, payload);
}
EmitResult emit_mod_install_progress(EventHub& hub, const commands::ModInstallProgress& payload) {
  return emit(hub, payload);
}
EmitResult emit_mod_installed(EventHub& hub, const commands::ModInstalled& payload) {
  return emit(hub, payload);
}
EmitResult emit_mod_uninstalled(EventHub& hub, const commands::ModUninstalled& payload) {
  return emit(hub, payload);
}
EmitResult emit_mod_toggle(EventHub& hub, const commands::ModToggle& payload) {
  return emit(hub, payload);
}
EmitResult emit_mods_reconciled(EventHub& hub, const commands::ModsReconciled& payload) {
  return emit(hub, payload);
}
EmitResult emit_mods_cross_ids_learned(EventHub& hub,
                                       const commands::ModsCrossIdsLearned& payload) {
  return emit(hub, payload);
}
EmitResult emit_mod_install_failed(EventHub& hub, const commands::ModInstallFailed& payload) {
  return emit(hub, payload);
}
EmitResult emit_gpu_pref_applied(EventHub& hub, const commands::GpuPrefApplied& payload) {
  return emit(hub, payload);
}
EmitResult emit_server_log_line(EventHub& hub, const servers_runtime::ServerLogLine& payload) {
  return emit(hub, payload);
}
EmitResult emit_server_spawned(EventHub& hub, const servers_runtime::ServerSpawned& payload) {
  return emit(hub, payload);
}
EmitResult emit_server_exited(EventHub& hub, const servers_runtime::ServerExited& payload) {
  return emit(hub, payload);
}
EmitResult emit_server_upload_progress(EventHub& hub,
                                       const servers_runtime::ServerUploadProgress& payload) {
  return emit(hub, payload);
}
EmitResult emit_data_migration_progress(EventHub& hub,
                                        const commands::DataMigrationProgress& payload) {
  return emit(hub, payload);
}
EmitResult emit_update_install_phase(EventHub& hub, const commands::UpdateInstallPhase& payload) {
  return emit(hub, payload);
}
EmitResult emit_tray_quit_refused(EventHub& hub, const app::TrayQuitRefused& payload) {
  return emit(hub, payload);
}
EmitResult emit_close_confirm_needed(EventHub& hub, const app::CloseConfirmNeeded& payload) {
  return emit(hub, payload);
}

EmitResult emit_intent_pending(EventHub& hub) {
  return detail::deliver(hub, "intent-pending", [] { return std::string("null"); });
}

}  // namespace quarnel::ipc
