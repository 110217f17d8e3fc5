#pragma once

#include <cstdint>
#include <tuple>

#include "ipc/codec.hpp"
#include "ipc/codec.hpp"

namespace quarnel::data_root {

// What closing the application now would take down; the close prompt names exactly these.
struct CloseLosses {
  bool games = false;         // a flag, never a count: the prompt states no number of games
  std::uint32_t servers = 0;  // a count, because its sentence has a plural; saturates
  bool operation = false;
  bool unchecked = false;

  bool empty() const { return !games && servers == 0 && !operation && !unchecked; }

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::data_root::blockers", "CloseLosses",
                                         " What closing the application now would take down."};
  static constexpr auto kFields = std::tuple(
      ipc::field("games", &CloseLosses::games).doc(" A game is running or starting."),
      ipc::field("servers", &CloseLosses::servers)
          .doc(" Distinct servers that run, start, or live on from an earlier run."),
      ipc::field("operation", &CloseLosses::operation).doc(" A long operation holds a claim."),
      ipc::field("unchecked", &CloseLosses::unchecked)
          .doc(" A server could not be classified; closing does not stop it."));
};

}  // namespace quarnel::data_root

