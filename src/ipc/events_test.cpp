#include "ipc/events.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <utility>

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
namespace {

// Everything a hub delivered, in order.
struct Recorder {
  explicit Recorder(EventHub& hub) {
    hub.subscribe(
        [this](std::string_view name, const std::string& json) { seen.emplace_back(name, json); });
  }
  std::vector<std::pair<std::string, std::string>> seen;
};

struct EventCase {
  std::string name;
  std::string registered_path;
  std::function<EmitResult(EventHub&)> emit;
  std::string json;
};

std::vector<EventCase> event_cases() {
  using namespace quarnel::commands;
  using namespace quarnel::servers_runtime;
  using settings_sync::FileReason;
  using settings_sync::Kind;
  return {
      {"download-progress", "quarnel_lib::network::download::DownloadProgress",
       [](EventHub& h) {
         return emit_download_progress(h, {"https://example.invalid/a.jar", 1024, std::nullopt});
       },
       R"({"url":"https://example.invalid/a.jar","bytes_done":1024.0,"bytes_total":null})"},
      {"install-progress", "quarnel_lib::versions::install::InstallProgress",
       [](EventHub& h) {
         return emit_install_progress(h, {"neoforge-20.4.80", versions::InstallPhase::ForgeInstall,
                                          0, 1, 0, "Running processors"});
       },
       R"({"version_id":"neoforge-20.4.80","phase":"forge_install","files_done":0,"files_total":1,)"
       R"("bytes_done":0.0,"current_step":"Running processors"})"},
      {"verify-progress", "quarnel_lib::verify::progress::VerifyProgress",
       [](EventHub& h) {
         return emit_verify_progress(
             h, {"inst", verify::VerifyPhase::Hashing, 3, 10, 0, std::nullopt});
       },
       R"({"instance_id":"inst","phase":"hashing","files_done":3,"files_total":10,"bytes_done":0.0,)"
       R"("current_category":null})"},
      {"process-spawned", "quarnel_lib::launch::spawn::ProcessSpawned",
       [](EventHub& h) {
         return emit_process_spawned(h, {"inst", "1.20.4", 4242});
       },
       R"({"instance_id":"inst","version_id":"1.20.4","pid":4242})"},
      {"process-exited", "quarnel_lib::launch::spawn::ProcessExited",
       [](EventHub& h) {
         return emit_process_exited(h, {"inst", "1.20.4", -1, true, "/logs/launch-1-0.log"});
       },
       R"({"instance_id":"inst","version_id":"1.20.4","code":-1,"user_requested":true,)"
       R"("log_path":"/logs/launch-1-0.log"})"},
      {"settings-sync-exit-failed", "quarnel_lib::launch::spawn::SettingsSyncExitFailed",
       [](EventHub& h) {
         return emit_settings_sync_exit_failed(
             h, {"inst", {Kind::Options, std::nullopt, FileReason::Damaged}});
       },
       R"({"instance_id":"inst","failure":{"kind":"options","file":null,"reason":"damaged"}})"},
      {"mod-install-progress", "quarnel_lib::commands::ModInstallProgress",
       [](EventHub& h) {
         return emit_mod_install_progress(
             h, {ModInstallProgress::Downloading{"inst", "P7Ab", 512, std::nullopt, 1, 3}});
       },
       R"({"phase":"downloading","instance_id":"inst","project_id":"P7Ab","bytes_done":512.0,"bytes_total":null,)"
       R"("current":1,"total":3})"},
      {"mod-installed", "quarnel_lib::commands::ModInstalled",
       [](EventHub& h) {
         return emit_mod_installed(h, {"inst", "0a1b", "sodium.jar", "Sodium"});
       },
       R"({"instance_id":"inst","sha1":"0a1b","filename":"sodium.jar","name":"Sodium"})"},
      {"mod-uninstalled", "quarnel_lib::commands::ModUninstalled",
       [](EventHub& h) {
         return emit_mod_uninstalled(h, {"inst", "0a1b"});
       },
       R"({"instance_id":"inst","sha1":"0a1b"})"},
      {"mod-toggle", "quarnel_lib::commands::ModToggle",
       [](EventHub& h) {
         return emit_mod_toggle(h, {"inst", "0a1b", false});
       },
       R"({"instance_id":"inst","sha1":"0a1b","enabled":false})"},
      {"mods-reconciled", "quarnel_lib::commands::ModsReconciled",
       [](EventHub& h) { return emit_mods_reconciled(h, {"inst"}); }, R"({"instance_id":"inst"})"},
      {"mods-cross-ids-learned", "quarnel_lib::commands::ModsCrossIdsLearned",
       [](EventHub& h) {
         return emit_mods_cross_ids_learned(h, {"inst", 2});
       },
       R"({"instance_id":"inst","learned":2})"},
      {"mod-install-failed", "quarnel_lib::commands::ModInstallFailed",
       [](EventHub& h) {
         return emit_mod_install_failed(
             h, {"inst", "P7Ab", Error(error::variants::InstanceNotFound{"inst"})});
       },
       R"({"instance_id":"inst","project_id":"P7Ab","error":{"kind":"instance_not_found","id":"inst"}})"},
      {"gpu-pref-applied", "quarnel_lib::commands::GpuPrefApplied",
       [](EventHub& h) {
         return emit_gpu_pref_applied(
             h, {instances::GpuPreference::HighPerformance, "NVIDIA GeForce RTX 3060"});
       },
       R"({"preference":"high_performance","gpu_name":"NVIDIA GeForce RTX 3060"})"},
      {"server-log-line", "quarnel_lib::servers_runtime::runtime::ServerLogLine",
       [](EventHub& h) {
         return emit_server_log_line(h, {"srv", "[Server thread/INFO]: Done (3.2s)!"});
       },
       R"({"server_id":"srv","line":"[Server thread/INFO]: Done (3.2s)!"})"},
      {"server-spawned", "quarnel_lib::servers_runtime::runtime::ServerSpawned",
       [](EventHub& h) {
         return emit_server_spawned(h, {"srv", 777});
       },
       R"({"server_id":"srv","pid":777})"},
      {"server-exited", "quarnel_lib::servers_runtime::runtime::ServerExited",
       [](EventHub& h) {
         return emit_server_exited(h, {"srv", -1});
       },
       R"({"server_id":"srv","code":-1})"},
      {"server-upload-progress", "quarnel_lib::servers_runtime::transfer::ServerUploadProgress",
       [](EventHub& h) {
         return emit_server_upload_progress(
             h, {"srv", "world/level.dat", 3, 12, 2048, 1099511627776.0});
       },
       R"({"server_id":"srv","current_file":"world/level.dat","files_done":3,"files_total":12,)"
       R"("bytes_done":2048.0,"bytes_total":1099511627776.0})"},
      {"data-migration-progress", "quarnel_lib::commands::data_location::DataMigrationProgress",
       [](EventHub& h) {
         return emit_data_migration_progress(h,
                                             {1048576, 4194304, data_root::MovePhase::Verifying});
       },
       R"({"copied_bytes":1048576.0,"total_bytes":4194304.0,"phase":"verifying"})"},
      {"update-install-phase", "quarnel_lib::commands::update::UpdateInstallPhase",
       [](EventHub& h) { return emit_update_install_phase(h, {UpdatePhase::Verifying}); },
       R"({"phase":"verifying"})"},
      {"tray-quit-refused", "quarnel_lib::tray::TrayQuitRefused",
       [](EventHub& h) { return emit_tray_quit_refused(h, {data_root::RestartBlock::Running}); },
       R"({"block":"running"})"},
      {"close-confirm-needed", "quarnel_lib::close::CloseConfirmNeeded",
       [](EventHub& h) {
         return emit_close_confirm_needed(h, {7, {true, 2, false, false}});
       },
       R"({"generation":7,"losses":{"games":true,"servers":2,"operation":false,"unchecked":false}})"},
  };
}

// Payload types the program does not register.
struct Stray {
  std::string note;
  static constexpr std::string_view kEvent = "stray";
  static constexpr RecordSpec kSpec{"quarnel_lib::test", "Stray"};
  static constexpr auto kFields = std::tuple(field("note", &Stray::note));
};
struct Impostor {
  std::string note;
  static constexpr std::string_view kEvent = "download-progress";
  static constexpr RecordSpec kSpec{"quarnel_lib::test", "Impostor"};
  static constexpr auto kFields = std::tuple(field("note", &Impostor::note));
};
struct Spaced {
  std::string note;
  static constexpr std::string_view kEvent = "mod installed";
  static constexpr RecordSpec kSpec{"quarnel_lib::test", "Spaced"};
  static constexpr auto kFields = std::tuple(field("note", &Spaced::note));
};

std::string logic_error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::logic_error& e) {
    return e.what();
  }
  return "no error";
}

TEST(Events, EachEmitDeliversItsPayloadUnderExactlyItsName) {
  EventRegistry::shared().install(payload_types());
  EventHub hub;
  Recorder recorder(hub);
  std::set<std::string> covered;
  for (const EventCase& c : event_cases()) {
    SCOPED_TRACE(c.name);
    recorder.seen.clear();
    ASSERT_TRUE(c.emit(hub).has_value());
    ASSERT_EQ(recorder.seen.size(), 1u);
    EXPECT_EQ(recorder.seen[0].first, c.name);
    EXPECT_EQ(recorder.seen[0].second, c.json);
    covered.insert(c.name);
  }
  // Every registered event has its row.
  EXPECT_EQ(covered.size(), typed_events().size());
  for (const TypedEvent& e : typed_events())
    EXPECT_TRUE(covered.count(std::string(e.name))) << e.name;
}

TEST(Events, ListIsOrderedByNameAndDescribesEachPayloadOnce) {
  TypeCatalog catalog;
  const std::vector<EventDesc> list = event_list(catalog);
  ASSERT_EQ(list.size(), 22u);
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), [](const EventDesc& a, const EventDesc& b) {
    return a.name < b.name;
  }));

  std::set<std::string> paths;
  for (const EventCase& c : event_cases()) {
    SCOPED_TRACE(c.name);
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const EventDesc& d) { return d.name == c.name; });
    ASSERT_NE(it, list.end());
    EXPECT_EQ(it->payload.kind, TypeDesc::Kind::Reference);
    EXPECT_EQ(it->payload.path, c.registered_path);
    EXPECT_NE(catalog.find(c.registered_path), nullptr);
    paths.insert(it->payload.path);
  }
  EXPECT_EQ(paths.size(), 22u);

  const std::vector<std::type_index> types = payload_types();
  EXPECT_EQ(std::set<std::type_index>(types.begin(), types.end()).size(), 22u);

  // Components are described beside the payloads that use them.
  const NamedTypeDesc* progress = catalog.find("quarnel_lib::commands::ModInstallProgress");
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(progress->rules.tag, "phase");
  EXPECT_NE(catalog.find("quarnel_lib::data_root::blockers::CloseLosses"), nullptr);
  EXPECT_NE(catalog.find("quarnel_lib::settings_sync::failure::SyncFailure"), nullptr);
  EXPECT_NE(catalog.find("quarnel_lib::error::Error"), nullptr);
}

TEST(Events, TypesSharedWithTheErrorGetOneDefinitionWhicheverIsDescribedFirst) {
  TypeCatalog error_first;
  describe<Error>(error_first);
  TypeCatalog events_first;
  describe<launch::SettingsSyncExitFailed>(events_first);
  describe<app::TrayQuitRefused>(events_first);

  for (const char* path :
       {"quarnel_lib::data_root::blockers::RestartBlock", "quarnel_lib::settings_sync::Kind",
        "quarnel_lib::settings_sync::failure::SyncFile",
        "quarnel_lib::settings_sync::failure::FileReason"}) {
    SCOPED_TRACE(path);
    const NamedTypeDesc* a = error_first.find(path);
    const NamedTypeDesc* b = events_first.find(path);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->registered_path(), b->registered_path());
    EXPECT_EQ(a->documentation, b->documentation);
    EXPECT_EQ(a->rules, b->rules);
    EXPECT_EQ(a->body, b->body);
  }
}

TEST(Events, ASecondEventUnderATakenNameStopsTheList) {
  TypeCatalog catalog;
  const TypedEvent events[] = {typed_event<network::DownloadProgress>(), typed_event<Impostor>()};
  EXPECT_EQ(logic_error_of([&] { event_list(catalog, events); }),
            "Another event with name download-progress is already registered!");
}

TEST(Events, TypedEmitsNeedAnInstalledRegistryThatKnowsThePayload) {
  EventHub hub;
  Recorder recorder(hub);
  EventRegistry registry;
  const commands::ModsReconciled payload{"inst"};

  EXPECT_NE(logic_error_of([&] { (void)emit(hub, registry, payload); }).find("never installed"),
            std::string::npos);
  registry.install(payload_types());
  EXPECT_EQ(logic_error_of([&] { (void)emit(hub, registry, Stray{"x"}); }),
            "Event stray not found in registry!");
  EXPECT_TRUE(recorder.seen.empty());
}

TEST(Events, InstallingTwiceChangesNothing) {
  EventHub hub;
  Recorder recorder(hub);
  EventRegistry registry;
  const std::vector<std::type_index> types = payload_types();
  const commands::ModToggle payload{"inst", "0a1b", true};

  registry.install(types);
  ASSERT_TRUE(emit(hub, registry, payload).has_value());
  registry.install(types);
  ASSERT_TRUE(emit(hub, registry, payload).has_value());

  EXPECT_EQ(registry.size(), 22u);
  ASSERT_EQ(recorder.seen.size(), 2u);
  EXPECT_EQ(recorder.seen[0], recorder.seen[1]);
  EXPECT_EQ(recorder.seen[1].first, "mod-toggle");
}

TEST(Events, NamesOutsideTheAllowedCharactersAreRefusedAndNothingIsSent) {
  EventHub hub;
  Recorder recorder(hub);
  EventRegistry registry;
  const std::type_index spaced[] = {std::type_index(typeid(Spaced))};
  registry.install(spaced);

  const EmitResult r = emit(hub, registry, Spaced{"x"});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(),
            "only alphanumeric, '-', '/', ':', '_' permitted for event names: mod installed");
  EXPECT_TRUE(recorder.seen.empty());

  const std::pair<const char*, bool> names[] = {
      {"close-confirm-needed", true},
      {"ns/sub:ev_2", true},
      {"UPPER9", true},
      {"a.b", false},
      {"a b", false},
      {"tab\t", false},
  };
  for (const auto& [name, valid] : names) EXPECT_EQ(is_valid_event_name(name), valid) << name;
}

TEST(Events, IntentPendingCarriesNullWithoutTheRegistry) {
  EventHub hub;
  Recorder recorder(hub);
  ASSERT_TRUE(emit_intent_pending(hub).has_value());
  ASSERT_EQ(recorder.seen.size(), 1u);
  EXPECT_EQ(recorder.seen[0], std::make_pair(std::string("intent-pending"), std::string("null")));
}

}  // namespace
}  // namespace quarnel::ipc
