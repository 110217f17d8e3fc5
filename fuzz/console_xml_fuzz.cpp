// The game's XML console as the launch capture reads it. The input is the pieces the game
// writes, separated by NUL bytes. However the text is cut into pieces, the launch log gets the
// same bytes; text with no event in it comes out exactly as it went in; a small cap holds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "launch/console_xml.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using quarnel::launch::XmlConsole;
  const auto clock = [](std::int64_t ms) { return std::to_string(ms); };
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  constexpr std::size_t kCap = 512;

  XmlConsole pieces(clock, kCap);
  std::string by_piece, whole_text;
  std::size_t start = 0;
  for (;;) {
    const std::size_t cut = input.find('\0', start);
    const std::string_view piece = input.substr(start, cut - start);
    whole_text.append(piece);
    pieces.feed(piece, by_piece);
    if (cut == std::string_view::npos) break;
    start = cut + 1;
  }
  pieces.finish(by_piece);

  XmlConsole whole(clock, kCap);
  std::string at_once;
  whole.feed(whole_text, at_once);
  whole.finish(at_once);
  if (at_once != by_piece) __builtin_trap();
  if (whole_text.find("<log4j:Event") == std::string::npos && at_once != whole_text) __builtin_trap();
  return 0;
}
