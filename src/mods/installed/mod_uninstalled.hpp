/*
 * The event payload for a mod that has left an instance; it identifies the instance and the mod's
 * SHA-1 and, unlike ModToggle, has no state to carry, since the mod is gone.
 */
#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "ipc/codec.hpp"

namespace quarnel::mods {

struct ModUninstalled {
  std::string instance_id;
  std::string sha1;

  static constexpr std::string_view kEvent = "mod-uninstalled";
  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::commands", "ModUninstalled",
      " A mod left the instance (into the trash, or replaced by another build)."};
  static constexpr auto kFields =
      std::tuple(ipc::field("instance_id", &ModUninstalled::instance_id),
                 ipc::field("sha1", &ModUninstalled::sha1));
};

}  // namespace quarnel::mods
