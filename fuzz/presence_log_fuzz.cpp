// The presence follower reads the game's latest.log line by line.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "presence/log_scan.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)quarnel::presence::classify_log_line(
      std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
