#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "instances/loader_kind.hpp"
#include "mods/installed_mod.hpp"
#include "mods/local/jar_meta.hpp"
#include "mods/mod_compat.hpp"

// The network-free first layer of the compatibility check: each enabled mod's own jar judged
// against the instance's loader and game version.
namespace quarnel::mods::local {

using JarFacts = std::pair<JarMeta, ManifestDeps>;

// Facts by lower-case SHA-1 for one scan: what was known at its start and what it read.
struct JarScanCache {
  std::map<std::string, JarFacts> known;
  std::map<std::string, JarFacts> added;
};

// Where scans keep their facts between runs; the compatibility checks install it. Without it
// every scan starts empty and keeps nothing.
struct JarScanStore {
  std::function<JarScanCache(const std::filesystem::path&)> load;
  std::function<void(const std::filesystem::path&, const JarScanCache&)> save;
};
void set_jar_scan_store(JarScanStore store);

std::optional<JarFacts> compat_jar_scan(const InstalledMod& row, const std::filesystem::path& mods_folder,
                                        JarScanCache& cache);

Result<std::vector<ModLocalCompat>> scan_mods_folder(
    const std::filesystem::path& instance_dir, const std::string& mc_version,
    instances::LoaderKind loader, const std::optional<std::string>& loader_version,
    const std::optional<std::filesystem::path>& cache_file);

}  // namespace quarnel::mods::local
