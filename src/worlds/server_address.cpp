/*
 * Splits a server address into host and port, or refuses it with a reason. The checks run in a
 * fixed order and the first that fails names the reason, so moving one changes what the user is
 * told. Digits are read only once the length, characters and colons have passed.
 */
#include "worlds/server_address.hpp"

#include <algorithm>
#include <cstdint>

#include "util/utf8.hpp"

namespace quarnel::worlds {
namespace {

constexpr std::size_t kMaxAddressBytes = 260;

// Unicode white space, the C0 and C1 controls, or bytes that are no text at all.
bool has_blank_or_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = util::utf8_sequence_length(text, i);
    // Also keeps the loop moving, as adding a length of 0 would never end it.
    if (n == 0) return true;
    const std::uint32_t cp = util::utf8_code_point(text, i, n);
    if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F) || util::is_white_space(cp)) return true;
    i += n;
  }
  return false;
}

Result<ServerAddress> refuse(std::string_view address, std::string reason) {
  return error::fail(error::variants::QuickPlayAddressInvalid{.address = std::string(address),
                                                              .reason = std::move(reason)});
}

}  // namespace

Result<ServerAddress> parse_server_address(std::string_view address) {
  if (address.empty()) return refuse(address, "empty address");
  if (address.size() > kMaxAddressBytes) return refuse(address, "address too long");
  if (has_blank_or_control(address)) {
    return refuse(address, "contains whitespace or control characters");
  }
  const std::size_t colon = address.find(':');
  if (colon == std::string_view::npos) return ServerAddress{std::string(address)};
  if (colon == 0) return refuse(address, "missing host before ':'");
  const std::string_view port = address.substr(colon + 1);
  if (port.empty()) return refuse(address, "missing port after ':'");
  // "[::1]:25565" splits at its first colon into "[" and ":1]:25565", and the second colon found
  // here gives the IPv6 reason.
  if (port.find(':') != std::string_view::npos) {
    return refuse(address, "multiple ':' separators (IPv6 not supported)");
  }
  // One leading '+' is allowed; a '+' alone, or a second one, is no number.
  const std::string_view digits = port.front() == '+' ? port.substr(1) : port;
  if (digits.empty()) return refuse(address, "port must be a number 0-65535");
  std::uint32_t number = 0;  // held below 70000 so that long runs of digits cannot wrap
  for (char c : digits) {
    if (c < '0' || c > '9') return refuse(address, "port must be a number 0-65535");
    // With 99999999 the value sticks at 70000, since 70000 * 10 + 9 = 700009 is cut back each
    // time; that still fits 32 bits and stays above 65535.
    number = std::min<std::uint32_t>(number * 10 + static_cast<std::uint32_t>(c - '0'), 70000);
  }
  if (number > 65535) return refuse(address, "port must be a number 0-65535");
  return ServerAddress{std::string(address.substr(0, colon)), static_cast<std::uint16_t>(number)};
}

}  // namespace quarnel::worlds
