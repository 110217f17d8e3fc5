#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "instances/instance_file.hpp"
#include "model/installed_mod.hpp"
#include "model/loader_kind.hpp"
#include "mods/compat/jar_scan_cache.hpp"

namespace quarnel::data_root {
class DataRoot;
}

// What the offline dependency pre-flight knows of an instance: every installed jar's provided
// ids and declarations, read from the jar-scan cache or from the jar itself.
namespace quarnel::mods::compat {

struct JarDescriptorFacts {
  std::vector<ProvidedMod> provided;
  std::vector<DeclaredDep> deps;
  std::vector<DescriptorSource> sources_present;
  std::vector<DeclaredDep> platform;
  std::vector<DeclaredDep> legacy_deps;
  std::vector<ProvidedMod> legacy_provided;
  std::vector<ProvidedMod> jij_provided;
};

struct PreflightJar {
  std::string sha1;  // the registry's, not a hash of the file
  std::string name;
  std::vector<ProvidedMod> provided;
  std::vector<DeclaredDep> deps;
  std::vector<DescriptorSource> sources_present;
  std::vector<DeclaredDep> platform;
  std::vector<ProvidedMod> jij_provided;
  std::optional<std::string> project_id;
  std::optional<std::string> version_id;
  std::optional<std::string> version_number;
  bool enabled = true;
  std::optional<ModSource> source;
};

struct PreflightFacts {
  std::vector<PreflightJar> jars;        // enabled and disabled, in registry order
  std::vector<InstalledMod> unreadable;  // missing or unreadable jars, whole rows
  std::string mc_version;
  std::optional<std::string> loader_version;
  bool modern = true;
  instances::LoaderKind loader = instances::LoaderKind::Vanilla;
};

struct PreflightContext {
  std::filesystem::path instance_dir;
  instances::InstanceFile record;
  std::optional<std::filesystem::path> cache_path;
};

Result<PreflightContext> load_preflight_context(const data_root::DataRoot& root,
                                                std::string_view instance_id);

Result<PreflightFacts> scan_jars_for_preflight(
    const std::filesystem::path& instance_dir, const std::string& mc_version,
    instances::LoaderKind loader, const std::optional<std::string>& loader_version,
    const std::optional<std::filesystem::path>& cache_path);

Result<PreflightFacts> load_preflight_facts(const data_root::DataRoot& root,
                                            std::string_view instance_id);

std::optional<JarDescriptorFacts> read_jar_for_preflight(std::string_view jar, bool legacy);
std::optional<JarDescriptorFacts> facts_from_cache(const CachedScan* stored, bool legacy);
// A jar's lists as the pre-flight keeps them (legacy facts appended); no identity.
PreflightJar jar_lists_from(JarDescriptorFacts facts);

}  // namespace quarnel::mods::compat
