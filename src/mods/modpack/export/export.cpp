/*
 * Turns an instance into a modpack archive. export_modpack_at checks the destination, reads the
 * installed mods, splits the enabled ones with partition_export_mods, looks up the referable ones
 * in resolve_references, then gathers jars and folder files as archive entries and closes the list
 * with the manifest. The partition and the references hold pointers into the local `enabled`
 * vector, so it must not change until the entries are built. The destination is written in one
 * late step, after everything that can refuse the export earlier. export_preview_at reads the same
 * mod list but asks no catalogue.
 */
#include "mods/modpack/export/export.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "instances/content/content_survey.hpp"
#include "instances/content/export_archive.hpp"
#include "instances/paths/path_safety.hpp"
#include "instances/store.hpp"
#include "mods/catalogues/catalogue_http.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/modpack/cf_api/api.hpp"
#include "mods/modpack/export/collect.hpp"
#include "mods/modpack/export/manifests.hpp"
#include "network/request.hpp"
#include "platform/fs_entry.hpp"
#include "util/ascii.hpp"

namespace quarnel::mods::modpack {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

// The version lookup names the program alone, as the Modrinth stage does.
constexpr std::string_view kUserAgent = "quarnel-mc/Rorodozu";

// The member pointer ties an option flag to its folder, so the early probe and the later
// collection run over the same table and cannot disagree.
struct OptionalFolder {
  bool ExportOptions::*chosen;
  const char* name;
};
// Table order is archive order: config files come first, worlds last.
constexpr OptionalFolder kFolders[] = {
    {&ExportOptions::include_config, "config"},
    {&ExportOptions::include_resourcepacks, "resourcepacks"},
    {&ExportOptions::include_shaderpacks, "shaderpacks"},
    {&ExportOptions::include_worlds, "saves"},
};

// Both ids must be there, as the lookups and resolve_references dereference them without a test of
// their own. A Modrinth index holds addresses, so it can also name a CurseForge mod; a CurseForge
// manifest holds CurseForge ids, so a Modrinth mod is not referable there.
bool referable(const InstalledMod& mod, ModpackFormat format) {
  if (!mod.project_id || !mod.version_id) return false;
  switch (format) {
    case ModpackFormat::Curseforge: return mod.source == ModSource::Curseforge;
    case ModpackFormat::Modrinth:
      return mod.source == ModSource::Modrinth || mod.source == ModSource::Curseforge;
    case ModpackFormat::Ftb:
    case ModpackFormat::Atlauncher: break;
  }
  return false;
}

// Every failure of a lookup leaves the mod for the archive: the answer is an address or none.
// The ids are the registry's, so each goes in as one encoded path segment.
std::optional<std::string> modrinth_address(const ModpackEndpoints& endpoints, const InstalledMod& mod) {
  const std::string url = fmt::format("{}/v2/project/{}/version/{}", endpoints.modrinth_api,
                                      segment(*mod.project_id), segment(*mod.version_id));
  if (has_unusable_segment(url)) return std::nullopt;
  auto response = network::network_get(url, {{"user-agent", std::string(kUserAgent)}}, "modpacks");
  // Only 200 to 299 counts as an answer; a 404 or 500 gives no address, whatever its body says.
  if (!response || response->status < 200 || response->status > 299) return std::nullopt;
  auto reply = read_answer<VersionReply>(response->body);
  if (!reply) return std::nullopt;
  return download_address(*reply);
}

// Without a stored key, or with an id that id_segment refuses, this ends before any request. The
// address is passed on as CurseForge gave it; resolve_references turns an empty one away.
std::optional<std::string> curseforge_address(const ModpackEndpoints& endpoints, const InstalledMod& mod) {
  auto key = cf_api::stored_key();
  if (!key) return std::nullopt;
  auto project = cf_api::id_segment(*mod.project_id);
  auto file = cf_api::id_segment(*mod.version_id);
  if (!project || !file) return std::nullopt;
  auto answer = cf_api::cf_get<cf_api::Env<cf_api::CfFile>>(
      fmt::format("{}/v1/mods/{}/files/{}", endpoints.curseforge_api, *project, *file), *key);
  if (!answer) return std::nullopt;
  return answer->data.downloadUrl;
}

// What the manifest references, and the mods whose lookups gave nothing, for the archive.
struct References {
  // Filled for a Modrinth pack, `cf_files` for a CurseForge one; a single export never fills both.
  std::vector<IndexFile> index_files;
  std::vector<CurseForgeRef> cf_files;
  std::vector<const InstalledMod*> fallback;
};

// Puts each mod in exactly one list, in the order given. A lookup without an answer or an id that
// does not read only moves the mod to `fallback`, but a jar that cannot be hashed once its address
// is known ends the export, since an index entry needs its digests.
Result<References> resolve_references(const std::vector<const InstalledMod*>& resolvable, ModpackFormat format,
                                      const fs::path& mods, const ModpackEndpoints& endpoints,
                                      const ExportSink& progress) {
  References out;
  const auto total = static_cast<std::uint32_t>(resolvable.size());
  for (std::uint32_t i = 0; i < total; ++i) {
    const InstalledMod& mod = *resolvable[i];
    // Sent before the work on the mod and counted from 1, so two mods give 1 of 2 and 2 of 2 even
    // if one falls back.
    progress({ModpackExportProgress::Resolving{.current = i + 1, .total = total}});
    if (format == ModpackFormat::Curseforge) {
      // No request here: the manifest takes the stored numbers, so "+42" becomes file 42, while
      // "12a" sends its mod to the archive.
      const auto project = parse_export_id(*mod.project_id);
      const auto file = parse_export_id(*mod.version_id);
      if (project && file) {
        out.cf_files.push_back({.project_id = *project, .file_id = *file});
      } else {
        out.fallback.push_back(&mod);
      }
      continue;
    }
    // The second branch may assume CurseForge, because referable lets just these two sources
    // through for a Modrinth pack.
    auto url = mod.source == ModSource::Modrinth ? modrinth_address(endpoints, mod)
                                                 : curseforge_address(endpoints, mod);
    if (!url || url->empty()) {
      out.fallback.push_back(&mod);
      continue;
    }
    // Hashes the jar on disk instead of using the registry's SHA-1, so digests and size describe
    // the same bytes.
    auto digests = hash_export_jar(mods / mod.filename);
    if (!digests) return error::fail(std::move(digests.error()));
    out.index_files.push_back({.path = "mods/" + mod.filename,
                               .sha1 = std::move(digests->sha1),
                               .sha512 = std::move(digests->sha512),
                               .url = std::move(*url),
                               .size = digests->size});
  }
  return out;
}

}  // namespace

std::optional<std::uint64_t> parse_export_id(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t out = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so `out` cannot wrap. At 1844674407370955161 a last digit 5 gives
    // exactly UINT64_MAX and passes; a 6 lowers the limit to 1844674407370955160 and is refused.
    if (out > (UINT64_MAX - digit) / 10) return std::nullopt;
    out = out * 10 + digit;
  }
  return out;
}

// The pointers refer to elements of `enabled`, which must outlive the result. A referable mod
// stays a reference even when `bundle_shas` lists it, and a mod that meets none of the tests is in
// neither list, so it is left out of the pack.
ExportPartition partition_export_mods(const std::vector<InstalledMod>& enabled,
                                      const ExportOptions& options) {
  ExportPartition out;
  std::set<std::string> wanted;
  for (const auto& sha : options.bundle_shas) wanted.insert(util::ascii_lower(sha));
  for (const auto& mod : enabled) {
    if (options.mode == ExportMode::Full) {
      out.bundled.push_back(&mod);
    } else if (referable(mod, options.format)) {
      out.resolvable.push_back(&mod);
    } else if (wanted.contains(util::ascii_lower(mod.sha1))) {
      out.bundled.push_back(&mod);
    }
  }
  return out;
}

Result<void> export_modpack_at(const data_root::DataRoot& root, std::string_view instance_id,
                               const ExportOptions& options, std::string_view dest,
                               const ModpackEndpoints& endpoints, const ExportSink& progress) {
  // FTB and ATLauncher also pass as "zip" here; they are refused later, where the manifest would
  // be made.
  const std::string_view ext[] = {options.format == ModpackFormat::Modrinth ? "mrpack" : "zip"};
  if (auto ok = instances::validate_save_destination(instances::protected_folders(root), dest,
                                                     std::nullopt, ext);
      !ok)
    return ok;
  auto record = instances::load_instance_file(root, instance_id);
  if (!record) return error::fail(std::move(record.error()));
  auto dir = root.instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  auto rows = list_installed(*dir);
  if (!rows) return error::fail(std::move(rows.error()));
  std::vector<InstalledMod> enabled;
  for (auto& row : *rows)
    if (row.enabled) enabled.push_back(std::move(row));

  const fs::path game = *dir / ".minecraft";
  const fs::path mods = game / "mods";
  // Probes the chosen folders before the lookups, so a dangling link ends the export without a
  // request or a progress message. A missing folder passes and later gives no entries.
  for (const auto& folder : kFolders) {
    if (!(options.*folder.chosen)) continue;
    const fs::path path = game / folder.name;
    if (const auto probed = platform::entry_is_dir(path, true);
        const auto* err = std::get_if<platform::EntryProbeError>(&probed))
      return error::fail(v::Io{.path = path.string(), .details = err->text});
  }

  const ExportPartition partition = partition_export_mods(enabled, options);
  auto resolved = resolve_references(partition.resolvable, options.format, mods, endpoints, progress);
  if (!resolved) return error::fail(std::move(resolved.error()));
  const auto& [index_files, cf_files, fallback] = *resolved;

  // Chosen jars first, then those whose lookup gave nothing, whatever their order in the registry.
  std::vector<const InstalledMod*> carried = partition.bundled;
  carried.insert(carried.end(), fallback.begin(), fallback.end());
  std::vector<instances::ExportEntry> entries;
  const auto carried_total = static_cast<std::uint32_t>(carried.size());
  for (std::uint32_t i = 0; i < carried_total; ++i) {
    progress({ModpackExportProgress::Bundling{.current = i + 1, .total = carried_total}});
    const fs::path jar = mods / carried[i]->filename;
    struct stat st {};
    if (::stat(jar.c_str(), &st) != 0) continue;  // gone since the listing: nothing to carry
    entries.push_back({.name = "overrides/mods/" + carried[i]->filename, .source = jar});
  }

  for (const auto& folder : kFolders) {
    if (!(options.*folder.chosen)) continue;
    auto found = collect_override_entries(game / folder.name, std::string("overrides/") + folder.name);
    if (!found) return error::fail(std::move(found.error()));
    std::move(found->begin(), found->end(), std::back_inserter(entries));
  }

  // Sent before the format tests below, so an FTB export reports Writing and then fails.
  progress({ModpackExportProgress::Writing{}});
  const PackGame pack_game{.mc_version = record->mc_version,
                           .loader = record->loader,
                           .loader_version = record->loader_version};
  if (options.format == ModpackFormat::Ftb)
    return error::fail(v::ModpackExportFailed{.details = "FTB packs cannot be exported"});
  if (options.format == ModpackFormat::Atlauncher)
    return error::fail(v::ModpackExportFailed{.details = "ATLauncher packs cannot be exported"});
  const bool modrinth = options.format == ModpackFormat::Modrinth;
  auto manifest = modrinth ? write_modrinth_index(options.metadata, pack_game, index_files)
                           : write_curseforge_manifest(options.metadata, pack_game, cf_files);
  if (!manifest) return error::fail(std::move(manifest.error()));
  // Here `source` is the manifest text itself, while the jars and folder files are given as paths.
  entries.push_back({.name = modrinth ? "modrinth.index.json" : "manifest.json",
                     .source = std::move(*manifest)});

  // The entries named paths until now, so a config file that cannot be read fails at this step.
  // Done follows success alone.
  if (auto written = instances::write_export_archive(fs::path(dest), entries); !written) return written;
  progress({ModpackExportProgress::Done{.path = std::string(dest)}});
  return {};
}

// Gives the registry's SHA-1 of each enabled mod, the value partition_export_mods later compares
// with `bundle_shas`, and hashes nothing itself.
Result<ExportPreview> export_preview_at(const data_root::DataRoot& root, std::string_view instance_id) {
  auto dir = root.instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  auto rows = list_installed(*dir);
  if (!rows) return error::fail(std::move(rows.error()));
  ExportPreview out;
  for (const auto& row : *rows) {
    if (!row.enabled) continue;
    out.mods.push_back({.sha1 = row.sha1,
                        .name = row.name,
                        .filename = row.filename,
                        .source = row.source,
                        .has_ids = row.project_id.has_value() && row.version_id.has_value()});
  }
  out.content = instances::survey_content(*dir / ".minecraft");
  return out;
}

}  // namespace quarnel::mods::modpack
