// The presence follower reads the game's latest.log line by line.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "presence/log_scan.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)quarnel::presence::scan_log_tail_for_world(
      std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
