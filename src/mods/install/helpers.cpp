#include "mods/install/helpers.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "data_root/data_root.hpp"
#include "diag/diag.hpp"
#include "mods/catalogues/summary_cache.hpp"
#include "mods/catalogues/version_cache.hpp"
#include "mods/compat/jar_scan_cache.hpp"
#include "mods/compat/preflight_facts.hpp"
#include "mods/deps/dep_resolve.hpp"
#include "mods/deps/version_range.hpp"
#include "mods/installed/installed_rows.hpp"
#include "network/allowlist.hpp"
#include "util/ascii.hpp"
#include "util/record_reader.hpp"

namespace quarnel::mods::install {

namespace fs = std::filesystem;
namespace v = error::variants;
using local::DescriptorSource;

namespace {

bool is_platform_id(std::string_view id) {
  static constexpr std::string_view ids[] = {"fml",       "mcp",       "java",         "forge",
                                             "neoforge",  "minecraft", "fabricloader", "quilt_loader",
                                             "fabric_loader", ""};
  return std::find(std::begin(ids), std::end(ids), id) != std::end(ids);
}

bool lacks_source(const std::vector<DescriptorSource>& present, DescriptorSource s) {
  return present.empty() || std::find(present.begin(), present.end(), s) == present.end();
}

bool counts(const local::ManifestDeps& facts, DescriptorSource source, instances::LoaderKind loader,
            bool modern) {
  using L = instances::LoaderKind;
  const auto& present = facts.sources_present;
  switch (loader) {
    case L::Vanilla:
      return false;
    case L::Fabric:
      return source == DescriptorSource::FabricJson;
    case L::Quilt:
      return source == DescriptorSource::QuiltJson ||
             (source == DescriptorSource::FabricJson && lacks_source(present, DescriptorSource::QuiltJson));
    case L::Forge: {
      if (modern) return source == DescriptorSource::ModsToml;
      if (source == DescriptorSource::McmodAnnotation) return true;
      const bool annotated = std::any_of(facts.provided.begin(), facts.provided.end(), [](const auto& p) {
        return p.source == DescriptorSource::McmodAnnotation;
      });
      return source == DescriptorSource::McmodInfo && !annotated &&
             lacks_source(present, DescriptorSource::McmodAnnotation);
    }
    case L::NeoForge:
      return source == DescriptorSource::NeoForgeToml ||
             (source == DescriptorSource::ModsToml && lacks_source(present, DescriptorSource::NeoForgeToml));
  }
  return false;
}

std::optional<ModIdSet> scan_bytes(const std::string& bytes, instances::LoaderKind loader, bool modern) {
  auto facts = local::read_jar_descriptor(bytes);
  if (!facts) return std::nullopt;
  return same_mod_id_set(*facts, loader, modern);
}

}  // namespace

Result<ModVersion> find_version(ModPlatform& client, const std::string& mc_version,
                                instances::LoaderKind loader, const VersionRef& ref,
                                bool allow_off_platform) {
  const auto listed_build = [&]() -> Result<std::optional<ModVersion>> {
    auto listed = client.versions(ref.project_id, mc_version, loader);
    if (!listed) return error::fail(std::move(listed.error()));
    for (auto& build : *listed)
      if (build.version_id == ref.version_id) return std::optional(std::move(build));
    return std::optional<ModVersion>();
  };
  auto listed = listed_build();
  if (!listed) return error::fail(std::move(listed.error()));
  if (*listed) return std::move(**listed);
  // The listing may be a kept one from before this build was published: a fresh one decides.
  version_cache_forget(VersionKey{ref.source, ref.project_id, mc_version, loader});
  listed = listed_build();
  if (!listed) return error::fail(std::move(listed.error()));
  if (*listed) return std::move(**listed);
  const std::vector<std::string> ids{ref.version_id};
  auto by_id = client.versions_by_ids(ids);
  if (!by_id) return error::fail(std::move(by_id.error()));
  for (auto& build : *by_id) {
    if (build.project_id != ref.project_id || build.version_id != ref.version_id) continue;
    if (allow_off_platform) return std::move(build);
    return error::fail(v::ModVersionNotForInstance{.version_mc = build.mc_versions,
                                                   .version_loaders = build.loaders,
                                                   .instance_mc = mc_version,
                                                   .instance_loader = loader});
  }
  return error::fail(v::ModsNotFound{.platform = std::string(source_word(ref.source))});
}

ModIdSet same_mod_id_set(const local::ManifestDeps& facts, instances::LoaderKind loader, bool modern) {
  ModIdSet out;
  for (const auto& p : facts.provided) {
    if (!counts(facts, p.source, loader, modern)) continue;
    auto id = normalize_mod_id(p.mod_id);
    if (!is_platform_id(id)) out.insert(std::move(id));
  }
  return out;
}

Result<std::optional<ModIdSet>> warm_and_scan_jar(const fs::path& data_root, const ModVersion& build,
                                                  const InstallProgressSink& progress,
                                                  instances::LoaderKind loader, bool modern,
                                                  RunDownloads& downloads) {
  auto sha1 = vet_primary_file(build);
  if (!sha1) return error::fail(std::move(sha1.error()));
  auto entry = network::fetch_to_cache(data_root, build.primary_file.url, *sha1, "mods",
                                       build.primary_file.size, cache_ticks(progress));
  if (!entry) return error::fail(std::move(entry.error()));
  if (entry->fetched == instances::Fetched::Downloaded) downloads.insert(*sha1);
  std::string bytes;
  std::optional<ModIdSet> ids;
  if (!util::read_file_bytes(entry->path, bytes)) ids = scan_bytes(bytes, loader, modern);
  if (!ids)
    diag::write(fmt::format("[same-mod] {} ({}) would not open as a jar — installed unchecked",
                            build.version_id, build.primary_file.filename));
  return ids;
}

Result<std::vector<InstalledJar>> preflight_install(const fs::path& instance_dir,
                                                    const fs::path& data_root,
                                                    const std::string& mc_version,
                                                    instances::LoaderKind loader, bool modern) {
  auto facts = compat::scan_jars_for_preflight(
      instance_dir, mc_version, loader, std::nullopt,
      compat::jar_scan_cache_path(data_root::DataRoot(data_root)));
  if (!facts) return error::fail(std::move(facts.error()));
  std::vector<InstalledJar> out;
  for (auto& jar : facts->jars) {
    const local::ManifestDeps declared{std::move(jar.provided), {}, std::move(jar.sources_present), {}};
    out.push_back({SameModJar{std::move(jar.name), jar.source, std::move(jar.project_id),
                              same_mod_id_set(declared, loader, modern)},
                   std::move(jar.sha1)});
  }
  return out;
}

DuplicateRefusal refuse_duplicate_mod_id(const fs::path& instance_dir,
                                         const std::vector<InstalledJar>& installed,
                                         const std::vector<std::optional<ModIdSet>>& scans,
                                         const std::vector<ModVersion>& builds) {
  std::vector<ModIdSet> installed_ids;
  for (const auto& j : installed) installed_ids.push_back(j.jar.mod_ids);
  const auto verdicts = classify_same_mods(scans, installed_ids);
  DuplicateRefusal out;
  for (std::size_t n = 0; n < verdicts.size(); ++n) {
    std::string reason;
    if (const auto* in = std::get_if<SameModVerdict::Installed>(&verdicts[n].value)) {
      const auto& jar = installed[in->index].jar;
      // The same mod under the other catalogue's id: the next install recognises it earlier.
      out.learned += remember_same_mod_alias(instance_dir, jar, builds[n].source,
                                             builds[n].project_id, *scans[n]);
      reason = fmt::format("{} is already installed with the mod id {}", jar.name, in->shared_id);
    } else if (const auto* e = std::get_if<SameModVerdict::EarlierInBatch>(&verdicts[n].value)) {
      reason = fmt::format("{} in this install has the mod id {} too", builds[e->index].name,
                           e->shared_id);
    } else {
      continue;
    }
    diag::write(fmt::format("[same-mod] {} not installed: {}", builds[n].name, reason));
    out.dropped.insert(n);
    out.rows.push_back(skipped_detail(builds[n], std::move(reason)));
  }
  return out;
}

DisplayNames display_names(const std::optional<fs::path>& summary_file,
                           std::optional<std::uint32_t> ttl_days, const std::vector<ModVersion>& builds,
                           const std::function<std::unique_ptr<ModPlatform>(ModSource)>& platforms) {
  DisplayNames out;
  if (!summary_file || !ttl_days || builds.empty()) return out;
  std::map<ModSource, std::vector<std::string>> groups;
  for (const auto& b : builds) {
    auto& ids = groups[b.source];
    if (std::find(ids.begin(), ids.end(), b.project_id) == ids.end()) ids.push_back(b.project_id);
  }
  for (const auto& [source, ids] : groups) {
    auto client = platforms(source);
    for (auto& s : summaries_cached(*summary_file, *ttl_days, *client, ids, SummaryNeeds{}))
      if (s.source == source) out[{source, s.project_id}] = std::move(s.name);
  }
  return out;
}

std::string display_name_for(const ModVersion& build, const DisplayNames& names) {
  if (auto it = names.find({build.source, build.project_id}); it != names.end()) return it->second;
  return build.name;
}

namespace {
instances::TaskDetail detail_of(const ModVersion& build, const std::string& filename,
                                std::optional<std::string> sha1, instances::DetailOutcome outcome) {
  instances::TaskDetail d;
  d.name = build.name;
  d.install_path = "mods/" + filename;
  d.origin = instances::task_origin_from(build.source);
  d.host = network::url_host(build.primary_file.url);
  d.bytes = build.primary_file.size;
  d.sha1 = std::move(sha1);
  d.outcome = std::move(outcome);
  return d;
}
}  // namespace

instances::TaskDetail skipped_detail(const ModVersion& build, std::string reason) {
  return detail_of(build, build.primary_file.filename, build.primary_file.sha1,
                   {instances::DetailOutcome::Skipped{std::move(reason)}});
}

instances::TaskDetail installed_detail(const ModVersion& build, const InstalledFile& file) {
  instances::DetailOutcome outcome{instances::DetailOutcome::Unchanged{}};
  if (file.placement) outcome = {instances::DetailOutcome::Installed{file.fetched, *file.placement}};
  const auto sha = trim_space(file.sha1);
  return detail_of(build, file.filename,
                   sha.empty() ? std::nullopt : std::optional<std::string>(std::string(sha)),
                   std::move(outcome));
}

void log_requires_edges_failure(std::string_view instance_id, std::string_view subject,
                                const Result<void>& outcome) {
  if (outcome) return;
  diag::write(fmt::format("mods: install finished in {}, but the requires edges of {} were not recorded: {}",
                          instance_id, subject, outcome.error().message()));
}

Result<void> refuse_installed_project(const std::vector<InstalledMod>& rows, const AliasMap& aliases,
                                      ModSource source, const std::string& project_id) {
  Identity wanted{source, project_id};
  if (auto it = aliases.find(wanted); it != aliases.end()) wanted = it->second;
  for (const auto& row : rows)
    if (row.source && row.project_id && *row.source == wanted.first && *row.project_id == wanted.second)
      return error::fail(v::ModsAlreadyInstalled{.name = row.name});
  return {};
}

std::vector<std::string> sorted_unique(std::vector<std::string> ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

}  // namespace quarnel::mods::install
