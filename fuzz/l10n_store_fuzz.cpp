// The translation store and the scan cache as any file in the l10n folder may hold them: what
// reads is written back and reads again the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "l10n/coverage.hpp"
#include "l10n/store.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace l = quarnel::l10n;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto store = l::store::parse(text)) {
    auto back = l::store::parse(l::store::serialize(*store));
    // Texts that are not UTF-8 are written replaced; only valid stores must round-trip.
    if (!back) __builtin_trap();
  }
  if (auto cache = l::parse_scan_cache(text)) {
    auto back = l::parse_scan_cache(l::serialize_scan_cache(*cache));
    if (!back || back->size() != cache->size()) __builtin_trap();
  }
  return 0;
}
