#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "network/client.hpp"

namespace quarnel::network {

// Every status comes back; judging it is the caller's business.
struct GatedResponse {
  std::uint16_t status = 0;
  std::string body;
};

inline constexpr std::uint32_t kMaxAttempts = 4;

// The pause before retrying a 429: "retry-after", else "x-ratelimit-reset", as whole seconds;
// else 1, 2, 4 ... s by attempt; never more than 60 s.
std::chrono::seconds retry_delay(const ResponseHead& head, std::uint32_t attempt);

// Allowlist, the host's throttle gate, send, and up to three retries of HTTP 429 answers.
Result<GatedResponse> send_gated(const Client& client, Request request, std::string_view label,
                                 std::uint64_t max_body = UINT64_MAX);

// The body is read only up to `max_body` + 1 bytes: a longer one is cut there and its connection
// dropped, so an endless answer ends. A body longer than `max_body` tells the caller it was cut.
Result<GatedResponse> network_get(std::string url, Headers headers, std::string_view label,
                                  std::uint64_t max_body = UINT64_MAX);
// With `total_timeout` the exchange has that limit and no read timeout (an AI model may think
// for a long time before its first byte).
Result<GatedResponse> network_post(std::string url, Headers headers, std::string body,
                                   std::string_view label,
                                   std::optional<std::chrono::milliseconds> total_timeout = std::nullopt);

// A POST to http://127.0.0.1:<port><path>, the user's own local server: no allowlist (nothing but
// 127.0.0.1 is ever dialled), no per-host gate, no retry; every status comes back.
Result<GatedResponse> loopback_post(std::uint16_t port, std::string_view path, Headers headers, std::string body,
                                    std::string_view label, std::chrono::milliseconds total_timeout);

}  // namespace quarnel::network
