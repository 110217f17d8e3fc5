// The legacy @Mod scan: a class file read directly, and (first byte odd) a whole jar.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mods/compat/legacy_scan.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    (void)quarnel::mods::compat::scan_legacy_annotations(bytes);
  } else {
    (void)quarnel::mods::compat::read_mod_annotation(bytes);
  }
  return 0;
}
