#pragma once

#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace quarnel::util {

// Standard base64 (RFC 4648 section 4) with "=" padding, no line breaks.
std::string base64_encode(std::string_view bytes);
// The URL-safe alphabet ("-" and "_") without padding (RFC 4648 section 5).
std::string base64url_encode(std::string_view bytes);
// Standard base64 read strictly: the standard alphabet only, padding to a multiple of four,
// no white space, and zero bits where the last character has bits to spare. The failure says
// what was wrong and where.
tl::expected<std::string, std::string> base64_decode(std::string_view text);

}  // namespace quarnel::util
