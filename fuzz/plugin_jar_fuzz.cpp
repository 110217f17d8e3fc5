// The plugin descriptor check on arbitrary bytes: it never fails, and it answers yes exactly when
// the archive has plugin.yml or paper-plugin.yml at its root.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "servers/content/plugins.hpp"
#include "util/memory_zip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const bool found = quarnel::servers::has_plugin_descriptor(bytes);
  auto zip = quarnel::util::MemoryZip::open(bytes);
  const bool expected = zip && (zip->locate("plugin.yml").has_value() || zip->locate("paper-plugin.yml").has_value());
  if (found != expected) __builtin_trap();
  return 0;
}
