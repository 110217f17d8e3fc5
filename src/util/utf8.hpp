#pragma once

#include <cstddef>
#include <string_view>

namespace quarnel::util {

// The length of the well-formed UTF-8 sequence that starts at `at` (1 to 4), or 0 when the bytes
// there are not one: a stray or missing continuation byte, an overlong form, a surrogate, or a
// code point above U+10FFFF.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at);

}  // namespace quarnel::util
