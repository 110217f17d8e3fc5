#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "data_root/data_root.hpp"
#include "error/error.hpp"
#include "instances/instance_summary.hpp"

// Creating, naming, renaming and re-versioning instances, and the per-instance launch settings.
namespace quarnel::instances {

inline constexpr std::uint32_t kMaxNameChars = 32;

// 1 to 32 characters once trimmed; the name itself is stored untrimmed.
Result<void> check_instance_name(std::string_view name);

struct CreateRequest {
  std::string name;
  std::string mc_version;
  LoaderKind loader = LoaderKind::Vanilla;
  std::optional<std::string> loader_version;
  std::optional<std::uint32_t> max_heap_mb;
};
Result<InstanceWithStatus> create_instance_dir(const data_root::DataRoot& root,
                                               const CreateRequest& request);

// Moves the instance to the folder its new display name gives; the display name stays.
Result<InstanceWithStatus> rename_instance_dir_body(const data_root::DataRoot& root,
                                                    std::string_view id,
                                                    std::string_view new_name);

Result<InstanceWithStatus> apply_instance_name(const data_root::DataRoot& root,
                                               std::string_view id, std::string_view name);

// Load, change, write back under the record's lock; answer the instance reloaded.
Result<InstanceWithStatus> store_setting(const data_root::DataRoot& root, std::string_view id,
                                         const std::function<void(InstanceFile&)>& change);

// The game version with a loader and its version; a vanilla instance keeps no loader version.
Result<InstanceWithStatus> write_instance_version(const data_root::DataRoot& root,
                                                  std::string_view id, std::string_view mc_version,
                                                  LoaderKind loader,
                                                  std::optional<std::string> loader_version);
// Only the game version; the loader and its version stay.
Result<InstanceWithStatus> write_instance_mc_version(const data_root::DataRoot& root,
                                                     std::string_view id,
                                                     std::string_view mc_version);

// The game runs or starts, or a maintenance claim holds the instance.
bool instance_busy(std::string_view id);

}  // namespace quarnel::instances
