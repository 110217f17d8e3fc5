// The cross-ids sidecar and the two catalogue hash-lookup replies; the first byte picks the
// reader. A sidecar that reads must write back and read again to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mods/identity/cross_ids.hpp"
#include "mods/identity/hash_lookup.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarnel::mods;
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0:
      if (auto file = parse_cross_ids(text)) {
        auto again = parse_cross_ids(cross_ids_text(*file));
        if (!again || !(*again == *file)) std::abort();
      }
      break;
    case 1: (void)read_version_files_enrich(text); break;
    case 2: (void)read_version_files_learn(text); break;
    case 3: (void)read_fingerprints_enrich(text); break;
    case 4: (void)read_fingerprints_learn(text); break;
  }
  return 0;
}
