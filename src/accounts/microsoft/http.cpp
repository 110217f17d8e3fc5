#include "accounts/microsoft/http.hpp"

#include <chrono>
#include <cstdlib>

#include "network/allowlist.hpp"
#include "network/download.hpp"
#include "util/utf8.hpp"
#include "util/lossy_utf8.hpp"

namespace quarnel::accounts::microsoft {

namespace {

constexpr std::size_t kDetailsBodyLimit = 4096;

class BufferSink final : public network::ResponseSink {
 public:
  Result<void> on_head(const network::ResponseHead&) override { return {}; }
  Result<void> on_data(std::string_view chunk) override {
    body.append(chunk);
    return {};
  }
  std::string body;
};

}  // namespace

std::string endpoint(const char* variable, std::string_view fallback) {
  if (const char* value = std::getenv(variable); value && util::valid_utf8(value)) return value;
  return std::string(fallback);
}

Result<Reply> send_once(std::string method, std::string url, network::Headers headers,
                        std::optional<std::string> body) {
  if (auto allowed = network::ensure_host_allowed(url, kPurpose); !allowed)
    return error::fail(std::move(allowed.error()));
  network::Request request{.method = method,
                           .url = std::move(url),
                           .headers = std::move(headers),
                           .body = std::move(body)};
  BufferSink sink;
  auto head = network::shared_client().send(request, kPurpose, method, sink);
  if (!head) return error::fail(std::move(head.error()));
  return Reply{head->status, std::move(sink.body)};
}

std::string status_text(std::uint16_t status) {
  return std::to_string(status) + " " + std::string(network::status_reason(status));
}

std::string body_for_details(std::string_view body) {
  if (body.size() <= kDetailsBodyLimit) return util::lossy_utf8(body);
  std::size_t cut = kDetailsBodyLimit;
  // Back to the start of a character, so the cut leaves valid text.
  while (cut > 0 && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80) --cut;
  return util::lossy_utf8(body.substr(0, cut)) + "… [" + std::to_string(body.size()) +
         " bytes in all]";
}

Error auth_failed(std::string_view stage, std::string details) {
  return error::variants::AuthFailed{.stage = std::string(stage), .details = std::move(details)};
}

Error http_failure(std::string_view stage, const Reply& reply) {
  return error::variants::AuthFailed{
      .stage = std::string(stage),
      .details = "HTTP " + status_text(reply.status) + ": " + body_for_details(reply.body)};
}

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

double now_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
  return static_cast<double>(secs.count()) + static_cast<double>(nanos.count()) / 1e9;
}

}  // namespace quarnel::accounts::microsoft
