/*
 * Sends HTTP requests and hands back the status and the whole body, retrying 429 answers on the
 * way. network_get and network_post build a Request and pass it to send_gated, which checks the
 * host, waits at that host's gate and gives each attempt a fresh BufferSink to collect the body.
 * When a 429 can be retried, retry_delay turns the answer's headers into a pause that both the
 * host's gate and the calling thread observe. loopback_post uses the same sink but goes straight
 * to the client.
 */
#include "network/request.hpp"

#include <charconv>
#include <mutex>
#include <thread>
#include <utility>

#include "network/allowlist.hpp"
#include "network/errors.hpp"
#include "network/log.hpp"
#include "network/throttle.hpp"

namespace quarnel::network {

namespace {

constexpr std::uint64_t kMaxDelaySecs = 60;

// A whole number of seconds made only of printable ASCII or tabs; none otherwise.
std::optional<std::uint64_t> header_seconds(const std::string& value) {
  for (unsigned char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
  }
  std::string_view v(value);
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  // from_chars takes no leading plus, so one is dropped here: " +5\t" ends as "5". The digit check
  // below then refuses "-3" and "++3".
  if (v.starts_with('+')) v.remove_prefix(1);
  if (v.empty() || v.front() < '0' || v.front() > '9') return std::nullopt;
  std::uint64_t out = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  // An overflowing number sets ec, and "1.5" stops at the dot; both count as no value.
  if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return out;
}

// Keeps the body up to one byte past its cap, then stops the exchange.
class BufferSink : public ResponseSink {
 public:
  explicit BufferSink(std::uint64_t max_body) : max_body_(max_body) {}
  Result<void> on_head(const ResponseHead& head) override {
    // Kept here because a cut body makes send return an error without a head, and send_gated still
    // has to report the status.
    status = head.status;
    return {};
  }
  Result<void> on_data(std::string_view chunk) override {
    const std::uint64_t room = max_body_ - body.size();  // body.size() <= max_body_ here
    if (chunk.size() <= room) {
      body.append(chunk);
      return {};
    }
    // One byte over the cap marks the body as cut: with a cap of 10 and 8 bytes held, room is 2
    // and 3 bytes are added, giving 11. No chunk may follow, since the subtraction above would
    // then wrap.
    body.append(chunk.substr(0, static_cast<std::size_t>(room) + 1));
    cut = true;
    // Only stops the transfer: send_gated answers the cut body instead of this error.
    return error::fail(network_error_from_message("capped", "", "the body passed its cap"));
  }
  std::string body;
  std::uint16_t status = 0;
  bool cut = false;

 private:
  std::uint64_t max_body_;
};

}  // namespace

std::chrono::seconds retry_delay(const ResponseHead& head, std::uint32_t attempt) {
  std::optional<std::uint64_t> secs;
  for (const char* name : {"retry-after", "x-ratelimit-reset"}) {
    // A header that is present but unreadable leaves secs empty, so the next name is still tried.
    if (auto value = head.header(name)) secs = header_seconds(*value);
    if (secs) break;
  }
  // Limiting the shift to 6 keeps it defined for large attempts; 1 << 6 is 64, which the cap below
  // turns into 60.
  if (!secs) secs = std::uint64_t{1} << std::min<std::uint32_t>(attempt, 6);
  return std::chrono::seconds(std::min(*secs, kMaxDelaySecs));
}

Result<GatedResponse> send_gated(const Client& client, Request request, std::string_view label,
                                 std::uint64_t max_body) {
  // Copied because the request is moved away below, while the log lines and the final error still
  // need both.
  const std::string url = request.url;
  const std::string method = request.method;
  if (auto allowed = ensure_host_allowed(url, label); !allowed)
    return error::fail(std::move(allowed.error()));
  const auto host = url_host(url);
  std::shared_ptr<HostGate> gate = host ? gate_for_host(*host) : nullptr;

  std::optional<Request> template_request(std::move(request));
  for (std::uint32_t attempt = 0; attempt < kMaxAttempts; ++attempt) {
    if (gate) gate_wait(*gate, background_priority());
    if (!template_request) break;
    // The last attempt, or a request that cannot be copied, takes the template itself. That leaves
    // the optional empty, which is how the 429 branch knows that no retry is possible.
    Request sending = attempt + 1 < kMaxAttempts && template_request->copyable()
                          ? *template_request
                          : *std::exchange(template_request, std::nullopt);

    BufferSink sink(max_body);
    auto head = client.send(sending, label, method, sink);
    // Must come before the plain error check, or a capped body would be reported as a failure. A
    // cut 429 returns here too, without a retry.
    if (!head && sink.cut) return GatedResponse{sink.status, std::move(sink.body)};
    if (!head) return error::fail(std::move(head.error()));

    if (head->status == 429 && attempt <= 2 && template_request) {
      const auto delay = retry_delay(*head, attempt);
      // Set before the line is logged, so whoever sees the line can rely on the cooldown being in
      // force.
      if (gate) gate_cooldown(*gate, delay);
      log_line(fmt::format("network: {} {} {}{}HTTP 429, retry in {}s", label, method, url, kDash,
                           delay.count()));
      std::this_thread::sleep_for(delay);
      continue;
    }
    if ((head->status < 200 || head->status > 299) && head->status != 404) {
      log_line(fmt::format("network: {} {} {}{}HTTP {}", label, method, url, kDash, head->status));
    }
    return GatedResponse{head->status, std::move(sink.body)};
  }
  return error::fail(
      network_error_from_message(label, url, "retry loop exhausted without a response"));
}

Result<GatedResponse> network_get(std::string url, Headers headers, std::string_view label,
                                  std::uint64_t max_body) {
  Request request{.method = "GET", .url = std::move(url), .headers = std::move(headers)};
  return send_gated(shared_client(), std::move(request), label, max_body);
}

Result<GatedResponse> network_post(std::string url, Headers headers, std::string body,
                                   std::string_view label, std::optional<std::chrono::milliseconds> total_timeout) {
  Request request{.method = "POST",
                  .url = std::move(url),
                  .headers = std::move(headers),
                  .body = std::move(body),
                  .timeout = total_timeout};
  return send_gated(total_timeout ? shared_client_no_read_timeout() : shared_client(), std::move(request), label);
}

Result<GatedResponse> loopback_post(std::uint16_t port, std::string_view path, Headers headers, std::string body,
                                    std::string_view label, std::chrono::milliseconds total_timeout) {
  // The path follows the port directly, so it has to begin with a slash.
  Request request{.method = "POST",
                  .url = fmt::format("http://127.0.0.1:{}{}", port, path),
                  .headers = std::move(headers),
                  .body = std::move(body),
                  .timeout = total_timeout,
                  .loopback_only = true};
  // With this cap the sink never cuts, so a failed send is a real failure and needs no check of
  // cut.
  BufferSink sink(UINT64_MAX);
  auto head = shared_client_no_read_timeout().send(request, label, "POST", sink);
  if (!head) return error::fail(std::move(head.error()));
  return GatedResponse{head->status, std::move(sink.body)};
}

}  // namespace quarnel::network
