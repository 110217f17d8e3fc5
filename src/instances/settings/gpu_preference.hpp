/*
 * Ties each GPU choice to its token and its identifier in one table, which enum_names returns as a
 * span, while type_meta supplies the type's name and description.
 */
#pragma once

#include <span>

#include "ipc/codec.hpp"
#include "ipc/codec.hpp"
#include "util/token_enum.hpp"

namespace quarnel::instances {

// Which GPU the game process should prefer; the first value is the default.
enum class GpuPreference { Auto, HighPerformance, PowerSaving };

// A new enumerator needs its own row here, since enum_names exposes just this array.
inline constexpr util::EnumName<GpuPreference> gpu_preference_names[] = {
    {GpuPreference::Auto, "auto", "Auto"},
    {GpuPreference::HighPerformance, "high_performance", "HighPerformance"},
    {GpuPreference::PowerSaving, "power_saving", "PowerSaving"},
};

constexpr std::span<const util::EnumName<GpuPreference>> enum_names(GpuPreference) {
  return gpu_preference_names;
}
constexpr ipc::TypeMeta type_meta(GpuPreference) {
  return {"quarnel_lib::settings", "GpuPreference", " Which GPU the game process should prefer."};
}

QUARNEL_TOKEN_ENUM_JSON(GpuPreference)

}  // namespace quarnel::instances

