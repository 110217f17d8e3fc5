#include "accounts/microsoft/oauth.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "accounts/crypto.hpp"
#include "accounts/microsoft/chain.hpp"
#include "accounts/microsoft/http.hpp"
#include "accounts/microsoft/logo.hpp"
#include "network/url.hpp"
#include "util/base64.hpp"
#include "util/hex.hpp"
#include "util/utf8.hpp"

namespace quarnel::accounts::microsoft {

namespace {

Error loopback_error(std::string_view step, int err) {
  return error::variants::Io{.path = "<loopback>",
                             .details = std::string(step) + ": " + std::strerror(err)};
}

std::string percent_decode(std::string_view value) {
  std::string out = network::percent_decode(value);
  // Bytes that are not text stay as they came.
  return util::valid_utf8(out) ? out : std::string(value);
}

bool is_white(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

constexpr std::string_view k404 =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void answer_and_close(int fd, std::string_view bytes) {
  send_all(fd, bytes);
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

int millis_until(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return 0;
  return static_cast<int>(std::min<long long>(left.count(), 60'000));
}

}  // namespace

PkcePair pkce_pair() {
  PkcePair pair;
  pair.verifier = util::base64url_encode(random_bytes(64));
  pair.challenge = util::base64url_encode(sha256(pair.verifier));
  return pair;
}

std::string random_state() {
  const std::string bytes = random_bytes(16);
  return util::to_hex(
      std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

std::string authorize_url(std::string_view client_id, std::string_view redirect_uri,
                          std::string_view challenge, std::string_view state) {
  return std::string(kAuthorizeUrl) + "?client_id=" + std::string(client_id) +
         "&response_type=code&redirect_uri=" + percent_encode(redirect_uri) +
         "&scope=" + percent_encode(kScope) + "&code_challenge=" + std::string(challenge) +
         "&code_challenge_method=S256&state=" + std::string(state) + "&prompt=select_account";
}

CallbackOutcome parse_callback_request(std::string_view line) {
  std::vector<std::string_view> pieces;
  for (std::size_t i = 0; i < line.size();) {
    while (i < line.size() && is_white(static_cast<unsigned char>(line[i]))) ++i;
    const std::size_t start = i;
    while (i < line.size() && !is_white(static_cast<unsigned char>(line[i]))) ++i;
    if (i > start) pieces.push_back(line.substr(start, i - start));
  }
  if (pieces.size() < 2 || pieces[0] != "GET") return CallbackUnrelated{};
  const std::string_view target = pieces[1];
  const std::size_t q = target.find('?');
  // The path must be exactly the redirect path.
  if (q == std::string_view::npos || target.substr(0, q) != kCallbackPath)
    return CallbackUnrelated{};
  std::map<std::string, std::string, std::less<>> values;
  std::string_view query = target.substr(q + 1);
  while (true) {
    const std::size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    if (const std::size_t eq = piece.find('='); eq != std::string_view::npos) {
      const std::string_view key = piece.substr(0, eq);
      if (key == "code" || key == "state" || key == "error" || key == "error_description")
        values[std::string(key)] = percent_decode(piece.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  const auto state = values.find("state");
  if (values.contains("error")) {
    const auto desc = values.find("error_description");
    return CallbackDenied{.description = desc == values.end() ? "unknown" : desc->second,
                          .state = state == values.end() ? "" : state->second,
                          .has_state = state != values.end()};
  }
  const auto code = values.find("code");
  if (code != values.end() && state != values.end())
    return CallbackCode{code->second, state->second};
  return CallbackUnrelated{};
}

std::string result_page(bool success) {
  static const std::string logo = "data:image/png;base64," + util::base64_encode(logo_png());
  auto page = [](std::string_view title, std::string_view message) {
    return "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<title>Quarnel</title><style>"
           "html,body{height:100%;margin:0}"
           "body{display:flex;align-items:center;justify-content:center;min-height:100vh;"
           "background:#161719;color:#e8e8ea;font-family:'Segoe UI',system-ui,sans-serif}"
           ".box{text-align:center;padding:2rem;max-width:30rem}"
           "img{width:72px;height:72px;border-radius:16px;margin-bottom:1rem}"
           ".brand{font-weight:bold;font-size:1.1rem;letter-spacing:.04em;color:#9b8cff;"
           "margin-bottom:1.5rem}"
           "h1{font-size:1.4rem;margin:0 0 .5rem 0}"
           "p{margin:0;color:#a0a0a8;line-height:1.5}"
           "</style></head><body><div class=\"box\"><img width=\"72\" height=\"72\" "
           "alt=\"Quarnel\" src=\"" +
           logo + "\"><div class=\"brand\">Quarnel</div><h1>" + std::string(title) + "</h1><p>" +
           std::string(message) + "</p></div></body></html>";
  };
  static const std::string ok =
      page("Almost there", "Return to Quarnel to finish signing in. You can close this tab.");
  static const std::string failed =
      page("Sign-in didn't complete",
           "You can close this tab, return to Quarnel, and try signing in again.");
  return success ? ok : failed;
}

std::uint64_t listener_timeout_secs() {
  const char* value = std::getenv(kListenerTimeoutVar);
  if (!value) return 300;
  std::string_view v(value);
  if (v.starts_with('+')) v.remove_prefix(1);
  if (v.empty() || v.size() > 20) return 300;
  std::uint64_t out = 0;
  for (const char c : v) {
    if (c < '0' || c > '9') return 300;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (out > (UINT64_MAX - digit) / 10) return 300;
    out = out * 10 + digit;
  }
  return out;
}

Result<LoopbackListener> LoopbackListener::bind() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return error::fail(loopback_error("bind", errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
    const int err = errno;
    ::close(fd);
    return error::fail(loopback_error("bind", err));
  }
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    const int err = errno;
    ::close(fd);
    return error::fail(loopback_error("local_addr", err));
  }
  return LoopbackListener(fd, ntohs(addr.sin_port));
}

LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), port_(other.port_) {}

LoopbackListener::~LoopbackListener() {
  if (fd_ >= 0) ::close(fd_);
}

std::string LoopbackListener::redirect_uri() const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(kCallbackPath);
}

Result<CallbackOutcome> LoopbackListener::wait(std::chrono::steady_clock::time_point deadline,
                                               std::string_view expected_state) {
  while (true) {
    if (std::chrono::steady_clock::now() >= deadline)
      return error::fail(error::variants::AuthCancelled{});
    pollfd pfd{fd_, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, millis_until(deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return error::fail(loopback_error("accept", errno));
    }
    if (ready == 0) continue;
    const int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return error::fail(loopback_error("accept", errno));
    }
    // Up to the empty line, the peer's close, more than 4 KiB, or the deadline.
    std::string data;
    bool read_failed = false;
    int read_errno = 0;
    while (data.find("\r\n\r\n") == std::string::npos && data.size() <= 4096) {
      pollfd cp{conn, POLLIN, 0};
      const int wait_ms = millis_until(deadline);
      if (wait_ms == 0) break;
      const int r = ::poll(&cp, 1, wait_ms);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) continue;
      char buf[512];
      const ssize_t n = ::recv(conn, buf, sizeof buf, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        // A browser drops its spare connections this way: like a close, not a failed sign-in.
        if (errno == ECONNRESET) break;
        read_failed = true;
        read_errno = errno;
        break;
      }
      if (n == 0) break;
      data.append(buf, static_cast<std::size_t>(n));
    }
    if (read_failed) {
      ::close(conn);
      return error::fail(loopback_error("read", read_errno));
    }
    if (std::chrono::steady_clock::now() >= deadline && data.find("\r\n") == std::string::npos) {
      ::close(conn);
      return error::fail(error::variants::AuthCancelled{});
    }
    std::string_view text(data);
    std::string_view line = text.substr(0, text.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    CallbackOutcome outcome = parse_callback_request(line);
    if (const auto* code = std::get_if<CallbackCode>(&outcome)) {
      const bool matches = code->state == expected_state;
      const std::string page = result_page(matches);
      answer_and_close(conn,
                       "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                       "Content-Length: " +
                           std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
      if (!matches) {
        return error::fail(error::variants::AuthFailed{.stage = "microsoft_authorize",
                                                       .details = "state mismatch"});
      }
      return outcome;
    }
    if (const auto* denied = std::get_if<CallbackDenied>(&outcome);
        denied && denied->has_state && denied->state == expected_state) {
      const std::string page = result_page(false);
      answer_and_close(conn,
                       "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                       "Content-Length: " +
                           std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
      return outcome;
    }
    answer_and_close(conn, k404);
  }
}

}  // namespace quarnel::accounts::microsoft
