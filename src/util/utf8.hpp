#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quarnel::util {

// The length of the well-formed UTF-8 sequence that starts at `at` (1 to 4), or 0 when the bytes
// there are not one: a stray or missing continuation byte, an overlong form, a surrogate, or a
// code point above U+10FFFF.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at);

// Whether every byte of `bytes` belongs to a well-formed UTF-8 sequence.
bool valid_utf8(std::string_view bytes);

// The code point of the well-formed sequence of `length` bytes at `at`.
std::uint32_t utf8_code_point(std::string_view bytes, std::size_t at, std::size_t length);

// Appends the UTF-8 form of a code point (at most U+10FFFF).
void append_utf8(std::string& out, std::uint32_t code_point);

// Unicode's White_Space property: the ASCII blanks, U+0085, U+00A0, U+1680, U+2000 to U+200A,
// U+2028, U+2029, U+202F, U+205F and U+3000.
bool is_white_space(std::uint32_t code_point);

// `text` without white space at either end; ill-formed bytes count as text.
std::string_view trim_white_space(std::string_view text);

// The full Unicode lower-case form, for names compared regardless of letter case the way
// file systems and the game do: each code point's lower-case mapping (U+0130 becomes "i" with a
// combining dot); ill-formed bytes stay as they are.
std::string unicode_lower(std::string_view text);

}  // namespace quarnel::util
