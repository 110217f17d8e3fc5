#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "ipc/codec.hpp"
#include "quarnel/build_config.hpp"

namespace quarnel::core {

// The server every instance offers first. The program holds exactly one value of it, so the
// name and the address are written once.
struct FeaturedServer {
  std::string name;
  std::string address;  // host[:port]; the port defaults to 25565

  friend bool operator==(const FeaturedServer&, const FeaturedServer&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::branding", "FeaturedServer",
      " The server every instance offers first: pinned to the top of `servers.dat` before\n"
      " each launch, shown first in the launcher's server list and pinged for its online\n"
      " count. One constant, so the name and the address are never typed twice; the front\n"
      " end reads it through the `featured_server` command. An empty `address` means this\n"
      " build names no featured server: nothing is shown, pinged or pinned."};
  static constexpr auto kFields =
      std::tuple(ipc::field("name", &FeaturedServer::name).doc(" Name shown in the server list."),
                 ipc::field("address", &FeaturedServer::address)
                     .doc(" `host[:port]`; the port defaults to 25565."));
};

// The environment variable that names another featured server, so tests can point every
// screen, ping and pin at a local server. Set but empty, it names none.
inline constexpr const char* kFeaturedServerOverrideVar = "QUARNEL_FEATURED_SERVER_OVERRIDE";

// The featured server an address names (the override when it is set, else the build option);
// absent when that address is blank.
inline std::optional<FeaturedServer> featured_server_from(
    std::optional<std::string_view> override_address) {
  const std::string_view address = override_address.value_or(build::kFeaturedServer);
  if (address.find_first_not_of(" \t") == std::string_view::npos) return std::nullopt;
  return FeaturedServer{"Quarnel", std::string(address)};
}

// The featured server of this run: the override is read once, at the first call (start-up
// makes it), so the pin and the screens always agree on one server.
inline const std::optional<FeaturedServer>& featured_server() {
  static const std::optional<FeaturedServer> server = [] {
    const char* set = std::getenv(kFeaturedServerOverrideVar);
    return featured_server_from(set ? std::optional<std::string_view>(set) : std::nullopt);
  }();
  return server;
}

}  // namespace quarnel::core
