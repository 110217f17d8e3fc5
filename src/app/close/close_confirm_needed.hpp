#pragma once

#include <cstdint>
#include <string_view>
#include <tuple>

#include "data_root/blockers/close_losses.hpp"
#include "ipc/codec.hpp"

namespace quarnel::app {

// Asks the page to show the close dialog. The page acknowledges by `generation` once the
// dialog is up, so an acknowledgement of an older question can be refused.
struct CloseConfirmNeeded {
  std::uint32_t generation = 0;
  data_root::CloseLosses losses;

  static constexpr std::string_view kEvent = "close-confirm-needed";
  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::close", "CloseConfirmNeeded",
      " The back end asks the front end to show the close dialog."};
  static constexpr auto kFields = std::tuple(
      ipc::field("generation", &CloseConfirmNeeded::generation).doc(" Identifies this question."),
      ipc::field("losses", &CloseConfirmNeeded::losses));
};

}  // namespace quarnel::app
