#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "ipc/codec.hpp"

namespace quarnel::mods {

// The launcher itself placed a mod file and its registry row; listeners may re-read the mod
// list, which is why outside changes go out as "mods-reconciled" instead.
struct ModInstalled {
  std::string instance_id;
  std::string sha1;
  std::string filename;
  std::string name;

  static constexpr std::string_view kEvent = "mod-installed";
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::commands", "ModInstalled",
                                         " The launcher installed a mod into an instance."};
  static constexpr auto kFields = std::tuple(
      ipc::field("instance_id", &ModInstalled::instance_id),
      ipc::field("sha1", &ModInstalled::sha1)
          .doc(" Installed-mod registry key: the hex SHA-1 of the jar."),
      ipc::field("filename", &ModInstalled::filename).doc(" File name in the mods folder."),
      ipc::field("name", &ModInstalled::name).doc(" Display name."));
};

}  // namespace quarnel::mods
