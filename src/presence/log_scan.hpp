#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

// What one line of the game's latest.log says about where the player is.
namespace quarnel::presence {

struct LogEvent {
  struct ClientUp {};
  struct WorldStarting {};
  struct WorldPreparing {
    std::string name;
  };
  struct Connecting {
    std::string address;  // host, or host:port when the port is not 25565
  };
  struct Left {};
  std::variant<ClientUp, WorldStarting, WorldPreparing, Connecting, Left> value;
};

std::optional<LogEvent> classify_log_line(std::string_view line);

}  // namespace quarnel::presence
