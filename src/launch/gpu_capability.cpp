/*
 * Turns the graphics adapters found by the DRM probe into one of three answers: unknown, a single
 * GPU, or a list with a high and a low choice. The registered command probes on each call and
 * hands the result to gpu_capability_of, which keeps no state and can be tested with made-up
 * lists.
 */
#include "launch/gpu_capability.hpp"

#include <algorithm>

namespace quarnel::launch {

using instances::GpuCapability;

GpuCapability gpu_capability_of(const std::optional<std::vector<platform::DrmGpu>>& gpus) {
  if (!gpus) return {GpuCapability::Unknown{"the DRM devices under /sys/class/drm cannot be read"}};
  std::vector<platform::DrmGpu> unique;
  // Adapters are compared by name alone, so two cards of one name count once.
  for (const auto& gpu : *gpus)
    if (std::none_of(unique.begin(), unique.end(),
                     [&](const platform::DrmGpu& g) { return g.name == gpu.name; }))
      unique.push_back(gpu);
  // An empty list lands here as well.
  if (unique.size() < 2) return {GpuCapability::SingleGpu{}};
  GpuCapability::Available available;
  for (const auto& gpu : unique) available.gpus.push_back({gpu.name});
  available.high = platform::preferred_gpu_name(unique, true);
  available.low = platform::preferred_gpu_name(unique, false);
  return {std::move(available)};
}

namespace {

Result<instances::GpuStatus> gpu_capability() {
  return instances::GpuStatus{instances::GpuMechanism::LinuxEnv,
                              gpu_capability_of(platform::probe_drm_gpus())};
}

}  // namespace

void register_gpu_capability_command(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&gpu_capability>(
      "gpu_capability", ipc::Mode::Async,
      " Probes the GPU-selection capability for the Settings page, with the mechanism this\n"
      " system uses (the PRIME offload environment of the game process), so the page can\n"
      " describe it truthfully. Read-only."));
}

}  // namespace quarnel::launch
