#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "ipc/codec.hpp"
#include "ipc/dispatcher.hpp"
#include "process/game_registry.hpp"
#include "process/play_sessions.hpp"

namespace quarnel::process {

// One running game, a row of the running-instances popover.
struct RunningInstanceInfo {
  std::string instance_id;
  std::uint32_t pid = 0;
  std::uint32_t max_heap_mb = 0;
  std::optional<double> started_unix_ms;  // null without a recorded play-time session

  friend bool operator==(const RunningInstanceInfo&, const RunningInstanceInfo&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::commands::instances", "RunningInstanceInfo"};
  static constexpr auto kFields = std::tuple(
      ipc::field("instance_id", &RunningInstanceInfo::instance_id),
      ipc::field("pid", &RunningInstanceInfo::pid),
      ipc::field("max_heap_mb", &RunningInstanceInfo::max_heap_mb),
      ipc::field("started_unix_ms", &RunningInstanceInfo::started_unix_ms)
          .doc(" Unix ms the in-flight playtime session started, for a live elapsed-time display.\n"
               " f64 because the typed bindings carry no 64-bit integers; a millisecond\n"
               " timestamp is exact in a double (well under 2^53)."));
};

// Every running game with the start of its play-time session, in no particular order.
std::vector<RunningInstanceInfo> running_instances_from(const GameRegistry& games,
                                                        const PlaySessions& sessions);
// The same for this process's registries.
std::vector<RunningInstanceInfo> running_instances();

void register_running_instances_command(ipc::CommandRegistry& registry);

}  // namespace quarnel::process
