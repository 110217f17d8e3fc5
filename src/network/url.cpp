/*
 * Splits absolute URLs into parts and decodes form queries. read_url finds the scheme itself, then
 * either cuts the rest by hand, for schemes outside is_special that have no authority, or lets
 * libcurl parse the whole text and copies the parts out. form_decode is a separate step for a
 * query: it splits the pairs and passes each name and value through percent_decode. The functions
 * keep no state between calls.
 */
#include "network/url.hpp"

#include <curl/curl.h>

#include <memory>

#include "util/ascii.hpp"
#include "util/lossy_utf8.hpp"

namespace quarnel::network {

namespace {

// A scheme must start with a letter; digits, "+", "-" and "." count only after it, so "1https"
// yields no scheme.
bool scheme_char(char c, bool first) {
  const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The scheme of `url` when it starts with one and ":", else none.
std::optional<std::string_view> leading_scheme(std::string_view url) {
  std::size_t i = 0;
  while (i < url.size() && scheme_char(url[i], i == 0)) ++i;
  if (i == 0 || i >= url.size() || url[i] != ':') return std::nullopt;
  return url.substr(0, i);
}

bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "ws" ||
         scheme == "wss" || scheme == "file";
}

}  // namespace

tl::expected<UrlParts, std::string> read_url(std::string_view url) {
  const auto scheme = leading_scheme(url);
  if (!scheme) return tl::unexpected(std::string("no scheme"));
  UrlParts out;
  out.scheme = util::ascii_lower(*scheme);
  std::string_view rest = url.substr(scheme->size() + 1);
  // A scheme curl does not know, written without an authority ("quarnel:x?y", "quarnel:///x"):
  // no host, the rest is the path and the query. curl refuses the first and reads "x" as the
  // host of the second.
  if (!is_special(out.scheme) && (!rest.starts_with("//") || rest.starts_with("///"))) {
    // Only the two slashes go: "///modpack?x" becomes "/modpack?x", which gives the path
    // "/modpack" and the query "x".
    if (rest.starts_with("//")) rest.remove_prefix(2);
    // The fragment is cut before the search for "?", so a question mark inside it does not start a
    // query.
    rest = rest.substr(0, rest.find('#'));
    const auto q = rest.find('?');
    out.path = std::string(rest.substr(0, q));
    // A bare "?" at the end gives an empty query, which differs from having none.
    if (q != std::string_view::npos) out.query = std::string(rest.substr(q + 1));
    return out;
  }
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  if (!handle) return tl::unexpected(std::string(curl_url_strerror(CURLUE_OUT_OF_MEMORY)));
  const std::string text(url);
  if (const CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
      rc != CURLUE_OK)
    return tl::unexpected(std::string(curl_url_strerror(rc)));
  // Fetches one part as three outcomes: text, an empty optional when the URL has no such host or
  // query, or curl's error code.
  auto part = [&](CURLUPart which, unsigned flags) -> tl::expected<std::optional<std::string>, CURLUcode> {
    char* value = nullptr;
    const CURLUcode rc = curl_url_get(handle.get(), which, &value, flags);
    // curl may hand over a copy even when it reports a failure (a host it cannot convert).
    std::unique_ptr<char, decltype(&curl_free)> owned(value, &curl_free);
    if (rc == CURLUE_NO_HOST || rc == CURLUE_NO_QUERY) return std::optional<std::string>();
    if (rc != CURLUE_OK || !value) return tl::unexpected(rc);
    return std::optional<std::string>(std::string(value));
  };
  auto host = part(CURLUPART_HOST, 0);
#ifdef CURLU_PUNYCODE
  // An international host in its ASCII form where this libcurl can convert it.
  if (auto ascii = part(CURLUPART_HOST, CURLU_PUNYCODE)) host = std::move(ascii);
#endif
  // A failed conversion to ASCII is not an error by itself: host then still holds the result of
  // the plain lookup above.
  if (!host) return tl::unexpected(std::string(curl_url_strerror(host.error())));
  if (*host) out.host = util::ascii_lower(**host);
  auto path = part(CURLUPART_PATH, 0);
  if (!path) return tl::unexpected(std::string(curl_url_strerror(path.error())));
  out.path = path->value_or("");
  auto query = part(CURLUPART_QUERY, 0);
  if (!query) return tl::unexpected(std::string(curl_url_strerror(query.error())));
  out.query = std::move(*query);
  return out;
}

std::string percent_decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a cut-off "%4" at the end is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // For "%2b" this is 2 * 16 + 11 = 43, the "+" character.
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> form_decode(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  while (true) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (!pair.empty()) {
      const auto eq = pair.find('=');
      auto decode = [](std::string_view piece) {
        // Plus signs are replaced before the percent escapes are decoded; the other way round, a
        // "%2B" would end up as a space.
        std::string plus(piece);
        for (char& c : plus)
          if (c == '+') c = ' ';
        // The UTF-8 repair comes last because one character may be spread over several escapes, as
        // in "%E2%82%AC".
        return util::lossy_utf8(percent_decode(plus));
      };
      // With no "=", eq is npos and substr takes the whole pair as the name, so "c" gives the name
      // "c" and an empty value.
      out.emplace_back(decode(pair.substr(0, eq)),
                       eq == std::string_view::npos ? std::string() : decode(pair.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

}  // namespace quarnel::network
