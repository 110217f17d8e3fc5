#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "ipc/codec.hpp"
#include "util/debug_text.hpp"

namespace quarnel::l10n {

// Why a translation breaks the game's format grammar ("%s", "%N$s", "%%"), with the
// offending detail so the front end can say what is wrong. Each value lists its fields
// once, through `fields(self, visit)`, in wire order.
struct FormatError {
  // A "%" followed by a character other than "s" or "%" (after "%N$", "%" too).
  struct UnsupportedSpecifier {
    static constexpr const char* tag = "unsupported_specifier";
    static constexpr const char* name = "UnsupportedSpecifier";
    std::string specifier;  // one character, UTF-8
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("specifier", self.specifier);
    }
    friend bool operator==(const UnsupportedSpecifier&, const UnsupportedSpecifier&) = default;
  };
  // A "%" or "%N$" at the end of the text.
  struct DanglingPercent : ipc::UnitValue<"dangling_percent", "DanglingPercent"> {};
  // Argument `index` is 0 or above the English text's `available` arguments.
  struct IndexOutOfRange {
    static constexpr const char* tag = "index_out_of_range";
    static constexpr const char* name = "IndexOutOfRange";
    std::uint32_t index = 0;
    std::uint32_t available = 0;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("index", self.index);
      f("available", self.available);
    }
    friend bool operator==(const IndexOutOfRange&, const IndexOutOfRange&) = default;
  };

  using Value = std::variant<UnsupportedSpecifier, DanglingPercent, IndexOutOfRange>;
  Value value;
  static constexpr ipc::TaggedSpec kSpec{"quarnel_lib::l10n::validate", "FormatError"};
  friend bool operator==(const FormatError&, const FormatError&) = default;
};

QUARNEL_TAGGED_JSON(FormatError)

namespace detail {
inline void debug_write_char(std::string& out, const std::string& c) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '\'';
  for (const char ch : c) {
    const auto byte = static_cast<unsigned char>(ch);
    switch (ch) {
      case '\0':
        out += "\\0";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\'':
        out += "\\'";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          out += "\\u{";
          if (byte >= 0x10) out += hex[byte >> 4];
          out += hex[byte & 0xf];
          out += '}';
        } else {
          out += ch;
        }
    }
  }
  out += '\'';
}
}  // namespace detail

inline void debug_write(std::string& out, const FormatError& v) {
  if (const auto* x = std::get_if<FormatError::UnsupportedSpecifier>(&v.value)) {
    out += FormatError::UnsupportedSpecifier::name;
    out += " { specifier: ";
    detail::debug_write_char(out, x->specifier);
    out += " }";
    return;
  }
  ipc::debug_write_tagged(out, v);
}

}  // namespace quarnel::l10n
