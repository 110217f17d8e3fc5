/*
 * Turns script text into hash sources for a Content-Security-Policy, finds the inline scripts of a
 * page, and packs and unpacks bytes with brotli. inline_scripts returns the text as it stands in
 * the page, and script_hash evens out line ends itself, so the two can be chained directly. The
 * functions share no state. Failure shows in the return value: an empty string from packing,
 * nullopt from unpacking.
 */
#include "frontend/asset_build.hpp"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>

#include "util/ascii.hpp"

namespace quarnel::frontend {
namespace {

// Looks at every "src" in the tag and accepts one with white space before it and an equals sign
// after it, with spaces allowed between. "srcdoc=" therefore does not count.
bool has_src_attribute(std::string_view tag) {
  // Attribute names are case-insensitive; "data-src" is not "src".
  const std::string t = util::ascii_lower(tag);
  for (std::size_t at = t.find("src"); at != std::string::npos; at = t.find("src", at + 1)) {
    const char before = at == 0 ? ' ' : t[at - 1];
    std::size_t after = at + 3;
    while (after < t.size() && std::isspace(static_cast<unsigned char>(t[after]))) ++after;
    if (std::isspace(static_cast<unsigned char>(before)) && after < t.size() && t[after] == '=') {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string script_hash(std::string_view text) {
  std::string normal;
  normal.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      normal += '\n';
      // Skips the LF of a CR LF pair, so "a\r\nb" becomes "a\nb" with one line end and not two.
      // Browsers hash inline text after the same change.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      normal += text[i];
    }
  }
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(normal.data()), normal.size(), digest);
  // Base64 writes 4 characters for every 3 bytes begun: 32 bytes give 11 groups, 44 characters,
  // plus the closing NUL that EVP_EncodeBlock adds.
  unsigned char b64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  const int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
}

std::vector<std::string> inline_scripts(std::string_view html) {
  std::vector<std::string> out;
  // Searching runs on a lower-case copy, while the text is cut from html itself; this works
  // because both have the same length and offsets.
  const std::string low = util::ascii_lower(html);
  std::size_t pos = 0;
  while ((pos = low.find("<script", pos)) != std::string::npos) {
    const std::size_t tag_end = low.find('>', pos);
    if (tag_end == std::string::npos) break;
    const std::size_t close = low.find("</script", tag_end);
    // A script that is never closed ends the scan, and the ones found so far are still returned.
    if (close == std::string::npos) break;
    const std::string_view tag = html.substr(pos + 7, tag_end - pos - 7);
    if (!has_src_attribute(tag) && close > tag_end + 1) {
      out.emplace_back(html.substr(tag_end + 1, close - tag_end - 1));
    }
    pos = close + 8;
  }
  return out;
}

std::string brotli_compress(std::string_view bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 1024, '\0');
  std::size_t size = out.size();
  const bool ok = BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, bytes.size(),
                                        reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  // Even empty input packs to at least one byte, so an empty result can only mean failure.
  if (!ok) return {};
  out.resize(size);
  return out;
}

std::optional<std::string> brotli_decompress(std::string_view compressed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  std::size_t in_left = compressed.size();
  const auto* in = reinterpret_cast<const std::uint8_t*>(compressed.data());
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // Each round empties one buffer of output. Input that breaks off early asks for more input,
  // which ends the loop and counts as failure below.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t buf[65536];
    std::size_t out_left = sizeof buf;
    std::uint8_t* next = buf;
    result = BrotliDecoderDecompressStream(state, &in_left, &in, &out_left, &next, nullptr);
    out.append(reinterpret_cast<char*>(buf), sizeof buf - out_left);
  }
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

}  // namespace quarnel::frontend
