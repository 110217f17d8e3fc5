/*
 * Reports a failed settings sync after a game's exit as the payload of its own event.
 * sync_after_game in the launch code emits it, and a failed emit there is only logged.
 */
#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "ipc/codec.hpp"
#include "settings_sync/sync_failure.hpp"

namespace quarnel::launch {

// Sent before the game's "process-exited", so the page can warn first.
struct SettingsSyncExitFailed {
  std::string instance_id;
  // Holds the same failure that goes to the diagnostic log, passed as a structured value and not
  // as text.
  settings_sync::SyncFailure failure;

  static constexpr std::string_view kEvent = "settings-sync-exit-failed";
  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::launch::spawn", "SettingsSyncExitFailed",
      " The settings sync after a game exited failed. Emitted before `ProcessExited`; the\n"
      " page warns, and the instance's Shared data section shows the reason until a later\n"
      " sync succeeds."};
  static constexpr auto kFields =
      std::tuple(ipc::field("instance_id", &SettingsSyncExitFailed::instance_id),
                 ipc::field("failure", &SettingsSyncExitFailed::failure));
};

}  // namespace quarnel::launch
