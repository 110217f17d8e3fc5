/*
 * Appends readable forms of texts, booleans and numbers to a string for debugging, and formats
 * doubles for people. The two number forms differ on whole values: the debug form keeps ".0", the
 * display form drops it.
 */
#include "util/debug_text.hpp"

#include <fmt/format.h>

#include <cmath>

namespace quarnel::util {

void debug_write(std::string& out, std::string_view text) {
  out += '"';
  // Read as unsigned so that UTF-8 bytes from 0x80 up are not negative and mistaken for control
  // characters below 0x20.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void debug_write(std::string& out, bool value) { out += value ? "true" : "false"; }
void debug_write(std::string& out, std::uint16_t value) { out += std::to_string(value); }
void debug_write(std::string& out, std::uint32_t value) { out += std::to_string(value); }
void debug_write(std::string& out, std::uint64_t value) { out += std::to_string(value); }

void debug_write(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
  } else if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
  } else {
    std::string text = fmt::format("{}", value);
    out += text;
    if (text.find_first_of(".e") == std::string::npos) out += ".0";
  }
}

std::string display_number(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Byte counts stay below 2^53 and read best as plain digits.
  if (value == std::trunc(value) && std::fabs(value) < 9.2e18) {
    // The bound of 9.2e18 lies just below 2^63, which keeps this conversion in range. Larger whole
    // values use the general format.
    return std::to_string(static_cast<std::int64_t>(value));
  }
  return fmt::format("{}", value);
}

}  // namespace quarnel::util
