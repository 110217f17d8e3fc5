/*
 * Talks to the CurseForge API and turns its records into the program's own summaries, builds,
 * projects and changelogs. Calls check the key with require_key, build an address and send it
 * through get or post; read_cf_answer then judges transport, status and JSON in that order, and
 * cf_mod_to_summary or cf_file_to_version converts each record. A 401 or 403 on that path can
 * clear the user's key, so the optional texts, descriptions and changelog notes, are fetched with
 * catalogue_get directly. Lookups by id share posted, while changelog and resolve_deps build on
 * versions.
 */
#include "mods/catalogues/curseforge.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "diag/diag.hpp"
#include "mods/catalogues/catalogue_readers.hpp"
#include "mods/catalogues/changelog_window.hpp"
#include "mods/catalogues/html.hpp"
#include "mods/catalogues/modrinth.hpp"
#include "mods/deps/dep_select.hpp"
#include "util/ascii.hpp"
#include "util/json.hpp"

namespace quarnel::mods {

namespace v = error::variants;
using instances::LoaderKind;

namespace {

constexpr std::uint32_t kSearchPage = 50;
constexpr std::size_t kCurseForgeBatch = 100;
constexpr std::size_t kChangelogWorkers = 6;

std::uint32_t class_id(ContentKind kind) {
  switch (kind) {
    case ContentKind::ResourcePack: return 12;
    case ContentKind::Shader: return 6552;
    case ContentKind::Datapack: return 6945;
    default: return 6;
  }
}

// For the four mod loaders this is the inverse of loader_of_code, so a code changed in one must
// change in the other. Vanilla's 0 has no way back: loader_of_code gives none for it, and
// cf_mod_to_summary reads 0 as an unstated loader.
std::uint32_t loader_code(LoaderKind loader) {
  switch (loader) {
    case LoaderKind::Vanilla: return 0;
    case LoaderKind::Fabric: return 4;
    case LoaderKind::Quilt: return 5;
    case LoaderKind::Forge: return 1;
    case LoaderKind::NeoForge: return 6;
  }
  return 0;
}

std::optional<LoaderKind> loader_of_code(std::uint32_t code) {
  switch (code) {
    case 1: return LoaderKind::Forge;
    case 4: return LoaderKind::Fabric;
    case 5: return LoaderKind::Quilt;
    case 6: return LoaderKind::NeoForge;
    default: return std::nullopt;
  }
}

using Params = QueryPairs;

// Ignores ASCII case, unlike loader_kind_of_catalogue_name, and has no word for vanilla: a tag
// "minecraft" gives none, and cf_file_to_version would keep it as a game version.
std::optional<LoaderKind> loader_from_name(std::string_view name) {
  const std::string lower = util::ascii_lower(name);
  if (lower == "fabric") return LoaderKind::Fabric;
  if (lower == "quilt") return LoaderKind::Quilt;
  if (lower == "forge") return LoaderKind::Forge;
  if (lower == "neoforge") return LoaderKind::NeoForge;
  return std::nullopt;
}

bool is_side_tag(std::string_view name) {
  const std::string lower = util::ascii_lower(name);
  return lower == "client" || lower == "server";
}

// Ids handed over as text: an optional "+", then digits, within 32 bits. Others are dropped.
std::vector<std::uint32_t> numeric_ids(std::span<const std::string> ids) {
  std::vector<std::uint32_t> out;
  for (const auto& id : ids) {
    const auto value = read_numeric_id(id);
    // The reader accepts 64-bit values, so this bound keeps 4294967296 from being cast to 0 and
    // asking for a different id.
    if (value && *value <= UINT32_MAX) out.push_back(static_cast<std::uint32_t>(*value));
  }
  return out;
}

std::string ids_body(std::string_view member, std::span<const std::uint32_t> ids) {
  util::Json body = util::Json::object();
  body[std::string(member)] = std::vector<std::uint32_t>(ids.begin(), ids.end());
  return util::dump_compact(body);
}

template <class T>
Result<T> read_cf_answer(Result<network::GatedResponse> response, const std::string& url) {
  if (!response) return error::fail(std::move(response.error()));
  if (auto failure = check_curseforge_status(response->status, response->body, url))
    return error::fail(std::move(*failure));
  return decode_answer<T>(response->body, ModSource::Curseforge);
}

}  // namespace

// Decides whether a refusal concerns the key or just the route to the service. The last return
// catches every other status, so a 404 or 500 would also count as KeyRefused; code that acts on
// that verdict must narrow the status first, as check_curseforge_status does with 401 and 403.
CfVerdict classify_cf_status(std::uint16_t status, std::string_view body) {
  if (status >= 200 && status <= 299) return CfVerdict::Passed;
  switch (status) {
    case 429: case 503: case 520: case 521: case 522: case 523: case 524: case 525: case 526:
      return CfVerdict::Unreachable;
    default: break;
  }
  // A 403 can come from the API or from a proxy in front of it. A body holding "Just a moment..."
  // gives Unreachable and the key is kept, while a JSON refusal without any marker falls through
  // to KeyRefused.
  if (status == 403) {
    // Challenge and block pages are HTML; the markers are ASCII, so invalid UTF-8 elsewhere
    // cannot hide or fake them.
    const std::string lower = util::ascii_lower(body);
    for (const std::string_view marker : {"cloudflare", "cf-ray", "<!doctype html", "<html",
                                          "just a moment", "attention required", "access denied"}) {
      if (lower.find(marker) != std::string::npos) return CfVerdict::Unreachable;
    }
  }
  return CfVerdict::KeyRefused;
}

// Has a side effect: on a KeyRefused verdict it clears the personal key through the key source,
// when that offers a clear function. A failed clear is only logged, since the caller gets the
// authentication error either way. An Unreachable verdict returns before the key is touched.
Error curseforge_failure(std::uint16_t status, std::string_view body, const std::string& url) {
  if (classify_cf_status(status, body) == CfVerdict::Unreachable)
    return v::ModsPlatformUnreachable{.url = url};
  const auto keys = curseforge_key_source();
  if (keys.clear) {
    if (auto cleared = keys.clear(); !cleared) {
      diag::write(fmt::format(
          "curseforge: key rejected ({}) but the personal key could not be cleared: {}", status,
          cleared.error().message()));
    }
  }
  return v::ModsPlatformAuth{.kind = error::ModsAuthKind::Invalid};
}

std::optional<Error> check_curseforge_status(std::uint16_t status, std::string_view body,
                                             const std::string& url) {
  if (status == 401 || status == 403) return curseforge_failure(status, body, url);
  return judge_status(url, status, ModSource::Curseforge, true);
}

ModSummary cf_mod_to_summary(const curseforge::Mod& mod) {
  ModSummary out{.source = ModSource::Curseforge,
                 .project_id = std::to_string(mod.id),
                 .slug = mod.slug,
                 .name = mod.name,
                 .summary = mod.summary,
                 .icon_url = mod.logo ? mod.logo->url : std::nullopt,
                 .downloads = static_cast<double>(mod.downloadCount),
                 .author = mod.authors.empty() ? std::string() : mod.authors.front().name,
                 .updated_at = mod.dateModified,
                 .loaders = std::nullopt,
                 .library = false};
  // A single file index with no loader or with code 0 leaves loaders unset, since the rest would
  // give only a partial list. Codes 4, 4, 1 give Fabric and Forge in that order; 4, 0 gives no
  // list. Codes unknown to loader_of_code are skipped, and if nothing is left the field also stays
  // unset.
  const bool unknown_loader = std::any_of(
      mod.latestFilesIndexes.begin(), mod.latestFilesIndexes.end(),
      [](const curseforge::FileIndex& f) { return !f.modLoader || *f.modLoader == 0; });
  if (!mod.latestFilesIndexes.empty() && !unknown_loader) {
    std::vector<LoaderKind> loaders;
    for (const auto& index : mod.latestFilesIndexes) {
      const auto loader = loader_of_code(*index.modLoader);
      if (loader && std::find(loaders.begin(), loaders.end(), *loader) == loaders.end())
        loaders.push_back(*loader);
    }
    if (!loaders.empty()) out.loaders = std::move(loaders);
  }
  out.library =
      std::any_of(mod.categories.begin(), mod.categories.end(), [](const curseforge::Category& c) {
        return (c.name && util::ascii_lower(*c.name) == "api and library") ||
               (c.slug && util::ascii_lower(*c.slug) == "library-api");
      });
  return out;
}

std::string cdn_address(std::string url) {
  // Resuming at at + 3 steps over the inserted "%20", so "a b c" becomes "a%20b%20c". Other
  // characters are left alone, so an address that is already escaped is not escaped twice.
  for (std::size_t at = url.find(' '); at != std::string::npos; at = url.find(' ', at + 3))
    url.replace(at, 1, "%20");
  return url;
}

ModVersion cf_file_to_version(const curseforge::File& file, std::string project_id) {
  ModVersion out;
  out.source = ModSource::Curseforge;
  out.project_id = std::move(project_id);
  out.version_id = std::to_string(file.id);
  out.name = file.displayName;
  out.version_number = file.fileName;
  // Loaders, sides and game versions arrive in one tag list. Fabric, Client and 1.20.1 become
  // loaders [Fabric] and mc_versions [1.20.1], with the side dropped. Whatever is not recognised
  // as a loader or side is taken for a game version, so a new kind of tag has to be filtered here.
  for (const auto& tag : file.gameVersions) {
    if (const auto loader = loader_from_name(tag)) {
      if (std::find(out.loaders.begin(), out.loaders.end(), *loader) == out.loaders.end())
        out.loaders.push_back(*loader);
    } else if (!is_side_tag(tag)) {
      out.mc_versions.push_back(tag);
    }
  }
  // A file without a download address still becomes a build, with an empty url and
  // distribution_allowed false. A file marked unavailable gets false even when it has an address.
  const bool has_url = file.downloadUrl && !file.downloadUrl->empty();
  std::optional<std::string> sha1;
  for (const auto& hash : file.hashes) {
    if (hash.algo == 1) {
      sha1 = hash.value;
      break;
    }
  }
  out.primary_file = ModFile{.filename = file.fileName,
                             .url = cdn_address(file.downloadUrl.value_or("")),
                             .sha1 = std::move(sha1),
                             .size = static_cast<double>(file.fileLength),
                             .distribution_allowed = has_url && file.isAvailable,
                             .sha256 = std::nullopt};
  for (const auto& dep : file.dependencies) {
    // Can stay uninitialised because the default case continues the for loop: a relation type
    // outside these four adds no link, and kind is not read.
    DepKind kind;
    switch (dep.relationType) {
      case 1: kind = DepKind::Embedded; break;
      case 2: kind = DepKind::Optional; break;
      case 3: kind = DepKind::Required; break;
      case 5: kind = DepKind::Incompatible; break;
      default: continue;
    }
    out.deps.push_back(ModDepLink{
        .kind = kind,
        .project_ref = {DepProjectRef::Curseforge{.mod_id = dep.modId, .file_id = std::nullopt}}});
  }
  out.published_at = file.fileDate;
  return out;
}

// Guards the value of the x-api-key header. The first pass refuses DEL and control characters,
// tabs and line breaks included. The second looks at byte pairs because C2 alone also begins
// printable characters such as U+00A9 (C2 A9). Its bound is written i + 1 < size, as size - 1
// would underflow for an empty key.
bool key_is_header_safe(std::string_view key) {
  for (const char c : key) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return false;
  }
  // U+0080 to U+009F in UTF-8: C2 80 to C2 9F.
  for (std::size_t i = 0; i + 1 < key.size(); ++i) {
    const auto a = static_cast<unsigned char>(key[i]);
    const auto b = static_cast<unsigned char>(key[i + 1]);
    if (a == 0xC2 && b >= 0x80 && b <= 0x9F) return false;
  }
  return true;
}

// An empty result means the key may be used. This must run before a request is made, because
// key_header replaces a missing key with an empty value and would send that. A key with a line
// break is reported as Invalid without contacting the service.
std::optional<Error> CurseForgeClient::require_key() const {
  if (!key_) return Error(v::ModsPlatformAuth{.kind = error::ModsAuthKind::Missing});
  if (!key_is_header_safe(*key_))
    return Error(v::ModsPlatformAuth{.kind = error::ModsAuthKind::Invalid});
  return std::nullopt;
}

network::Headers CurseForgeClient::key_header() const { return {{"x-api-key", key_.value_or("")}}; }

template <class T>
Result<T> CurseForgeClient::get(const std::string& url) const {
  if (has_unusable_segment(url)) return error::fail(not_found(ModSource::Curseforge));
  return read_cf_answer<T>(catalogue_get(url, key_header()), url);
}

template <class T>
Result<T> CurseForgeClient::post(const std::string& url, std::string body) const {
  if (has_unusable_segment(url)) return error::fail(not_found(ModSource::Curseforge));
  network::Headers headers = key_header();
  headers.emplace_back("content-type", "application/json");
  headers.emplace_back("accept", "application/json");
  return read_cf_answer<T>(catalogue_post(url, std::move(headers), std::move(body)), url);
}

Result<ModSearchPage> CurseForgeClient::search(const ModSearchQuery& query) {
  ModSearchPage page{.hits = {}, .total = 0, .offset = query.offset, .page_size = query.page_size};
  if (query.kind == ContentKind::Plugin) return page;
  if (auto missing = require_key()) return error::fail(std::move(*missing));
  // Room grows with the hits that arrive; a huge page size reserves nothing.
  const std::uint32_t want = std::min(std::max<std::uint32_t>(query.page_size, 1), kMaxSearchHits);
  std::uint32_t collected = 0;
  std::uint64_t total = 0;
  while (collected < want) {
    // If want is 120, pages of 50, 50 and 20 are requested, at indexes offset, offset + 50 and
    // offset + 100. One failed page fails the whole search, and the hits gathered before it are
    // discarded.
    const std::uint32_t size = std::min(want - collected, kSearchPage);
    // Widened before adding, so that an offset near 2^32 does not wrap.
    const std::uint64_t index = std::uint64_t{query.offset} + collected;
    Params params{{"gameId", "432"},
                  {"searchFilter", query.query},
                  {"pageSize", std::to_string(size)},
                  {"index", std::to_string(index)},
                  {"classId", std::to_string(class_id(query.kind))}};
    if (query.mc_version) params.emplace_back("gameVersion", *query.mc_version);
    if (query.kind == ContentKind::Mod && query.loader)
      params.emplace_back("modLoaderType", std::to_string(loader_code(*query.loader)));
    if (query.sort != ModSort::Relevance) {
      params.emplace_back("sortField", query.sort == ModSort::Downloads ? "6" : "3");
      params.emplace_back("sortOrder", "desc");
    }
    auto answer = get<curseforge::ListEnvelope<curseforge::Mod>>(
        base_ + "/v1/mods/search?" + build_query(params));
    if (!answer) return error::fail(std::move(answer.error()));
    const auto got = answer->data.size();
    // Without pagination the hits counted so far stand in for the total: 50 collected plus 10 new
    // give 60. Each page overwrites the value, so the last answer decides.
    total = answer->pagination ? answer->pagination->totalCount : collected + got;
    for (const auto& mod : answer->data) page.hits.push_back(cf_mod_to_summary(mod));
    collected += static_cast<std::uint32_t>(std::min<std::size_t>(got, want - collected));
    // A short page is the last one. size is at least 1 here, so an empty page ends the loop too.
    if (got < size) break;
  }
  page.total = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, UINT32_MAX));
  return page;
}

Result<ModProject> CurseForgeClient::project(const std::string& project_id) {
  if (auto missing = require_key()) return error::fail(std::move(*missing));
  const std::string url = base_ + "/v1/mods/" + segment(project_id);
  auto answer = get<curseforge::Envelope<curseforge::Mod>>(url);
  if (!answer) return error::fail(std::move(answer.error()));
  const auto& mod = answer->data;
  std::vector<GalleryImage> gallery;
  for (const auto& shot : mod.screenshots) gallery.push_back(GalleryImage{shot.url, shot.title});
  ModProject out{.summary = cf_mod_to_summary(mod),
                 .body_html = {},
                 .gallery = keep_https_images(std::move(gallery)),
                 .website_url = std::nullopt};
  // The description is a nicety: any failure leaves it empty and touches no key.
  auto description = catalogue_get(url + "/description", key_header());
  if (description && description->status >= 200 && description->status <= 299) {
    if (auto text = read_answer<curseforge::Envelope<std::string>>(description->body))
      out.body_html = sanitize_description_html(text->data);
  }
  return out;
}

Result<std::vector<curseforge::File>> CurseForgeClient::file_page(const std::string& project_id,
                                                                   const OptText& mc_version,
                                                                   OptLoader loader) const {
  // One page of up to 50 files is requested and no later page follows, so versions and changelog
  // work on what that page holds. Callers check the key beforehand.
  Params params{{"pageSize", "50"}};
  if (mc_version) params.emplace_back("gameVersion", *mc_version);
  if (loader && *loader != LoaderKind::Vanilla)
    params.emplace_back("modLoaderType", std::to_string(loader_code(*loader)));
  auto answer = get<curseforge::ListEnvelope<curseforge::File>>(
      base_ + "/v1/mods/" + segment(project_id) + "/files?" + build_query(params));
  if (!answer) return error::fail(std::move(answer.error()));
  return std::move(answer->data);
}

Result<std::vector<ModVersion>> CurseForgeClient::versions(const std::string& project_id,
                                                           const OptText& mc_version,
                                                           OptLoader loader) {
  if (auto missing = require_key()) return error::fail(std::move(*missing));
  auto files = file_page(project_id, mc_version, loader);
  if (!files) return error::fail(std::move(files.error()));
  std::vector<ModVersion> out;
  for (const auto& file : *files) out.push_back(cf_file_to_version(file, project_id));
  if (!loader) return out;
  // A build that names no loader is kept, as its tags say nothing either way. Asked for Fabric,
  // [Forge] goes while [Forge, Fabric] and [] stay.
  std::erase_if(out, [&](const ModVersion& b) {
    return !b.loaders.empty() &&
           std::find(b.loaders.begin(), b.loaders.end(), *loader) == b.loaders.end();
  });
  return filter_by_file_loader_hint(std::move(out), *loader);
}

Result<std::vector<ModVersion>> CurseForgeClient::datapack_versions(const std::string& project_id,
                                                                    const OptText& mc_version) {
  if (auto missing = require_key()) return error::fail(std::move(*missing));
  auto files = file_page(project_id, mc_version, std::nullopt);
  if (!files) return error::fail(std::move(files.error()));
  std::vector<ModVersion> out;
  for (const auto& file : *files) {
    out.push_back(cf_file_to_version(file, project_id));
    // Loader tags are dropped here, and no loader was asked for in the request, because a data
    // pack is not tied to a mod loader.
    out.back().loaders.clear();
  }
  return out;
}

// Backs summaries and versions_by_ids. Ids go out in batches of 100, so 250 become 100, 100 and
// 50. Text that is no 32-bit id is skipped, and if nothing is left the result is empty without
// needing a key. One failed batch fails the whole call. Records are appended as answered, so
// callers must not assume that positions or counts match the ids given.
template <class Record, class Map>
auto CurseForgeClient::posted(const std::string& address, std::string_view member,
                              std::span<const std::string> ids_text, Map map) const
    -> Result<std::vector<std::invoke_result_t<Map, const Record&>>> {
  const auto ids = numeric_ids(ids_text);
  std::vector<std::invoke_result_t<Map, const Record&>> out;
  if (ids.empty()) return out;
  if (auto missing = require_key()) return error::fail(std::move(*missing));
  for (std::size_t at = 0; at < ids.size(); at += kCurseForgeBatch) {
    const auto chunk = std::span(ids).subspan(at, std::min(kCurseForgeBatch, ids.size() - at));
    auto answer = post<curseforge::ListEnvelope<Record>>(address, ids_body(member, chunk));
    if (!answer) return error::fail(std::move(answer.error()));
    for (const auto& record : answer->data) out.push_back(map(record));
  }
  return out;
}

Result<std::vector<ModSummary>> CurseForgeClient::summaries(std::span<const std::string> project_ids) {
  return posted<curseforge::Mod>(base_ + "/v1/mods", "modIds", project_ids, cf_mod_to_summary);
}

Result<std::vector<ModVersion>> CurseForgeClient::versions_by_ids(std::span<const std::string> ids) {
  // A list of file ids can span several projects, so the project id comes from each file's own
  // modId.
  return posted<curseforge::File>(base_ + "/v1/mods/files", "fileIds", ids,
                                  [](const curseforge::File& file) {
                                    return cf_file_to_version(file, std::to_string(file.modId));
                                  });
}

Result<ResolvedDeps> CurseForgeClient::resolve_deps(const ModVersion& build,
                                                    const OptText& mc_version, OptLoader loader) {
  return resolve_direct_deps(
      build, [](const DepProjectRef& ref) { return own_dependency(ModSource::Curseforge, ref); },
      [&](const std::string& project_id) { return versions(project_id, mc_version, loader); });
}

Result<ChangelogResult> CurseForgeClient::changelog(const std::string& project_id,
                                                    const std::string& target_version_id,
                                                    const OptText& base_version_id) {
  if (auto missing = require_key()) return error::fail(std::move(*missing));
  auto listed = versions(project_id, std::nullopt, std::nullopt);
  if (!listed) return error::fail(std::move(listed.error()));
  auto builds = std::move(*listed);
  // changelog_window takes positions in a newest-first list, so the order must be set before the
  // ids are collected.
  sort_newest_first(builds, [](const ModVersion& b) -> const std::optional<std::string>& {
    return b.published_at;
  });
  const auto target = std::find_if(builds.begin(), builds.end(), [&](const ModVersion& b) {
    return b.version_id == target_version_id;
  });
  if (target != builds.end() && (!target->mc_versions.empty() || !target->loaders.empty())) {
    const ModVersion wanted = *target;
    std::erase_if(builds, [&](const ModVersion& b) {
      const bool loader = std::any_of(b.loaders.begin(), b.loaders.end(), [&](LoaderKind k) {
        return std::find(wanted.loaders.begin(), wanted.loaders.end(), k) != wanted.loaders.end();
      });
      const bool game = std::any_of(b.mc_versions.begin(), b.mc_versions.end(), [&](const auto& g) {
        return std::find(wanted.mc_versions.begin(), wanted.mc_versions.end(), g) !=
               wanted.mc_versions.end();
      });
      return !(loader && game);
    });
  }
  std::vector<std::string> ids;
  for (const auto& b : builds) ids.push_back(b.version_id);
  const auto window = changelog_window(ids, target_version_id, base_version_id);
  ChangelogResult result{.sections = std::vector<ChangelogSection>(window.shown),
                         .truncated = window.truncated()};
  // The notes come one request per build, a few at a time; one that fails stays empty.
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    // next++ hands each index to exactly one worker, and a worker that draws shown or more stops.
    // Section i belongs to build start + i, so the sections keep the newest-first order even when
    // answers arrive out of order.
    for (std::size_t i = next++; i < window.shown; i = next++) {
      const ModVersion& b = builds[window.start + i];
      ChangelogSection& section = result.sections[i];
      section.version_id = b.version_id;
      section.version_number = b.version_number;
      section.published_at = b.published_at;
      const std::string url = base_ + "/v1/mods/" + segment(project_id) + "/files/" +
                              segment(b.version_id) + "/changelog";
      // Id, number and date are already set, so each continue below keeps the section and leaves
      // only its body empty.
      if (has_unusable_segment(url)) continue;
      auto response = catalogue_get(url, key_header());
      if (!response || response->status < 200 || response->status > 299) continue;
      if (auto text = read_answer<curseforge::Envelope<std::string>>(response->body))
        section.body_html = sanitize_description_html(text->data);
    }
  };
  std::vector<std::jthread> workers;
  // Starts at 1 because the calling thread takes a share itself: 3 sections start 2 threads, 20
  // start 5, and 0 or 1 start none.
  for (std::size_t w = 1; w < std::min(kChangelogWorkers, window.shown); ++w)
    workers.emplace_back(work);
  work();
  return result;
}

}  // namespace quarnel::mods
