#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "data_root/data_root.hpp"
#include "error/error.hpp"
#include "instances/settings/gpu_preference.hpp"
#include "ipc/codec.hpp"
#include "platform/gpu_store.hpp"

// The GPU preference of the launcher's own Java runtimes: what it wrote into the per-executable
// values and what they held before, so that it can take back its own writes and nothing else.
namespace quarnel::instances {

// One executable whose value the launcher changed.
struct GpuPrefEntry {
  std::string exe;
  std::string written;                  // the token value the launcher wrote
  std::optional<std::string> previous;  // the token value before; none when there was no token

  bool operator==(const GpuPrefEntry&) const = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::platform::gpu", "GpuPrefEntry"};
  static constexpr auto kFields = std::tuple(
      ipc::field("exe", &GpuPrefEntry::exe), ipc::field("written", &GpuPrefEntry::written),
      ipc::field("previous", &GpuPrefEntry::previous).skip_none());
};

// The token value of a preference: "2" high performance, "1" power saving, none for auto.
std::optional<std::string_view> gpu_token_value(GpuPreference preference);

// The game's environment for a preference (the PRIME offload variables); empty for auto.
std::vector<platform::EnvVar> gpu_launch_env(GpuPreference preference);

// ---- planning ----

using GpuValueRead = Result<std::optional<std::string>>;

// What to write: the new value text and the previous token to remember.
struct GpuValueWrite {
  std::string value;
  std::optional<std::string> previous;
  bool operator==(const GpuValueWrite&) const = default;
};

// None when the value already holds the launcher's token; a read failure passes through.
Result<std::optional<GpuValueWrite>> plan_gpu_value_write(const GpuValueRead& current,
                                                          const GpuPrefEntry* entry,
                                                          std::string_view desired);

struct GpuValueRevert {
  bool leave_alone = false;
  std::optional<std::string> value;  // when reverting: none deletes the whole value
  bool operator==(const GpuValueRevert&) const = default;
};

Result<GpuValueRevert> plan_gpu_value_revert(const GpuValueRead& current,
                                             const GpuPrefEntry& entry);

// ---- the record file ----

// gpu-preferences.json beside the launcher's own files, outside the relocatable data.
Result<std::filesystem::path> gpu_preferences_path(const data_root::DataRoot& root);
// Where the Linux store keeps the values themselves.
Result<std::filesystem::path> gpu_values_path(const data_root::DataRoot& root);

// None when the file does not exist; an error for any other failure or unreadable text.
Result<std::optional<std::vector<GpuPrefEntry>>> read_gpu_preferences(
    const std::filesystem::path& file);
Result<void> write_gpu_preferences(const std::filesystem::path& file,
                                   const std::vector<GpuPrefEntry>& entries);

// ---- applying and retiring ----

// Applied (also when nothing needed writing), or refused because the executable's current
// value could not be read and nothing is written over it.
struct GpuApplyOutcome {
  std::optional<std::string> refused;  // the reason when refused
};

// Takes the GPU preference lock. Auto does nothing.
Result<GpuApplyOutcome> apply_gpu_preference(platform::GpuValueStore& store,
                                             const std::filesystem::path& record,
                                             const std::filesystem::path& exe,
                                             GpuPreference preference);

struct GpuRetireCounts {
  std::uint32_t restored = 0;
  std::uint32_t forgotten = 0;
  std::uint32_t kept = 0;
  bool operator==(const GpuRetireCounts&) const = default;
};

// Takes back every token the launcher wrote that is still its own; entries whose value could
// not be read or restored stay in the record for a later retire.
Result<GpuRetireCounts> retire_gpu_preferences(platform::GpuValueStore& store,
                                               const std::filesystem::path& record);

// The executable of a managed runtime.
std::filesystem::path runtime_executable(const std::filesystem::path& runtime_dir);

// After every persisted settings patch: a non-auto preference goes to every managed runtime,
// auto retires what the launcher wrote. Never fails; reports to the launcher log only.
void follow_gpu_preference(const data_root::DataRoot& root, platform::GpuValueStore& store,
                           GpuPreference before, GpuPreference after);

}  // namespace quarnel::instances
