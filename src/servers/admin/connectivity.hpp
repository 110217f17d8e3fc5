#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "ipc/codec.hpp"

// How other players reach a local server: the host's LAN addresses, the port, online mode and,
// when the user asks, the public address for port forwarding. Only detects; never opens a port.
namespace quarnel::servers {

struct ServerConnectivity {
  std::vector<std::string> lan_addresses;
  std::optional<std::uint16_t> port;
  bool online_mode = true;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::commands::servers_runtime", "ServerConnectivity",
      " Join info for a server: host LAN addresses + the server's port + online-mode."};
  static constexpr auto kFields =
      std::tuple(ipc::field("lan_addresses", &ServerConnectivity::lan_addresses),
                 ipc::field("port", &ServerConnectivity::port),
                 ipc::field("online_mode", &ServerConnectivity::online_mode));
};

struct ServerPublicAddress {
  std::string lan;
  std::optional<std::string> public_ip;
  std::uint16_t port = 25565;
  bool online_mode = true;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::commands::servers_runtime", "ServerPublicAddress",
      " Public-address snapshot for the hosting view; `public_ip` is null when the echo lookup\n"
      " cannot be reached, while the LAN address and port stay useful."};
  static constexpr auto kFields =
      std::tuple(ipc::field("lan", &ServerPublicAddress::lan),
                 ipc::field("public_ip", &ServerPublicAddress::public_ip),
                 ipc::field("port", &ServerPublicAddress::port),
                 ipc::field("online_mode", &ServerPublicAddress::online_mode));
};

inline constexpr std::string_view kPublicIpEcho = "https://api.ipify.org";

// The echo's answer as an IPv4 or IPv6 address in its canonical text; none for anything else.
std::optional<std::string> parse_public_ip(std::string_view body);

ServerConnectivity read_connectivity(const std::filesystem::path& runtime);
// Asks the echo service; its failure is a launcher-log line and a null public_ip.
ServerPublicAddress read_public_address(const std::filesystem::path& runtime);

}  // namespace quarnel::servers
