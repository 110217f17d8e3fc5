// The log tail over a file a game keeps writing. The input is the pieces the game writes,
// separated by NUL bytes; an empty piece truncates the file, as a rotated log does. Every line
// the tail gives back is whole (ends with its line feed) and valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string_view>

#include "process/log_tail.hpp"
#include "scratch.hpp"
#include "util/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarnel;
  const auto file = fuzz::scratch_dir() / "latest.log";
  std::ofstream(file, std::ios::binary | std::ios::trunc).flush();
  process::LogTail tail;
  tail.path = file;  // `since` is the epoch: every write counts

  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  for (;;) {
    const std::size_t cut = input.find('\0', start);
    const std::string_view piece = input.substr(start, cut - start);
    if (piece.empty()) {
      std::ofstream(file, std::ios::binary | std::ios::trunc).flush();
    } else {
      std::ofstream(file, std::ios::binary | std::ios::app)
          .write(piece.data(), static_cast<std::streamsize>(piece.size()));
    }
    for (const auto& line : process::tail_log_file(tail)) {
      if (line.empty() || line.back() != '\n' || !util::valid_utf8(line)) __builtin_trap();
    }
    if (cut == std::string_view::npos) break;
    start = cut + 1;
  }
  return 0;
}
