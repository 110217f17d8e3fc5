/*
 * Reads the placeholders out of a language value and checks that a translation asks for no
 * argument its English text does not supply. parse_format_specs turns text into references,
 * numbers gives each reference its argument number, and within compares those with the count
 * available. validate_translation runs the English through these steps first, so a faulty English
 * text is reported before the translation is looked at.
 */
#include "l10n/validate.hpp"

#include <algorithm>
#include <limits>

namespace quarnel::l10n {

namespace {

// The UTF-8 character starting at `at`, whole (a stray byte alone).
std::string_view char_at(std::string_view text, std::size_t at) {
  // Needs `at` to be inside the text. The top bits of the first byte give the length: 0xC3 shifted
  // right by 5 is 6, so two bytes.
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t len = lead < 0x80 ? 1 : lead >> 5 == 0x6 ? 2 : lead >> 4 == 0xE ? 3 : lead >> 3 == 0x1E ? 4 : 1;
  // Keeps a sequence cut off by the end of the text from being read past it.
  len = std::min(len, text.size() - at);
  for (std::size_t i = 1; i < len; ++i)
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return text.substr(at, 1);
  return text.substr(at, len);
}

FormatError unsupported(std::string_view c) { return FormatError{FormatError::UnsupportedSpecifier{std::string(c)}}; }

// Every placeholder numbered: an explicit one by its index, the k-th sequential one by k.
std::vector<std::uint32_t> numbers(const std::vector<PlaceholderRef>& refs) {
  // Explicit indexes do not advance the sequential count: "%2$s %s" gives 2 and 1.
  std::vector<std::uint32_t> out;
  std::uint32_t sequential = 0;
  for (const auto& r : refs) out.push_back(r.explicit_index ? r.index : ++sequential);
  return out;
}

tl::expected<void, FormatError> within(const std::vector<PlaceholderRef>& refs, std::uint32_t available) {
  // Zero is refused separately because it is below any limit; it comes from "%0$s" or from an
  // index too large for 32 bits. The first offender in text order is the one reported.
  for (const auto n : numbers(refs))
    if (n == 0 || n > available) return tl::unexpected(FormatError{FormatError::IndexOutOfRange{n, available}});
  return {};
}

}  // namespace

tl::expected<std::vector<PlaceholderRef>, FormatError> parse_format_specs(std::string_view text) {
  std::vector<PlaceholderRef> out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '%') {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
    bool explicit_index = false;
    std::uint32_t index = 0;
    // Digits form an index only when a '$' follows them. Otherwise this stays on the first digit,
    // so "%12" is refused with "1" as the specifier.
    std::size_t conv = i + 1;
    if (j > i + 1 && j < text.size() && text[j] == '$') {
      explicit_index = true;
      std::uint64_t n = 0;
      for (std::size_t k = i + 1; k < j; ++k) {
        // Before each step n fits in 32 bits, so ten times n plus a digit cannot overflow 64.
        n = n * 10 + static_cast<std::uint64_t>(text[k] - '0');
        if (n > std::numeric_limits<std::uint32_t>::max()) {
          n = 0;  // too large for 32 bits: reads as 0
          break;
        }
      }
      index = static_cast<std::uint32_t>(n);
      conv = j + 1;
    }
    if (conv >= text.size()) return tl::unexpected(FormatError{FormatError::DanglingPercent{}});
    const char c = text[conv];
    if (c == 's') {
      out.push_back({explicit_index, index});
    } else if (c != '%' || explicit_index) {
      return tl::unexpected(unsupported(char_at(text, conv)));
    }
    i = conv + 1;
  }
  return out;
}

tl::expected<void, FormatError> validate_translation(std::string_view english, std::string_view translation) {
  auto en = parse_format_specs(english);
  if (!en) return tl::unexpected(en.error());
  std::uint32_t sequential = 0;
  std::uint32_t available = 0;
  for (const auto& r : *en) {
    if (r.explicit_index) available = std::max(available, r.index);
    else ++sequential;
  }
  // The two ways of counting overlap and are not added up: "%1$s %s" supplies one argument,
  // because both refer to the first.
  available = std::max(available, sequential);
  // Catches an English text such as "%0$s", whose highest index is 0 and which so supplies
  // nothing.
  if (auto ok = within(*en, available); !ok) return ok;
  auto tr = parse_format_specs(translation);
  if (!tr) return tl::unexpected(tr.error());
  return within(*tr, available);
}

}  // namespace quarnel::l10n
