#include "mods/catalogues/modrinth.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "diag/diag.hpp"
#include "mods/catalogues/catalogue_readers.hpp"
#include "mods/catalogues/changelog_window.hpp"
#include "mods/catalogues/html.hpp"
#include "mods/deps/dep_select.hpp"
#include "util/json.hpp"

namespace quarnel::mods {

namespace {

using instances::LoaderKind;

constexpr std::size_t kModrinthBatch = 100;

std::string_view kind_facet(ContentKind kind) {
  switch (kind) {
    case ContentKind::Mod: return "project_type:mod";
    case ContentKind::ResourcePack: return "project_type:resourcepack";
    case ContentKind::Shader: return "project_type:shader";
    case ContentKind::Plugin: return "project_type:plugin";
    case ContentKind::Datapack: return "project_type:datapack";
  }
  return "project_type:mod";
}

std::vector<std::string_view> plugin_lineage(const std::optional<servers_runtime::ServerCore>& core) {
  using servers_runtime::ServerCore;
  if (core == ServerCore::Paper) return {"bukkit", "spigot", "paper"};
  if (core == ServerCore::Purpur) return {"bukkit", "spigot", "paper", "purpur"};
  return {};
}

std::string json_array_text(std::span<const std::string> items) {
  util::Json array = util::Json::array();
  for (const auto& item : items) array.push_back(item);
  return util::dump_compact(array);
}

bool lists(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

template <class T>
Result<T> modrinth_get(const std::string& url, bool not_found_is_own) {
  return get_answer<T>(url, ModSource::Modrinth, not_found_is_own);
}

// The ids in chunks of at most 100, one request each, the answers mapped in order.
template <class Record, class Map>
auto batched(const std::string& address, std::span<const std::string> ids, Map map)
    -> Result<std::vector<std::invoke_result_t<Map, const Record&>>> {
  std::vector<std::invoke_result_t<Map, const Record&>> out;
  for (std::size_t at = 0; at < ids.size(); at += kModrinthBatch) {
    const auto chunk = ids.subspan(at, std::min(kModrinthBatch, ids.size() - at));
    auto answer = modrinth_get<std::vector<Record>>(address + percent_encode(json_array_text(chunk)), false);
    if (!answer) return error::fail(std::move(answer.error()));
    for (const auto& record : *answer) out.push_back(map(record));
  }
  return out;
}

}  // namespace

std::string_view modrinth_loader_slug(LoaderKind loader) {
  switch (loader) {
    case LoaderKind::Vanilla: return "minecraft";
    case LoaderKind::Fabric: return "fabric";
    case LoaderKind::Quilt: return "quilt";
    case LoaderKind::Forge: return "forge";
    case LoaderKind::NeoForge: return "neoforge";
  }
  return "minecraft";
}

std::optional<LoaderKind> loader_hint_from_filename(std::string_view filename) {
  bool neoforge = false, fabric = false, quilt = false, forge = false;
  std::string token;
  const auto flush = [&] {
    if (token == "neoforge") neoforge = true;
    if (token == "fabric") fabric = true;
    if (token == "quilt") quilt = true;
    if (token == "forge") forge = true;
    token.clear();
  };
  for (const char c : filename) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum) {
      token.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
    } else {
      flush();
    }
  }
  flush();
  if (neoforge) return LoaderKind::NeoForge;
  if (fabric) return LoaderKind::Fabric;
  if (quilt) return LoaderKind::Quilt;
  if (forge) return LoaderKind::Forge;
  return std::nullopt;
}

std::vector<ModVersion> filter_by_file_loader_hint(std::vector<ModVersion> builds,
                                                   LoaderKind wanted) {
  std::erase_if(builds, [wanted](const ModVersion& b) {
    const auto hint = loader_hint_from_filename(b.primary_file.filename);
    if (!hint || *hint == wanted) return false;
    const auto has = [&](LoaderKind k) {
      return std::find(b.loaders.begin(), b.loaders.end(), k) != b.loaders.end();
    };
    bool cross = false;
    if (wanted == LoaderKind::Quilt && *hint == LoaderKind::Fabric) {
      if (has(LoaderKind::Quilt)) return false;
    } else {
      cross = (*hint == LoaderKind::Forge && wanted == LoaderKind::NeoForge) ||
              (*hint == LoaderKind::NeoForge && wanted == LoaderKind::Forge);
    }
    if (b.loaders.empty() || has(*hint)) return true;
    return cross;
  });
  return builds;
}

ModVersion modrinth_version(const modrinth::Version& v) {
  ModVersion out;
  out.source = ModSource::Modrinth;
  out.project_id = v.project_id;
  out.version_id = v.id;
  out.name = v.name;
  out.version_number = v.version_number;
  out.mc_versions = v.game_versions;
  out.loaders = loader_kinds_of_catalogue_names(v.loaders);
  out.published_at = v.date_published;
  for (const auto& dep : v.dependencies) {
    if (!dep.project_id) continue;
    DepKind kind;
    if (dep.dependency_type == "required") {
      kind = DepKind::Required;
    } else if (dep.dependency_type == "optional") {
      kind = DepKind::Optional;
    } else if (dep.dependency_type == "incompatible") {
      kind = DepKind::Incompatible;
    } else if (dep.dependency_type == "embedded") {
      kind = DepKind::Embedded;
    } else {
      continue;
    }
    out.deps.push_back(ModDepLink{
        .kind = kind,
        .project_ref = {DepProjectRef::Modrinth{.project_id = *dep.project_id,
                                                .version_id = dep.version_id}}});
  }
  if (v.files.empty()) {
    out.primary_file = ModFile{.filename = "missing",
                               .url = "about:blank",
                               .sha1 = std::nullopt,
                               .size = 0,
                               .distribution_allowed = false,
                               .sha256 = std::nullopt};
  } else {
    const auto primary = std::find_if(v.files.begin(), v.files.end(),
                                      [](const modrinth::VersionFile& f) { return f.primary; });
    const auto& file = primary != v.files.end() ? *primary : v.files.front();
    out.primary_file = ModFile{.filename = file.filename,
                               .url = file.url,
                               .sha1 = file.hashes.sha1,
                               .size = static_cast<double>(file.size),
                               .distribution_allowed = true,
                               .sha256 = std::nullopt};
  }
  return out;
}

ModSummary modrinth_hit_summary(const modrinth::SearchHit& hit) {
  return ModSummary{.source = ModSource::Modrinth,
                    .project_id = hit.project_id,
                    .slug = hit.slug,
                    .name = hit.title,
                    .summary = hit.description,
                    .icon_url = hit.icon_url,
                    .downloads = static_cast<double>(hit.downloads),
                    .author = hit.author,
                    .updated_at = hit.date_modified,
                    .loaders = std::nullopt,
                    .library = lists(hit.categories, "library")};
}

ModSummary modrinth_project_summary(const modrinth::Project& p) {
  return ModSummary{
      .source = ModSource::Modrinth,
      .project_id = p.id,
      .slug = p.slug,
      .name = p.title,
      .summary = p.description,
      .icon_url = p.icon_url,
      .downloads = static_cast<double>(p.downloads),
      .author = p.team,
      .updated_at = std::nullopt,
      .loaders = loader_kinds_of_catalogue_names(p.loaders),
      .library = lists(p.categories, "library") || lists(p.additional_categories, "library")};
}

std::vector<GalleryImage> modrinth_gallery(const std::vector<modrinth::GalleryEntry>& gallery) {
  std::vector<const modrinth::GalleryEntry*> order;
  order.reserve(gallery.size());
  for (const auto& entry : gallery) order.push_back(&entry);
  const auto rank = [](const modrinth::GalleryEntry* e) {
    return e->ordering ? e->ordering->value : std::numeric_limits<std::int64_t>::max();
  };
  std::stable_sort(order.begin(), order.end(), [&](const auto* a, const auto* b) {
    if (a->featured != b->featured) return a->featured;
    return rank(a) < rank(b);
  });
  std::vector<GalleryImage> images;
  for (const auto* entry : order) {
    if (is_https_image(entry->url)) images.push_back(GalleryImage{entry->url, entry->title});
  }
  return images;
}

void modrinth_changelog_sections(std::span<const modrinth::Version> builds,
                                 std::vector<ChangelogSection>& out) {
  for (const auto& b : builds) {
    out.push_back(ChangelogSection{
        .version_id = b.id,
        .version_number = b.version_number,
        .published_at = b.date_published,
        .body_html = b.changelog ? render_markdown_html(*b.changelog) : std::string()});
  }
}

bool is_modrinth_id(std::string_view id) {
  if (id.empty() || id.size() > 11) return false;
  unsigned __int128 value = 0;
  for (const char c : id) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'A' && c <= 'Z') {
      digit = static_cast<unsigned>(c - 'A') + 10;
    } else if (c >= 'a' && c <= 'z') {
      digit = static_cast<unsigned>(c - 'a') + 36;
    } else {
      return false;
    }
    value = value * 62 + digit;
  }
  return value <= std::numeric_limits<std::uint64_t>::max();
}

std::string ModrinthClient::search_url(const ModSearchQuery& query) const {
  std::vector<std::vector<std::string>> groups;
  groups.push_back({std::string(kind_facet(query.kind))});
  if (query.mc_version) groups.push_back({"versions:" + *query.mc_version});
  if (query.kind == ContentKind::Mod) {
    if (query.server_only) groups.push_back({"server_side!=unsupported"});
    if (query.loader)
      groups.push_back({"categories:" + std::string(modrinth_loader_slug(*query.loader))});
  } else if (query.kind == ContentKind::Plugin) {
    std::vector<std::string> lineage;
    for (const auto slug : plugin_lineage(query.plugin_core))
      lineage.push_back("categories:" + std::string(slug));
    if (!lineage.empty()) groups.push_back(std::move(lineage));
  }
  util::Json facets = util::Json::array();
  for (const auto& group : groups) facets.push_back(group);
  std::string_view index = "relevance";
  if (query.sort == ModSort::Downloads) index = "downloads";
  if (query.sort == ModSort::Updated) index = "updated";
  return fmt::format("{}/v2/search?query={}&limit={}&offset={}&index={}&facets={}", base_,
                     percent_encode(query.query), query.page_size, query.offset, index,
                     percent_encode(util::dump_compact(facets)));
}

Result<ModSearchPage> ModrinthClient::search(const ModSearchQuery& query) {
  auto answer = modrinth_get<modrinth::SearchResponse>(search_url(query), true);
  if (!answer) return error::fail(std::move(answer.error()));
  ModSearchPage page{.hits = {},
                     .total = answer->total_hits,
                     .offset = answer->offset,
                     .page_size = answer->limit};
  page.hits.reserve(answer->hits.size());
  for (const auto& hit : answer->hits) page.hits.push_back(modrinth_hit_summary(hit));
  return page;
}

Result<ModProject> ModrinthClient::project(const std::string& project_id) {
  auto answer =
      modrinth_get<modrinth::Project>(base_ + "/v2/project/" + segment(project_id), true);
  if (!answer) return error::fail(std::move(answer.error()));
  ModProject out{.summary = modrinth_project_summary(*answer),
                 .body_html = render_markdown_html(answer->body),
                 .gallery = modrinth_gallery(answer->gallery),
                 .website_url = answer->source_url ? answer->source_url : answer->wiki_url};
  return out;
}

Result<std::vector<ModVersion>> ModrinthClient::listed_versions(
    const std::string& project_id, const OptText& mc_version, std::span<const std::string> slugs) {
  std::string url = base_ + "/v2/project/" + segment(project_id) + "/version";
  std::vector<std::string> params;
  if (!slugs.empty()) params.push_back("loaders=" + percent_encode(json_array_text(slugs)));
  if (mc_version) {
    const std::string one[] = {*mc_version};
    params.push_back("game_versions=" + percent_encode(json_array_text(one)));
  }
  for (std::size_t i = 0; i < params.size(); ++i) url += (i == 0 ? "?" : "&") + params[i];
  auto answer = modrinth_get<std::vector<modrinth::Version>>(url, false);
  if (!answer) return error::fail(std::move(answer.error()));
  std::vector<ModVersion> out;
  out.reserve(answer->size());
  for (const auto& v : *answer) out.push_back(modrinth_version(v));
  return out;
}

Result<std::vector<ModVersion>> ModrinthClient::versions(const std::string& project_id,
                                                         const OptText& mc_version,
                                                         OptLoader loader) {
  std::vector<std::string> slugs;
  if (loader) slugs.emplace_back(modrinth_loader_slug(*loader));
  auto builds = listed_versions(project_id, mc_version, slugs);
  if (!builds || !loader) return builds;
  return filter_by_file_loader_hint(std::move(*builds), *loader);
}

Result<std::vector<ModVersion>> ModrinthClient::plugin_versions(
    const std::string& project_id, const OptText& mc_version, std::span<const std::string> slugs) {
  auto builds = listed_versions(project_id, mc_version, slugs);
  if (builds) {
    for (auto& b : *builds) b.loaders.clear();
  }
  return builds;
}

Result<std::vector<ModVersion>> ModrinthClient::datapack_versions(const std::string& project_id,
                                                                  const OptText& mc_version) {
  const std::string slug[] = {"datapack"};
  return plugin_versions(project_id, mc_version, slug);
}

Result<std::vector<ModVersion>> ModrinthClient::versions_by_ids(std::span<const std::string> ids) {
  std::vector<std::string> shaped, others;
  for (const auto& id : ids) (is_modrinth_id(id) ? shaped : others).push_back(id);
  if (!others.empty()) {
    diag::write(fmt::format("[modrinth] not asking for {} version ids that are not Modrinth ids: {}",
                            others.size(), fmt::join(others, ", ")));
  }
  return batched<modrinth::Version>(base_ + "/v2/versions?ids=", shaped, modrinth_version);
}

Result<std::vector<ModSummary>> ModrinthClient::summaries(std::span<const std::string> project_ids) {
  return batched<modrinth::Project>(base_ + "/v2/projects?ids=", project_ids,
                                    modrinth_project_summary);
}

Result<ResolvedDeps> ModrinthClient::resolve_deps(const ModVersion& build,
                                                  const OptText& mc_version, OptLoader loader) {
  return resolve_direct_deps(
      build, [](const DepProjectRef& ref) { return own_dependency(ModSource::Modrinth, ref); },
      [&](const std::string& project_id) { return versions(project_id, mc_version, loader); });
}

Result<ChangelogResult> ModrinthClient::changelog(const std::string& project_id,
                                                  const std::string& target_version_id,
                                                  const OptText& base_version_id) {
  auto answer = modrinth_get<std::vector<modrinth::Version>>(
      base_ + "/v2/project/" + segment(project_id) + "/version", true);
  if (!answer) return error::fail(std::move(answer.error()));
  auto builds = std::move(*answer);
  sort_newest_first(builds, [](const modrinth::Version& v) -> const std::optional<std::string>& {
    return v.date_published;
  });
  const auto target = std::find_if(builds.begin(), builds.end(), [&](const modrinth::Version& v) {
    return v.id == target_version_id;
  });
  if (target != builds.end() && (!target->game_versions.empty() || !target->loaders.empty())) {
    const modrinth::Version wanted = *target;
    const auto shares = [](const std::vector<std::string>& a, const std::vector<std::string>& b) {
      return std::any_of(a.begin(), a.end(), [&](const std::string& x) { return lists(b, x); });
    };
    std::erase_if(builds, [&](const modrinth::Version& v) {
      return !(shares(v.game_versions, wanted.game_versions) && shares(v.loaders, wanted.loaders));
    });
  }
  std::vector<std::string> ids;
  ids.reserve(builds.size());
  for (const auto& b : builds) ids.push_back(b.id);
  const auto window = changelog_window(ids, target_version_id, base_version_id);
  ChangelogResult result{.sections = {}, .truncated = window.truncated()};
  modrinth_changelog_sections(std::span(builds).subspan(window.start, window.shown),
                              result.sections);
  return result;
}

}  // namespace quarnel::mods
