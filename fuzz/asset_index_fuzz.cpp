// The asset index reader, and the logical names it lists as paths under the assets folder.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "versions/assets.hpp"
#include "versions/strict_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarnel::versions;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // What the plain reader takes, the general reader takes the same.
  if (auto plain = read_plain_asset_index(text)) {
    auto general = read_strict<AssetIndex>(text);
    if (!general || general->map_to_resources != plain->map_to_resources ||
        general->is_virtual != plain->is_virtual ||
        general->objects.size() != plain->objects.size())
      __builtin_trap();
    for (auto a = plain->objects.begin(), b = general->objects.begin(); a != plain->objects.end();
         ++a, ++b) {
      if (a->first != b->first || a->second.hash != b->second.hash ||
          a->second.size != b->second.size)
        __builtin_trap();
    }
  }
  auto index = parse_asset_index(text);
  if (!index) return 0;
  for (const auto& [logical, object] : index->objects) {
    // A name that sanitises must stay below the folder it is joined to.
    if (auto path = sanitize_logical_asset_path(logical)) {
      if (path->is_absolute()) __builtin_trap();
      for (const auto& part : *path) {
        if (part == ".." || part == "." || part.empty()) __builtin_trap();
      }
    }
    (void)asset_object_url(object.hash);
  }
  return 0;
}
