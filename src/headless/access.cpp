/*
 * Decides whether a request to the local server is admitted and how large its body may be.
 * refuse() checks Host, then Origin, then the token, which it takes from the token header, else
 * the query, else the cookie; the first failed check gives the answer. Nothing is kept between
 * calls. What query_param and cookie_value return are views into the caller's text, which must
 * outlive them.
 */
#include "headless/access.hpp"

#include <openssl/crypto.h>

#include <cerrno>
#include <cstring>

#include "util/hex.hpp"

namespace quarnel::headless {

namespace {

// Folds ASCII letters only, whatever the locale; the length check keeps b[i] in range.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The length of the token is no secret; its bytes are compared in constant time.
bool same_token(std::string_view presented, std::string_view token) {
  // An empty token matches nothing, so a server without one admits nobody. The sizes must agree
  // first, as CRYPTO_memcmp reads token.size() bytes from both sides.
  return !token.empty() && presented.size() == token.size() &&
         CRYPTO_memcmp(presented.data(), token.data(), token.size()) == 0;
}

}  // namespace

// From the kernel's source: OpenSSL's would load its configuration before the URL line is out.
Result<std::string> make_token() {
  if (auto token = util::random_hex(32)) return *std::move(token);
  return error::fail(
      error::variants::Io{.path = "<headless_token>", .details = std::strerror(errno)});
}

// The first match wins and names are case-sensitive. Both ?token and ?token= give an empty value,
// as distinct from nullopt for a missing parameter.
std::optional<std::string_view> query_param(std::string_view target, std::string_view name) {
  const std::size_t question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::size_t eq = pair.find('=');
    if (pair.substr(0, eq) == name) {
      return eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    }
    // Needed to end the loop: npos + 1 wraps to 0, so remove_prefix would take nothing off and the
    // last pair would be read for ever.
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

std::string token_cookie_name(std::uint16_t port) {
  return "quarnel_token_" + std::to_string(port);
}

std::optional<std::string_view> cookie_value(const std::vector<std::string_view>& headers,
                                             std::string_view name) {
  for (std::string_view header : headers) {
    while (!header.empty()) {
      const std::size_t semi = header.find(';');
      std::string_view pair = header.substr(0, semi);
      while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
      const std::size_t eq = pair.find('=');
      // Cuts at the first '=', so a value may contain more of them; a piece without one is
      // skipped.
      if (eq != std::string_view::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
      if (semi == std::string_view::npos) break;
      header.remove_prefix(semi + 1);
    }
  }
  return std::nullopt;
}

std::optional<Refusal> refuse(const RequestFacts& request, std::string_view token,
                              std::uint16_t port) {
  const std::string port_text = std::to_string(port);
  const std::string loopback_host = "127.0.0.1:" + port_text;
  const std::string localhost_host = "localhost:" + port_text;

  // Exactly one Host: a second one could be read differently by whatever sits in front.
  if (request.hosts.size() != 1 ||
      !(iequals(request.hosts[0], loopback_host) || iequals(request.hosts[0], localhost_host))) {
    return Refusal{403, "Host not allowed"};
  }
  // A request without Origin goes on, since browsers leave it out of ordinary page loads; it still
  // needs the token.
  if (!request.origins.empty()) {
    const std::string_view origin = request.origins[0];
    if (request.origins.size() != 1 || !(iequals(origin, "http://" + loopback_host) ||
                                         iequals(origin, "http://" + localhost_host))) {
      return Refusal{403, "Origin not allowed"};
    }
  }

  std::optional<std::string_view> presented;
  // The first source present decides alone. Two token headers leave presented empty and end in a
  // 401 without a look at query or cookie, and an empty ?token= likewise hides a good cookie.
  if (!request.tokens.empty()) {
    if (request.tokens.size() == 1) presented = request.tokens[0];
  } else if (auto in_query = query_param(request.target, "token")) {
    presented = in_query;
  } else {
    presented = cookie_value(request.cookies, token_cookie_name(port));
  }
  if (!presented || !same_token(*presented, token)) {
    return Refusal{401, "Missing or wrong token"};
  }
  return std::nullopt;
}

std::uint64_t body_cap(std::string_view command) {
  // The server's parser starts at kMaxBody, 64 MiB, before the command is known; an entry above
  // that would need kMaxBody raised with it.
  constexpr std::uint64_t kMiB = 1024 * 1024;
  struct Large {
    std::string_view command;
    std::uint64_t cap;
  };
  // Base64 grows a picture by a third; a text's escapes (\n, \u0000) can double it or more.
  static constexpr Large kLarge[] = {
      {"set_instance_icon", 32 * kMiB},          // a 16 MiB picture
      {"upload_skin", 32 * kMiB},                // skin pictures
      {"skin_library_save", 32 * kMiB},
      {"save_annotated_screenshot", 64 * kMiB},  // an overlay as large as the screenshot
      {"annotate_log_text", 64 * kMiB},          // 25 MiB of log text
      {"share_log_to_mclogs", 64 * kMiB},
      {"clipboard_write_text", 64 * kMiB},
  };
  for (const Large& large : kLarge) {
    if (large.command == command) return large.cap;
  }
  // Also the answer for the empty name, which the server passes for paths outside /ipc/.
  return 4 * kMiB;
}

}  // namespace quarnel::headless
