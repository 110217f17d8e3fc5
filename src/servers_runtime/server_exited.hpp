/*
 * Defines the event record that tells a listener which server process has ended and with what
 * code, together with the event name and the field list that describe it to the ipc codec.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "ipc/codec.hpp"

namespace quarnel::servers_runtime {

struct ServerExited {
  std::string server_id;
  std::int32_t code = -1;  // -1: killed by the launcher, or the exit status could not be read

  static constexpr std::string_view kEvent = "server-exited";
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::servers_runtime::runtime", "ServerExited",
                                         " Emitted when a server process exits; `code` is -1 when\n"
                                         " it did not end with an exit code of its own."};
  // Each entry ties a wire name to its member, so renaming a member leaves the name seen by
  // listeners unchanged.
  static constexpr auto kFields = std::tuple(ipc::field("server_id", &ServerExited::server_id),
                                             ipc::field("code", &ServerExited::code));
};

}  // namespace quarnel::servers_runtime
