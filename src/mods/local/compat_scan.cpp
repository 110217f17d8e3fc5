/*
 * Judges the jar of each enabled mod against the instance's loader and game version, without the
 * network. Jar facts come through a cache pass that is opened before the loop and saved after it.
 * A failure to list the mods or to read the pack origin ends the scan before the pass is opened.
 */
#include "mods/local/compat_scan.hpp"

#include "mods/compat/jar_scan_cache.hpp"
#include "mods/installed/installed_hashes.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/local/probes.hpp"
#include "util/ascii.hpp"

namespace quarnel::mods::local {

namespace fs = std::filesystem;

Result<std::vector<ModLocalCompat>> scan_mods_folder(const fs::path& instance_dir,
                                                      const std::string& mc_version,
                                                      instances::LoaderKind loader,
                                                      const std::optional<std::string>& loader_version,
                                                      const std::optional<fs::path>& cache_file) {
  auto rows = list_installed(instance_dir);
  if (!rows) return error::fail(std::move(rows.error()));
  auto origin = get_pack_origin(instance_dir);
  if (!origin) return error::fail(std::move(origin.error()));
  const fs::path folder = mods_dir(instance_dir);
  // Worked out once from the full listing, because it affects the loader verdict of each jar.
  const bool connector = connector_installed(*rows, folder);
  compat::JarScanPass pass = compat::open_jar_scan_pass(cache_file);

  std::vector<ModLocalCompat> out;
  for (const auto& row : *rows) {
    if (!row.enabled) continue;
    ModLocalCompat entry;
    entry.sha1 = row.sha1;
    const auto jar_sha1 = compat::jar_content_sha1(folder, row);
    // Without facts the row is still reported, with its mismatch fields left at their defaults.
    if (auto facts = compat::compat_jar_facts(pass, row, folder, jar_sha1)) {
      auto verdict = loader_family_verdict(facts->first, loader, mc_version, connector);
      // Adds the platform result to the same verdict, so it must run before the fields are copied.
      apply_platform(verdict, facts->second, mc_version, loader, loader_version);
      entry.loader_mismatch = verdict.loader_mismatch;
      entry.detected_loader = verdict.detected_loader;
      entry.platform_mismatch = verdict.platform_mismatch;
      entry.platform_axis = verdict.platform_axis;
      entry.platform_declared = verdict.platform_declared;
    }
    entry.live_checkable = row.source.has_value() && row.project_id.has_value();
    // A mod that came with the pack is not checked live: a pack file under mods/ with the same
    // SHA-1, in either letter case, switches it off.
    if (entry.live_checkable && *origin) {
      for (const auto& f : (*origin)->files) {
        if (f.install_path.starts_with("mods/") &&
            util::ascii_iequals(f.sha1, row.sha1)) {
          entry.live_checkable = false;
          break;
        }
      }
    }
    out.push_back(std::move(entry));
  }
  compat::save_jar_scan_cache(std::move(pass));
  return out;
}

}  // namespace quarnel::mods::local
