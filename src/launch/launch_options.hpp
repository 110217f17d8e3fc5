#pragma once

#include <string_view>
#include <tuple>

#include "ipc/codec.hpp"

namespace quarnel::launch {

// Per-launch answers to the settings-sync questions; a missing or null argument means both
// false, and so does every missing member.
struct LaunchOptions {
  bool skip_settings_sync = false;
  bool game_closed_confirmed = false;

  friend bool operator==(const LaunchOptions&, const LaunchOptions&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::launch::options", "LaunchOptions"};
  static constexpr auto kFields = std::tuple(
      ipc::field("skip_settings_sync", &LaunchOptions::skip_settings_sync)
          .doc(" This launch only: no settings sync before or after it; the next sync point\n"
               " captures what this game session changed.")
          .defaulted(),
      ipc::field("game_closed_confirmed", &LaunchOptions::game_closed_confirmed)
          .doc(" The user confirmed that a game the launcher lost track of (across a launcher\n"
               " restart) is closed: its running marker is removed and the sync goes ahead.")
          .defaulted());
};

}  // namespace quarnel::launch
