// What the VanillaTweaks service sends: a line's catalogue, a build reply and the bundle; the
// first byte picks the reader. A catalogue that reads is written and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mods/catalogues/catalogue_http.hpp"
#include "mods/vanillatweaks/build.hpp"
#include "util/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace vt = quarnel::mods::vanillatweaks;
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      if (auto catalogue = quarnel::mods::read_answer<vt::VtCatalogue>(text)) {
        quarnel::util::OrderedJson out;
        quarnel::ipc::Codec<vt::VtCatalogue>::write(out, *catalogue);
        auto back = quarnel::mods::read_answer<vt::VtCatalogue>(quarnel::util::dump_compact(out));
        if (!back || !(*back == *catalogue)) __builtin_trap();
      }
      break;
    case 1:
      (void)vt::vt_read_build_reply(text);
      break;
    default:
      if (auto files = vt::vt_extract_bundle(text)) {
        for (const auto& file : *files)
          if (file.bytes.size() > vt::kBundleEntryCap || file.filename.empty()) __builtin_trap();
      }
      break;
  }
  return 0;
}
