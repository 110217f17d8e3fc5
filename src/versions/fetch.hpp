#pragma once

#include <string>
#include <string_view>

#include "error/error.hpp"
#include "network/errors.hpp"
#include "network/request.hpp"
#include "util/json.hpp"
#include "versions/strict_json.hpp"

namespace quarnel::versions {

// The body of a 2xx answer; other statuses are Network { http_status }.
Result<std::string> fetch_body(const std::string& url, std::string_view label);

// GET `url` and read the body as one JSON value: a key given twice keeps its last value, and
// nesting is limited, so a hostile document cannot exhaust the stack when it is written back.
// A body that does not read is the network layer's unreadable answer ("parse: ...").
Result<util::Json> fetch_value(const std::string& url, std::string_view label);

// GET `url` and read the body strictly as `T`. A status outside 2xx is Network { http_status };
// a body that does not read is the network layer's unreadable answer ("parse: ...").
template <class T>
Result<T> fetch_strict(const std::string& url, std::string_view label) {
  auto body = fetch_body(url, label);
  if (!body) return error::fail(std::move(body.error()));
  auto value = read_strict<T>(*body);
  if (!value)
    return error::fail(network::bad_response_error(label, url, "parse: " + value.error()));
  return std::move(*value);
}

// True for Network { http_status 404 }.
bool is_http_404(const Error& error);

}  // namespace quarnel::versions
