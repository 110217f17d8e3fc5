/*
 * Decodes, checks, repairs, trims and lower-cases UTF-8 held in plain byte strings.
 * utf8_sequence_length alone decides what is well formed; the loops ask it first and call
 * utf8_code_point, which checks nothing, only on a non-zero length. Ill-formed bytes fail
 * validation, stop trimming, become U+FFFD in the lossy copy and pass through lower-casing
 * unchanged.
 */
#include "util/utf8.hpp"

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <cstring>

#include "util/lossy_utf8.hpp"

namespace quarnel::util {

// Reads s[i] before any bounds check, so `i` must be below s.size().
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  // A continuation byte (0x80 to 0xBF) or a lead of 0xF8 and above matches no pattern and gives 0.
  const std::size_t n = b < 0x80           ? 1
                        : (b >> 5) == 0x6  ? 2
                        : (b >> 4) == 0xE  ? 3
                        : (b >> 3) == 0x1E ? 4
                                           : 0;
  // Rejects a sequence cut off by the end of the text before the loop below reads past it.
  if (n == 0 || i + n > s.size()) return 0;
  // Keeps the lead byte's payload bits; each continuation byte adds six. E2 82 AC goes 0x2, 0x82,
  // 0x20AC.
  std::uint32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  // C0 AF decodes to 0x2F, which fits in one byte, so it is refused as overlong.
  const bool overlong = (n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    // Logs are mostly ASCII: 32 bytes at a time while no high bit is set.
    std::uint64_t w[4];
    // The size test comes first, so memcpy never reads past the end; copying also avoids an
    // unaligned load. A block with a high bit falls through to a single sequence, then the block
    // test is tried again from there.
    if (i + sizeof w <= s.size() && (std::memcpy(w, s.data() + i, sizeof w),
                                     ((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ull) == 0)) {
      i += sizeof w;
      continue;
    }
    const std::size_t n = utf8_sequence_length(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::uint32_t utf8_code_point(std::string_view s, std::size_t i, std::size_t n) {
  auto cp = static_cast<std::uint32_t>(static_cast<unsigned char>(s[i]));
  // For lengths 2, 3 and 4 the mask is 0x1F, 0x0F and 0x07. Length 1 must skip it: 0x3F would turn
  // 'A' (0x41) into 0x01.
  if (n > 1) cp &= 0x7Fu >> n;
  for (std::size_t k = 1; k < n; ++k) {
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
  }
  return cp;
}

bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// The result is a view into the caller's bytes, so it lives no longer than they do.
std::string_view trim_white_space(std::string_view s) {
  while (!s.empty()) {
    const std::size_t n = utf8_sequence_length(s, 0);
    if (n == 0 || !is_white_space(utf8_code_point(s, 0, n))) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    // The start of the last sequence: step back over continuation bytes.
    std::size_t start = s.size() - 1;
    // Stops after at most four bytes, the longest sequence there is.
    while (start > 0 && s.size() - start < 4 &&
           (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
      --start;
    }
    const std::size_t n = utf8_sequence_length(s, start);
    // The sequence must reach exactly to the end. In "a\xA0" the step back lands on 'a', whose
    // length 1 is not the 2 bytes left, so the stray byte stays.
    if (n != s.size() - start || !is_white_space(utf8_code_point(s, start, n))) break;
    s.remove_suffix(n);
  }
  return s;
}

std::string lossy_utf8(std::string_view bytes) {
  if (valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  append_lossy_utf8(out, bytes);
  return out;
}

void append_lossy_utf8(std::string& out, std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t len = utf8_sequence_length(bytes, i);
    // Advances one byte per replacement, so a truncated E2 82 yields two U+FFFD.
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
}

// Picks the shortest form by range: 0x130 takes the two-byte branch and becomes C4 B0.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string unicode_lower(std::string_view text) {
  // Case mappings from the C library's Unicode tables, whatever locale the process runs in.
  static const locale_t utf8 = [] {
    // Made once, on first use, and kept for the life of the process. The "C" locale stands in when
    // C.UTF-8 is not available; ASCII letters are lowered below without either.
    locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return made ? made : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  }();
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8_sequence_length(text, i);
    if (length == 0) {
      out.push_back(text[i++]);
      continue;
    }
    const std::uint32_t cp = utf8_code_point(text, i, length);
    i += length;
    if (cp < 0x80) {
      out.push_back(cp >= 'A' && cp <= 'Z' ? static_cast<char>(cp - 'A' + 'a') : static_cast<char>(cp));
    } else if (cp == 0x130) {
      // towlower_l returns a single code point, but this letter lowers to two, 'i' and U+0307. The
      // result is a byte longer than the input.
      out += "i\xCC\x87";
    } else {
      append_utf8(out, static_cast<std::uint32_t>(towlower_l(static_cast<wint_t>(cp), utf8)));
    }
  }
  return out;
}

}  // namespace quarnel::util
