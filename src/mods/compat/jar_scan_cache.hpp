#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "model/installed_mod.hpp"
#include "mods/local/descriptors.hpp"
#include "mods/local/jar_meta.hpp"

namespace quarnel::data_root {
class DataRoot;
}

// What the program has read from every mod jar, keyed by the jar's content SHA-1, kept in
// <data root>/mods-cache/jar-scans.json so that a later pass reads only jars it has never seen.
namespace quarnel::mods::compat {

using local::DeclaredDep;
using local::DeclaredDepKind;
using local::DescriptorSource;
using local::JarMeta;
using local::ManifestDeps;
using local::ProvidedMod;

struct LegacyAnnotations {
  std::vector<DeclaredDep> deps;
  std::vector<ProvidedMod> provided;
  friend bool operator==(const LegacyAnnotations&, const LegacyAnnotations&) = default;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::compat", "LegacyAnnotations"};
  static constexpr auto kFields = std::tuple(ipc::field("deps", &LegacyAnnotations::deps),
                                             ipc::field("provided", &LegacyAnnotations::provided));
};

// Four independent parts; a part is null when the pass that wrote the entry did not read it.
struct CachedScan {
  std::optional<JarMeta> meta;
  std::optional<ManifestDeps> manifest;
  std::optional<LegacyAnnotations> legacy;
  std::optional<std::vector<ProvidedMod>> jij_provided;
  friend bool operator==(const CachedScan&, const CachedScan&) = default;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::compat", "CachedScan"};
  static constexpr auto kFields = std::tuple(
      ipc::field("meta", &CachedScan::meta), ipc::field("manifest", &CachedScan::manifest),
      ipc::field("legacy", &CachedScan::legacy),
      ipc::field("jij_provided", &CachedScan::jij_provided));
};

inline constexpr std::uint32_t kScanCacheVersion = 2;

// Lower-case SHA-1 → facts; ordered, so the same content always gives the same file.
using ScanCache = std::map<std::string, CachedScan>;
using FreshScans = std::vector<std::pair<std::string, CachedScan>>;

std::optional<std::filesystem::path> jar_scan_cache_path(const data_root::DataRoot& root);
// Never fails: a missing, unreadable or foreign file reads as an empty cache.
ScanCache load_jar_scan_cache(const std::filesystem::path& file);
const CachedScan* lookup_cached_scan(const ScanCache& cache, std::string_view sha1);
// Folds a pass's fresh entries into the file under the process-wide cache lock; each replaces
// the stored entry of its key whole. A failure is logged, never returned.
void merge_jar_scans(const std::filesystem::path& file, const FreshScans& fresh);
Result<void> write_scan_cache_file(const ScanCache& cache, const std::filesystem::path& file);

// The working set of one compatibility pass, which needs a jar's `meta` and `manifest`.
struct JarScanPass {
  std::optional<std::filesystem::path> path;
  ScanCache loaded;
  FreshScans fresh;
};
JarScanPass open_jar_scan_pass(const std::optional<std::filesystem::path>& path);
using CompatJarFacts = std::pair<JarMeta, ManifestDeps>;
// The content SHA-1 of a row's jar, the cache key; none for a name that is not one plain segment.
std::optional<std::string> jar_content_sha1(const std::filesystem::path& mods_folder,
                                            const InstalledMod& row);
// The facts of the row's jar, from the cache when its content hash `jar_sha1` is stored with
// both parts, else read from the mods folder (and then kept as a fresh entry).
std::optional<CompatJarFacts> compat_jar_facts(JarScanPass& pass, const InstalledMod& row,
                                               const std::filesystem::path& mods_folder,
                                               const std::optional<std::string>& jar_sha1);
void save_jar_scan_cache(JarScanPass pass);

}  // namespace quarnel::mods::compat
