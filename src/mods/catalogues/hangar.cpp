/*
 * Asks Hangar's web API for projects and versions and turns the answers into the records shared by
 * the catalogues. Searches are gathered page by page, while version lists come from a single
 * request and keep only builds with a download for Paper. A failed request ends the call with its
 * error, except for the description page of a project, which may be missing. The slug serves as
 * project id and the version name as version id, so these are the texts that later calls put into
 * addresses.
 */
#include "mods/catalogues/hangar.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "mods/catalogues/curseforge.hpp"
#include "mods/catalogues/html.hpp"
#include "process/child.hpp"
#include "util/utf8.hpp"

namespace quarnel::mods {

namespace {

// The most hits asked for in one request; larger searches are split into several.
constexpr std::uint64_t kHangarSearchPage = 50;
constexpr std::string_view kPaper = "PAPER";

template <class T>
Result<T> hangar_get(const std::string& url) {
  return get_answer<T>(url, ModSource::Hangar, true);
}

}  // namespace

ModSummary hangar_summary(const hangar::Project& p) {
  return ModSummary{.source = ModSource::Hangar,
                    .project_id = p.ns.slug,
                    .slug = p.ns.slug,
                    .name = p.name,
                    .summary = p.description.value_or(""),
                    .icon_url = p.avatarUrl,
                    .downloads = static_cast<double>(p.stats.downloads),
                    .author = p.ns.owner,
                    .updated_at = p.lastUpdated,
                    .loaders = std::nullopt,
                    .library = std::nullopt};
}

// Maps one build, or gives nothing when it has no download for Paper, so callers must be ready to
// skip it.
std::optional<ModVersion> hangar_version(const hangar::Version& build,
                                         const std::string& project_id) {
  const auto download = build.downloads.find(std::string(kPaper));
  if (download == build.downloads.end()) return std::nullopt;
  ModVersion out;
  out.source = ModSource::Hangar;
  out.project_id = project_id;
  out.version_id = build.name;
  out.name = build.name;
  out.version_number = build.name;
  // A build that lists no game versions for Paper is kept, with mc_versions left as it was
  // created.
  if (const auto deps = build.platformDependencies.find(std::string(kPaper));
      deps != build.platformDependencies.end())
    out.mc_versions = deps->second;
  out.published_at = build.createdAt;
  const hangar::Download& d = download->second;
  // A direct download needs both the file details and an address. Otherwise the file is marked as
  // not distributable, with the external address, or an empty one, and size 0.
  if (d.fileInfo && d.downloadUrl) {
    std::string sha256 = d.fileInfo->sha256Hash;
    // Brings the hash to lower case, so "AB12" becomes "ab12". Only A to Z are touched, whatever
    // the locale.
    for (char& c : sha256)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    out.primary_file = ModFile{.filename = d.fileInfo->name,
                               .url = *d.downloadUrl,
                               .sha1 = std::nullopt,
                               .size = d.fileInfo->sizeBytes,
                               .distribution_allowed = true,
                               .sha256 = std::move(sha256)};
  } else {
    out.primary_file = ModFile{.filename = d.fileInfo ? d.fileInfo->name : std::string(),
                               .url = d.externalUrl.value_or(""),
                               .sha1 = std::nullopt,
                               .size = 0,
                               .distribution_allowed = false,
                               .sha256 = std::nullopt};
  }
  return out;
}

Result<ModSearchPage> HangarClient::search(const ModSearchQuery& query) {
  ModSearchPage page{.hits = {}, .total = 0, .offset = query.offset, .page_size = query.page_size};
  // Room grows with the hits that arrive; a huge page size reserves nothing.
  const std::uint64_t want =
      std::min<std::uint64_t>(std::max<std::uint32_t>(query.page_size, 1), kMaxSearchHits);
  std::uint64_t fetched = 0;
  const std::string_view sort = query.sort == ModSort::Updated ? "-updated" : "-downloads";
  while (fetched < want) {
    // For a page size of 120 the limits are 50, 50 and 20, at 0, 50 and 100 past the query's
    // offset. That sum is made in 64 bits, so a large offset does not wrap round.
    const std::uint64_t limit = std::min(want - fetched, kHangarSearchPage);
    std::string url = fmt::format("{}/api/v1/projects?query={}&platform=PAPER&sort={}&limit={}&offset={}",
                                  base_, percent_encode(query.query), sort, limit,
                                  std::uint64_t{query.offset} + fetched);
    if (query.mc_version) url += "&version=" + percent_encode(*query.mc_version);
    auto answer = hangar_get<hangar::Page<hangar::Project>>(url);
    // A failure on a later page also drops the hits gathered so far; the caller gets either a full
    // result or an error.
    if (!answer) return error::fail(std::move(answer.error()));
    // The total is taken from the first answer, and later pages do not change it.
    if (fetched == 0) page.total = answer->pagination.count;
    for (const auto& p : answer->result) page.hits.push_back(hangar_summary(p));
    fetched += answer->result.size();
    // A page shorter than asked for is the last one. This also ends the loop on an empty page,
    // which would otherwise add nothing to fetched and be requested again without end.
    if (answer->result.size() < limit) break;
  }
  return page;
}

Result<ModProject> HangarClient::project(const std::string& project_id) {
  auto answer = hangar_get<hangar::Project>(base_ + "/api/v1/projects/" + segment(project_id));
  if (!answer) return error::fail(std::move(answer.error()));
  ModProject out{.summary = hangar_summary(*answer),
                 .body_html = {},
                 .gallery = {},
                 .website_url = std::nullopt};
  // The main page is a nicety: any failure leaves the description empty.
  auto page = catalogue_get(base_ + "/api/v1/pages/main/" + segment(project_id), {});
  // Both checks are needed: the request itself can fail, or it can succeed with an error status
  // whose body is no description.
  if (page && page->status >= 200 && page->status <= 299) {
    // The body may hold invalid UTF-8, so it is converted first. The text must stay alive as long
    // as the trimmed view that points into it.
    const std::string text = process::lossy_utf8(page->body);
    const std::string_view trimmed = util::trim_white_space(text);
    if (!trimmed.empty()) out.body_html = render_markdown_html(trimmed);
  }
  return out;
}

Result<std::vector<ModVersion>> HangarClient::versions(const std::string& project_id,
                                                       const OptText& mc_version, OptLoader) {
  // The loader plays no part here, so an empty list is passed on.
  return plugin_versions(project_id, mc_version, {});
}

// Returns an empty result without a request, whatever the build.
Result<ResolvedDeps> HangarClient::resolve_deps(const ModVersion&, const OptText&, OptLoader) {
  return ResolvedDeps{};
}

Result<std::vector<ModVersion>> HangarClient::plugin_versions(const std::string& project_id,
                                                              const OptText& mc_version,
                                                              std::span<const std::string>) {
  std::string url =
      base_ + "/api/v1/projects/" + segment(project_id) + "/versions?platform=PAPER&limit=25";
  if (mc_version) url += "&platformVersion=" + percent_encode(*mc_version);
  auto answer = hangar_get<hangar::Page<hangar::Version>>(url);
  if (!answer) return error::fail(std::move(answer.error()));
  std::vector<ModVersion> out;
  for (const auto& build : answer->result) {
    // Builds without a Paper download are left out, so the list can be shorter than the answer, or
    // empty, and still be a success.
    if (auto v = hangar_version(build, project_id)) out.push_back(std::move(*v));
  }
  return out;
}

}  // namespace quarnel::mods
