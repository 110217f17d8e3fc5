/*
 * Asks Modrinth's API for modpacks and turns its JSON answers into the program's own records. A
 * call builds an address, sends one GET, judges the status, decodes the body and, where the shapes
 * differ, maps the decoded record; staging then downloads the chosen archive into a folder. A
 * failure ends the call at the step where it arose and goes back as the Result's error. The calls
 * differ in the user agent they send, in whether a plain network failure is rewritten to name the
 * address, and in how they report a 404.
 */
#include "mods/modpack/source/modrinth.hpp"

#include <fmt/format.h>

#include "mods/catalogues/catalogue_http.hpp"
#include "mods/catalogues/html.hpp"
#include "mods/catalogues/modrinth.hpp"
#include "mods/modpack/source/stage.hpp"
#include "network/request.hpp"
#include "util/json.hpp"

namespace quarnel::mods::modpack {

namespace v = error::variants;
using instances::LoaderKind;
using instances::ModpackHit;

namespace {

// The version request of a stage names the program alone; search and link lookups add the
// repository, as every catalogue client does.
constexpr std::string_view kStageUserAgent = "quarnel-mc/Rorodozu";

// Keeps the failure and its details but takes the address from the caller, so the error names the
// request the caller made.
Error mods_network(const v::Network& net, const std::string& url) {
  return v::ModsNetwork{.url = url, .failure = net.failure, .details = net.details};
}

// One GET with the label of the modpack browser; a plain network failure becomes ModsNetwork
// for `url` when `wrap` holds, and stays as it is otherwise.
Result<network::GatedResponse> get(const std::string& url, std::string_view user_agent, bool wrap) {
  network::Headers headers;
  // With an empty agent no header is added here, and the network layer's own default goes out
  // instead.
  if (!user_agent.empty()) headers.emplace_back("user-agent", std::string(user_agent));
  auto response = network::network_get(url, std::move(headers), "modpacks");
  // Only v::Network is rewritten; an error of another kind passes through even when `wrap` holds.
  if (!response && wrap)
    if (const auto* net = response.error().get<v::Network>())
      return error::fail(mods_network(*net, url));
  return response;
}

// Runs the steps in a fixed order: transport, status, decoding. The body is decoded only once the
// status has been accepted, so an error page is reported by its status and not as unreadable JSON.
// With `not_found_is_own` a 404 becomes the catalogue's not-found error; without it a 404 is a
// network error like other bad statuses.
template <class T>
Result<T> read(const std::string& url, std::string_view user_agent, bool wrap,
               bool not_found_is_own) {
  auto response = get(url, user_agent, wrap);
  if (!response) return error::fail(std::move(response.error()));
  if (auto failure = judge_status(url, response->status, ModSource::Modrinth, not_found_is_own))
    return error::fail(std::move(*failure));
  return decode_answer<T>(response->body, ModSource::Modrinth);
}

// A project address built from an id: one encoded segment, and one that names nothing (empty,
// "." or "..") is never sent.
std::optional<std::string> project_url(const std::string& base, const std::string& id,
                                       std::string_view rest = {}) {
  // The id is encoded here, so "a/b" becomes "a%2Fb" and cannot add a path level. `rest` is
  // appended as it stands, so a caller that puts an id into it has to encode that id first.
  std::string url = fmt::format("{}/v2/project/{}{}", base, segment(id), rest);
  // The check runs on the finished address, so it also catches an unusable segment that came in
  // through `rest`, such as a version id of "..".
  if (has_unusable_segment(url)) return std::nullopt;
  return url;
}

}  // namespace

std::vector<LoaderKind> loaders_from_names(const std::vector<std::string>& names) {
  std::vector<LoaderKind> out;
  for (const auto& name : names) {
    // The match is exact and case-sensitive: "Quilt" is dropped while "quilt" is kept.
    if (name == "fabric") out.push_back(LoaderKind::Fabric);
    if (name == "quilt") out.push_back(LoaderKind::Quilt);
    if (name == "forge") out.push_back(LoaderKind::Forge);
    if (name == "neoforge") out.push_back(LoaderKind::NeoForge);
  }
  return out;
}

// Loaders are picked out of the categories, since a hit carries both in one list. The download
// count becomes a double, which is exact up to 2^53; 9007199254740993 comes out as
// 9007199254740992.
ModpackHit modpack_hit_from_mr_hit(const mr::Hit& hit) {
  return ModpackHit{.project_id = hit.project_id,
                    .slug = hit.slug,
                    .title = hit.title,
                    .description = hit.description,
                    .icon_url = hit.icon_url,
                    .downloads = static_cast<double>(hit.downloads),
                    .latest_mc_version = hit.latest_version,
                    .supported_loaders = loaders_from_names(hit.categories),
                    .source = ModSource::Modrinth,
                    .distribution_allowed = std::nullopt,
                    .author = hit.author};
}

// The game version shown is the last one in the list, whatever its number: {"1.20.1", "1.19.2"}
// gives "1.19.2", and an empty list gives none. The author stays unset because the project record
// has no such field.
ModpackHit modpack_hit_from_mr_project(const mr::Project& project) {
  return ModpackHit{.project_id = project.id,
                    .slug = project.slug,
                    .title = project.title,
                    .description = project.description,
                    .icon_url = project.icon_url,
                    .downloads = static_cast<double>(project.downloads),
                    .latest_mc_version = project.game_versions.empty()
                                             ? std::nullopt
                                             : std::optional(project.game_versions.back()),
                    .supported_loaders = loaders_from_names(project.loaders),
                    .source = ModSource::Modrinth,
                    .distribution_allowed = std::nullopt,
                    .author = std::nullopt};
}

// The wiki address stands in only when the source address is null or absent. An empty source
// string counts as present and is passed on.
ModpackProject modpack_project_from_mr(const mr::PackProject& project) {
  return ModpackProject{.body_html = render_markdown_html(project.body),
                        .gallery = modrinth_gallery(project.gallery),
                        .website_url = project.source_url ? project.source_url : project.wiki_url};
}

// The result points into `files`, so it is valid only while that vector lives unchanged. The
// primary flag outranks the name, so a primary "pack.zip" wins over a "pack.mrpack" listed before
// it. The extension test is case-sensitive.
const mr::File* primary_pack_file(const std::vector<mr::File>& files) {
  for (const auto& f : files)
    if (f.primary) return &f;
  for (const auto& f : files)
    if (f.filename.ends_with(".mrpack")) return &f;
  return nullptr;
}

std::string modrinth_pack_search_url(const std::string& base, const std::string& query,
                                     std::uint32_t page,
                                     const std::optional<std::string>& mc_version,
                                     std::optional<LoaderKind> loader, ModpackSort sort,
                                     std::uint32_t page_size) {
  // Facets are an array of arrays: Modrinth requires every inner group to match and accepts any
  // entry within a group. Giving each condition a group of its own therefore narrows the search
  // with each one added.
  util::Json facets = util::Json::array();
  facets.push_back({"project_type:modpack"});
  // Presence decides here, not content: a version that is set but empty still adds the group
  // "versions:".
  if (mc_version) facets.push_back({"versions:" + *mc_version});
  if (loader) facets.push_back({"categories:" + std::string(modrinth_loader_slug(*loader))});
  // The offset counts hits and not pages, so page 2 at 20 per page asks for offset 40. The query
  // and the facets are encoded because quotes, brackets, "&" and "=" would otherwise break the
  // query string.
  return fmt::format("{}/v2/search?query={}&limit={}&offset={}&index={}&facets={}", base,
                     percent_encode(query), page_size, page * page_size, util::to_token(sort),
                     percent_encode(util::dump_compact(facets)));
}

Result<ModpackSearchPage> ModrinthPackSource::search(const std::string& query, std::uint32_t page,
                                                     const std::optional<std::string>& mc_version,
                                                     std::optional<LoaderKind> loader,
                                                     ModpackSort sort, std::uint32_t page_size) {
  const std::string url = modrinth_pack_search_url(endpoints_.modrinth_api, query, page, mc_version,
                                                   loader, sort, page_size);
  // A 404 counts as a failed request here, since a search names no project that could be missing.
  auto answer = read<mr::Search>(url, kCatalogueUserAgent, true, false);
  if (!answer) return error::fail(std::move(answer.error()));
  // Total, offset and limit are what Modrinth answered and not what was asked for, so they may
  // differ from `page` and `page_size`.
  ModpackSearchPage out{
      .hits = {}, .total = answer->total_hits, .offset = answer->offset, .limit = answer->limit};
  out.hits.reserve(answer->hits.size());
  for (const auto& hit : answer->hits) out.hits.push_back(modpack_hit_from_mr_hit(hit));
  return out;
}

Result<std::vector<ModpackVersionEntry>> ModrinthPackSource::versions(
    const std::string& project_id) {
  const auto url = project_url(endpoints_.modrinth_api, project_id, "/version");
  // An id that cannot be sent gives the same kind of error as a project Modrinth does not know,
  // without a request.
  if (!url) return error::fail(not_found(ModSource::Modrinth));
  // The entries are decoded straight into the browser's own type, so one unreadable version fails
  // the whole list.
  return read<std::vector<ModpackVersionEntry>>(*url, {}, false, true);
}

Result<ModpackProject> ModrinthPackSource::project(const std::string& project_id) {
  const auto url = project_url(endpoints_.modrinth_api, project_id);
  if (!url) return error::fail(not_found(ModSource::Modrinth));
  auto answer = read<mr::PackProject>(*url, {}, false, true);
  if (!answer) return error::fail(std::move(answer.error()));
  return modpack_project_from_mr(*answer);
}

Result<std::string> ModrinthPackSource::stage(const data_root::DataRoot& root,
                                              const std::string& project_id,
                                              const std::string& version_id) {
  auto dir = modpack_staging_dir(root);
  if (!dir) return error::fail(std::move(dir.error()));
  return stage_in(*dir, project_id, version_id);
}

// Takes two requests: one for the version's file list, one for the archive that list names.
// Nothing is downloaded until a pack file has been chosen.
Result<std::string> ModrinthPackSource::stage_in(const std::filesystem::path& dir,
                                                 const std::string& project_id,
                                                 const std::string& version_id) {
  // The version id travels inside `rest`, which project_url leaves unencoded, so it is encoded
  // here.
  const auto url =
      project_url(endpoints_.modrinth_api, project_id, "/version/" + segment(version_id));
  if (!url) return error::fail(not_found(ModSource::Modrinth));
  auto version = read<mr::Version>(*url, kStageUserAgent, true, false);
  if (!version) return error::fail(std::move(version.error()));
  // Points into `version`, which has to stay alive until the download below is done.
  const mr::File* file = primary_pack_file(version->files);
  if (!file)
    return error::fail(v::ModpackManifestInvalid{.format = "modrinth",
                                                 .details = "no primary .mrpack file on version"});
  // Streamed to disk and checked against the version's own SHA-1: a changed or cut archive
  // stages nothing.
  network::ExpectedDigest expected{network::DigestKind::Sha1,
                                   file->hashes ? file->hashes->sha1.value_or("") : ""};
  // The download reports a plain network error, which is rewritten below to name the archive's
  // address and not the version's.
  auto staged = download_staged_file_in(dir, file->url, expected, StagedFileKind::Mrpack);
  if (!staged)
    if (const auto* net = staged.error().get<v::Network>())
      return error::fail(mods_network(*net, file->url));
  return staged;
}

Result<ModpackHit> ModrinthPackSource::resolve(const std::string& project_ref) {
  // Shared by the reference that cannot be sent and by the 404, so both read the same to the user.
  const auto unknown = [&] {
    return error::fail(
        v::ImportUrlInvalid{.reason = fmt::format("Modrinth has no project '{}'", project_ref)});
  };
  const auto url = project_url(endpoints_.modrinth_api, project_ref);
  if (!url) return unknown();
  // Goes through get() and not read(), because the 404 has to be seen here before the status is
  // judged.
  auto response = get(*url, kCatalogueUserAgent, true);
  if (!response) return error::fail(std::move(response.error()));
  // Must stay ahead of judge_status, which would turn a 404 into a network error and lose the
  // reference the user typed.
  if (response->status == 404) return unknown();
  if (auto failure = judge_status(*url, response->status, ModSource::Modrinth, false))
    return error::fail(std::move(*failure));
  auto project = decode_answer<mr::Project>(response->body, ModSource::Modrinth);
  if (!project) return error::fail(std::move(project.error()));
  // The lookup also finds projects of other types, so the type is checked once the answer is
  // decoded.
  if (project->project_type != "modpack")
    return error::fail(v::ImportUrlInvalid{
        .reason = fmt::format("that Modrinth page is a {} — only modpack links can be imported",
                              project->project_type)});
  return modpack_hit_from_mr_project(*project);
}

}  // namespace quarnel::mods::modpack
