#pragma once

#include <cstddef>
#include <functional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "ipc/codec.hpp"
#include "ipc/event_hub.hpp"
#include "ipc/type_desc.hpp"

// Typed events: each payload type carries its event name (`kEvent`) and travels as its JSON
// form. Emitting consults the installed registry, so a payload type nobody registered, or an
// emit before set-up installed the registry, is caught as the programming error it is.

namespace quarnel::network {
struct DownloadProgress;
}
namespace quarnel::versions {
struct InstallProgress;
}
namespace quarnel::verify {
struct VerifyProgress;
}
namespace quarnel::launch {
struct ProcessSpawned;
struct ProcessExited;
struct SettingsSyncExitFailed;
}  // namespace quarnel::launch
namespace quarnel::commands {
struct ModInstallProgress;
struct ModInstalled;
struct ModUninstalled;
struct ModToggle;
struct ModsReconciled;
struct ModsCrossIdsLearned;
struct ModInstallFailed;
struct GpuPrefApplied;
struct DataMigrationProgress;
struct UpdateInstallPhase;
}  // namespace quarnel::commands
namespace quarnel::servers_runtime {
struct ServerLogLine;
struct ServerSpawned;
struct ServerExited;
struct ServerUploadProgress;
}  // namespace quarnel::servers_runtime
namespace quarnel::app {
struct TrayQuitRefused;
struct CloseConfirmNeeded;
}  // namespace quarnel::app

namespace quarnel::ipc {

// What the bindings know of one event.
struct EventDesc {
  std::string name;
  TypeDesc payload;
};

// One typed event: its name, its payload type's identity and how to describe that type.
struct TypedEvent {
  std::string_view name;
  std::type_index payload;
  TypeDesc (*describe)(TypeCatalog&);
};

template <class P>
TypedEvent typed_event() {
  return {P::kEvent, std::type_index(typeid(P)), &ipc::describe<P>};
}

// The typed events in registration order.
std::span<const TypedEvent> typed_events();

// Describes every payload into `catalog` and returns the events ordered by name. A name given
// twice throws std::logic_error: the list is fixed when the program is built.
std::vector<EventDesc> event_list(TypeCatalog& catalog,
                                  std::span<const TypedEvent> events = typed_events());

// The identities of the registered payload types, in registration order.
std::vector<std::type_index> payload_types(std::span<const TypedEvent> events = typed_events());

// Installed once by the set-up hook, read by every emit afterwards.
class EventRegistry {
 public:
  // The application's registry.
  static EventRegistry& shared();

  // Records each payload type (no prefix), replacing an earlier record of the same type.
  void install(std::span<const std::type_index> payload_types);
  bool installed() const;
  std::size_t size() const;

  // The name a payload of `type` goes out under. Throws std::logic_error when the registry was
  // never installed or the type is not registered.
  std::string emit_name(std::type_index type, std::string_view event) const;

 private:
  struct Registration {
    std::string prefix;  // empty for every event of this program
  };
  mutable std::shared_mutex mutex_;
  bool installed_ = false;
  std::unordered_map<std::type_index, Registration> registrations_;
};

// Success, or the shell's error text; the emitting code decides what a failure means.
using EmitResult = tl::expected<void, std::string>;

// Letters, digits, '-', '/', ':' and '_' only.
bool is_valid_event_name(std::string_view name);

namespace detail {
EmitResult deliver(EventHub& hub, const std::string& name,
                   const std::function<std::string()>& payload_json);
}  // namespace detail

template <class P>
EmitResult emit(EventHub& hub, const EventRegistry& registry, const P& payload) {
  const std::string name = registry.emit_name(std::type_index(typeid(P)), P::kEvent);
  return detail::deliver(hub, name, [&payload] { return util::dump_compact(to_wire(payload)); });
}

template <class P>
EmitResult emit(EventHub& hub, const P& payload) {
  return emit(hub, EventRegistry::shared(), payload);
}

EmitResult emit_download_progress(EventHub& hub, const network::DownloadProgress& payload);
EmitResult emit_install_progress(EventHub& hub, const versions::InstallProgress& payload);
EmitResult emit_verify_progress(EventHub& hub, const verify::VerifyProgress& payload);
EmitResult emit_process_spawned(EventHub& hub, const launch::ProcessSpawned& payload);
EmitResult emit_process_exited(EventHub& hub, const launch::ProcessExited& payload);
EmitResult emit_settings_sync_exit_failed(EventHub& hub,
                                          const launch::SettingsSyncExitFailed& payload);
EmitResult emit_mod_install_progress(EventHub& hub, const commands::ModInstallProgress& payload);
EmitResult emit_mod_installed(EventHub& hub, const commands::ModInstalled& payload);
EmitResult emit_mod_uninstalled(EventHub& hub, const commands::ModUninstalled& payload);
EmitResult emit_mod_toggle(EventHub& hub, const commands::ModToggle& payload);
EmitResult emit_mods_reconciled(EventHub& hub, const commands::ModsReconciled& payload);
EmitResult emit_mods_cross_ids_learned(EventHub& hub, const commands::ModsCrossIdsLearned& payload);
EmitResult emit_mod_install_failed(EventHub& hub, const commands::ModInstallFailed& payload);
EmitResult emit_gpu_pref_applied(EventHub& hub, const commands::GpuPrefApplied& payload);
EmitResult emit_server_log_line(EventHub& hub, const servers_runtime::ServerLogLine& payload);
EmitResult emit_server_spawned(EventHub& hub, const servers_runtime::ServerSpawned& payload);
EmitResult emit_server_exited(EventHub& hub, const servers_runtime::ServerExited& payload);
EmitResult emit_server_upload_progress(EventHub& hub,
                                       const servers_runtime::ServerUploadProgress& payload);
EmitResult emit_data_migration_progress(EventHub& hub,
                                        const commands::DataMigrationProgress& payload);
EmitResult emit_update_install_phase(EventHub& hub, const commands::UpdateInstallPhase& payload);
EmitResult emit_tray_quit_refused(EventHub& hub, const app::TrayQuitRefused& payload);
EmitResult emit_close_confirm_needed(EventHub& hub, const app::CloseConfirmNeeded& payload);

// Untyped and outside the registry: tells the page a launch intent waits, payload null.
EmitResult emit_intent_pending(EventHub& hub);

}  // namespace quarnel::ipc
