#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "model/mod_source.hpp"
#include "mods/catalogues/platform.hpp"

// What a repair plan asks of the world outside the instance, replaceable in tests.
namespace quarnel::mods::repair {

// A catalogue client for a source; the default is `platform_for`.
using PlatformFactory = std::function<std::shared_ptr<ModPlatform>(ModSource)>;

struct RepairServices {
  PlatformFactory platform;                                    // empty: platform_for
  std::function<std::optional<std::uint64_t>()> total_ram_mb;  // empty: the system's, via sysinfo

  std::shared_ptr<ModPlatform> client(ModSource source) const;
  std::optional<std::uint64_t> ram_mb() const;
};

}  // namespace quarnel::mods::repair
