#pragma once

#include <optional>
#include <string>
#include <string_view>

// Standard Base64 (RFC 4648 alphabet with "=" padding).
namespace quarnel::util {

std::string base64_encode(std::string_view bytes);

// The bytes, or the reason the text is not canonical Base64: a character outside the alphabet,
// a length that is not a multiple of four, misplaced padding or non-zero padding bits.
struct Base64Decoded {
  std::optional<std::string> bytes;
  std::string error;
};
Base64Decoded base64_decode(std::string_view text);

}  // namespace quarnel::util
