/*
 * Gathers what each installed jar of an instance provides and declares. load_preflight_facts
 * resolves the instance to a context, then scan_jars_for_preflight walks the registry rows, taking
 * a jar's facts from the scan cache when its content hash is known there and from the file
 * otherwise. Both routes yield the same JarDescriptorFacts, which jar_from joins with the row's
 * identity. Freshly read jars are collected during the walk and merged into the cache once, after
 * the last row.
 */
#include "mods/compat/preflight_facts.hpp"

#include <map>
#include <set>

#include "data_root/data_root.hpp"
#include "diag/diag.hpp"
#include "instances/store.hpp"
#include "mods/catalogues/summary_cache.hpp"
#include "mods/compat/legacy_scan.hpp"
#include "mods/installed/installed_commands.hpp"
#include "mods/installed/installed_hashes.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/local/jar_meta.hpp"
#include "mods/local/probes.hpp"

namespace quarnel::mods::compat {

namespace fs = std::filesystem;

// Fails only when the instance directory or its record cannot be had. It runs before the scan
// lists the registry, so names filled in here can still reach PreflightJar::name.
Result<PreflightContext> load_preflight_context(const data_root::DataRoot& root,
                                                std::string_view instance_id) {
  auto dir = root.instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  // A failed backfill costs only display names, so it is logged and the load goes on.
  if (auto filled = backfill_display_names(root.mods_cache_file(), *dir); !filled)
    diag::write("[mods] display-name backfill failed: " + filled.error().message());
  auto record = instances::load_instance_file(root, instance_id);
  if (!record) return error::fail(std::move(record.error()));
  return PreflightContext{*dir, std::move(*record), jar_scan_cache_path(root)};
}

// Takes the jar's bytes, not a path. The descriptor and the nested list must both be readable;
// with either one missing the whole jar counts as unreadable rather than as one that provides less
// than it does.
std::optional<JarDescriptorFacts> read_jar_for_preflight(std::string_view jar, bool legacy) {
  auto manifest = local::read_jar_descriptor(jar);
  if (!manifest) return std::nullopt;
  auto nested = local::read_nested_provided(jar);
  if (!nested) return std::nullopt;
  JarDescriptorFacts out;
  out.provided = std::move(manifest->provided);
  out.deps = std::move(manifest->deps);
  out.sources_present = std::move(manifest->sources_present);
  out.platform = std::move(manifest->platform);
  out.jij_provided = std::move(*nested);
  // A jar whose annotations cannot be read counts as declaring none, so the pre-flight goes on.
  if (legacy) {
    if (auto found = scan_legacy_annotations(jar)) {
      out.legacy_deps = std::move(found->deps);
      out.legacy_provided = std::move(found->provided);
    }
  }
  return out;
}

// Gives facts only when the entry holds each part this pass needs; otherwise the caller reads the
// jar itself. Entries can be partial, since a scan stores only the parts it worked out.
std::optional<JarDescriptorFacts> facts_from_cache(const CachedScan* stored, bool legacy) {
  if (!stored || !stored->manifest || !stored->jij_provided) return std::nullopt;
  // An entry written for a 1.13+ instance has no legacy part, so an older instance sharing the jar
  // misses here and reads the file again.
  if (legacy && !stored->legacy) return std::nullopt;
  JarDescriptorFacts out;
  out.provided = stored->manifest->provided;
  out.deps = stored->manifest->deps;
  out.sources_present = stored->manifest->sources_present;
  out.platform = stored->manifest->platform;
  if (legacy) {
    out.legacy_deps = stored->legacy->deps;
    out.legacy_provided = stored->legacy->provided;
  }
  out.jij_provided = *stored->jij_provided;
  return out;
}

// Legacy entries go after the descriptor's own and nothing is deduplicated, so an id found in both
// places appears twice.
PreflightJar jar_lists_from(JarDescriptorFacts facts) {
  PreflightJar jar;
  jar.provided = std::move(facts.provided);
  jar.provided.insert(jar.provided.end(), facts.legacy_provided.begin(), facts.legacy_provided.end());
  jar.deps = std::move(facts.deps);
  jar.deps.insert(jar.deps.end(), facts.legacy_deps.begin(), facts.legacy_deps.end());
  jar.sources_present = std::move(facts.sources_present);
  jar.platform = std::move(facts.platform);
  jar.jij_provided = std::move(facts.jij_provided);
  return jar;
}

namespace {

// Identity comes from the registry row alone. The sha1 stays the recorded one even when the file
// on disk now hashes differently and was looked up under that other hash.
PreflightJar jar_from(const InstalledMod& row, JarDescriptorFacts facts) {
  PreflightJar jar = jar_lists_from(std::move(facts));
  jar.sha1 = row.sha1;
  jar.name = row.name;
  jar.project_id = row.project_id;
  jar.version_id = row.version_id;
  jar.version_number = row.version_number;
  jar.enabled = row.enabled;
  jar.source = row.source;
  return jar;
}

}  // namespace

// Puts each row in exactly one of jars or unreadable, disabled rows included. One bad jar never
// fails the scan; only an unreadable registry does. Without a cache path, lookups run against an
// empty cache and nothing is written.
Result<PreflightFacts> scan_jars_for_preflight(const fs::path& instance_dir,
                                               const std::string& mc_version,
                                               instances::LoaderKind loader,
                                               const std::optional<std::string>& loader_version,
                                               const std::optional<fs::path>& cache_path) {
  PreflightFacts out;
  out.mc_version = mc_version;
  out.loader_version = loader_version;
  out.loader = loader;
  out.modern = local::mc_is_1_13_or_later(mc_version);
  const bool legacy = !out.modern;
  auto rows = list_installed(instance_dir);
  if (!rows) return error::fail(std::move(rows.error()));
  const fs::path folder = mods_dir(instance_dir);
  const ScanCache cache = cache_path ? load_jar_scan_cache(*cache_path) : ScanCache{};
  FreshScans fresh;
  for (const auto& row : *rows) {
    // Without a content hash the cache is neither asked nor fed for this row, but the jar is still
    // read from disk.
    const auto hash = jar_content_sha1(folder, row);
    std::optional<JarDescriptorFacts> facts;
    if (hash) facts = facts_from_cache(lookup_cached_scan(cache, *hash), legacy);
    if (!facts) {
      auto bytes = local::jar_on_disk(folder, row.filename);
      if (!bytes) {
        out.unreadable.push_back(row);
        continue;
      }
      facts = read_jar_for_preflight(*bytes, legacy);
      if (!facts) {
        diag::write("[mods] pre-flight could not read " + row.filename);
        out.unreadable.push_back(row);
        continue;
      }
      if (hash) {
        // The legacy part only when this pass read it, so a later legacy pass does not trust
        // an empty one.
        std::optional<LegacyAnnotations> legacy_part;
        if (legacy) legacy_part = LegacyAnnotations{facts->legacy_deps, facts->legacy_provided};
        // The first part stays empty because this pass does not compute it. The lists are copied,
        // not moved, since facts is still needed for the jar built below.
        fresh.emplace_back(*hash, CachedScan{std::nullopt,
                                             ManifestDeps{facts->provided, facts->deps,
                                                          facts->sources_present, facts->platform},
                                             std::move(legacy_part), facts->jij_provided});
      }
    }
    out.jars.push_back(jar_from(row, std::move(*facts)));
  }
  if (cache_path) merge_jar_scans(*cache_path, fresh);
  return out;
}

// Scans with the game version and loader in the instance's own record, not a migration target.
Result<PreflightFacts> load_preflight_facts(const data_root::DataRoot& root,
                                            std::string_view instance_id) {
  auto context = load_preflight_context(root, instance_id);
  if (!context) return error::fail(std::move(context.error()));
  return scan_jars_for_preflight(context->instance_dir, context->record.mc_version,
                                 context->record.loader, context->record.loader_version,
                                 context->cache_path);
}

}  // namespace quarnel::mods::compat
