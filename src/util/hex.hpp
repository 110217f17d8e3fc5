#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace quarnel::util {

// Lower-case hexadecimal, two digits a byte.
std::string to_hex(std::span<const unsigned char> bytes);

// `bytes` bytes from the system's random source, in hexadecimal; nothing when the source fails.
std::optional<std::string> random_hex(std::size_t bytes);

}  // namespace quarnel::util
