/*
 * Turns a GET into decoded content or a typed error. Each public fetch goes through fetch_ok_body,
 * which lets only 2xx bodies pass; fetch_text then requires valid UTF-8, fetch_json a parsable
 * document, and fetch_bytes nothing more. Decoding failures become bad-response errors, so parser
 * exceptions derived from std::exception do not reach the caller.
 */
#include "network/response.hpp"

#include "network/errors.hpp"
#include "network/request.hpp"
#include "util/utf8.hpp"

namespace quarnel::network {

namespace {

Result<std::string> fetch_ok_body(std::string_view url, std::string_view label) {
  auto response = network_get(std::string(url), {}, label);
  if (!response) return error::fail(std::move(response.error()));
  // The request path has already logged every such status except 404.
  if (response->status < 200 || response->status > 299)
    return error::fail(http_status_error(url, response->status));
  return std::move(response->body);
}

}  // namespace

std::optional<std::string> utf8_problem(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = util::utf8_sequence_length(s, i);
    // A length of 0 marks a bad sequence, and returning here also keeps the loop from standing
    // still. For "ab\xFF" the reported byte is 2.
    if (n == 0) return fmt::format("invalid utf-8 sequence at byte {}", i);
    i += n;
  }
  return std::nullopt;
}

Result<std::string> fetch_text(std::string_view url, std::string_view label) {
  auto body = fetch_ok_body(url, label);
  if (!body) return body;
  if (auto problem = utf8_problem(*body)) {
    return error::fail(bad_response_error(label, url, "not valid UTF-8: " + *problem));
  }
  return body;
}

Result<util::Json> fetch_json(std::string_view url, std::string_view label) {
  auto body = fetch_ok_body(url, label);
  if (!body) return error::fail(std::move(body.error()));
  try {
    return util::parse_json(*body);
  } catch (const std::exception& e) {
    return error::fail(bad_response_error(label, url, std::string("parse: ") + e.what()));
  }
}

Result<std::string> fetch_bytes(std::string_view url, std::string_view label) {
  return fetch_ok_body(url, label);
}

}  // namespace quarnel::network
