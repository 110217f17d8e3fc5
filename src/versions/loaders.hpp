#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "util/json.hpp"
#include "versions/fetch.hpp"
#include "versions/ids.hpp"
#include "versions/manifest.hpp"

// Which builds of a mod loader exist for a game version.
namespace quarnel::versions {

struct LoaderVersion {
  std::string version;
  bool stable = false;
  std::uint32_t build = 0;
  bool operator==(const LoaderVersion&) const = default;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::versions::loaders", "LoaderVersion"};
  static constexpr auto kFields = std::tuple(ipc::field("version", &LoaderVersion::version),
                                             ipc::field("stable", &LoaderVersion::stable),
                                             ipc::field("build", &LoaderVersion::build));
};

inline constexpr const char* kFabricMetaVar = "QUARNEL_FABRIC_META_OVERRIDE";
inline constexpr const char* kQuiltMetaVar = "QUARNEL_QUILT_META_OVERRIDE";

// The Quilt list's rows as read; the profile step reads the mappings from them.
struct QuiltMapping {
  std::string maven;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::versions::loaders", "RawMapping"};
  static constexpr auto kFields = std::tuple(ipc::field("maven", &QuiltMapping::maven));
};
struct QuiltLoader {
  std::string version;
  std::uint32_t build = 0;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::versions::loaders", "RawLoader"};
  static constexpr auto kFields = std::tuple(ipc::field("version", &QuiltLoader::version),
                                             ipc::field("build", &QuiltLoader::build));
};
struct QuiltEntry {
  QuiltLoader loader;
  std::optional<QuiltMapping> hashed;
  std::optional<QuiltMapping> intermediary;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::versions::loaders", "RawEntry"};
  static constexpr auto kFields = std::tuple(ipc::field("loader", &QuiltEntry::loader),
                                             ipc::field("hashed", &QuiltEntry::hashed),
                                             ipc::field("intermediary", &QuiltEntry::intermediary));
};

std::string_view loader_label(LoaderFamily family);  // "loaders/fabric", ...
Error loader_unavailable(LoaderFamily family, std::string_view mc_version);

// Metadata base of Fabric or Quilt: the override variable's value as it stands, else the host.
std::string loader_meta_base(LoaderFamily family);

// GET through the JSON path with the family's label; a 404 becomes LoaderUnavailable.
template <class T>
Result<T> loader_meta_get(LoaderFamily family, const std::string& url,
                          std::string_view mc_version) {
  auto value = fetch_strict<T>(url, loader_label(family));
  if (!value && is_http_404(value.error()))
    return error::fail(loader_unavailable(family, mc_version));
  return value;
}

// Major, minor, patch, release flag, pre-release number.
using QuiltVersionKey =
    std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, bool, std::uint32_t>;
QuiltVersionKey quilt_version_key(std::string_view version);

// Cached per (loader, game version) for five minutes; errors and empty lists are never cached.
class LoaderCache {
 public:
  explicit LoaderCache(SteadyNow now = std::chrono::steady_clock::now) : now_(std::move(now)) {}
  Result<std::vector<LoaderVersion>> list(LoaderFamily family, const std::string& mc_version);

 private:
  SteadyNow now_;
  std::mutex mutex_;
  std::map<std::pair<LoaderFamily, std::string>,
           std::pair<std::vector<LoaderVersion>, std::chrono::steady_clock::time_point>>
      entries_;
};

LoaderCache& loader_cache();

Result<std::vector<LoaderVersion>> list_loader_versions(LoaderFamily family,
                                                        const std::string& mc_version);

}  // namespace quarnel::versions
