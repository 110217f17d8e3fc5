/*
 * Turns FTB pack details and version manifests into the shared catalogue records, and stages a
 * version as a summary. Game versions and loaders both come from a version's list of targets, told
 * apart by two small predicates. A search first gets a list of pack ids and then reads each pack
 * of the asked page, as the list holds nothing else to show. Staging reads the pack for its names
 * and the manifest for its files, then lets `resolve_curseforge_files` work on the summary before
 * it is written.
 */
#include "mods/modpack/source/ftb.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "diag/diag.hpp"
#include "mods/catalogues/catalogue_readers.hpp"
#include "mods/catalogues/changelog_window.hpp"
#include "mods/catalogues/html.hpp"
#include "mods/modpack/catalogue_reads.hpp"
#include "mods/modpack/cf_api/resolve_files.hpp"
#include "mods/modpack/source/stage.hpp"
#include "util/ascii.hpp"

namespace quarnel::mods::modpack {

namespace v = error::variants;

namespace {

// Type and name are both tested, so a "game" target for anything but Minecraft does not count as a
// game version.
bool is_game_target(const FtbTarget& t) { return t.type == "game" && t.name == "minecraft"; }
bool is_loader_target(const FtbTarget& t) { return t.type == "modloader"; }

// Points into the given vector, so the result is valid while that vector lives unchanged; null
// when no target fits.
const FtbTarget* first_game_target(const std::vector<FtbTarget>& targets) {
  auto it = std::find_if(targets.begin(), targets.end(), is_game_target);
  return it == targets.end() ? nullptr : &*it;
}

}  // namespace

// Any version of the pack may match, not just the newest, and the texts must be equal.
bool ftb_matches_game_version(const FtbPackDetail& pack, std::string_view game_version) {
  for (const auto& version : pack.versions)
    for (const auto& target : version.targets)
      if (is_game_target(target) && target.version == game_version) return true;
  return false;
}

// Loaders are listed once, in the order they first appear: versions for Forge, Fabric and Forge
// again give Forge, Fabric. Names `pack_loader_of` does not know are left out.
std::vector<instances::LoaderKind> ftb_supported_loaders(const FtbPackDetail& pack) {
  std::vector<instances::LoaderKind> out;
  for (const auto& version : pack.versions) {
    for (const auto& target : version.targets) {
      if (!is_loader_target(target)) continue;
      const auto kind = pack_loader_of(target.name);
      if (kind && std::find(out.begin(), out.end(), *kind) == out.end()) out.push_back(*kind);
    }
  }
  return out;
}

// The id is passed beside the pack and serves as both project id and slug; `versions`, `project`
// and `stage` parse it back to a number.
instances::ModpackHit ftb_hit_from_pack(std::uint64_t pack_id, const FtbPackDetail& pack) {
  instances::ModpackHit hit;
  hit.project_id = std::to_string(pack_id);
  hit.slug = hit.project_id;
  hit.title = pack.name;
  hit.description = pack.synopsis;
  if (!pack.art.empty()) {
    auto square = std::find_if(pack.art.begin(), pack.art.end(),
                               [](const FtbArt& a) { return a.type == "square"; });
    // Square art is preferred, else the first image is taken; the check for empty art above makes
    // `front()` valid. An address that is no web address leaves the hit without an icon.
    const std::string& icon = square != pack.art.end() ? square->url : pack.art.front().url;
    if (is_web_address(icon)) hit.icon_url = icon;
  }
  hit.downloads = static_cast<double>(pack.installs);
  const FtbVersionRef* newest = nullptr;
  for (const auto& version : pack.versions)
    if (!newest || version.updated.value >= newest->updated.value) newest = &version;
  if (newest) {
    if (const auto* game = first_game_target(newest->targets)) hit.latest_mc_version = game->version;
  }
  hit.supported_loaders = ftb_supported_loaders(pack);
  hit.source = ModSource::Ftb;
  if (!pack.authors.empty()) hit.author = pack.authors.front().name;
  return hit;
}

std::vector<GalleryImage> ftb_gallery(const std::vector<FtbArt>& art) {
  std::vector<GalleryImage> images;
  images.reserve(art.size());
  for (const auto& a : art) images.push_back(GalleryImage{a.url, std::nullopt});
  return keep_https_images(std::move(images));
}

ModpackProject ftb_project_from_pack(const FtbPackDetail& pack) {
  ModpackProject project;
  // The short synopsis fills in when a pack has no long description.
  project.body_html =
      render_markdown_html(pack.description.empty() ? pack.synopsis : pack.description);
  project.gallery = ftb_gallery(pack.art);
  for (const auto& link : pack.links) {
    // A website link without https is passed over and the search goes on, so a later https one can
    // still be used.
    if (link.type == "website" && link.link.starts_with("https://")) {
      project.website_url = link.link;
      break;
    }
  }
  return project;
}

// Loader names are copied as FTB writes them, so one unknown to `pack_loader_of` appears here
// though `ftb_supported_loaders` drops it. The date shown is that of the last update.
ModpackVersionEntry ftb_version_entry(const FtbVersionRef& version) {
  ModpackVersionEntry entry;
  entry.id = std::to_string(version.id);
  entry.name = version.name;
  entry.version_number = version.name;
  for (const auto& target : version.targets) {
    if (is_game_target(target)) entry.game_versions.push_back(target.version);
    if (is_loader_target(target)) entry.loaders.push_back(target.name);
  }
  entry.date_published = unix_seconds_rfc3339(version.updated.value);
  return entry;
}

// Joins folder and name after trimming the folder: "./mods/" with "a.jar" gives "mods/a.jar", and
// "./" gives just "a.jar". The check runs on the joined path, so a bad file name is caught as well
// as a bad folder. No value means the file must not be installed.
std::optional<std::string> ftb_install_path(const FtbFile& file) {
  std::string_view folder = file.path;
  while (folder.starts_with("./")) folder.remove_prefix(2);
  while (folder.ends_with('/')) folder.remove_suffix(1);
  std::string path = folder.empty() ? file.name : fmt::format("{}/{}", folder, file.name);
  if (is_unsafe_install_path(path)) return std::nullopt;
  return path;
}

namespace {

ModpackUnresolvable ftb_unresolvable(UnresolvableReason reason, const FtbFile& file,
                                     std::string manual_url, std::optional<std::string> sha1) {
  return ModpackUnresolvable{.reason = reason,
                             .mod_name = file.name,
                             .manual_action_url = std::move(manual_url),
                             .filename = file.name,
                             .size = file.size,
                             .sha1 = std::move(sha1),
                             .project_id = std::nullopt};
}

}  // namespace

// Sorts the manifest's files into installable and unresolvable ones; the first test that applies
// decides. Files for CurseForge leave with an empty `url`, which `stage` has resolved afterwards.
ModpackSummary ftb_summary_from_version(const std::string& pack_name,
                                        const std::string& version_label,
                                        const FtbVersion& manifest) {
  ModpackSummary summary;
  summary.format = ModpackFormat::Ftb;
  summary.name = pack_name;
  summary.version = version_label;
  if (const auto* game = first_game_target(manifest.targets)) summary.game_version = game->version;
  for (const auto& target : manifest.targets) {
    if (!is_loader_target(target)) continue;
    // The first loader that is known wins; an unknown one is skipped and the search goes on. With
    // none, `loader` keeps its default.
    if (const auto kind = pack_loader_of(target.name)) {
      summary.loader = *kind;
      summary.loader_version = target.version;
      break;
    }
  }
  for (const auto& file : manifest.files) {
    if (file.serveronly) continue;
    const auto path = ftb_install_path(file);
    if (!path) {
      summary.unresolvable.push_back(
          ftb_unresolvable(UnresolvableReason::UnsafePath, file, "", std::nullopt));
      continue;
    }
    // A blank checksum becomes the empty text, so one test below covers both; lower case gives the
    // same checksum one spelling.
    const std::string sha1 = is_blank(file.sha1) ? std::string() : util::ascii_lower(file.sha1);
    ModpackFile entry{.project_id = {},
                      .version_id = {},
                      .name = file.name,
                      .filename = file.name,
                      .install_path = *path,
                      .sha1 = sha1,
                      .md5 = std::nullopt,
                      .url = {},
                      .size = file.size,
                      .env_client = EnvSupport::Required};
    // The CurseForge reference counts just when the file has no address of its own and both ids
    // are given, zero meaning none. It stands before the checksum test, so such a file is kept
    // even if the manifest has no SHA-1 for it.
    if (file.curseforge && file.curseforge->project != 0 && file.curseforge->file != 0 &&
        is_blank(file.url)) {
      entry.project_id = std::to_string(file.curseforge->project);
      entry.version_id = std::to_string(file.curseforge->file);
      entry.source = ModSource::Curseforge;
      summary.files.push_back(std::move(entry));
      continue;
    }
    // Tested before the host, so a file failing on both counts is reported as lacking its
    // checksum.
    if (sha1.empty()) {
      summary.unresolvable.push_back(
          ftb_unresolvable(UnresolvableReason::MissingChecksum, file, file.url, std::nullopt));
      continue;
    }
    // The checksum is known here and goes along, unlike in the cases above.
    if (!is_allowed_download(file.url)) {
      summary.unresolvable.push_back(
          ftb_unresolvable(UnresolvableReason::HostNotAllowed, file, file.url, sha1));
      continue;
    }
    entry.project_id = std::to_string(file.id);
    // The checksum serves as version id, so a file whose content changes also gets a new version
    // id, while `project_id` is FTB's own file id.
    entry.version_id = sha1;
    entry.url = file.url;
    entry.source = ModSource::Ftb;
    summary.files.push_back(std::move(entry));
  }
  return summary;
}

namespace {

// `what` names the id in the error: "version" gives "non-numeric version id".
Result<std::uint64_t> read_pack_id(std::string_view text, std::string_view what) {
  if (auto id = read_numeric_id(text)) return *id;
  return error::fail(v::ModpackManifestInvalid{.format = "ftb",
                                               .details = fmt::format("non-numeric {} id", what)});
}

}  // namespace

// The page is cut from the id list before the filters run, so `total` and `offset` count ids, and
// a page can hold fewer hits than `page_size`. With 50 ids and a page size of 20, page 1 reads the
// packs at 20 to 39, one request each. The sort order is not used.
Result<ModpackSearchPage> FtbPackSource::search(const std::string& query, std::uint32_t page,
                                                const std::optional<std::string>& mc_version,
                                                std::optional<instances::LoaderKind> loader,
                                                ModpackSort, std::uint32_t page_size) {
  auto list = ftb_get_list(endpoints_.ftb_api, query);
  if (!list) return error::fail(std::move(list.error()));
  ModpackSearchPage result;
  result.total = static_cast<std::uint32_t>(list->packs.size());
  result.offset = page * page_size;
  result.limit = page_size;
  const std::size_t first = std::min<std::size_t>(result.offset, list->packs.size());
  const std::size_t end = std::min<std::size_t>(first + page_size, list->packs.size());
  for (std::size_t i = first; i < end; ++i) {
    const std::uint64_t id = list->packs[i];
    auto pack = ftb_get_pack(endpoints_.ftb_api, id);
    // One unreadable pack is logged and left out; it does not cost the user the rest of the page.
    if (!pack) {
      diag::write(fmt::format("[ftb] skipping pack {}: {}", id, pack.error().message()));
      continue;
    }
    if (mc_version && !ftb_matches_game_version(*pack, *mc_version)) continue;
    result.hits.push_back(ftb_hit_from_pack(id, *pack));
  }
  if (loader) {
    // Works on the loaders `ftb_hit_from_pack` collected, so a pack stays if any of its versions
    // has the wanted loader.
    std::erase_if(result.hits, [&](const instances::ModpackHit& hit) {
      return std::find(hit.supported_loaders.begin(), hit.supported_loaders.end(), *loader) ==
             hit.supported_loaders.end();
    });
  }
  return result;
}

Result<std::vector<ModpackVersionEntry>> FtbPackSource::versions(const std::string& project_id) {
  auto id = read_pack_id(project_id, "pack");
  if (!id) return error::fail(std::move(id.error()));
  auto pack = ftb_get_pack(endpoints_.ftb_api, *id);
  if (!pack) return error::fail(std::move(pack.error()));
  std::vector<ModpackVersionEntry> out;
  out.reserve(pack->versions.size());
  for (const auto& version : pack->versions) out.push_back(ftb_version_entry(version));
  return out;
}

Result<ModpackProject> FtbPackSource::project(const std::string& project_id) {
  auto id = read_pack_id(project_id, "pack");
  if (!id) return error::fail(std::move(id.error()));
  auto pack = ftb_get_pack(endpoints_.ftb_api, *id);
  if (!pack) return error::fail(std::move(pack.error()));
  return ftb_project_from_pack(*pack);
}

// FTB packs cannot be imported by link, so this fails without a request.
Result<instances::ModpackHit> FtbPackSource::resolve(const std::string&) {
  return error::fail(v::ImportUrlUnsupportedSource{.platform = "FTB"});
}

Result<std::string> FtbPackSource::stage(const data_root::DataRoot& root,
                                         const std::string& project_id,
                                         const std::string& version_id) {
  // Both ids are parsed before the first request, so a malformed one costs no network access.
  auto pack_id = read_pack_id(project_id, "pack");
  if (!pack_id) return error::fail(std::move(pack_id.error()));
  auto version = read_pack_id(version_id, "version");
  if (!version) return error::fail(std::move(version.error()));
  auto pack = ftb_get_pack(endpoints_.ftb_api, *pack_id);
  if (!pack) return error::fail(std::move(pack.error()));
  // The id itself is the label unless the pack lists a version with that id, whose name then
  // replaces it.
  std::string label = version_id;
  for (const auto& ref : pack->versions) {
    if (ref.id == *version) {
      label = ref.name;
      break;
    }
  }
  auto manifest = ftb_get_version(endpoints_.ftb_api, *pack_id, *version);
  if (!manifest) return error::fail(std::move(manifest.error()));
  auto summary = ftb_summary_from_version(pack->name, label, *manifest);
  // Must run before the summary is serialized, while the CurseForge entries still have no address.
  resolve_curseforge_files(summary, endpoints_, stored_curseforge_key());
  return write_staged_file(root, serialize_modpack_summary(summary), StagedFileKind::FtbSummary);
}

// The source holds its own copy of the endpoints.
std::unique_ptr<PackSource> ftb_pack_source(const ModpackEndpoints& endpoints) {
  return std::make_unique<FtbPackSource>(endpoints);
}

}  // namespace quarnel::mods::modpack
