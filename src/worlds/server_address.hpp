#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "error/error.hpp"

// Saved-server and quick-play addresses: "host" or "host:port".
namespace quarnel::worlds {

inline constexpr std::uint16_t kDefaultServerPort = 25565;

struct ServerAddress {
  std::string host;
  std::uint16_t port = kDefaultServerPort;
  friend bool operator==(const ServerAddress&, const ServerAddress&) = default;
};

// The host and port of `address`, or `quick_play_address_invalid` with the first reason that
// applies. Bracketed IPv6 addresses are not understood: the game's own server list splits at
// the first colon too.
Result<ServerAddress> parse_server_address(std::string_view address);

}  // namespace quarnel::worlds
