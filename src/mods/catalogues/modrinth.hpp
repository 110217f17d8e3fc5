#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mods/catalogues/modrinth_records.hpp"
#include "mods/catalogues/platform.hpp"

namespace quarnel::mods {

// The Modrinth catalogue, through its public API (version 2).
class ModrinthClient : public ModPlatform {
 public:
  explicit ModrinthClient(std::string base) : base_(std::move(base)) {}

  ModSource source() const override { return ModSource::Modrinth; }
  Result<ModSearchPage> search(const ModSearchQuery& query) override;
  Result<ModProject> project(const std::string& project_id) override;
  Result<std::vector<ModVersion>> versions(const std::string& project_id,
                                           const OptText& mc_version, OptLoader loader) override;
  Result<ResolvedDeps> resolve_deps(const ModVersion& build, const OptText& mc_version,
                                    OptLoader loader) override;
  Result<std::vector<ModSummary>> summaries(std::span<const std::string> project_ids) override;
  Result<std::vector<ModVersion>> versions_by_ids(std::span<const std::string> ids) override;
  Result<std::vector<ModVersion>> plugin_versions(const std::string& project_id,
                                                  const OptText& mc_version,
                                                  std::span<const std::string> slugs) override;
  Result<std::vector<ModVersion>> datapack_versions(const std::string& project_id,
                                                    const OptText& mc_version) override;
  Result<ChangelogResult> changelog(const std::string& project_id,
                                    const std::string& target_version_id,
                                    const OptText& base_version_id) override;

  // The search address the query asks for (base included).
  std::string search_url(const ModSearchQuery& query) const;

 private:
  Result<std::vector<ModVersion>> listed_versions(const std::string& project_id,
                                                  const OptText& mc_version,
                                                  std::span<const std::string> slugs);

  std::string base_;
};

std::string_view modrinth_loader_slug(instances::LoaderKind loader);

// The loader a jar's file name hints at: whole tokens "neoforge", "fabric", "quilt", "forge".
std::optional<instances::LoaderKind> loader_hint_from_filename(std::string_view filename);

// Drops builds whose file name names another loader than the one asked for.
std::vector<ModVersion> filter_by_file_loader_hint(std::vector<ModVersion> builds,
                                                   instances::LoaderKind wanted);

// Modrinth's records in the shared model.
ModVersion modrinth_version(const modrinth::Version& v);
ModSummary modrinth_hit_summary(const modrinth::SearchHit& hit);
ModSummary modrinth_project_summary(const modrinth::Project& p);
// Featured first, then by ordering (none counts as largest); only https images stay.
std::vector<GalleryImage> modrinth_gallery(const std::vector<modrinth::GalleryEntry>& gallery);
// One section per build, in the given order, notes rendered and sanitised.
void modrinth_changelog_sections(std::span<const modrinth::Version> builds,
                                 std::vector<ChangelogSection>& out);

// 1 to 11 ASCII letters or digits whose base-62 value fits 64 bits.
bool is_modrinth_id(std::string_view id);

}  // namespace quarnel::mods
