#pragma once

#include <optional>
#include <vector>

#include "instances/settings/gpu_status.hpp"
#include "ipc/dispatcher.hpp"
#include "platform/drm_gpus.hpp"

namespace quarnel::launch {

// What the Settings page may offer for the adapters found (none: the probe could not run).
instances::GpuCapability gpu_capability_of(const std::optional<std::vector<platform::DrmGpu>>& gpus);

void register_gpu_capability_command(ipc::CommandRegistry& registry);

}  // namespace quarnel::launch
