#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "network/consent.hpp"
#include "servers/ping/status.hpp"

// Asking one server for its status with the game's server-list ping over TCP.
namespace quarnel::servers {

struct ServerPingOutcome {
  struct Online {
    static constexpr const char* tag = "online";
    static constexpr const char* name = "Online";
    static constexpr const char* doc = " The server answered with a usable status.";
    std::optional<std::uint32_t> players_online;
    std::optional<std::uint32_t> players_max;
    std::optional<std::string> version_name;
    std::optional<std::string> motd;
    std::optional<std::string> motd_json;
    std::optional<std::string> favicon;
    std::uint32_t latency_ms = 0;
    using O = Online;
    static constexpr auto kFields = std::tuple(
        ipc::field("players_online", &O::players_online)
            .doc(" Players online, as the server reports them."),
        ipc::field("players_max", &O::players_max)
            .doc(" The player limit, as the server reports it."),
        ipc::field("version_name", &O::version_name).doc(" The server's version name."),
        ipc::field("motd", &O::motd).doc(" The message of the day as plain text."),
        ipc::field("motd_json", &O::motd_json)
            .doc(" The description as JSON, for colours and formatting."),
        ipc::field("favicon", &O::favicon)
            .doc(" The PNG data URL icon, when the server sent a valid one."),
        ipc::field("latency_ms", &O::latency_ms)
            .doc(" From the handshake being written to the status response arriving; the TCP\n"
                 " connection set-up is not included."));
    friend bool operator==(const Online&, const Online&) = default;
  };
  struct NoAnswer
      : ipc::UnitValue<"no_answer", "NoAnswer",
                       " Refused, timed out or sent nothing usable: all alike to a player."> {};

  using Value = std::variant<Online, NoAnswer>;
  Value value;
  static constexpr ipc::TaggedSpec kSpec{
      "quarnel_lib::servers::ping", "ServerPingOutcome", "kind",
      " What a ping found; `NoAnswer` covers refused, timed out and malformed answers\n"
      " alike, since the difference is diagnostic noise and nothing to show a player."};
  friend bool operator==(const ServerPingOutcome&, const ServerPingOutcome&) = default;
};

QUARNEL_TAGGED_JSON_DEBUG(ServerPingOutcome)

// The two limits of a ping once it holds its dial permit; tests make them short.
struct PingLimits {
  std::chrono::milliseconds connect = network::kConsentedDialTimeout;  // resolve and connect
  std::chrono::milliseconds exchange{5000};  // the whole exchange, from the first byte written
};

// The exchange over a connected socket, which it takes over and closes: the request written,
// the one reply read, all within `limit` however slowly the bytes come. None on any failure.
std::optional<ServerStatus> server_list_ping(int fd, std::string_view host, std::uint16_t port,
                                             std::chrono::milliseconds limit);

// One ping through the consented dial. Fails only when the user turned server pings off; every
// other failure is NoAnswer, logged once a connection stood.
Result<ServerPingOutcome> ping_server_status(const network::ConsentSettings& settings,
                                             std::string_view host, std::uint16_t port,
                                             const PingLimits& limits = {});

}  // namespace quarnel::servers
