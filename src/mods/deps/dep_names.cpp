/*
 * Finds a readable name for a bare mod id by looking only at the projects that the dependent mod's
 * own catalogue build links to. Each query leads by file hash to an installed row, from there to
 * the listing of that project and its installed build, and then to the summaries of the linked
 * projects, which are compared with the id. A step that fails or finds nothing gives no name, and
 * such a query is simply absent from the answer.
 */
#include "mods/deps/dep_names.hpp"

#include <set>

#include "mods/catalogues/platform.hpp"
#include "mods/catalogues/summary_cache.hpp"
#include "mods/catalogues/version_cache.hpp"

namespace quarnel::mods {

std::string compact_form(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) out.push_back(c);
    else if (c >= 'A' && c <= 'Z') out.push_back(static_cast<char>(c - 'A' + 'a'));
  }
  return out;
}

// Compares whole compacted texts, first the slug and then the name, so "fabric_api" matches
// "Fabric API" but "fabric" doesn't.
bool strict_name_match(std::string_view dep_id, const std::optional<std::string>& slug,
                       std::string_view name) {
  const auto id = compact_form(dep_id);
  // An id such as "_-." compacts to nothing and would otherwise equal any name without ASCII
  // letters or digits.
  if (id.empty()) return false;
  if (slug && compact_form(*slug) == id) return true;
  return compact_form(name) == id;
}

std::optional<std::pair<std::string, DepProjectKey>> resolve_dep_project(
    const std::optional<std::filesystem::path>& summary_file, std::optional<std::uint32_t> ttl_days,
    const InstalledMod& dependent, const std::string& dep_id, const std::string& mc_version,
    instances::LoaderKind loader) {
  if (!summary_file || !ttl_days) return std::nullopt;
  if (!dependent.source || !dependent.project_id || !dependent.version_id) return std::nullopt;
  auto client = platform_for(*dependent.source);
  auto listing = cached_versions(
      VersionKey{*dependent.source, *dependent.project_id, mc_version, loader}, *client);
  if (!listing || listing->empty()) return std::nullopt;
  // The listing is limited to one game version and loader, so the installed build may not be in
  // it. The first listed build then supplies the links.
  const ModVersion* chosen = &listing->front();
  for (const auto& v : *listing)
    if (v.version_id == *dependent.version_id) {
      chosen = &v;
      break;
    }
  if (chosen->deps.empty()) return std::nullopt;
  const auto link_id = [](const ModDepLink& link) -> std::pair<ModSource, std::string> {
    if (const auto* m = std::get_if<DepProjectRef::Modrinth>(&link.project_ref.value))
      return {ModSource::Modrinth, m->project_id};
    return {ModSource::Curseforge,
            std::to_string(std::get<DepProjectRef::Curseforge>(link.project_ref.value).mod_id)};
  };
  // Keeps the order of the links while asking for each id once.
  std::vector<std::string> ids;
  std::set<std::string> seen;
  for (const auto& link : chosen->deps)
    if (auto id = link_id(link).second; seen.insert(id).second) ids.push_back(std::move(id));
  const auto summaries = summaries_cached(*summary_file, *ttl_days, *client, ids, SummaryNeeds{});
  for (const auto& link : chosen->deps) {
    const auto [expected, id] = link_id(link);
    for (const auto& s : summaries) {
      if (s.source != expected || s.project_id != id) continue;
      if (strict_name_match(dep_id, s.slug, s.name)) return std::pair{s.name, DepProjectKey{expected, id}};
      // This link's summary was found but its name differs, so go on with the next link.
      break;
    }
  }
  return std::nullopt;
}

std::vector<DepNameResolved> resolve_dep_names(const std::optional<std::filesystem::path>& summary_file,
                                               std::optional<std::uint32_t> ttl_days,
                                               const std::vector<InstalledMod>& rows,
                                               const std::vector<DepNameQuery>& queries,
                                               const std::string& mc_version,
                                               instances::LoaderKind loader) {
  std::vector<DepNameResolved> out;
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto& q : queries) {
    // A repeated query is dropped even if the first one found nothing.
    if (!seen.insert({q.dependent_sha1, q.dep_id}).second) continue;
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&](const InstalledMod& r) { return r.sha1 == q.dependent_sha1; });
    if (row == rows.end()) continue;
    if (auto found = resolve_dep_project(summary_file, ttl_days, *row, q.dep_id, mc_version, loader))
      out.push_back({q.dependent_sha1, q.dep_id, std::move(found->first), std::move(found->second)});
  }
  return out;
}

}  // namespace quarnel::mods
