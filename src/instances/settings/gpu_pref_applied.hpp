#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "instances/settings/gpu_preference.hpp"
#include "ipc/codec.hpp"

namespace quarnel::instances {

// A freshly installed Java runtime was given a preference other than auto, so the page can
// show a one-time notice.
struct GpuPrefApplied {
  instances::GpuPreference preference = instances::GpuPreference::Auto;
  std::optional<std::string> gpu_name;

  static constexpr std::string_view kEvent = "gpu-pref-applied";
  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::commands", "GpuPrefApplied",
      " The GPU preference was applied to a newly installed Java runtime."};
  static constexpr auto kFields =
      std::tuple(ipc::field("preference", &GpuPrefApplied::preference),
                 ipc::field("gpu_name", &GpuPrefApplied::gpu_name)
                     .doc(" The display adapter it resolves to; `null` when none is named."));
};

}  // namespace quarnel::instances
