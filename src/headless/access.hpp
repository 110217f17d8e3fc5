#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"

// Who may talk to the headless server: only a page served by it (Host and Origin name the
// loopback address and our port) that knows the per-run token.
namespace quarnel::headless {

// 256 random bits as 64 lower-case hex characters.
Result<std::string> make_token();

// The parts of a request the checks look at; every header named appears once per occurrence.
struct RequestFacts {
  std::vector<std::string_view> hosts;
  std::vector<std::string_view> origins;
  std::vector<std::string_view> tokens;   // X-Quarnel-Token
  std::vector<std::string_view> cookies;  // Cookie headers
  std::string_view target;
};

struct Refusal {
  int status;
  std::string_view reason;
};

// Host and Origin are checked before the token, so a rebound DNS name learns nothing.
std::optional<Refusal> refuse(const RequestFacts& request, std::string_view token,
                              std::uint16_t port);

// The cookie that carries the token for the page's own requests once it has loaded with
// ?token=; named after the port, since browsers share 127.0.0.1's cookies across ports.
std::string token_cookie_name(std::uint16_t port);

// The value of cookie `name` in any of the Cookie headers.
std::optional<std::string_view> cookie_value(const std::vector<std::string_view>& headers,
                                             std::string_view name);

// The largest request body `command` takes. Arguments are ids, names and settings, kilobytes
// at most; only the commands that carry a picture or a text of the user's get more.
std::uint64_t body_cap(std::string_view command);

// The raw value of the first `name` parameter of the target's query, without decoding.
std::optional<std::string_view> query_param(std::string_view target, std::string_view name);

}  // namespace quarnel::headless
