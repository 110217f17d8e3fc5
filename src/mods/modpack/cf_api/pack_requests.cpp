/*
 * Turns catalogue calls into CurseForge requests and the answers into the launcher's own types.
 * Each call takes the stored key first and checks any id that goes into a path before sending, so
 * a missing key or a refused id costs no request. Answers are decoded into the listing records
 * and, for hits and versions, moved through the two converters. A failure at any step ends the
 * call, the project's description excepted.
 */
#include "mods/modpack/cf_api/pack_requests.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "mods/catalogues/changelog_window.hpp"
#include "mods/catalogues/html.hpp"
#include "mods/modpack/cf_api/api.hpp"

namespace quarnel::mods::modpack::cf_api {

namespace v = error::variants;
using instances::LoaderKind;

namespace {

// No loader and Vanilla both give nothing, and the search then goes out without `modLoaderType`.
std::optional<std::string_view> loader_code(std::optional<LoaderKind> loader) {
  if (!loader) return std::nullopt;
  switch (*loader) {
    case LoaderKind::Forge:
      return "1";
    case LoaderKind::Fabric:
      return "4";
    case LoaderKind::Quilt:
      return "5";
    case LoaderKind::NeoForge:
      return "6";
    case LoaderKind::Vanilla:
      break;
  }
  return std::nullopt;
}

// Relevance has no code, so both sort parameters are left out and the order is the API's own.
std::optional<std::string_view> sort_code(ModpackSort sort) {
  switch (sort) {
    case ModpackSort::Downloads:
      return "6";
    case ModpackSort::Newest:
      return "11";
    case ModpackSort::Updated:
      return "3";
    case ModpackSort::Relevance:
      break;
  }
  return std::nullopt;
}

Error import_invalid(std::string reason) {
  return v::ImportUrlInvalid{.reason = std::move(reason)};
}

}  // namespace

// Takes the record by value to move its strings out. `distribution_allowed` keeps three states,
// true, false and not said; the fields left empty are ones the project record does not carry.
instances::ModpackHit hit_from_cf_mod(CfMod mod) {
  return instances::ModpackHit{
      .project_id = std::to_string(mod.id),
      .slug = std::move(mod.slug),
      .title = std::move(mod.name),
      .description = std::move(mod.summary),
      .icon_url = mod.logo ? std::move(mod.logo->url) : std::nullopt,
      .downloads = static_cast<double>(mod.downloadCount),
      .latest_mc_version = std::nullopt,
      .supported_loaders = {},
      .source = ModSource::Curseforge,
      .distribution_allowed = mod.allowModDistribution,
      .author = std::nullopt,
  };
}

// The file name stands in as the version number, as the record has no separate one, and a file
// without a date gets the empty text that the version sort relies on.
ModpackVersionEntry version_entry_from_cf_file(CfFile file) {
  auto split = split_game_versions(std::move(file.gameVersions));
  return ModpackVersionEntry{.id = std::to_string(file.id),
                             .name = std::move(file.displayName),
                             .version_number = std::move(file.fileName),
                             .game_versions = std::move(split.game_versions),
                             .loaders = std::move(split.loaders),
                             .date_published = file.fileDate.value_or("")};
}

// Gathers one page from several requests. Page 2 of 120 starts at offset 240 and asks for index
// 240, 290 and 340 with sizes 50, 50 and 20. A failure in a later request drops the hits already
// gathered.
Result<ModpackSearchPage> curseforge_pack_search(const std::string& base, const std::string& query,
                                                 std::uint32_t page,
                                                 const std::optional<std::string>& mc_version,
                                                 std::optional<LoaderKind> loader, ModpackSort sort,
                                                 std::uint32_t page_size) {
  auto key = stored_key();
  if (!key) return error::fail(std::move(key.error()));
  // Without the floor of 1, a page size of 0 would skip the loop and leave `total` at 0.
  const std::uint32_t wanted = std::max<std::uint32_t>(page_size, 1);
  const std::uint32_t offset = page * wanted;
  ModpackSearchPage out{.hits = {}, .total = 0, .offset = offset, .limit = page_size};
  std::uint64_t received = 0;
  while (received < wanted) {
    const auto chunk =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(wanted - received, kLargestPage));
    QueryPairs pairs{{"gameId", std::string(kGameId)},
                     {"classId", std::to_string(kModpackClassId)},
                     {"searchFilter", query},
                     {"pageSize", std::to_string(chunk)},
                     {"index", std::to_string(offset + received)}};
    if (mc_version) pairs.emplace_back("gameVersion", *mc_version);
    if (const auto code = loader_code(loader)) pairs.emplace_back("modLoaderType", *code);
    if (const auto code = sort_code(sort)) {
      pairs.emplace_back("sortField", *code);
      pairs.emplace_back("sortOrder", "desc");
    }
    auto answer = cf_get<ListEnv<CfMod>>(base + "/v1/mods/search?" + build_query(pairs), *key);
    if (!answer) return error::fail(std::move(answer.error()));
    const std::size_t got = answer->data.size();
    for (auto& mod : answer->data) out.hits.push_back(hit_from_cf_mod(std::move(mod)));
    // Each answer overwrites the total. Without a paging block only the hits gathered so far can
    // be counted.
    out.total = answer->pagination ? answer->pagination->totalCount
                                   : static_cast<std::uint32_t>(out.hits.size());
    received += got;
    // A short answer means the list has ended; stopping here also keeps an empty one from
    // repeating the same request forever.
    if (got < chunk) break;
  }
  return out;
}

Result<std::vector<ModpackVersionEntry>> curseforge_pack_versions(const std::string& base,
                                                                  const std::string& project_id) {
  auto key = stored_key();
  if (!key) return error::fail(std::move(key.error()));
  auto id = id_segment(project_id);
  if (!id) return error::fail(std::move(id.error()));
  auto answer = cf_get<ListEnv<CfFile>>(
      base + "/v1/mods/" + *id + "/files?pageSize=" + std::string(kVersionListSize), *key);
  if (!answer) return error::fail(std::move(answer.error()));
  std::vector<ModpackVersionEntry> out;
  out.reserve(answer->data.size());
  for (auto& file : answer->data) out.push_back(version_entry_from_cf_file(std::move(file)));
  // ISO 8601 texts in one form order as bytes; the empty text of an undated file sorts last.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    // Newest first: 2024-05-01 comes before 2023-12-31. Files with equal dates keep the API's
    // order, as the sort is stable.
    return a.date_published > b.date_published;
  });
  return out;
}

Result<ModpackProject> curseforge_pack_project(const std::string& base,
                                               const std::string& project_id) {
  auto key = stored_key();
  if (!key) return error::fail(std::move(key.error()));
  auto id = id_segment(project_id);
  if (!id) return error::fail(std::move(id.error()));
  const std::string url = base + "/v1/mods/" + *id;
  auto answer = cf_get<Env<CfMod>>(url, *key);
  if (!answer) return error::fail(std::move(answer.error()));
  auto& mod = answer->data;
  std::vector<GalleryImage> shots;
  shots.reserve(mod.screenshots.size());
  for (auto& shot : mod.screenshots)
    shots.push_back(GalleryImage{std::move(shot.url), std::move(shot.title)});
  ModpackProject out{.body_html = {},
                     .gallery = keep_https_images(std::move(shots)),
                     .website_url = mod.links ? std::move(mod.links->websiteUrl) : std::nullopt};
  // The raw send leaves the status to the check below, so a refused or unreadable description is
  // passed over and the overview is still returned. The HTML comes as one string under `data` and
  // is sanitised before it is kept.
  auto description = cf_send_get(url + "/description", *key);
  if (description && description->status >= 200 && description->status <= 299) {
    if (auto text = read_answer<Env<std::string>>(description->body))
      out.body_html = sanitize_description_html(text->data);
  }
  return out;
}

Result<instances::ModpackHit> curseforge_pack_resolve(const std::string& base,
                                                      const std::string& project_ref) {
  auto key = stored_key();
  if (!key) return error::fail(std::move(key.error()));
  CfMod mod;
  // An empty reference also counts as all digits here, since all_of holds for an empty range;
  // id_segment then decides on it.
  if (std::all_of(project_ref.begin(), project_ref.end(),
                  [](char c) { return c >= '0' && c <= '9'; })) {
    auto id = id_segment(project_ref);
    if (!id) return error::fail(std::move(id.error()));
    const std::string url = base + "/v1/mods/" + *id;
    // Sent raw so that a 404 can become an import error naming the reference, before the general
    // status check deals with the other failures.
    auto response = cf_send_get(url, *key);
    if (!response) return error::fail(std::move(response.error()));
    if (response->status == 404)
      return error::fail(
          import_invalid(fmt::format("CurseForge has no project '{}'", project_ref)));
    if (auto failure = check_curseforge_status(response->status, response->body, url))
      return error::fail(std::move(*failure));
    auto answer = decode_answer<Env<CfMod>>(response->body, ModSource::Curseforge);
    if (!answer) return error::fail(std::move(answer.error()));
    mod = std::move(answer->data);
  } else {
    // The class keeps a project of another kind with the same slug out of the answer, so one
    // result is enough.
    const QueryPairs pairs{{"gameId", std::string(kGameId)},
                           {"classId", std::to_string(kModpackClassId)},
                           {"slug", project_ref},
                           {"pageSize", "1"}};
    auto answer = cf_get<ListEnv<CfMod>>(base + "/v1/mods/search?" + build_query(pairs), *key);
    if (!answer) return error::fail(std::move(answer.error()));
    if (answer->data.empty())
      return error::fail(
          import_invalid(fmt::format("CurseForge has no modpack with the slug '{}'", project_ref)));
    mod = std::move(answer->data.front());
  }
  // The request by id is not limited by class, so a project of another kind can arrive here. One
  // that states no class is let through.
  if (mod.classId && *mod.classId != kModpackClassId)
    return error::fail(import_invalid(fmt::format(
        "that CurseForge page is not a modpack (category {}) — only modpack links can be imported",
        *mod.classId)));
  return hit_from_cf_mod(std::move(mod));
}

Result<CfFile> curseforge_pack_file(const std::string& base, const std::string& project_id,
                                    const std::string& file_id) {
  auto key = stored_key();
  if (!key) return error::fail(std::move(key.error()));
  auto project = id_segment(project_id);
  if (!project) return error::fail(std::move(project.error()));
  auto file = id_segment(file_id);
  if (!file) return error::fail(std::move(file.error()));
  auto answer = cf_get<Env<CfFile>>(base + "/v1/mods/" + *project + "/files/" + *file, *key);
  if (!answer) return error::fail(std::move(answer.error()));
  // Null and a missing key end up here alike; past this check the returned record has a
  // `downloadUrl` value.
  if (!answer->data.downloadUrl)
    return error::fail(v::ModpackCfDistributionDisabled{.pack_name = answer->data.displayName});
  return std::move(answer->data);
}

}  // namespace quarnel::mods::modpack::cf_api
