// Console bytes of a server process: every line reaches the front end as valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "servers/running/runtime.hpp"
#include "util/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string line = quarnel::servers::decode_console_line(bytes);
  if (!quarnel::util::valid_utf8(line)) __builtin_trap();
  if (quarnel::util::valid_utf8(bytes) && line != bytes) __builtin_trap();
  return 0;
}
