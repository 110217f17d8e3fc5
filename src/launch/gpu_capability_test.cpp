/*
 * Builds a small imitation of the /sys/class/drm tree in a temporary folder, runs the probe on it
 * and checks the capability derived from the result. The steps share one growing tree, so the
 * empty case must come before the cards are added.
 */
#include "launch/gpu_capability.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace quarnel::launch {
namespace {

namespace fs = std::filesystem;
using instances::GpuCapability;

// The device folder lies outside `drm` and is reached through a "device" link, as in sysfs.
void add_card(const fs::path& drm, const std::string& card, const std::string& pci,
              const char* vendor, const char* device) {
  const fs::path dev = drm.parent_path() / "devices" / pci;
  testing::write_file(dev / "vendor", std::string(vendor) + "\n");
  testing::write_file(dev / "device", std::string(device) + "\n");
  fs::create_directories(drm / card);
  fs::create_directory_symlink(dev, drm / card / "device");
}

TEST(GpuProbe, DrmCardsGiveTheCapability) {
  testing::TempDir dir;
  const fs::path drm = dir.path() / "drm";
  fs::create_directories(drm);
  EXPECT_EQ(platform::probe_drm_gpus(drm)->size(), 0u);
  EXPECT_EQ(gpu_capability_of(platform::probe_drm_gpus(drm)), GpuCapability{GpuCapability::SingleGpu{}});

  add_card(drm, "card1", "0000:01:00.0", "0x10de", "0x2504");
  add_card(drm, "card0", "0000:00:02.0", "0x8086", "0x46a6");
  // A connector folder and a render node must not be counted as further adapters, hence the size
  // of two below.
  fs::create_directories(drm / "card0-HDMI-A-1");
  fs::create_directory_symlink(dir.path() / "devices/0000:00:02.0", drm / "renderD128");
  const auto gpus = platform::probe_drm_gpus(drm);
  ASSERT_TRUE(gpus);
  ASSERT_EQ(gpus->size(), 2u);
  // card0 comes first although card1 was created first.
  EXPECT_EQ((*gpus)[0].name, "Intel GPU [8086:46a6]");
  EXPECT_TRUE((*gpus)[0].integrated);
  GpuCapability::Available expected{{{"Intel GPU [8086:46a6]"}, {"NVIDIA GPU [10de:2504]"}},
                                    "NVIDIA GPU [10de:2504]",
                                    "Intel GPU [8086:46a6]"};
  EXPECT_EQ(gpu_capability_of(gpus), GpuCapability{expected});
  // A missing folder reads as no adapters, whereas nullopt below means the probe failed.
  EXPECT_EQ(gpu_capability_of(platform::probe_drm_gpus(dir.path() / "missing")),
            GpuCapability{GpuCapability::SingleGpu{}});
  EXPECT_TRUE(std::holds_alternative<GpuCapability::Unknown>(gpu_capability_of(std::nullopt).value));
}

}  // namespace
}  // namespace quarnel::launch
