/*
 * Describes an ended game run as the payload of the "process-exited" event. kFields ties each wire
 * name to its member, while kEvent and kSpec name the event and the record type.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "ipc/codec.hpp"

namespace quarnel::launch {

// exit_watcher fills this by position, so the order of the members matters: swapping the two ids
// would still compile.
struct ProcessExited {
  std::string instance_id;
  std::string version_id;
  std::int32_t code = -1;
  // Comes from the stop mark in the game registry and is not worked out from the exit code.
  bool user_requested = false;
  std::string log_path;

  static constexpr std::string_view kEvent = "process-exited";
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::launch::spawn", "ProcessExited",
                                         " Emitted when a game process has ended."};
  static constexpr auto kFields =
      std::tuple(ipc::field("instance_id", &ProcessExited::instance_id),
                 ipc::field("version_id", &ProcessExited::version_id),
                 ipc::field("code", &ProcessExited::code)
                     .doc(" Process exit code. `-1` when the process was terminated by a signal."),
                 ipc::field("user_requested", &ProcessExited::user_requested)
                     .doc(" True when the exit was caused by the user pressing Stop."),
                 ipc::field("log_path", &ProcessExited::log_path)
                     .doc(" Absolute path to the launch log file for this run."));
};

}  // namespace quarnel::launch
