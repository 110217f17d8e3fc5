// A command_history.txt as the game or damage left it; the lines merged as a sync point merges
// them. A history written back reads as the same lines, and a merge never grows past 50 lines
// beyond what the shared list already held.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "settings_sync/engine/payload.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace s = quarnel::settings_sync;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto history = s::parse_history(bytes);
  if (!history) return 0;
  auto again = s::parse_history(s::render_history(*history));
  if (!again || again->lines != history->lines) __builtin_trap();
  const auto& lines = history->lines;
  const std::size_t third = lines.size() / 3;
  const std::span<const std::string> all(lines);
  const auto merged = s::merge_history(all.subspan(0, third), all.subspan(third / 2), all.subspan(third));
  if (merged.size() > std::max<std::size_t>(50, lines.size() - third)) __builtin_trap();
  return 0;
}
