#include "mods/modpack/source/atlauncher.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "mods/catalogues/html.hpp"
#include "mods/modpack/catalogue_reads.hpp"
#include "util/ascii.hpp"
#include "util/utf8.hpp"

namespace quarnel::mods::modpack {

namespace v = error::variants;

std::vector<instances::ModpackHit> atl_search_hits(const std::vector<AtlPack>& packs,
                                                   std::string_view query,
                                                   const std::optional<std::string>& mc_version) {
  const std::string wanted = util::ascii_lower(util::trim_white_space(query));
  std::vector<instances::ModpackHit> hits;
  for (const auto& pack : packs) {
    if (pack.type != "public" || pack.versions.empty()) continue;
    if (!wanted.empty() && util::ascii_lower(pack.name).find(wanted) == std::string::npos) continue;
    if (mc_version && std::none_of(pack.versions.begin(), pack.versions.end(),
                                   [&](const AtlVersionRef& r) { return r.minecraft == *mc_version; }))
      continue;
    instances::ModpackHit hit;
    hit.project_id = pack.safeName;
    hit.slug = pack.safeName;
    hit.title = pack.name;
    hit.description = pack.description;
    hit.latest_mc_version = pack.versions.front().minecraft;
    hit.source = ModSource::Atlauncher;
    hits.push_back(std::move(hit));
  }
  std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) {
    return util::ascii_lower(a.title) < util::ascii_lower(b.title);
  });
  return hits;
}

ModpackVersionEntry atl_version_entry(const AtlVersionRef& version) {
  return ModpackVersionEntry{.id = version.version,
                             .name = version.version,
                             .version_number = version.version,
                             .game_versions = {version.minecraft},
                             .loaders = {},
                             .date_published = unix_seconds_rfc3339(version.published.value)};
}

ModpackProject atl_project_from_pack(const AtlPack& pack) {
  ModpackProject project{.body_html = render_markdown_html(pack.description)};
  if (pack.websiteURL && is_web_address(*pack.websiteURL)) project.website_url = pack.websiteURL;
  return project;
}

std::string join_atl_url(std::string_view base, std::string_view path) {
  if (path.empty()) return {};
  if (path.starts_with("http://") || path.starts_with("https://")) return std::string(path);
  while (base.ends_with('/')) base.remove_suffix(1);
  while (path.starts_with('/')) path.remove_prefix(1);
  return fmt::format("{}/{}", base, path);
}

Result<ModpackSearchPage> AtlPackSource::search(const std::string& query, std::uint32_t page,
                                                const std::optional<std::string>& mc_version,
                                                std::optional<instances::LoaderKind>, ModpackSort,
                                                std::uint32_t page_size) {
  auto packs = atl_get_packs(bases_.api);
  if (!packs) return error::fail(std::move(packs.error()));
  auto hits = atl_search_hits(*packs, query, mc_version);
  ModpackSearchPage result;
  result.total = static_cast<std::uint32_t>(hits.size());
  result.offset = page * page_size;
  result.limit = page_size;
  const std::size_t first = std::min<std::size_t>(result.offset, hits.size());
  const std::size_t end = std::min<std::size_t>(first + page_size, hits.size());
  result.hits.assign(std::make_move_iterator(hits.begin() + first),
                     std::make_move_iterator(hits.begin() + end));
  return result;
}

Result<std::vector<ModpackVersionEntry>> AtlPackSource::versions(const std::string& project_id) {
  auto pack = atl_find_pack(bases_.api, project_id);
  if (!pack) return error::fail(std::move(pack.error()));
  std::vector<ModpackVersionEntry> out;
  out.reserve(pack->versions.size());
  for (const auto& version : pack->versions) out.push_back(atl_version_entry(version));
  return out;
}

Result<ModpackProject> AtlPackSource::project(const std::string& project_id) {
  auto pack = atl_find_pack(bases_.api, project_id);
  if (!pack) return error::fail(std::move(pack.error()));
  return atl_project_from_pack(*pack);
}

Result<instances::ModpackHit> AtlPackSource::resolve(const std::string&) {
  return error::fail(v::ImportUrlUnsupportedSource{.platform = "ATLauncher"});
}

Result<std::string> AtlPackSource::stage(const data_root::DataRoot&, const std::string&,
                                         const std::string&) {
  return error::fail(v::ImportUrlUnsupportedSource{.platform = "ATLauncher"});  // TEMP
}

}  // namespace quarnel::mods::modpack
