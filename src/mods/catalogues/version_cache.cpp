/*
 * Keeps catalogue build lists in process memory and makes simultaneous lookups of one key share a
 * request. cached_versions looks in the table, waits at a mutex belonging to the key, looks again,
 * and only then asks the platform and stores a successful answer. The platform wrapper at the end
 * sends listings that name a game version down this path and hands its other calls to the wrapped
 * client. The table of lists and the table of gates each have their own mutex, and neither is held
 * during a request.
 */
#include "mods/catalogues/version_cache.hpp"

#include <map>
#include <memory>
#include <mutex>

#include "mods/deps/dep_select.hpp"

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

// One mutex per key, so a request for one project does not hold up another. Forgetting or clearing
// lists leaves the gates alone, so callers already waiting and those who come later still meet at
// the same mutex.
struct Gates {
  std::mutex mutex;
  std::map<VersionKey, std::shared_ptr<std::mutex>> gates;
};

Gates& gates() {
  static Gates g;
  return g;
}

// Compared with an age cut down to whole seconds: 299.9 seconds counts as 299 and is served, 300
// is not.
constexpr auto kVersionsFreshSeconds = 299;

}  // namespace

// Returns a copy because the stored list may be replaced or erased once the lock is released. An
// expired entry is passed over but stays in the table until a put, forget or clear touches it.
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

void version_cache_forget(const VersionKey& key) {
  std::lock_guard lock(cache().mutex);
  cache().entries.erase(key);
}

void version_cache_clear() {
  std::lock_guard lock(cache().mutex);
  cache().entries.clear();
}

Result<std::vector<ModVersion>> cached_versions(const VersionKey& key, ModPlatform& platform) {
  if (auto hit = version_cache_get(key)) return std::move(*hit);
  std::shared_ptr<std::mutex> gate;
  {
    std::lock_guard lock(gates().mutex);
    // operator[] adds a null pointer for a key not seen before, and the next line fills it in.
    // Both happen under the table's mutex, so two first callers cannot end up with different
    // gates.
    auto& slot = gates().gates[key];
    if (!slot) slot = std::make_shared<std::mutex>();
    gate = slot;
  }
  std::lock_guard held(*gate);
  // Whoever waited at the gate finds here the list the previous holder stored. Without this second
  // look each waiter would repeat the request.
  if (auto hit = version_cache_get(key)) return std::move(*hit);
  const OptText mc_version = key.mc_version;
  auto answer = platform.versions(key.project_id, mc_version, key.loader);
  if (!answer) return answer;
  // Stores a copy, as the answer itself goes back to the caller. The gate is still held, so the
  // list is in place before the next waiter looks.
  version_cache_put(key, *answer);
  return answer;
}

Result<std::vector<ModVersion>> cached_versions(const VersionKey& key) {
  // Looked up before a client is made, so a hit costs no platform object.
  if (auto hit = version_cache_get(key)) return std::move(*hit);
  auto platform = platform_for(key.source);
  return cached_versions(key, *platform);
}

namespace {

class CachedListings : public ModPlatform {
 public:
  explicit CachedListings(std::unique_ptr<ModPlatform> inner) : inner_(std::move(inner)) {}

  ModSource source() const override { return inner_->source(); }
  Result<ModSearchPage> search(const ModSearchQuery& query) override { return inner_->search(query); }
  Result<ModProject> project(const std::string& project_id) override {
    return inner_->project(project_id);
  }
  Result<std::vector<ModVersion>> versions(const std::string& project_id, const OptText& mc_version,
                                           OptLoader loader) override {
    // A key needs a definite game version, so a listing for no particular one goes straight to the
    // client and is not kept.
    if (!mc_version) return inner_->versions(project_id, mc_version, loader);
    return cached_versions(VersionKey{source(), project_id, *mc_version, loader}, *inner_);
  }
  // The catalogues whose dependencies are their own projects resolve through the listings
  // above; the others resolve as they do.
  Result<ResolvedDeps> resolve_deps(const ModVersion& build, const OptText& mc_version,
                                    OptLoader loader) override {
    const auto catalogue = source();
    if (catalogue != ModSource::Modrinth && catalogue != ModSource::Curseforge)
      return inner_->resolve_deps(build, mc_version, loader);
    return resolve_direct_deps(
        build, [catalogue](const DepProjectRef& ref) { return own_dependency(catalogue, ref); },
        [&](const std::string& project_id) { return versions(project_id, mc_version, loader); });
  }
  Result<std::vector<ModSummary>> summaries(std::span<const std::string> project_ids) override {
    return inner_->summaries(project_ids);
  }
  Result<std::vector<ModVersion>> versions_by_ids(std::span<const std::string> ids) override {
    return inner_->versions_by_ids(ids);
  }
  Result<std::vector<ModVersion>> plugin_versions(const std::string& project_id,
                                                  const OptText& mc_version,
                                                  std::span<const std::string> slugs) override {
    return inner_->plugin_versions(project_id, mc_version, slugs);
  }
  Result<std::vector<ModVersion>> datapack_versions(const std::string& project_id,
                                                    const OptText& mc_version) override {
    return inner_->datapack_versions(project_id, mc_version);
  }
  Result<ChangelogResult> changelog(const std::string& project_id, const std::string& target_version_id,
                                    const OptText& base_version_id) override {
    return inner_->changelog(project_id, target_version_id, base_version_id);
  }

 private:
  std::unique_ptr<ModPlatform> inner_;
};

}  // namespace

// The wrapper owns the client but no lists: those live in the process-wide table, so two wrappers
// over the same source share them.
std::unique_ptr<ModPlatform> with_cached_listings(std::unique_ptr<ModPlatform> inner) {
  return std::make_unique<CachedListings>(std::move(inner));
}

}  // namespace quarnel::mods
