/*
 * Turns ATLauncher's pack records into search hits, version entries and project pages, and a
 * version's Configs.json into a staged modpack summary. Free functions do the converting; the
 * `AtlPackSource` methods fetch the records, pass failures on and hand the rest to them. The
 * longest path is `stage`: `summary_from_atl_configs` sorts the mods into files and unresolvable
 * ones, `resolve_curseforge_files` gets the summary while its CurseForge entries still lack an
 * address, and `complete_cdn_checksums` settles the files that have a CDN address but no checksum.
 * These steps tell files apart by `source`, `sha1` and `md5`, so a change in how those are filled
 * reaches the later steps too.
 */
#include "mods/modpack/source/atlauncher.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "mods/catalogues/catalogue_readers.hpp"
#include "mods/catalogues/html.hpp"
#include "mods/modpack/catalogue_reads.hpp"
#include "mods/modpack/cf_api/bulk.hpp"
#include "mods/modpack/cf_api/resolve_files.hpp"
#include "mods/modpack/source/stage.hpp"
#include "network/allowlist.hpp"
#include "util/ascii.hpp"
#include "util/utf8.hpp"

namespace quarnel::mods::modpack {

namespace v = error::variants;

std::vector<instances::ModpackHit> atl_search_hits(const std::vector<AtlPack>& packs,
                                                   std::string_view query,
                                                   const std::optional<std::string>& mc_version) {
  // A query that is empty after trimming skips the name test below, so it lists the public packs
  // instead of none.
  const std::string wanted = util::ascii_lower(util::trim_white_space(query));
  std::vector<instances::ModpackHit> hits;
  for (const auto& pack : packs) {
    // Dropping packs without versions here is what allows `versions.front()` further down.
    if (pack.type != "public" || pack.versions.empty()) continue;
    if (!wanted.empty() && util::ascii_lower(pack.name).find(wanted) == std::string::npos) continue;
    // One matching version is enough, wherever it stands in the pack's list; the comparison is
    // exact, so "1.20" does not find a pack that has just "1.20.1".
    if (mc_version && std::none_of(pack.versions.begin(), pack.versions.end(),
                                   [&](const AtlVersionRef& r) { return r.minecraft == *mc_version; }))
      continue;
    instances::ModpackHit hit;
    // The safe name doubles as the project id: `versions`, `project` and `stage` get it back and
    // look the pack up by it.
    hit.project_id = pack.safeName;
    hit.slug = pack.safeName;
    hit.title = pack.name;
    hit.description = pack.description;
    // Taken from the first version listed, even when `mc_version` matched a later one.
    hit.latest_mc_version = pack.versions.front().minecraft;
    hit.source = ModSource::Atlauncher;
    hits.push_back(std::move(hit));
  }
  // Stable, so packs whose titles differ only in case keep the order of the pack list. Paging
  // relies on a repeatable order, because each page is cut from a newly built list.
  std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) {
    return util::ascii_lower(a.title) < util::ascii_lower(b.title);
  });
  return hits;
}

// ATLauncher versions carry no separate id here: the version text serves as id, name and number,
// and `stage` later asks the mirror for the configs under that same text. The loaders stay empty,
// since `AtlVersionRef` is read for its game version and date alone.
ModpackVersionEntry atl_version_entry(const AtlVersionRef& version) {
  return ModpackVersionEntry{.id = version.version,
                             .name = version.version,
                             .version_number = version.version,
                             .game_versions = {version.minecraft},
                             .loaders = {},
                             .date_published = unix_seconds_rfc3339(version.published.value)};
}

// The description is rendered from Markdown to HTML; a web site that is no web address is left
// out, and the rest of the project is still answered.
ModpackProject atl_project_from_pack(const AtlPack& pack) {
  ModpackProject project{
      .body_html = render_markdown_html(pack.description), .gallery = {}, .website_url = {}};
  if (pack.websiteURL && is_web_address(*pack.websiteURL)) project.website_url = pack.websiteURL;
  return project;
}

// Slashes are stripped on both sides of the joint so that exactly one remains: "base//" and
// "/a/b.jar" give "base/a/b.jar". The empty path is answered first, or a mod without an address
// would seem to live at the mirror's root.
std::string join_atl_url(std::string_view base, std::string_view path) {
  if (path.empty()) return {};
  if (path.starts_with("http://") || path.starts_with("https://")) return std::string(path);
  while (base.ends_with('/')) base.remove_suffix(1);
  while (path.starts_with('/')) path.remove_prefix(1);
  return fmt::format("{}/{}", base, path);
}

namespace {

// The `loader` section wins; the mod list is searched when that section is missing or names a type
// `pack_loader_of` does not know. `version` is an out parameter, written just when a loader was
// found, and it stays as it was if the section has no metadata.
std::optional<instances::LoaderKind> loader_of_configs(const AtlConfigs& configs,
                                                       std::optional<std::string>& version) {
  // An empty version text becomes no version, so callers need not tell the two apart.
  const auto given = [](const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
  };
  if (configs.loader) {
    if (const auto kind = pack_loader_of(configs.loader->type)) {
      if (configs.loader->metadata) version = given(configs.loader->metadata->version);
      return kind;
    }
  }
  for (const auto& mod : configs.mods) {
    if (const auto kind = pack_loader_of(mod.type)) {
      version = given(mod.version);
      return kind;
    }
  }
  return std::nullopt;
}

// The path of an http(s) address, without its query or fragment.
std::string_view url_path(std::string_view url) {
  const auto authority = url.find("://");
  if (authority == std::string_view::npos) return {};
  // The search starts after the three characters of "://", or their own slashes would be taken for
  // the start of the path.
  const auto slash = url.find('/', authority + 3);
  if (slash == std::string_view::npos) return {};
  url.remove_prefix(slash);
  // Without "?" or "#" the search gives npos, and `substr` then keeps the whole rest.
  return url.substr(0, url.find_first_of("?#"));
}

// CurseForge's CDN splits a file id into thousands and the rest: /files/1234/567/x.jar is file
// 1234567.
std::optional<std::uint64_t> cdn_file_id(const std::string& url,
                                         std::span<const std::string> cdn_hosts) {
  const auto host = network::url_host(url);
  // The host has to equal one of the listed ones; the same path on another server says nothing
  // about a CurseForge file id.
  if (!host || std::find(cdn_hosts.begin(), cdn_hosts.end(), *host) == cdn_hosts.end())
    return std::nullopt;
  std::string_view path = url_path(url);
  std::string_view parts[3];
  // Each turn takes one slash and the text up to the next: "/files/1234/567/x.jar" fills the parts
  // with "files", "1234" and "567" and leaves "/x.jar" unread. A path with fewer than three
  // segments fails at the missing slash.
  for (auto& part : parts) {
    if (!path.starts_with('/')) return std::nullopt;
    path.remove_prefix(1);
    part = path.substr(0, path.find('/'));
    path.remove_prefix(part.size());
  }
  if (parts[0] != "files") return std::nullopt;
  const auto a = read_numeric_id(parts[1]);
  const auto b = read_numeric_id(parts[2]);
  // An id past 64 bits names no file; wrapping would name another file's checksum.
  if (!a || !b || *a > (UINT64_MAX - *b) / 1000) return std::nullopt;
  // The second part is added as a number, not as text: /files/1234/5/x.jar is 1234 * 1000 + 5,
  // file 1234005.
  return *a * 1000 + *b;
}

}  // namespace

// Each mod ends as skipped, as a file or as unresolvable, and the first test that applies decides,
// so the order of the tests matters. No request is made for the files here: entries that need
// CurseForge leave with an empty `url` or `sha1` for the later steps of `stage`.
ModpackSummary summary_from_atl_configs(const std::string& pack_name, const std::string& version,
                                        std::string_view mirror_base, const AtlConfigs& configs,
                                        std::span<const std::string> cdn_hosts) {
  ModpackSummary summary;
  summary.format = ModpackFormat::Atlauncher;
  summary.name = pack_name;
  summary.version = version;
  summary.game_version = configs.minecraft;
  summary.loader = loader_of_configs(configs, summary.loader_version)
                       .value_or(instances::LoaderKind::Vanilla);
  for (const auto& mod : configs.mods) {
    // Mods not meant for the client and optional ones are left out without a trace in the summary.
    // Loader entries are left out because `loader_of_configs` has already looked at them.
    if (!mod.client || mod.optional || pack_loader_of(mod.type)) continue;
    const std::string address = join_atl_url(mirror_base, mod.url);
    // Records the mod but does not leave the loop: each call needs its own `continue`, or the mod
    // would be listed as a file as well.
    const auto give_up = [&](UnresolvableReason reason, std::string manual_url) {
      summary.unresolvable.push_back(ModpackUnresolvable{.reason = reason,
                                                         .mod_name = mod.name,
                                                         .manual_action_url = std::move(manual_url),
                                                         .filename = mod.file,
                                                         .size = mod.filesize,
                                                         .sha1 = std::nullopt,
                                                         .project_id = std::nullopt});
    };
    // Just plain mods have a known folder, "mods/"; other types are left to the user, with the
    // address to fetch them from.
    if (mod.type != "mods") {
      give_up(UnresolvableReason::DistributionDisabled, address);
      continue;
    }
    const std::string path = "mods/" + mod.file;
    // Checked before any branch that adds a file, because the name comes from the pack and becomes
    // part of a path on disk. The user gets no address for such a file.
    if (is_unsafe_install_path(path)) {
      give_up(UnresolvableReason::UnsafePath, "");
      continue;
    }
    ModpackFile file{.project_id = {},
                     .version_id = {},
                     .name = mod.name,
                     .filename = mod.file,
                     .install_path = path,
                     .sha1 = {},
                     .md5 = std::nullopt,
                     .url = {},
                     .size = mod.filesize,
                     .env_client = EnvSupport::Required,
                     .source = ModSource::Atlauncher};
    // Both ids are needed, zero meaning not given. This stands before the "browser" test, so a mod
    // marked for download by hand is still tried through CurseForge when its ids are known.
    if (mod.curseForgeProjectId != 0 && mod.curseForgeFileId != 0) {
      file.project_id = std::to_string(mod.curseForgeProjectId);
      file.version_id = std::to_string(mod.curseForgeFileId);
      file.source = ModSource::Curseforge;
      summary.files.push_back(std::move(file));
      continue;
    }
    if (mod.download == "browser") {
      give_up(UnresolvableReason::DistributionDisabled, address);
      continue;
    }
    // With no catalogue ids to use, the file name stands in as project id, and the MD5 or CDN file
    // id below as version id.
    file.project_id = mod.file;
    file.url = address;
    // A file with an MD5 can be checked after download, so what remains to ask is whether its host
    // is allowed.
    if (!is_blank(mod.md5)) {
      if (!is_allowed_download(address)) {
        give_up(UnresolvableReason::HostNotAllowed, address);
        continue;
      }
      const std::string md5 = util::ascii_lower(mod.md5);
      file.version_id = md5;
      // When `md5` is set, `sha1` holds that same MD5 and not a SHA-1. Either field being filled
      // keeps the file out of `complete_cdn_checksums`.
      file.sha1 = md5;
      file.md5 = md5;
      summary.files.push_back(std::move(file));
      continue;
    }
    // Kept with an empty `sha1` for now; `complete_cdn_checksums` reads the id back from
    // `version_id` to ask for the checksum.
    if (const auto id = cdn_file_id(address, cdn_hosts)) {
      file.version_id = std::to_string(*id);
      summary.files.push_back(std::move(file));
      continue;
    }
    give_up(UnresolvableReason::MissingChecksum, address);
  }
  return summary;
}

namespace {

// The CurseForge CDN files got no checksum from the pack: CurseForge's SHA-1 by file id, with
// the user's key; a file left without one is the user's to fetch, never installed unchecked.
void complete_cdn_checksums(ModpackSummary& summary, const ModpackEndpoints& endpoints,
                            const std::optional<std::string>& key) {
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < summary.files.size(); ++i) {
    const auto& f = summary.files[i];
    // Exactly the entries the CDN branch of `summary_from_atl_configs` leaves: still ATLauncher's,
    // with neither checksum.
    if (f.source == ModSource::Atlauncher && f.sha1.empty() && !f.md5) positions.push_back(i);
  }
  if (positions.empty()) return;
  const auto ids = curseforge_file_ids(summary.files, positions);
  std::map<std::uint64_t, cf_api::CfFileSource> answer;
  // A missing key or a failed request is no error here: `answer` stays empty, the files below all
  // count as failed, and staging goes on with them listed for the user.
  if (key && !ids.empty()) {
    if (auto found = cf_api::cf_get_files(endpoints.curseforge_api, ids, key))
      answer = std::move(*found);
  }
  std::vector<std::size_t> failed;
  for (const std::size_t at : positions) {
    auto& file = summary.files[at];
    const auto id = read_numeric_id(file.version_id);
    const auto it = id ? answer.find(*id) : answer.end();
    // Matched by id, not by position, since the answer may lack a file or give it without a SHA-1.
    if (it != answer.end() && it->second.sha1 && !is_blank(*it->second.sha1)) {
      file.sha1 = util::ascii_lower(*it->second.sha1);
    } else {
      failed.push_back(at);
    }
  }
  // Erasing from the back keeps the remaining positions valid. With positions 1 and 4 failed, 4
  // goes first and 1 still names the same file; the other way round, 4 would by then name its
  // neighbour.
  for (auto at = failed.rbegin(); at != failed.rend(); ++at) {
    ModpackFile file = std::move(summary.files[*at]);
    summary.files.erase(summary.files.begin() + static_cast<std::ptrdiff_t>(*at));
    summary.unresolvable.push_back(ModpackUnresolvable{.reason = UnresolvableReason::MissingChecksum,
                                                       .mod_name = std::move(file.name),
                                                       .manual_action_url = std::move(file.url),
                                                       .filename = std::move(file.filename),
                                                       .size = file.size,
                                                       .sha1 = std::nullopt,
                                                       .project_id = std::nullopt});
  }
}

}  // namespace

// The loader and the sort order are not used: hits stay sorted by title. Filtering comes before
// paging, so `total` counts all matches.
Result<ModpackSearchPage> AtlPackSource::search(const std::string& query, std::uint32_t page,
                                                const std::optional<std::string>& mc_version,
                                                std::optional<instances::LoaderKind>, ModpackSort,
                                                std::uint32_t page_size) {
  auto packs = atl_get_packs(endpoints_.atlauncher_api);
  if (!packs) return error::fail(std::move(packs.error()));
  auto hits = atl_search_hits(*packs, query, mc_version);
  ModpackSearchPage result;
  result.total = static_cast<std::uint32_t>(hits.size());
  result.offset = page * page_size;
  result.limit = page_size;
  // Pages count from 0, and both ends are clamped to the list. With 45 hits and a page size of 20,
  // page 2 takes hits 40 to 44, and page 3 is empty while `total` remains 45.
  const std::size_t first = std::min<std::size_t>(result.offset, hits.size());
  const std::size_t end = std::min<std::size_t>(first + page_size, hits.size());
  result.hits.assign(std::make_move_iterator(hits.begin() + first),
                     std::make_move_iterator(hits.begin() + end));
  return result;
}

Result<std::vector<ModpackVersionEntry>> AtlPackSource::versions(const std::string& project_id) {
  auto pack = atl_find_pack(endpoints_.atlauncher_api, project_id);
  if (!pack) return error::fail(std::move(pack.error()));
  std::vector<ModpackVersionEntry> out;
  out.reserve(pack->versions.size());
  for (const auto& version : pack->versions) out.push_back(atl_version_entry(version));
  return out;
}

Result<ModpackProject> AtlPackSource::project(const std::string& project_id) {
  auto pack = atl_find_pack(endpoints_.atlauncher_api, project_id);
  if (!pack) return error::fail(std::move(pack.error()));
  return atl_project_from_pack(*pack);
}

// ATLauncher packs cannot be imported by link, so this fails without a request.
Result<instances::ModpackHit> AtlPackSource::resolve(const std::string&) {
  return error::fail(v::ImportUrlUnsupportedSource{.platform = "ATLauncher"});
}

Result<std::string> AtlPackSource::stage(const data_root::DataRoot& root,
                                         const std::string& project_id,
                                         const std::string& version_id) {
  // Both ids become mirror path segments: one that names no folder is no pack at all.
  if (!is_usable_path_id(project_id) || !is_usable_path_id(version_id))
    return error::fail(not_found(ModSource::Atlauncher));
  // Read for the pack's display name; the configs come from the mirror by the ids alone.
  auto pack = atl_find_pack(endpoints_.atlauncher_api, project_id);
  if (!pack) return error::fail(std::move(pack.error()));
  auto configs = atl_get_configs(endpoints_.atlauncher_mirror, project_id, version_id);
  if (!configs) return error::fail(std::move(configs.error()));
  auto summary = summary_from_atl_configs(pack->name, version_id, endpoints_.atlauncher_mirror,
                                          *configs, endpoints_.curseforge_cdn_hosts);
  const auto key = stored_curseforge_key();
  // Both steps must come before the summary is serialized, or files without address or checksum
  // would be staged as if complete. `complete_cdn_checksums` collects its positions itself, so it
  // does not mind what the step before did to the file list.
  resolve_curseforge_files(summary, endpoints_, key);
  complete_cdn_checksums(summary, endpoints_, key);
  return write_staged_file(root, serialize_modpack_summary(summary), StagedFileKind::AtlSummary);
}

// The source keeps its own copy of the endpoints, so the argument need not outlive the call.
std::unique_ptr<PackSource> atlauncher_pack_source(const ModpackEndpoints& endpoints) {
  return std::make_unique<AtlPackSource>(endpoints);
}

}  // namespace quarnel::mods::modpack
