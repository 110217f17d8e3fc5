#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "ipc/codec.hpp"
#include "util/token_enum.hpp"

// The reply that tells the Settings page whether and how a GPU can be chosen.
namespace quarnel::instances {

// How this system steers a spawned game's GPU.
enum class GpuMechanism { WindowsRegistry, LinuxEnv, None };
inline constexpr util::EnumName<GpuMechanism> gpu_mechanism_names[] = {
    {GpuMechanism::WindowsRegistry, "windows_registry", "WindowsRegistry"},
    {GpuMechanism::LinuxEnv, "linux_env", "LinuxEnv"},
    {GpuMechanism::None, "none", "None"},
};
constexpr std::span<const util::EnumName<GpuMechanism>> enum_names(GpuMechanism) {
  return gpu_mechanism_names;
}
constexpr ipc::TypeMeta type_meta(GpuMechanism) {
  return {"quarnel_lib::platform::gpu", "GpuMechanism",
          " How this operating system steers a spawned game's GPU."};
}
QUARNEL_TOKEN_ENUM_JSON(GpuMechanism)

struct GpuInfo {
  std::string name;
  bool operator==(const GpuInfo&) const = default;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::platform::gpu", "GpuInfo",
                                         " One GPU as the Settings page names it."};
  static constexpr auto kFields = std::tuple(ipc::field("name", &GpuInfo::name));
};

struct GpuCapability {
  // No per-launch mechanism; the control is hidden.
  struct Unsupported : ipc::UnitValue<"unsupported", "Unsupported"> {};
  // One GPU: nothing to choose.
  struct SingleGpu : ipc::UnitValue<"single_gpu", "SingleGpu"> {};
  // Two or more GPUs, and which one each choice resolves to when known.
  struct Available {
    static constexpr const char* tag = "available";
    static constexpr const char* name = "Available";
    std::vector<GpuInfo> gpus;
    std::optional<std::string> high;
    std::optional<std::string> low;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("gpus", self.gpus);
      f("high", self.high);
      f("low", self.low);
    }
    friend bool operator==(const Available&, const Available&) = default;
  };
  // The probe could not run; that does not mean one GPU.
  struct Unknown {
    static constexpr const char* tag = "unknown";
    static constexpr const char* name = "Unknown";
    std::string details;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("details", self.details);
    }
    friend bool operator==(const Unknown&, const Unknown&) = default;
  };

  using Value = std::variant<Unsupported, SingleGpu, Available, Unknown>;
  Value value;
  static constexpr ipc::TaggedSpec kSpec{
      "quarnel_lib::platform::gpu", "GpuCapability", "kind",
      " Whether the Settings page offers a GPU choice, and which."};
  friend bool operator==(const GpuCapability&, const GpuCapability&) = default;
};
QUARNEL_TAGGED_JSON(GpuCapability)

struct GpuStatus {
  GpuMechanism mechanism = GpuMechanism::None;
  GpuCapability capability;
  bool operator==(const GpuStatus&) const = default;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::platform::gpu", "GpuStatus",
                                         " Whether and how a GPU can be chosen for the game."};
  static constexpr auto kFields = std::tuple(ipc::field("mechanism", &GpuStatus::mechanism),
                                             ipc::field("capability", &GpuStatus::capability));
};

}  // namespace quarnel::instances
