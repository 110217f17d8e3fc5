#include "mods/local/compat_scan.hpp"

#include <mutex>

#include "mods/installed_hashes.hpp"
#include "mods/installed_list.hpp"
#include "mods/installed_registry.hpp"
#include "mods/local/probes.hpp"
#include "util/ascii.hpp"

namespace quarnel::mods::local {

namespace fs = std::filesystem;

namespace {
std::mutex& store_mutex() {
  static std::mutex m;
  return m;
}
JarScanStore& store_slot() {
  static JarScanStore store;
  return store;
}
JarScanStore current_store() {
  std::lock_guard lock(store_mutex());
  return store_slot();
}
}  // namespace

void set_jar_scan_store(JarScanStore store) {
  std::lock_guard lock(store_mutex());
  store_slot() = std::move(store);
}

std::optional<JarFacts> compat_jar_scan(const InstalledMod& row, const fs::path& mods_folder,
                                        JarScanCache& cache) {
  const auto sha1 = installed_jar_sha1(mods_folder, row.filename);
  const std::string key = sha1 ? util::ascii_lower(*sha1) : std::string();
  if (sha1) {
    if (auto it = cache.known.find(key); it != cache.known.end()) return it->second;
    if (auto it = cache.added.find(key); it != cache.added.end()) return it->second;
  }
  auto bytes = jar_on_disk(mods_folder, row.filename);
  if (!bytes) return std::nullopt;
  auto meta = read_jar_meta(*bytes);
  auto deps = read_jar_descriptor(*bytes);
  if (!meta || !deps) return std::nullopt;
  JarFacts facts{std::move(*meta), std::move(*deps)};
  if (sha1) cache.added[key] = facts;
  return facts;
}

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
  const bool connector = connector_installed(*rows, folder);
  const JarScanStore store = current_store();
  JarScanCache cache;
  if (cache_file && store.load) cache = store.load(*cache_file);

  std::vector<ModLocalCompat> out;
  for (const auto& row : *rows) {
    if (!row.enabled) continue;
    ModLocalCompat entry;
    entry.sha1 = row.sha1;
    if (auto facts = compat_jar_scan(row, folder, cache)) {
      auto verdict = loader_family_verdict(facts->first, loader, mc_version, connector);
      apply_platform(verdict, facts->second, mc_version, loader, loader_version);
      entry.loader_mismatch = verdict.loader_mismatch;
      entry.detected_loader = verdict.detected_loader;
      entry.platform_mismatch = verdict.platform_mismatch;
      entry.platform_axis = verdict.platform_axis;
      entry.platform_declared = verdict.platform_declared;
    }
    entry.live_checkable = row.source.has_value() && row.project_id.has_value();
    if (entry.live_checkable && *origin) {
      for (const auto& f : (*origin)->files) {
        if (f.install_path.size() > 4 && f.install_path.starts_with("mods/") &&
            util::ascii_iequals(f.sha1, row.sha1)) {
          entry.live_checkable = false;
          break;
        }
      }
    }
    out.push_back(std::move(entry));
  }
  if (cache_file && store.save) store.save(*cache_file, cache);
  return out;
}

}  // namespace quarnel::mods::local
