#pragma once

#include <span>
#include <string_view>

namespace quarnel::util {

// The bytes of a string, for the readers that take unsigned bytes (jars, digests).
inline std::span<const unsigned char> byte_view(std::string_view s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

}  // namespace quarnel::util
