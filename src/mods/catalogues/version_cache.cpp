#include "mods/catalogues/version_cache.hpp"

#include <map>
#include <memory>
#include <mutex>

namespace quarnel::mods {

namespace {

struct Entry {
  std::vector<ModVersion> versions;
  VersionCacheClock::time_point stored;
};

struct Cache {
  std::mutex mutex;
  std::map<VersionKey, Entry> entries;
};

Cache& cache() {
  static Cache c;
  return c;
}

struct Gates {
  std::mutex mutex;
  std::map<VersionKey, std::shared_ptr<std::mutex>> gates;
};

Gates& gates() {
  static Gates g;
  return g;
}

constexpr auto kVersionsFreshSeconds = 299;

}  // namespace

std::optional<std::vector<ModVersion>> version_cache_get(const VersionKey& key,
                                                         VersionCacheClock::time_point now) {
  std::lock_guard lock(cache().mutex);
  const auto it = cache().entries.find(key);
  if (it == cache().entries.end()) return std::nullopt;
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - it->second.stored);
  if (age.count() > kVersionsFreshSeconds) return std::nullopt;
  return it->second.versions;
}

void version_cache_put(const VersionKey& key, std::vector<ModVersion> versions,
                       VersionCacheClock::time_point now) {
  std::lock_guard lock(cache().mutex);
  cache().entries.insert_or_assign(key, Entry{std::move(versions), now});
}

Result<std::vector<ModVersion>> cached_versions(const VersionKey& key, ModPlatform& platform) {
  if (auto hit = version_cache_get(key)) return std::move(*hit);
  std::shared_ptr<std::mutex> gate;
  {
    std::lock_guard lock(gates().mutex);
    auto& slot = gates().gates[key];
    if (!slot) slot = std::make_shared<std::mutex>();
    gate = slot;
  }
  std::lock_guard held(*gate);
  if (auto hit = version_cache_get(key)) return std::move(*hit);
  const OptText mc_version = key.mc_version;
  auto answer = platform.versions(key.project_id, mc_version, key.loader);
  if (!answer) return answer;
  version_cache_put(key, *answer);
  return answer;
}

Result<std::vector<ModVersion>> cached_versions(const VersionKey& key) {
  if (auto hit = version_cache_get(key)) return std::move(*hit);
  auto platform = platform_for(key.source);
  return cached_versions(key, *platform);
}

}  // namespace quarnel::mods
