#pragma once

#include <string>
#include <string_view>

#include "error/error.hpp"
#include "util/json.hpp"

namespace quarnel::network {

// GET through the gated path; a status outside 200..299 is a Network HttpStatus error.
Result<std::string> fetch_text(std::string_view url, std::string_view label);  // whole-body UTF-8
Result<util::Json> fetch_json(std::string_view url, std::string_view label);   // one document
Result<std::string> fetch_bytes(std::string_view url, std::string_view label);

// The position and description of the first invalid UTF-8 sequence, or none when valid.
std::optional<std::string> utf8_problem(std::string_view bytes);

}  // namespace quarnel::network
