/*
 * Puts the Hangar catalogue behind the ModPlatform interface, so callers work with ModSummary and
 * ModVersion and need not handle Hangar's own records. The two free functions are the bridge from
 * those records to the shared types. A build's project id is passed in separately because
 * hangar::Version has no member for it.
 */
#pragma once

#include <span>
#include <string>

#include "mods/catalogues/catalogue_http.hpp"
#include "mods/catalogues/hangar_records.hpp"
#include "mods/catalogues/platform.hpp"

namespace quarnel::mods {

// The Hangar registry of Paper plugins. No key, no dependencies, no changelogs.
class HangarClient : public ModPlatform {
 public:
  explicit HangarClient(std::string base) : base_(std::move(base)) {}

  ModSource source() const override { return ModSource::Hangar; }
  Result<ModSearchPage> search(const ModSearchQuery& query) override;
  Result<ModProject> project(const std::string& project_id) override;
  Result<std::vector<ModVersion>> versions(const std::string& project_id,
                                           const OptText& mc_version, OptLoader loader) override;
  Result<ResolvedDeps> resolve_deps(const ModVersion& build, const OptText& mc_version,
                                    OptLoader loader) override;
  Result<std::vector<ModVersion>> plugin_versions(const std::string& project_id,
                                                  const OptText& mc_version,
                                                  std::span<const std::string> slugs) override;

 private:
  // Set by the constructor and given no setter, so pointing at another base takes a new client.
  std::string base_;
};

ModSummary hangar_summary(const hangar::Project& project);
// None when the build has no "PAPER" download.
std::optional<ModVersion> hangar_version(const hangar::Version& build, const std::string& project_id);

}  // namespace quarnel::mods
