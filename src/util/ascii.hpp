#pragma once

#include <string>
#include <string_view>

namespace quarnel::util {

// ASCII letters in lower case; other bytes, UTF-8 included, stay as they are. Hosts, digests,
// header names and file extensions compare this way whatever the locale.
inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace quarnel::util
