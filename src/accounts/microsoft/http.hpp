#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "ipc/record.hpp"
#include "network/client.hpp"

// What every request of the Microsoft chain and the game-services account endpoints shares.
namespace quarnel::accounts::microsoft {

inline constexpr std::string_view kPurpose = "microsoft_auth";

// The URL an override variable gives (present and valid text, even empty), else `fallback`.
// Read at every request.
std::string endpoint(const char* variable, std::string_view fallback);

struct Reply {
  std::uint16_t status = 0;
  std::string body;
  bool ok() const { return status >= 200 && status <= 299; }
};

// Allowlist, then one send on the shared client: no host gate, no 429 retries.
Result<Reply> send_once(std::string method, std::string url, network::Headers headers,
                        std::optional<std::string> body = std::nullopt);

// "403 Forbidden", or the code and "<unknown status code>".
std::string status_text(std::uint16_t status);

// The body as text for an error's details: invalid UTF-8 replaced, and cut after a few
// kilobytes so a large error page does not travel whole into errors and logs.
std::string body_for_details(std::string_view body);

// AuthFailed {stage, details}.
Error auth_failed(std::string_view stage, std::string details);

// AuthFailed {stage, "HTTP <status text>: <body>"}.
Error http_failure(std::string_view stage, const Reply& reply);

// The 2xx reply read as T under the remote-reply rules; otherwise AuthFailed {stage, "parse:
// error decoding response body"}.
template <class T>
Result<T> parse_reply(std::string_view stage, const Reply& reply) {
  auto value = ipc::read_record<T>(reply.body, "");
  if (!value) {
    return error::fail(error::variants::AuthFailed{
        .stage = std::string(stage), .details = "parse: error decoding response body"});
  }
  return std::move(*value);
}

// Keeps letters, digits and "-._~"; every other byte becomes %XX in upper case.
std::string percent_encode(std::string_view text);

// Unix seconds with the fraction; 0 before 1970.
double now_seconds();

}  // namespace quarnel::accounts::microsoft
