#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "ipc/codec.hpp"

namespace quarnel::mods {

// The mods folder changed without the launcher. Only views derived from the mod list listen,
// never the list itself, so a list read that reconciles cannot start a refresh loop.
struct ModsReconciled {
  std::string instance_id;

  static constexpr std::string_view kEvent = "mods-reconciled";
  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::commands", "ModsReconciled",
      " The instance's mods folder changed without the launcher."};
  static constexpr auto kFields =
      std::tuple(ipc::field("instance_id", &ModsReconciled::instance_id));
};

}  // namespace quarnel::mods
