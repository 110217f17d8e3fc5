#pragma once

#include <string>

#include "ipc/codec.hpp"

namespace quarnel::commands {

struct Greeting {
  std::string message;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::commands", "Greeting"};
  static constexpr auto kFields = std::tuple(ipc::field("message", &Greeting::message));
};

// A probe that the back end answers; the front end does not call it.
Greeting greet(std::string name);

}  // namespace quarnel::commands
