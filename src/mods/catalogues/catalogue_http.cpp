/*
 * Prepares catalogue URLs and headers, sends the requests and turns failures into the errors the
 * mods commands report. A read through get_answer first refuses a URL with an unusable segment,
 * then sends it, judges the status and decodes the body. Failures of the request itself are
 * rewritten on the way out of catalogue_get and catalogue_post, whereas a bad HTTP status arrives
 * as a normal response and has to go through judge_status.
 */
#include "mods/catalogues/catalogue_http.hpp"

#include <fmt/format.h>

#include "mods/catalogues/platform.hpp"

namespace quarnel::mods {

namespace v = error::variants;

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Plain char may be signed, and a negative value would give a wrong index into kHex. The UTF-8
    // bytes C3 A9 come out as "%C3%A9".
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
        b == '.' || b == '_' || b == '~') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    }
  }
  return out;
}

std::string build_query(const QueryPairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Each pair adds at least "=", so out is empty only before the first pair, even when names and
    // values are empty.
    if (!out.empty()) out += '&';
    out += percent_encode(name);
    out += '=';
    out += percent_encode(value);
  }
  return out;
}

std::string segment(std::string_view id) { return percent_encode(id); }

bool has_unusable_segment(std::string_view url) {
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return false;
  const auto path = url.find('/', scheme + 3);
  if (path == std::string_view::npos) return false;
  // Cuts off the query and fragment. Without either, the count is far too large and substr stops
  // at the end of the text.
  url = url.substr(path + 1, url.find_first_of("?#", path) - (path + 1));
  while (true) {
    const auto slash = url.find('/');
    const std::string_view part = url.substr(0, slash);
    // percent_encode leaves dots alone, so an id of ".." arrives here unchanged. An empty id
    // leaves a double or trailing slash, which shows up as an empty part.
    if (part.empty() || part == "." || part == "..") return true;
    if (slash == std::string_view::npos) return false;
    url.remove_prefix(slash + 1);
  }
}

Error not_found(ModSource source) {
  return v::ModsNotFound{.platform = std::string(source_word(source))};
}

network::Headers catalogue_headers(network::Headers extra) {
  network::Headers headers;
  headers.reserve(extra.size() + 1);
  headers.emplace_back("user-agent", std::string(kCatalogueUserAgent));
  for (auto& h : extra) headers.push_back(std::move(h));
  return headers;
}

Error as_mods_network(Error error, const std::string& url) {
  if (const auto* net = error.get<v::Network>())
    return v::ModsNetwork{.url = url, .failure = net->failure, .details = net->details};
  return error;
}

namespace {

Result<network::GatedResponse> mapped(Result<network::GatedResponse> response,
                                      const std::string& url) {
  if (response) return response;
  return error::fail(as_mods_network(std::move(response.error()), url));
}

}  // namespace

Result<network::GatedResponse> catalogue_get(const std::string& url, network::Headers headers,
                                             std::string_view label) {
  return mapped(network::network_get(url, catalogue_headers(std::move(headers)), label), url);
}

Result<network::GatedResponse> catalogue_post(const std::string& url, network::Headers headers,
                                              std::string body, std::string_view label) {
  return mapped(
      network::network_post(url, catalogue_headers(std::move(headers)), std::move(body), label),
      url);
}

Error catalogue_status_error(const std::string& url, std::uint16_t status) {
  return v::ModsNetwork{.url = url,
                        .failure = {error::NetworkFailure::HttpStatus{status}},
                        .details = fmt::format("HTTP {}", status)};
}

std::optional<Error> judge_status(const std::string& url, std::uint16_t status, ModSource source,
                                  bool not_found_is_own) {
  // Redirect and "not modified" answers such as 304 lie outside this range and become errors.
  if (status >= 200 && status <= 299) return std::nullopt;
  if (status == 404 && not_found_is_own) return not_found(source);
  return catalogue_status_error(url, status);
}

Error decode_error(ModSource source, std::string details) {
  return v::ModsDecode{.platform = std::string(source_word(source)), .details = std::move(details)};
}

}  // namespace quarnel::mods

namespace quarnel::ipc {
ReadError Codec<mods::SignedInt>::read(const util::Json& in, mods::SignedInt& out) {
  if (in.is_number_unsigned()) {
    const auto v = in.get<std::uint64_t>();
    // Refuses what a signed value cannot hold: 9223372036854775807 passes, while
    // 9223372036854775808 would otherwise turn negative.
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return ReadError(invalid_value(in, expecting()), in);
    out.value = static_cast<std::int64_t>(v);
    return std::nullopt;
  }
  if (in.is_number_integer()) {
    out.value = in.get<std::int64_t>();
    return std::nullopt;
  }
  // Fractions, strings and null end here, and out keeps its old value.
  return ReadError(invalid_type(in, expecting()), in);
}
}  // namespace quarnel::ipc
