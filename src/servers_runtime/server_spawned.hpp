/*
 * Defines the record that reports a started server by its id and process id, with constants for
 * its event name, its description and the wire name paired with each member.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "ipc/codec.hpp"

namespace quarnel::servers_runtime {

struct ServerSpawned {
  std::string server_id;
  std::uint32_t pid = 0;

  static constexpr std::string_view kEvent = "server-spawned";
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::servers_runtime::runtime", "ServerSpawned",
                                         " Emitted when a server process starts."};
  static constexpr auto kFields = std::tuple(ipc::field("server_id", &ServerSpawned::server_id),
                                             ipc::field("pid", &ServerSpawned::pid));
};

}  // namespace quarnel::servers_runtime
