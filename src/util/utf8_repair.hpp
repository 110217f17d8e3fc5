#pragma once

#include <string>
#include <string_view>

namespace quarnel::util {

// `bytes` as text: each ill-formed UTF-8 sequence becomes U+FFFD.
std::string replace_invalid_utf8(std::string_view bytes);

}  // namespace quarnel::util
