/*
 * Lists the host's IPv4 addresses, holds the replaceable source that supplies them, and picks out
 * the private ones. One mutex guards the source, and callers get their own shared pointer to it,
 * so one in use outlives its replacement. The filter works on text alone and treats real and fake
 * addresses alike.
 */
#include "platform/lan_addresses.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>

namespace quarnel::platform {

std::vector<std::string> SystemLanAddresses::ipv4_addresses() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (ifaddrs* it = list; it; it = it->ifa_next) {
    // An interface without an address has a null `ifa_addr`, so that test must come before the
    // family is read.
    if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
    if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) out.emplace_back(text);
  }
  ::freeifaddrs(list);
  return out;
}

namespace {

std::mutex lan_source_mutex;
std::shared_ptr<LanAddresses>& lan_source() {
  static std::shared_ptr<LanAddresses> value = std::make_shared<SystemLanAddresses>();
  return value;
}

// Loops one step past the last character so that the end closes the fourth part as a dot does. An
// empty part, a fifth part or a value above 255 ends the parse, so "10..0.1" gives nothing; "010"
// is read as decimal 10.
std::optional<std::array<unsigned, 4>> dotted(const std::string& text) {
  std::array<unsigned, 4> parts{};
  std::size_t part = 0, digits = 0;
  unsigned value = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.') {
      if (digits == 0 || part > 3) return std::nullopt;
      parts[part++] = value;
      value = 0;
      digits = 0;
      continue;
    }
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
    if (++digits > 3 || value > 255) return std::nullopt;
  }
  if (part != 4) return std::nullopt;
  return parts;
}

}  // namespace

std::shared_ptr<LanAddresses> current_lan_addresses() {
  std::lock_guard lock(lan_source_mutex);
  return lan_source();
}

std::shared_ptr<LanAddresses> set_lan_addresses(std::shared_ptr<LanAddresses> next) {
  std::lock_guard lock(lan_source_mutex);
  return std::exchange(lan_source(), std::move(next));
}

std::vector<std::string> private_ipv4(const std::vector<std::string>& addresses) {
  std::vector<std::string> out;
  for (const std::string& a : addresses) {
    const auto p = dotted(a);
    if (!p) continue;
    const bool ours = (*p)[0] == 10 || ((*p)[0] == 172 && (*p)[1] >= 16 && (*p)[1] <= 31) ||
                      ((*p)[0] == 192 && (*p)[1] == 168);
    if (!ours) continue;
    std::string text = std::to_string((*p)[0]) + "." + std::to_string((*p)[1]) + "." +
                       std::to_string((*p)[2]) + "." + std::to_string((*p)[3]);
    if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(std::move(text));
  }
  return out;
}

}  // namespace quarnel::platform
