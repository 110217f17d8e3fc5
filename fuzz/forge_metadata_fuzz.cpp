// The loaders' build lists: maven-metadata.xml read as Forge and as NeoForge metadata, the same
// bytes as promotions_slim.json, and every listed build ordered and marked for its game version.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "forge/build_list.hpp"
#include "forge/installer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarnel::forge;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)parse_sha1_sidecar(bytes);
  auto promoted = promoted_versions(bytes);
  const std::map<std::string, std::string> promos = promoted ? *promoted : decltype(promos){};
  if (auto forge = parse_forge_metadata(bytes)) {
    for (const auto& b : *forge) (void)select_builds(*forge, b.mc, promos);
  }
  if (auto neo = parse_neoforge_metadata(bytes)) {
    for (const auto& b : neo->builds) (void)select_builds(neo->builds, b.mc, promos);
    for (const auto& id : neo->snapshots)
      (void)no_builds_error(ForgeFlavor::NeoForge, id, neo->snapshots, neo->unrecognised.size());
  }
  return 0;
}
