#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "ipc/error_codec.hpp"

namespace quarnel::mods {

// One install within an operation failed; the operation's own result reports it as well.
// The error travels as a command's rejection does: `kind` first, then its members.
struct ModInstallFailed {
  std::string instance_id;
  std::string project_id;
  Error error;

  static constexpr std::string_view kEvent = "mod-install-failed";
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::commands", "ModInstallFailed",
                                         " A mod install failed."};
  static constexpr auto kFields =
      std::tuple(ipc::field("instance_id", &ModInstallFailed::instance_id),
                 ipc::field("project_id", &ModInstallFailed::project_id),
                 ipc::field("error", &ModInstallFailed::error));
};

}  // namespace quarnel::mods
