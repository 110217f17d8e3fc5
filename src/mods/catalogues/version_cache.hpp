#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "mods/catalogues/mod_version.hpp"
#include "mods/catalogues/platform.hpp"

// Build lists of the catalogues, kept in memory for five minutes so that installs and
// dependency work over many mods ask once per project, game version and loader.
namespace quarnel::mods {

using VersionCacheClock = std::chrono::steady_clock;

struct VersionKey {
  ModSource source = ModSource::Modrinth;
  std::string project_id;
  std::string mc_version;
  std::optional<instances::LoaderKind> loader;

  auto operator<=>(const VersionKey&) const = default;
};

// A copy of the list stored for the key while it is under 300 whole seconds old.
std::optional<std::vector<ModVersion>> version_cache_get(
    const VersionKey& key, VersionCacheClock::time_point now = VersionCacheClock::now());
void version_cache_put(const VersionKey& key, std::vector<ModVersion> versions,
                       VersionCacheClock::time_point now = VersionCacheClock::now());
// Drops the list stored for the key: a build it lacks may have been published since.
void version_cache_forget(const VersionKey& key);
// Drops every kept list.
void version_cache_clear();

// The cached list, else the catalogue's answer, stored on success. Callers asking for the same
// key at once share one request; failures are not kept, so each waiter then asks itself.
Result<std::vector<ModVersion>> cached_versions(const VersionKey& key);
// The same with the client given, for callers that already hold one.
Result<std::vector<ModVersion>> cached_versions(const VersionKey& key, ModPlatform& platform);

// `inner` with its build listings for a game version, those of its dependency resolution
// included, taken through cached_versions; everything else it answers itself. Installs and
// dependency walks hold one so that a project's listing is asked once, whichever step wants it.
std::unique_ptr<ModPlatform> with_cached_listings(std::unique_ptr<ModPlatform> inner);

}  // namespace quarnel::mods
