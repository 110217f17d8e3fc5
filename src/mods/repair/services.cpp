/*
 * Each lookup prefers the function a caller supplied and falls back to the built-in catalogue
 * client or memory reading when that function is empty.
 */
#include "mods/repair/services.hpp"

#include "instances/store.hpp"

namespace quarnel::mods::repair {

std::shared_ptr<ModPlatform> RepairServices::client(ModSource source) const {
  if (platform) return platform(source);
  return std::shared_ptr<ModPlatform>(platform_for(source));
}

std::optional<std::uint64_t> RepairServices::ram_mb() const {
  return total_ram_mb ? total_ram_mb() : instances::total_ram_mb();
}

}  // namespace quarnel::mods::repair
