#pragma once

#include <string_view>
#include <tuple>

#include "ipc/codec.hpp"
#include "model/restart_block.hpp"

namespace quarnel::app {

// A Quit from the tray menu was refused; `block` says why (never "none").
struct TrayQuitRefused {
  data_root::RestartBlock block = data_root::RestartBlock::Unknown;

  static constexpr std::string_view kEvent = "tray-quit-refused";
  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::tray", "TrayQuitRefused",
      " A Quit from the tray menu was refused; `block` says why."};
  static constexpr auto kFields = std::tuple(ipc::field("block", &TrayQuitRefused::block));
};

}  // namespace quarnel::app
