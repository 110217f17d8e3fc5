#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quarnel::util {

// Lower-case hexadecimal, two digits a byte.
std::string to_hex(std::span<const unsigned char> bytes);

// The bytes of hexadecimal text in either letter case; none for an odd length or another
// character.
std::optional<std::string> from_hex(std::string_view hex);

// `bytes` bytes from the system's random source, in hexadecimal; nothing when the source fails.
std::optional<std::string> random_hex(std::size_t bytes);

}  // namespace quarnel::util
