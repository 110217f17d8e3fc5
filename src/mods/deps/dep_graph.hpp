#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "model/installed_mod.hpp"
#include "model/loader_kind.hpp"
#include "mods/catalogues/mod_version.hpp"
#include "mods/catalogues/platform.hpp"
#include "mods/catalogues/search.hpp"
#include "mods/deps/dependency_graph.hpp"
#include "mods/identity/cross_ids.hpp"

// The tree of what every enabled catalogue mod of an instance declares on its catalogue.
namespace quarnel::mods {

using ProjectKey = std::pair<ModSource, std::string>;
using BuildMeta = std::variant<ModVersion, DepsUnknown>;

struct GraphContext {
  std::map<ProjectKey, BuildMeta> meta;
  std::map<ProjectKey, ModSummary> summaries;
  AliasMap aliases;
  instances::LoaderKind loader = instances::LoaderKind::Vanilla;
  std::uint32_t node_budget = 2000;
};

// The tree over data already gathered; no input or output.
DependencyGraph graph_from_meta(const std::vector<InstalledMod>& rows, GraphContext context);

// The process-wide cache of installed builds by (catalogue, version id), at most 4096 builds.
void installed_version_cache_store(ModSource source, std::vector<ModVersion> versions);
std::optional<ModVersion> installed_version_cache_get(ModSource source, const std::string& version_id);
std::size_t installed_version_cache_size();
void installed_version_cache_clear();

using PlatformFactory = std::function<std::unique_ptr<ModPlatform>(ModSource)>;

// The installed builds of the enabled identified rows, from the cache, the rest in one
// versions_by_ids request per catalogue.
std::map<ProjectKey, BuildMeta> installed_version_meta(const std::vector<InstalledMod>& rows,
                                                       const PlatformFactory& platforms);

// The whole command body after the instance's folder and loader are known.
Result<DependencyGraph> dependency_graph(const std::filesystem::path& instance_dir,
                                         instances::LoaderKind loader,
                                         const std::filesystem::path& summary_file,
                                         std::uint32_t ttl_days, const PlatformFactory& platforms);

}  // namespace quarnel::mods
