// The program's event table: every event goes out under its name with its payload's JSON form.
#include "commands/events.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>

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
namespace {

// Everything a hub delivered, in order.
struct Recorder {
  // The callback keeps a pointer to this object, so a Recorder must stay at its address for as
  // long as the hub can emit. The name is copied into a string because the view is only borrowed.
  explicit Recorder(ipc::EventHub& hub) {
    hub.subscribe(
        [this](std::string_view name, const std::string& json) { seen.emplace_back(name, json); });
  }
  std::vector<std::pair<std::string, std::string>> seen;
};

// One row per event: the name it is sent under, the path its payload is registered under, a sender
// and the exact JSON expected. Both the delivery test and the description test walk these rows, so
// an event is spelled out once.
struct EventCase {
  std::string name;
  // Written out by hand, because the path does not follow the C++ namespace: mods::ModToggle is
  // registered under quarnel_lib::commands.
  std::string registered_path;
  // Builds the payload when called, which lets rows with different payload types share one vector.
  std::function<ipc::EmitResult(ipc::EventHub&)> emit;
  std::string json;
};

std::vector<EventCase> event_cases() {
  using settings_sync::FileReason;
  using settings_sync::Kind;
  return {
      {"download-progress", "quarnel_lib::network::download::DownloadProgress",
       [](ipc::EventHub& h) {
         // Byte counts are written as floating point, so 1024 becomes 1024.0; the absent total
         // stays in the object as null.
         return ipc::emit(
             h, network::DownloadProgress{"https://example.invalid/a.jar", 1024, std::nullopt});
       },
       R"({"url":"https://example.invalid/a.jar","bytes_done":1024.0,"bytes_total":null})"},
      {"install-progress", "quarnel_lib::versions::install::InstallProgress",
       [](ipc::EventHub& h) {
         // File counts stay integers beside the byte count: zero is 0 in files_done and 0.0 in
         // bytes_done. ForgeInstall becomes forge_install.
         return ipc::emit(
             h, versions::InstallProgress{"neoforge-20.4.80", versions::InstallPhase::ForgeInstall,
                                          0, 1, 0, "Running processors"});
       },
       R"({"version_id":"neoforge-20.4.80","phase":"forge_install","files_done":0,"files_total":1,)"
       R"("bytes_done":0.0,"current_step":"Running processors"})"},
      {"verify-progress", "quarnel_lib::verify::progress::VerifyProgress",
       [](ipc::EventHub& h) {
         return ipc::emit(h, verify::VerifyProgress{"inst", verify::VerifyPhase::Hashing, 3, 10, 0,
                                                    std::nullopt});
       },
       R"({"instance_id":"inst","phase":"hashing","files_done":3,"files_total":10,"bytes_done":0.0,)"
       R"("current_category":null})"},
      {"process-spawned", "quarnel_lib::launch::spawn::ProcessSpawned",
       [](ipc::EventHub& h) {
         return ipc::emit(h, launch::ProcessSpawned{"inst", "1.20.4", 4242});
       },
       R"({"instance_id":"inst","version_id":"1.20.4","pid":4242})"},
      {"process-exited", "quarnel_lib::launch::spawn::ProcessExited",
       [](ipc::EventHub& h) {
         // The exit code is signed, and -1 goes through as it is.
         return ipc::emit(
             h, launch::ProcessExited{"inst", "1.20.4", -1, true, "/logs/launch-1-0.log"});
       },
       R"({"instance_id":"inst","version_id":"1.20.4","code":-1,"user_requested":true,)"
       R"("log_path":"/logs/launch-1-0.log"})"},
      {"settings-sync-exit-failed", "quarnel_lib::launch::spawn::SettingsSyncExitFailed",
       [](ipc::EventHub& h) {
         // The failure is a record inside the payload, with its own null and two enum tokens.
         return ipc::emit(h, launch::SettingsSyncExitFailed{
                                 "inst", {Kind::Options, std::nullopt, FileReason::Damaged}});
       },
       R"({"instance_id":"inst","failure":{"kind":"options","file":null,"reason":"damaged"}})"},
      {"mod-install-progress", "quarnel_lib::commands::ModInstallProgress",
       [](ipc::EventHub& h) {
         // The payload holds one alternative, written flat: the tag `phase` comes first and the
         // alternative's fields follow at the same level.
         return ipc::emit(h, mods::ModInstallProgress{mods::ModInstallProgress::Downloading{
                                 "inst", "P7Ab", 512, std::nullopt, 1, 3}});
       },
       R"({"phase":"downloading","instance_id":"inst","project_id":"P7Ab","bytes_done":512.0,"bytes_total":null,)"
       R"("current":1,"total":3})"},
      {"mod-installed", "quarnel_lib::commands::ModInstalled",
       [](ipc::EventHub& h) {
         return ipc::emit(h, mods::ModInstalled{"inst", "0a1b", "sodium.jar", "Sodium"});
       },
       R"({"instance_id":"inst","sha1":"0a1b","filename":"sodium.jar","name":"Sodium"})"},
      {"mod-uninstalled", "quarnel_lib::commands::ModUninstalled",
       [](ipc::EventHub& h) {
         return ipc::emit(h, mods::ModUninstalled{"inst", "0a1b"});
       },
       R"({"instance_id":"inst","sha1":"0a1b"})"},
      {"mod-toggle", "quarnel_lib::commands::ModToggle",
       [](ipc::EventHub& h) {
         return ipc::emit(h, mods::ModToggle{"inst", "0a1b", false});
       },
       R"({"instance_id":"inst","sha1":"0a1b","enabled":false})"},
      {"mods-reconciled", "quarnel_lib::commands::ModsReconciled",
       [](ipc::EventHub& h) { return ipc::emit(h, mods::ModsReconciled{"inst"}); },
       R"({"instance_id":"inst"})"},
      {"mods-cross-ids-learned", "quarnel_lib::commands::ModsCrossIdsLearned",
       [](ipc::EventHub& h) {
         return ipc::emit(h, mods::ModsCrossIdsLearned{"inst", 2});
       },
       R"({"instance_id":"inst","learned":2})"},
      {"mod-install-failed", "quarnel_lib::commands::ModInstallFailed",
       [](ipc::EventHub& h) {
         // The whole error travels inside the event as an object with its own kind, not as a
         // message text.
         return ipc::emit(h, mods::ModInstallFailed{
                                 "inst", "P7Ab", Error(error::variants::InstanceNotFound{"inst"})});
       },
       R"({"instance_id":"inst","project_id":"P7Ab","error":{"kind":"instance_not_found","id":"inst"}})"},
      {"gpu-pref-applied", "quarnel_lib::commands::GpuPrefApplied",
       [](ipc::EventHub& h) {
         return ipc::emit(h, instances::GpuPrefApplied{instances::GpuPreference::HighPerformance,
                                                       "NVIDIA GeForce RTX 3060"});
       },
       R"({"preference":"high_performance","gpu_name":"NVIDIA GeForce RTX 3060"})"},
      {"server-log-line", "quarnel_lib::servers_runtime::runtime::ServerLogLine",
       [](ipc::EventHub& h) {
         return ipc::emit(
             h, servers_runtime::ServerLogLine{"srv", "[Server thread/INFO]: Done (3.2s)!"});
       },
       R"({"server_id":"srv","line":"[Server thread/INFO]: Done (3.2s)!"})"},
      {"server-spawned", "quarnel_lib::servers_runtime::runtime::ServerSpawned",
       [](ipc::EventHub& h) {
         return ipc::emit(h, servers_runtime::ServerSpawned{"srv", 777});
       },
       R"({"server_id":"srv","pid":777})"},
      {"server-exited", "quarnel_lib::servers_runtime::runtime::ServerExited",
       [](ipc::EventHub& h) {
         return ipc::emit(h, servers_runtime::ServerExited{"srv", -1});
       },
       R"({"server_id":"srv","code":-1})"},
      {"server-upload-progress", "quarnel_lib::servers_runtime::transfer::ServerUploadProgress",
       [](ipc::EventHub& h) {
         // 1099511627776 is 2 to the 40th, too large for 32 bits, and must come out in full
         // digits, without an exponent.
         return ipc::emit(h, servers_runtime::ServerUploadProgress{"srv", "world/level.dat", 3, 12,
                                                                   2048, 1099511627776.0});
       },
       R"({"server_id":"srv","current_file":"world/level.dat","files_done":3,"files_total":12,)"
       R"("bytes_done":2048.0,"bytes_total":1099511627776.0})"},
      {"data-migration-progress", "quarnel_lib::commands::data_location::DataMigrationProgress",
       [](ipc::EventHub& h) {
         return ipc::emit(h, data_root::DataMigrationProgress{1048576, 4194304,
                                                              data_root::MovePhase::Verifying});
       },
       R"({"copied_bytes":1048576.0,"total_bytes":4194304.0,"phase":"verifying"})"},
      {"update-install-phase", "quarnel_lib::commands::update::UpdateInstallPhase",
       [](ipc::EventHub& h) {
         return ipc::emit(h, update::UpdateInstallPhase{update::UpdatePhase::Verifying});
       },
       R"({"phase":"verifying"})"},
      {"tray-quit-refused", "quarnel_lib::tray::TrayQuitRefused",
       [](ipc::EventHub& h) {
         return ipc::emit(h, app::TrayQuitRefused{data_root::RestartBlock::Running});
       },
       R"({"block":"running"})"},
      {"close-confirm-needed", "quarnel_lib::close::CloseConfirmNeeded",
       [](ipc::EventHub& h) {
         // The inner braces fill the losses in order: games, servers, operation, unchecked. Here
         // servers is a count while the others are flags.
         return ipc::emit(h, app::CloseConfirmNeeded{7, {true, 2, false, false}});
       },
       R"({"generation":7,"losses":{"games":true,"servers":2,"operation":false,"unchecked":false}})"},
  };
}

// Sends each row through a hub and compares what a subscriber gets. The second half proves that
// the table and the rows name the same events, so an event added to the table without a row here
// fails.
TEST(Events, EachEmitDeliversItsPayloadUnderExactlyItsName) {
  // The payload types are in the shared registry before the first emit.
  ipc::EventRegistry::shared().install(event_payload_types());
  ipc::EventHub hub;
  Recorder recorder(hub);
  std::set<std::string> covered;
  for (const EventCase& c : event_cases()) {
    SCOPED_TRACE(c.name);
    // Cleared per row, so a count of 1 means that this emit delivered once, whatever earlier rows
    // did.
    recorder.seen.clear();
    ASSERT_TRUE(c.emit(hub).has_value());
    // Stops the test when nothing arrived, as the next lines read the first entry.
    ASSERT_EQ(recorder.seen.size(), 1u);
    EXPECT_EQ(recorder.seen[0].first, c.name);
    EXPECT_EQ(recorder.seen[0].second, c.json);
    covered.insert(c.name);
  }
  // Every registered event has its row.
  EXPECT_EQ(covered.size(), typed_events().size());
  // Equal counts alone could hide a row for one event standing in for another; this loop names the
  // missing one.
  for (const ipc::TypedEvent& e : typed_events())
    EXPECT_TRUE(covered.count(std::string(e.name))) << e.name;
}

// Checks the list made from the table: its order, the link from each event to its payload's path,
// and that no two events share a payload. The count 22 is written here three times and changes
// with the table.
TEST(Events, ListIsOrderedByNameAndDescribesEachPayloadOnce) {
  ipc::TypeCatalog catalog;
  const std::vector<ipc::EventDesc> list = ipc::event_list(catalog, typed_events());
  ASSERT_EQ(list.size(), 22u);
  // The table itself is in registration order, so the sorting must come from event_list.
  EXPECT_TRUE(std::is_sorted(
      list.begin(), list.end(),
      [](const ipc::EventDesc& a, const ipc::EventDesc& b) { return a.name < b.name; }));

  std::set<std::string> paths;
  for (const EventCase& c : event_cases()) {
    SCOPED_TRACE(c.name);
    // Looked up by name, since the rows are not in the list's order.
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const ipc::EventDesc& d) { return d.name == c.name; });
    ASSERT_NE(it, list.end());
    // The event holds only a reference by path; the definition must be in the catalog, which is
    // checked two lines down.
    EXPECT_EQ(it->payload.kind, ipc::TypeDesc::Kind::Reference);
    EXPECT_EQ(it->payload.path, c.registered_path);
    EXPECT_NE(catalog.find(c.registered_path), nullptr);
    paths.insert(it->payload.path);
  }
  // A set drops duplicates, so 22 paths from 22 rows means that each payload is its own type.
  EXPECT_EQ(paths.size(), 22u);

  const std::vector<std::type_index> types = event_payload_types();
  EXPECT_EQ(std::set<std::type_index>(types.begin(), types.end()).size(), 22u);

  // Components are described beside the payloads that use them.
  const ipc::NamedTypeDesc* progress = catalog.find("quarnel_lib::commands::ModInstallProgress");
  // ASSERT, since the tag is read through this pointer.
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(progress->rules.tag, "phase");
  // None of these three is an event payload itself; describing the payloads that contain them
  // brought them in.
  EXPECT_NE(catalog.find("quarnel_lib::data_root::blockers::CloseLosses"), nullptr);
  EXPECT_NE(catalog.find("quarnel_lib::settings_sync::failure::SyncFailure"), nullptr);
  EXPECT_NE(catalog.find("quarnel_lib::error::Error"), nullptr);
}

// Describes the same types along two routes, once through Error and once through two event
// payloads, and expects equal definitions. If they differed, the content of a catalog would depend
// on which type was described first.
TEST(Events, TypesSharedWithTheErrorGetOneDefinitionWhicheverIsDescribedFirst) {
  ipc::TypeCatalog error_first;
  ipc::describe<Error>(error_first);
  ipc::TypeCatalog events_first;
  ipc::describe<launch::SettingsSyncExitFailed>(events_first);
  // RestartBlock comes from this payload; the three settings-sync types come from the one above.
  ipc::describe<app::TrayQuitRefused>(events_first);

  for (const char* path :
       {"quarnel_lib::data_root::blockers::RestartBlock", "quarnel_lib::settings_sync::Kind",
        "quarnel_lib::settings_sync::failure::SyncFile",
        "quarnel_lib::settings_sync::failure::FileReason"}) {
    SCOPED_TRACE(path);
    const ipc::NamedTypeDesc* a = error_first.find(path);
    const ipc::NamedTypeDesc* b = events_first.find(path);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->registered_path(), b->registered_path());
    EXPECT_EQ(a->documentation, b->documentation);
    EXPECT_EQ(a->rules, b->rules);
    EXPECT_EQ(a->body, b->body);
  }
}

}  // namespace
}  // namespace quarnel::commands
