// A pack archive as the user picks or drops it: its kind, its Modrinth index or CurseForge
// manifest (without a key, so nothing is asked of the network), and the override entries with
// their world keys. None may crash or hold more than the caps allow, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mods/modpack/import/overrides.hpp"
#include "mods/modpack/import/pack_read.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarnel::mods::modpack;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto zip = quarnel::util::MemoryZip::open(bytes, 64u << 20);
  if (!zip) return 0;
  const ModpackEndpoints endpoints;
  (void)read_pack_summary(*zip, endpoints, std::nullopt);
  for (const auto& entry : list_override_entries(*zip)) {
    (void)override_world_key(entry.rel_path);
    (void)is_pack_content_path(entry.rel_path);
    (void)zip->stat_at(entry.index);
  }
  return 0;
}
