#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The machine's display adapters as the kernel's DRM devices show them.
namespace quarnel::platform {

struct DrmGpu {
  std::string name;  // "Intel GPU [8086:46a6]": the vendor's name and the PCI ids
  bool integrated = false;
};

// One entry per PCI device behind /sys/class/drm/card<N>, in card order, a device listed once.
// None when the folder cannot be read at all; an empty list on a machine without a GPU.
std::optional<std::vector<DrmGpu>> probe_drm_gpus(
    const std::filesystem::path& drm = "/sys/class/drm");

// The adapter a preference resolves to: the first discrete one for high performance, the first
// integrated one for power saving; none with fewer than two adapters or none of that kind.
std::optional<std::string> preferred_gpu_name(const std::vector<DrmGpu>& gpus, bool high_performance);

}  // namespace quarnel::platform
