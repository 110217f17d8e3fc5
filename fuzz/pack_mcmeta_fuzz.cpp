// pack.mcmeta and a client jar's version.json as any pack or jar may carry them: read field by
// field, judged in every era, and the stored snapshot read back unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "datapacks/mcmeta.hpp"
#include "worlds/client_version.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace d = quarnel::datapacks;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)quarnel::worlds::pack_version_of(text);
  const d::McmetaReading reading = d::read_pack_mcmeta(text);
  for (std::uint32_t major : {10u, 48u, 88u})
    (void)d::verdict(reading.mcmeta, d::GameFormat{major, 1});
  auto back = d::mcmeta_from_json(quarnel::util::Json::parse(d::mcmeta_to_json(reading.mcmeta).dump()));
  if (!back || !(*back == reading.mcmeta)) __builtin_trap();
  return 0;
}
