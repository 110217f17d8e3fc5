/*
 * Encodes bytes in the standard or the URL-safe base64 alphabet and decodes the standard one
 * strictly. Both encoders share one routine that differs by alphabet and padding. The decoder
 * looks characters up in a table built at compile time and accepts just one spelling for any byte
 * string.
 */
#include "util/base64.hpp"

#include <fmt/format.h>

#include <array>

namespace quarnel::util {

namespace {

constexpr std::string_view kStandard =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrl =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(std::string_view bytes, std::string_view alphabet, bool pad) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8. That is exact with padding and
  // slightly too much without.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes form one 24-bit number that is cut into four 6-bit indexes: "Man" is 0x4D616E,
    // giving 19, 22, 5 and 46, or "TWFu".
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // The missing low bytes count as zero. "Ma" gives the indexes 19, 22 and 4, so "TWE" plus one
    // "=".
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    if (rest == 2) out += alphabet[(v >> 6) & 63];
    if (pad) out.append(rest == 1 ? "==" : "=");
  }
  return out;
}

constexpr std::array<signed char, 256> decode_table() {
  std::array<signed char, 256> table{};
  // Bytes outside the alphabet stay at -1. That includes "=", so one in a place where padding is
  // not allowed is refused as an invalid byte.
  for (auto& v : table) v = -1;
  for (std::size_t i = 0; i < kStandard.size(); ++i)
    table[static_cast<unsigned char>(kStandard[i])] = static_cast<signed char>(i);
  return table;
}

}  // namespace

std::string base64_encode(std::string_view bytes) { return encode(bytes, kStandard, true); }
std::string base64url_encode(std::string_view bytes) { return encode(bytes, kUrl, false); }

tl::expected<std::string, std::string> base64_decode(std::string_view text) {
  static constexpr auto kTable = decode_table();
  if (text.size() % 4 != 0) return tl::unexpected(std::string("invalid length"));
  std::size_t padding = 0;
  // Counts two at most; a third "=" reaches the table lookup and fails there.
  if (!text.empty() && text.back() == '=')
    padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    unsigned v = 0;
    const bool last = i + 4 == text.size();
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      if (last && c == '=' && j >= 4 - padding) {
        v <<= 6;
        continue;
      }
      const signed char d = kTable[static_cast<unsigned char>(c)];
      if (d < 0)
        return tl::unexpected(fmt::format("invalid byte {}, offset {}",
                                          static_cast<unsigned>(static_cast<unsigned char>(c)),
                                          i + j));
      v = (v << 6) | static_cast<unsigned>(d);
    }
    // With two "=" only the top 8 of 24 bits carry data. "TR==" gives 0x4D1000, whose low 16 bits
    // are not zero; accepting it would give "TQ==" a second spelling.
    if (last && padding == 2 && (v & 0xFFFF) != 0)
      return tl::unexpected(fmt::format("invalid last symbol, offset {}", i + 1));
    // Here the low 8 bits are spare: "TWF=" gives 0x4D6140 and is refused for the remaining 0x40.
    if (last && padding == 1 && (v & 0xFF) != 0)
      return tl::unexpected(fmt::format("invalid last symbol, offset {}", i + 2));
    out += static_cast<char>((v >> 16) & 0xFF);
    if (!(last && padding == 2)) out += static_cast<char>((v >> 8) & 0xFF);
    if (!(last && padding >= 1)) out += static_cast<char>(v & 0xFF);
  }
  return out;
}

}  // namespace quarnel::util
