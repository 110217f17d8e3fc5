#pragma once

#include <string>
#include <string_view>

namespace quarnel::util {

// `bytes` with every byte that is not part of a well-formed UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace quarnel::util
