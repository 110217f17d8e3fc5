#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "ipc/codec.hpp"

namespace quarnel::mods {

// Carries the new state so a toggle switch can follow without re-reading the mod list.
struct ModToggle {
  std::string instance_id;
  std::string sha1;
  bool enabled = false;

  static constexpr std::string_view kEvent = "mod-toggle";
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::commands", "ModToggle",
                                         " A mod was enabled or disabled."};
  static constexpr auto kFields = std::tuple(
      ipc::field("instance_id", &ModToggle::instance_id), ipc::field("sha1", &ModToggle::sha1),
      ipc::field("enabled", &ModToggle::enabled).doc(" True exactly when the mod is now enabled."));
};

}  // namespace quarnel::mods
