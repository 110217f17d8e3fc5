// A mods folder's .quarnel-quarantine.json: what reads, written in the program's layout, reads as
// the same reasons, and writing those again gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "servers/content/quarantine.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarnel::servers::quarantine;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto reasons = parse_quarantine_reasons(text);
  if (!reasons) return 0;
  const std::string written = quarantine_bytes(*reasons);
  auto again = parse_quarantine_reasons(written);
  if (!again || *again != *reasons || quarantine_bytes(*again) != written) __builtin_trap();
  return 0;
}
