#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "versions/loaders.hpp"

// Which Forge and NeoForge builds exist for a game version, newest first, one marked.
namespace quarnel::forge {

enum class ForgeFlavor { Forge, NeoForge };
// "forge" or "neoforge".
std::string_view flavor_text(ForgeFlavor flavor);

inline constexpr const char* kForgeMetaVar = "QUARNEL_FORGE_META_OVERRIDE";
inline constexpr const char* kNeoForgeMetaVar = "QUARNEL_NEOFORGE_META_OVERRIDE";
inline constexpr const char* kForgePromotionsVar = "QUARNEL_FORGE_PROMOTIONS_OVERRIDE";
inline constexpr const char* kNeoForgePromotionsVar = "QUARNEL_NEOFORGE_PROMOTIONS_OVERRIDE";
inline constexpr const char* kForgeMaven = "https://maven.minecraftforge.net";
inline constexpr const char* kNeoForgeMaven = "https://maven.neoforged.net";
inline constexpr const char* kForgeFiles = "https://files.minecraftforge.net";

// One build as a metadata document lists it.
struct ForgeBuild {
  std::string mc;
  std::string version;
  std::string full;
  bool operator==(const ForgeBuild&) const = default;
};

// Game version and Forge version of a Forge Maven version, or none.
std::optional<std::pair<std::string, std::string>> split_forge_version_id(std::string_view id);

// What a NeoForge version number says about its game version.
struct NeoForgeGame {
  enum class Kind { Release, Snapshot, Unrecognised } kind = Kind::Unrecognised;
  std::string id;  // the game version or the snapshot id
};
NeoForgeGame neoforge_mc_version(std::string_view version);

struct NeoForgeMetadata {
  std::vector<ForgeBuild> builds;
  std::set<std::string> snapshots;
  std::vector<std::string> unrecognised;
};

// The `version` texts under versioning/versions, in document order.
tl::expected<std::vector<std::string>, std::string> read_maven_versions(std::string_view xml);
Result<std::vector<ForgeBuild>> parse_forge_metadata(std::string_view xml);
Result<NeoForgeMetadata> parse_neoforge_metadata(std::string_view xml);
// Game version -> promoted loader version; "-recommended" wins over "-latest".
Result<std::map<std::string, std::string>> promoted_versions(std::string_view json);

using VersionKey = std::array<std::uint32_t, 4>;
VersionKey forge_version_key(std::string_view version);
bool is_stable_forge_version(std::string_view version);
// Numbers first, then a release above a pre-release; the kind of pre-release is not ranked.
std::strong_ordering compare_forge_versions(std::string_view a, std::string_view b);

struct Selection {
  std::vector<versions::LoaderVersion> list;
  std::map<std::string, std::string> full_ids;
};
Selection select_builds(const std::vector<ForgeBuild>& builds, std::string_view mc,
                        const std::map<std::string, std::string>& promoted);
Error no_builds_error(ForgeFlavor flavor, const std::string& mc,
                      const std::set<std::string>& snapshots, std::size_t unrecognised);
Result<void> ensure_build_listed(const std::vector<ForgeBuild>& builds, const std::string& mc,
                                 const std::string& version);

std::string maven_metadata_url(ForgeFlavor flavor);
std::optional<std::string> promotions_url(ForgeFlavor flavor);

// A 2xx body that is valid UTF-8, else the network layer's error.
Result<std::string> fetch_text(const std::string& url, std::string_view label);

// Process-wide: the last non-empty listing per (flavor, game version), fresh for 299 seconds.
class BuildListCache {
 public:
  struct Entry {
    std::vector<versions::LoaderVersion> builds;
    std::chrono::steady_clock::time_point fetched_at;
    std::map<std::string, std::string> full_ids;
  };
  using Now = std::function<std::chrono::steady_clock::time_point()>;
  explicit BuildListCache(Now now = std::chrono::steady_clock::now) : now_(std::move(now)) {}

  std::optional<std::vector<versions::LoaderVersion>> fresh(ForgeFlavor flavor,
                                                            const std::string& mc) const;
  std::optional<Entry> any_age(ForgeFlavor flavor, const std::string& mc) const;
  void store(ForgeFlavor flavor, const std::string& mc, Selection selection);
  void set_now(Now now) { now_ = std::move(now); }
  void clear();

 private:
  Now now_;
  mutable std::mutex mutex_;
  std::map<std::pair<ForgeFlavor, std::string>, Entry> entries_;
};
BuildListCache& build_list_cache();

Result<std::vector<versions::LoaderVersion>> list_forge_versions(const std::string& mc,
                                                                 ForgeFlavor flavor);
// The build's whole Maven version from the cache, whatever the entry's age.
std::optional<std::string> cached_full_version_id(ForgeFlavor flavor, const std::string& mc,
                                                  const std::string& version);

}  // namespace quarnel::forge
