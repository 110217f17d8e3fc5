#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the build step does to each front-end file; the tests use the same functions.
namespace quarnel::frontend {

// "'sha256-<base64>'" of the text with CR LF and lone CR turned into LF.
std::string script_hash(std::string_view text);

// The text of every non-empty inline <script> element (those without a src), in order.
std::vector<std::string> inline_scripts(std::string_view html);

// One complete brotli stream with a 2^22 window.
std::string brotli_compress(std::string_view bytes);
std::optional<std::string> brotli_decompress(std::string_view compressed);

}  // namespace quarnel::frontend
