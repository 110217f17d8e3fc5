/*
 * Reads a CurseForge pack archive into a ModpackSummary. The manifest names its files by id alone,
 * so bulk lookups first turn file ids into file records and then the mod ids of those records into
 * classes, which choose the target folder. Each manifest entry ends up either among the files that
 * can be downloaded and verified, or among the unresolvable ones with a reason. A pack without
 * files needs neither a key nor the network. A failed lookup ends the inspection with its error,
 * so no summary is built after one.
 */
#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "mods/catalogues/catalogue_http.hpp"
#include "mods/modpack/cf_api/api.hpp"
#include "mods/modpack/cf_api/bulk.hpp"
#include "mods/modpack/cf_api/manifest_records.hpp"
#include "mods/modpack/catalogue_reads.hpp"
#include "mods/modpack/import/pack_read.hpp"
#include "util/ascii.hpp"
#include "util/json.hpp"

namespace quarnel::mods::modpack {

namespace v = error::variants;

namespace {

// The two classes that lead away from mods/. Any other class, and a mod whose class is not known,
// goes into mods/.
constexpr std::uint32_t kResourcePackClass = 12;
constexpr std::uint32_t kShaderPackClass = 6552;

Error cf_manifest_invalid(std::string details) {
  return v::ModpackManifestInvalid{.format = "curseforge", .details = std::move(details)};
}

// One lookup: POST `ids` under `key_name`, status 2xx or ModsNetwork, the answer read as `T`.
// The inspection only reads, so a refused key is reported without touching the stored one.
template <class T>
Result<T> cf_lookup(const std::string& url, std::string_view key_name, std::span<const std::uint64_t> ids,
                    const std::string& key) {
  // The body is an object with a single array: key_name "fileIds" with the ids 11 and 12 gives
  // {"fileIds":[11,12]}.
  util::Json body = util::Json::object();
  body[std::string(key_name)] = std::vector<std::uint64_t>(ids.begin(), ids.end());
  auto response = catalogue_post(
      url, {{std::string(cf_api::kKeyHeader), key}, {"content-type", "application/json"}},
      util::dump_compact(body), cf_api::kLabel);
  if (!response) return error::fail(std::move(response.error()));
  // Checked before the body is decoded, so an error page is reported by its status and not as a
  // malformed answer.
  if (response->status < 200 || response->status > 299)
    return error::fail(catalogue_status_error(url, response->status));
  return decode_answer<T>(response->body, ModSource::Curseforge);
}

}  // namespace

// The version is everything after the prefix: forge-47.2.0 gives Forge and 47.2.0. An id that is
// only a prefix, such as fabric-, passes with an empty version.
Result<std::pair<instances::LoaderKind, std::string>> parse_cf_loader_id(std::string_view id) {
  // Matching at the start of the id keeps neoforge- from being taken for forge-, so the order of
  // the entries does not matter. The match is case-sensitive.
  static constexpr std::pair<std::string_view, instances::LoaderKind> kPrefixes[] = {
      {"forge-", instances::LoaderKind::Forge},
      {"neoforge-", instances::LoaderKind::NeoForge},
      {"fabric-", instances::LoaderKind::Fabric},
      {"quilt-", instances::LoaderKind::Quilt},
  };
  for (const auto& [prefix, loader] : kPrefixes)
    if (id.starts_with(prefix)) return std::pair(loader, std::string(id.substr(prefix.size())));
  return error::fail(v::ModpackUnsupportedLoader{.format = "curseforge", .loader_id = std::string(id)});
}

Result<ModpackSummary> inspect_curseforge_pack(util::MemoryZip& zip, const ModpackEndpoints& endpoints,
                                               const std::optional<std::string>& key) {
  auto bytes = read_pack_manifest(zip, "manifest.json", "curseforge");
  if (!bytes) return error::fail(std::move(bytes.error()));
  auto manifest = read_answer<cf_manifest::CfManifest>(*bytes);
  if (!manifest) return error::fail(cf_manifest_invalid(std::move(manifest.error())));
  // Version, type and loader are all settled before the first request, so a pack that cannot be
  // imported costs no lookup.
  if (manifest->manifestVersion != 1)
    return error::fail(v::ModpackUnsupportedManifestVersion{.format = "curseforge",
                                                            .version = manifest->manifestVersion});
  if (manifest->manifestType != "minecraftModpack")
    return error::fail(cf_manifest_invalid(fmt::format("manifestType={} unsupported", manifest->manifestType)));
  const auto& loaders = manifest->minecraft.modLoaders;
  // The first loader flagged as primary is used and the others are ignored. If none is flagged the
  // pack is refused; no entry is picked in its place.
  const auto primary = std::find_if(loaders.begin(), loaders.end(), [](const auto& l) { return l.primary; });
  if (primary == loaders.end()) return error::fail(cf_manifest_invalid("no primary modLoader"));
  auto loader = parse_cf_loader_id(primary->id);
  if (!loader) return error::fail(std::move(loader.error()));

  // class_of maps a mod id to its class. A mod that came back without a class gets no entry, and
  // the folder choice below reads that gap as mods/.
  std::vector<cf_manifest::CfFile> found;
  std::map<std::uint64_t, std::uint32_t> class_of;
  // The key is demanded only when there are files to look up, so a pack of overrides alone can be
  // inspected with no key stored.
  if (!manifest->files.empty()) {
    auto checked = cf_api::checked_key(key);
    if (!checked) return error::fail(std::move(checked.error()));
    std::vector<std::uint64_t> ids;
    for (const auto& file : manifest->files) ids.push_back(file.fileID);
    const std::string files_url = endpoints.curseforge_api + "/v1/mods/files";
    // The last chunk is cut to what is left: if kBulkChunk were 50, 120 ids would go out as 50, 50
    // and 20. The spans point into ids, so it must not change during the loop.
    for (std::size_t from = 0; from < ids.size(); from += cf_api::kBulkChunk) {
      const auto chunk = std::span(ids).subspan(from, std::min(cf_api::kBulkChunk, ids.size() - from));
      auto answer = cf_lookup<cf_manifest::CfBulkResp>(files_url, "fileIds", chunk, *checked);
      if (!answer) return error::fail(std::move(answer.error()));
      std::move(answer->data.begin(), answer->data.end(), std::back_inserter(found));
    }
    // With no file found there are no mod ids, and a request with an empty list is avoided.
    if (!found.empty()) {
      std::vector<std::uint64_t> projects;
      for (const auto& file : found) projects.push_back(file.modId);
      auto answer =
          cf_lookup<cf_api::ModsResp>(endpoints.curseforge_api + "/v1/mods", "modIds", projects, *checked);
      if (!answer) return error::fail(std::move(answer.error()));
      for (const auto& mod : answer->data)
        if (mod.classId) class_of.insert_or_assign(mod.id, *mod.classId);
    }
  }

  // The manifest's strings are moved out here and must not be read from it again. Its files list
  // stays whole for the loop below.
  ModpackSummary summary;
  summary.format = ModpackFormat::Curseforge;
  summary.name = std::move(manifest->name);
  summary.version = std::move(manifest->version);
  summary.game_version = std::move(manifest->minecraft.version);
  summary.loader = loader->first;
  summary.loader_version = std::move(loader->second);
  // The loop follows the manifest, not the answer. That keeps the manifest's order, reports an id
  // that got no record, and drops a record that was not asked for.
  for (const auto& entry : manifest->files) {
    const auto file = std::find_if(found.begin(), found.end(), [&](const auto& f) { return f.id == entry.fileID; });
    if (file == found.end()) {
      // Only the file id is known here, so the labels are made from it: 123 gives "CurseForge file
      // 123" and file-123.jar, with no hash and no project id.
      summary.unresolvable.push_back(ModpackUnresolvable{
          .reason = UnresolvableReason::DistributionDisabled,
          .mod_name = fmt::format("CurseForge file {}", entry.fileID),
          .manual_action_url = endpoints.curseforge_website + "/minecraft",
          .filename = fmt::format("file-{}.jar", entry.fileID),
          .size = 0,
          .sha1 = std::nullopt,
          .project_id = std::nullopt,
      });
      continue;
    }
    const auto sha1 = std::find_if(file->hashes.begin(), file->hashes.end(), [](const auto& h) { return h.algo == 1; });
    std::optional<std::string> lowered;
    // Lower case gives the hash one form, whatever case the answer used.
    if (sha1 != file->hashes.end()) lowered = util::ascii_lower(sha1->value);
    const auto klass = class_of.find(file->modId);
    const std::string_view folder = klass == class_of.end()                ? "mods"
                                    : klass->second == kResourcePackClass ? "resourcepacks"
                                    : klass->second == kShaderPackClass   ? "shaderpacks"
                                                                          : "mods";
    const std::string install_path = fmt::format("{}/{}", folder, file->fileName);
    // Filled in for every found file with the default reason. The checks below may change that
    // reason, and the record is used only if the file turns out not to be installable.
    ModpackUnresolvable missing{
        .reason = UnresolvableReason::DistributionDisabled,
        .mod_name = file->displayName,
        .manual_action_url = fmt::format("{}/projects/{}", endpoints.curseforge_website, file->modId),
        .filename = file->fileName,
        .size = static_cast<double>(file->fileLength),
        .sha1 = lowered,
        .project_id = std::to_string(file->modId),
    };
    // The file name comes from outside and names where the file goes.
    if (is_unsafe_install_path(install_path)) {
      // This reason outranks the other two, and clearing the address leaves no manual step to
      // offer for such a file.
      missing.reason = UnresolvableReason::UnsafePath;
      missing.manual_action_url.clear();
    } else if (file->downloadUrl && !lowered) {
      // Reached only when a download address exists. A file with neither address nor hash keeps
      // DistributionDisabled.
      missing.reason = UnresolvableReason::MissingChecksum;
    }
    // Repeats the three conditions behind the reasons above, so a new condition has to go into
    // both places. Past this test downloadUrl and lowered both hold values, which the dereferences
    // below need.
    if (is_unsafe_install_path(install_path) || !file->downloadUrl || !lowered) {
      summary.unresolvable.push_back(std::move(missing));
      continue;
    }
    summary.files.push_back(ModpackFile{
        .project_id = std::to_string(file->modId),
        .version_id = std::to_string(file->id),
        .name = file->displayName,
        .filename = file->fileName,
        .install_path = install_path,
        .sha1 = *lowered,
        .md5 = std::nullopt,
        .url = *file->downloadUrl,
        .size = static_cast<double>(file->fileLength),
        .env_client = entry.required ? EnvSupport::Required : EnvSupport::Optional,
        .source = ModSource::Curseforge,
    });
  }
  // The manifest's own overrides folder name is not read: it is always overrides/.
  for (const auto& entry : zip.entries()) {
    if (entry.encrypted) continue;
    // "overrides/" is 10 characters long, so the bare folder entry does not count, while
    // overrides/a with 11 does.
    if (entry.name.starts_with("overrides/") && entry.name.size() > 10) summary.has_overrides = true;
    // No length test here: the bare entry overrides/saves/ is enough to set the flag.
    if (entry.name.starts_with("overrides/saves/")) summary.has_saves_in_overrides = true;
  }
  return summary;
}

}  // namespace quarnel::mods::modpack
