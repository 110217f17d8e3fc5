#pragma once

#include <string>
#include <string_view>

namespace quarnel::util {

// `bytes` with every byte that is not part of a well-formed UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// The same appended to `out`, for a caller that sized it already.
void append_lossy_utf8(std::string& out, std::string_view bytes);

}  // namespace quarnel::util
