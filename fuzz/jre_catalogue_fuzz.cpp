// The runtime catalogue's index and a runtime's file manifest; the first byte picks the reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "jre/catalogue.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarnel::jre;
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    (void)parse_component_manifest(text);
    return 0;
  }
  auto index = parse_jre_toplevel(text);
  if (!index) return 0;
  for (const auto& [platform, components] : *index) {
    for (const auto& [component, builds] : components) {
      (void)select_jre_component(*index, platform, component);
    }
  }
  return 0;
}
