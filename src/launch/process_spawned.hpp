/*
 * Announces a started game as the payload of the "process-spawned" event, with kFields tying wire
 * names to members.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "ipc/codec.hpp"

namespace quarnel::launch {

// start() fills this by position, so swapping the two id strings would still compile but send them
// under the wrong names.
struct ProcessSpawned {
  std::string instance_id;
  std::string version_id;  // the launch version id
  std::uint32_t pid = 0;

  static constexpr std::string_view kEvent = "process-spawned";
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::launch::spawn", "ProcessSpawned",
                                         " Emitted when a game process has started."};
  static constexpr auto kFields =
      std::tuple(ipc::field("instance_id", &ProcessSpawned::instance_id),
                 ipc::field("version_id", &ProcessSpawned::version_id),
                 ipc::field("pid", &ProcessSpawned::pid));
};

}  // namespace quarnel::launch
