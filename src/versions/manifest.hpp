#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "util/token_enum.hpp"

// The game publisher's version manifest: which versions exist and where their JSON lives.
namespace quarnel::versions {

enum class VersionType { Release, Snapshot, OldAlpha, OldBeta };
inline constexpr util::EnumName<VersionType> version_type_names[] = {
    {VersionType::Release, "release", "Release"},
    {VersionType::Snapshot, "snapshot", "Snapshot"},
    {VersionType::OldAlpha, "old_alpha", "OldAlpha"},
    {VersionType::OldBeta, "old_beta", "OldBeta"},
};
constexpr std::span<const util::EnumName<VersionType>> enum_names(VersionType) {
  return version_type_names;
}
constexpr ipc::TypeMeta type_meta(VersionType) {
  return {"quarnel_lib::versions::manifest", "VersionType"};
}
QUARNEL_TOKEN_ENUM_JSON(VersionType)

struct VersionEntry {
  std::string id;
  VersionType version_type = VersionType::Release;
  std::string release_date;
  std::string url;
  bool operator==(const VersionEntry&) const = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::versions::manifest", "VersionEntry",
                                         " One game version as the version pickers show it."};
  static constexpr auto kFields = std::tuple(
      ipc::field("id", &VersionEntry::id), ipc::field("version_type", &VersionEntry::version_type),
      ipc::field("release_date", &VersionEntry::release_date)
          .doc(" ISO-8601 release time as the publisher writes it; never parsed."),
      ipc::field("url", &VersionEntry::url).doc(" Where this version's own JSON is downloaded."));
};

inline constexpr const char* kManifestUrlVar = "QUARNEL_MANIFEST_URL_OVERRIDE";
inline constexpr std::chrono::seconds kListFreshFor{299};

using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

// Whether a list stored at `stored` may still be served at `now`: its age in whole seconds,
// never negative, is at most 299.
bool list_is_fresh(std::chrono::steady_clock::time_point stored,
                   std::chrono::steady_clock::time_point now);

// The one in-memory copy of the version list. Fetches are not joined: each caller whose copy is
// stale fetches, and the last successful store wins.
class ManifestCache {
 public:
  explicit ManifestCache(SteadyNow now = std::chrono::steady_clock::now) : now_(std::move(now)) {}
  Result<std::vector<VersionEntry>> fetch();

 private:
  SteadyNow now_;
  std::mutex mutex_;
  std::optional<std::pair<std::vector<VersionEntry>, std::chrono::steady_clock::time_point>> slot_;
};

// The process's copy.
ManifestCache& manifest_cache();

// Releases, snapshots, old betas, old alphas; each newest first, then by id.
Result<std::vector<VersionEntry>> fetch_version_manifest();

const VersionEntry* find_version_entry(const std::vector<VersionEntry>& list, std::string_view id);

// The manifest's URL: the override variable's value when set, else the publisher's.
std::string manifest_url();

// Sorts rows in list order (stable).
void sort_version_entries(std::vector<VersionEntry>& rows);

}  // namespace quarnel::versions
