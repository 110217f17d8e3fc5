#include "servers/admin/connectivity.hpp"

#include <arpa/inet.h>

#include "diag/diag.hpp"
#include "network/response.hpp"
#include "platform/lan_addresses.hpp"
#include "servers/records/properties.hpp"
#include "util/utf8.hpp"

namespace quarnel::servers {

std::optional<std::string> parse_public_ip(std::string_view body) {
  const std::string text(util::trim_white_space(body));
  unsigned char raw[16];
  char out[INET6_ADDRSTRLEN] = {};
  if (::inet_pton(AF_INET, text.c_str(), raw) == 1) {
    return ::inet_ntop(AF_INET, raw, out, sizeof out) ? std::optional<std::string>(out)
                                                      : std::nullopt;
  }
  if (::inet_pton(AF_INET6, text.c_str(), raw) == 1) {
    return ::inet_ntop(AF_INET6, raw, out, sizeof out) ? std::optional<std::string>(out)
                                                       : std::nullopt;
  }
  return std::nullopt;
}

namespace {

std::vector<std::string> lan_ipv4() {
  return platform::private_ipv4(platform::current_lan_addresses()->ipv4_addresses());
}

}  // namespace

ServerConnectivity read_connectivity(const std::filesystem::path& runtime) {
  return {.lan_addresses = lan_ipv4(),
          .port = records::read_server_port(runtime),
          .online_mode = records::read_online_mode(runtime)};
}

ServerPublicAddress read_public_address(const std::filesystem::path& runtime) {
  const auto lan = lan_ipv4();
  ServerPublicAddress out{.lan = lan.empty() ? std::string() : lan.front(),
                          .public_ip = std::nullopt,
                          .port = records::read_server_port(runtime).value_or(25565),
                          .online_mode = records::read_online_mode(runtime)};
  auto body = network::fetch_text(kPublicIpEcho, "server_public_address");
  if (!body) {
    diag::write("server_public_address: public-IP echo failed: " + body.error().message());
  } else {
    out.public_ip = parse_public_ip(*body);
  }
  return out;
}

}  // namespace quarnel::servers
