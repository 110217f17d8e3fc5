#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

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
  struct DanglingPercent {
    static constexpr const char* tag = "dangling_percent";
    static constexpr const char* name = "DanglingPercent";
    template <class Self, class F>
    static void fields(Self&, F&&) {}
    friend bool operator==(const DanglingPercent&, const DanglingPercent&) = default;
  };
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
  friend bool operator==(const FormatError&, const FormatError&) = default;
};

namespace detail {
template <class J>
void write_format_error(J& j, const FormatError& v) {
  j = J::object();
  std::visit(
      [&](const auto& x) {
        j["kind"] = x.tag;
        x.fields(x, [&](const char* key, const auto& field) { j[key] = field; });
      },
      v.value);
}

// The specifier is a character, and debug text shows characters in single quotes.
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

inline void to_json(nlohmann::ordered_json& j, const FormatError& v) {
  detail::write_format_error(j, v);
}
inline void to_json(nlohmann::json& j, const FormatError& v) { detail::write_format_error(j, v); }

inline void from_json(const nlohmann::json& j, FormatError& v) {
  using E = FormatError;
  const auto kind = j.at("kind").get<std::string>();
  if (kind == E::UnsupportedSpecifier::tag) {
    v.value = E::UnsupportedSpecifier{j.at("specifier").get<std::string>()};
  } else if (kind == E::DanglingPercent::tag) {
    v.value = E::DanglingPercent{};
  } else if (kind == E::IndexOutOfRange::tag) {
    v.value = E::IndexOutOfRange{j.at("index").get<std::uint32_t>(),
                                 j.at("available").get<std::uint32_t>()};
  } else {
    throw nlohmann::json::other_error::create(501, "unknown FormatError kind: " + kind, &j);
  }
}

// Also how the reason prints in a message: `UnsupportedSpecifier { specifier: 'd' }`.
inline void debug_write(std::string& out, const FormatError& v) {
  if (const auto* x = std::get_if<FormatError::UnsupportedSpecifier>(&v.value)) {
    out += FormatError::UnsupportedSpecifier::name;
    out += " { specifier: ";
    detail::debug_write_char(out, x->specifier);
    out += " }";
    return;
  }
  std::visit(
      [&](const auto& x) {
        util::DebugRecord record(out, x.name);
        x.fields(x, [&](const char* key, const auto& field) { record.field(key, field); });
      },
      v.value);
}

}  // namespace quarnel::l10n
