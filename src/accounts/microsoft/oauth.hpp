#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "error/error.hpp"

// The browser half of a Microsoft sign-in: PKCE, the authorization URL, and the loopback
// listener that the browser comes back to.
namespace quarnel::accounts::microsoft {

inline constexpr std::string_view kAuthorizeUrl =
    "https://login.microsoftonline.com/consumers/oauth2/v2.0/authorize";
inline constexpr std::string_view kCallbackPath = "/oauth/callback";
inline constexpr const char* kListenerTimeoutVar = "QUARNEL_LISTENER_TIMEOUT_SECS";

struct PkcePair {
  std::string verifier;   // 86 base64url characters of 64 random bytes
  std::string challenge;  // base64url of the verifier's SHA-256
};
PkcePair pkce_pair();
// 32 lower-case hex digits of 16 random bytes.
std::string random_state();

std::string authorize_url(std::string_view client_id, std::string_view redirect_uri,
                          std::string_view challenge, std::string_view state);

struct CallbackCode {
  std::string code;
  std::string state;
};
struct CallbackDenied {
  std::string description;
  std::string state;  // empty when the callback carried none
  bool has_state = false;
};
struct CallbackUnrelated {};
using CallbackOutcome = std::variant<CallbackCode, CallbackDenied, CallbackUnrelated>;

// The first line of one loopback request. Only a GET of exactly the callback path with a query
// is a callback; a path that merely starts with it is not.
CallbackOutcome parse_callback_request(std::string_view first_line);

// The page the browser gets after a callback.
std::string result_page(bool success);

// Seconds to wait for the browser: the variable when it is an unsigned decimal ("+" allowed),
// else 300.
std::uint64_t listener_timeout_secs();

// A bound loopback listener on 127.0.0.1 with a system-chosen port.
class LoopbackListener {
 public:
  static Result<LoopbackListener> bind();
  LoopbackListener(LoopbackListener&& other) noexcept;
  LoopbackListener& operator=(LoopbackListener&&) = delete;
  ~LoopbackListener();

  int port() const { return port_; }
  std::string redirect_uri() const;

  // Answers requests until a callback ends the wait, or the deadline passes (AuthCancelled).
  // Reading one connection is bounded by the same deadline. A code with the expected state gets
  // the success page and is returned; a code with another state gets the error page and fails
  // with "state mismatch"; a denial counts only with the expected state (error page, returned).
  // Everything else gets 404 and the wait goes on.
  Result<CallbackOutcome> wait(std::chrono::steady_clock::time_point deadline,
                               std::string_view expected_state);

 private:
  explicit LoopbackListener(int fd, int port) : fd_(fd), port_(port) {}
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace quarnel::accounts::microsoft
