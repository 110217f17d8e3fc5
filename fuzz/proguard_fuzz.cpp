// The official ProGuard mappings, converted as "--sanitize" asks.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "forge/proguard.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)quarnel::forge::parse_proguard_mappings(
      std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
