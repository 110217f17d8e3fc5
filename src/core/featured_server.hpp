#pragma once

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

// The featured server of this build; absent when the build option names none.
inline std::optional<FeaturedServer> build_featured_server() {
  const std::string_view address = build::kFeaturedServer;
  if (address.find_first_not_of(" \t") == std::string_view::npos) return std::nullopt;
  return FeaturedServer{"Quarnel", std::string(address)};
}

}  // namespace quarnel::core
