#include "network/response.hpp"

#include "network/errors.hpp"
#include "network/request.hpp"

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
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t n = b < 0x80           ? 1
                          : (b >> 5) == 0x6  ? 2
                          : (b >> 4) == 0xE  ? 3
                          : (b >> 3) == 0x1E ? 4
                                             : 0;
    bool ok = n != 0 && i + n <= s.size();
    std::uint32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; ok && k < n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      ok = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (ok) {
      const bool overlong =
          (n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
      ok = !overlong && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (!ok) return fmt::format("invalid utf-8 sequence at byte {}", i);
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
    return util::Json::parse(*body);
  } catch (const util::Json::exception& e) {
    return error::fail(bad_response_error(label, url, std::string("parse: ") + e.what()));
  }
}

Result<std::string> fetch_bytes(std::string_view url, std::string_view label) {
  return fetch_ok_body(url, label);
}

}  // namespace quarnel::network
