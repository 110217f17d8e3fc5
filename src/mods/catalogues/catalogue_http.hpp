#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <tl/expected.hpp>

#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "model/mod_source.hpp"
#include "network/client.hpp"
#include "network/request.hpp"
#include "util/record_reader.hpp"

// What every catalogue client does the same way: encoding, sending, judging the status and
// reading the answer strictly.
namespace quarnel::mods {

// Catalogues want to know who asks; this replaces the network layer's own user agent.
inline constexpr std::string_view kCatalogueUserAgent =
    "quarnel-mc/Rorodozu (github.com/quarnel-mc/quarnel)";

// Every byte but ASCII letters, digits and "-._~" as "%XX" (upper-case hex).
std::string percent_encode(std::string_view text);

// "k=v&k2=v2" in the pairs' order, both sides percent-encoded; no leading "?".
using QueryPairs = std::vector<std::pair<std::string, std::string>>;
std::string build_query(const QueryPairs& pairs);

// A base address and a path built of segments; each id segment is percent-encoded, so an id
// such as "../x" or "a?b#c" can never reach another endpoint.
std::string segment(std::string_view id);

// Whether the path of `url` has an empty, "." or ".." segment: one made of an id that names no
// project, which the URL rules would drop or turn into a step up to another endpoint (that
// would still get the request's key). Such a request is never sent.
bool has_unusable_segment(std::string_view url);
// ModsNotFound of the source, as a catalogue's 404 for an unknown project answers.
Error not_found(ModSource source);

network::Headers catalogue_headers(network::Headers extra = {});

// A plain network failure as ModsNetwork for `url` (same failure and details); any other error
// as it is.
Error as_mods_network(Error error, const std::string& url);

// The request layer's answer or its error, with a plain network failure turned into
// ModsNetwork for `url`. `label` names the requests in the network log.
Result<network::GatedResponse> catalogue_get(const std::string& url, network::Headers headers,
                                             std::string_view label = "mods");
Result<network::GatedResponse> catalogue_post(const std::string& url, network::Headers headers,
                                              std::string body, std::string_view label = "mods");

// ModsNetwork {url, http_status, "HTTP <status>"}.
Error catalogue_status_error(const std::string& url, std::uint16_t status);
// ModsNotFound for 404 when `not_found_is_own` holds, else catalogue_status_error; none for 2xx.
std::optional<Error> judge_status(const std::string& url, std::uint16_t status, ModSource source,
                                  bool not_found_is_own);

// The answer read strictly as `T`: one JSON value and white space after it, no member twice,
// integers within their type. The failure names the field or the kinds of value and ends with
// " at line L column C".
template <class T>
tl::expected<T, std::string> read_answer(std::string_view body) {
  auto doc = util::parse_record_text(body);
  if (!doc) return tl::unexpected(std::move(doc.error()));
  T value{};
  if (auto err = ipc::Codec<T>::read(doc->root(), value)) {
    const bool content = err.spot() == ipc::ReadError::Spot::Content;
    return tl::unexpected(doc->describe_failure(*err, err.node(), content));
  }
  return value;
}

// read_answer with its failure as ModsDecode of the source.
template <class T>
Result<T> decode_answer(std::string_view body, ModSource source);

Error decode_error(ModSource source, std::string details);

template <class T>
Result<T> decode_answer(std::string_view body, ModSource source) {
  auto value = read_answer<T>(body);
  if (!value) return error::fail(decode_error(source, std::move(value.error())));
  return std::move(*value);
}

// GET, status judged, answer decoded: the common road of a catalogue read.
template <class T>
Result<T> get_answer(const std::string& url, ModSource source, bool not_found_is_own,
                     network::Headers headers = {}, std::string_view label = "mods") {
  if (has_unusable_segment(url)) return error::fail(not_found(source));
  auto response = catalogue_get(url, std::move(headers), label);
  if (!response) return error::fail(std::move(response.error()));
  if (auto failure = judge_status(url, response->status, source, not_found_is_own))
    return error::fail(std::move(*failure));
  return decode_answer<T>(response->body, source);
}

// A signed 64-bit JSON integer; the shared codec has none.
struct SignedInt {
  std::int64_t value = 0;
  friend bool operator==(const SignedInt&, const SignedInt&) = default;
};

}  // namespace quarnel::mods

namespace quarnel::ipc {
template <>
struct Codec<mods::SignedInt> {
  static ReadError read(const util::Json& in, mods::SignedInt& out);
  static std::string expecting() { return "i64"; }
};
}  // namespace quarnel::ipc
