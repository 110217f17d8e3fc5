#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "model/installed_mod.hpp"
#include "model/loader_kind.hpp"
#include "mods/catalogues/platform.hpp"
#include "mods/identity/cross_ids.hpp"
#include "mods/install/install_plan.hpp"

// How dependency resolution tells projects apart, what an instance already has, and the walk
// over required dependencies that an install brings along.
namespace quarnel::mods {

// A CurseForge id that is not a number: a key of its own, so that two such dependencies are
// never taken for one project.
struct UnparsedCurseforgeId {
  std::string text;
  auto operator<=>(const UnparsedCurseforgeId&) const = default;
};

// A CurseForge project as its number, any other catalogue's project as its id text (text keys
// of two catalogues with the same characters are equal).
using ProjectIdKey = std::variant<std::uint32_t, std::string, UnparsedCurseforgeId>;

ProjectIdKey project_key_of_version(const ModVersion& version);
std::optional<ProjectIdKey> project_key_of_row(const std::optional<ModSource>& source,
                                               const std::optional<std::string>& project_id);

struct InstalledIdentity {
  std::set<ProjectIdKey> installed_keys;  // rows (enabled or not) and their aliases
  std::set<std::string> enabled_names;    // enabled file names, ASCII lower-cased
};

InstalledIdentity installed_identity(const std::vector<InstalledMod>& rows, const AliasMap& aliases);
bool is_installed_version(const ModVersion& version, const InstalledIdentity& identity);

// Which dependency projects are loaders or the game, remembered for one resolution run. With a
// summary file the batched summaries go through it, so a later run (or the install's names)
// reads them from there.
struct LoaderProjectCache {
  std::mutex mutex;
  std::map<ProjectIdKey, bool> answers;
  std::optional<std::filesystem::path> summary_file;
  std::optional<std::uint32_t> ttl_days;
};

bool is_loader_project(ModPlatform& client, LoaderProjectCache& cache, const ModVersion& version);

struct FlaggedDep {
  ModVersion version;
  bool is_loader = false;
  SelectionReason selection_reason = SelectionReason::NewestNoPin;
};

struct JoinedDeps {
  std::vector<FlaggedDep> required;
  std::vector<FlaggedDep> optional;
  std::vector<DepProjectRef> incompatible;
  std::vector<DepProjectRef> unresolvable;
};

Result<JoinedDeps> platform_query_joined(ModPlatform& client, LoaderProjectCache& cache,
                                         const ModVersion& version, const std::string& mc_version,
                                         instances::LoaderKind loader);

struct RequiredClosure {
  std::vector<PlannedDep> planned;  // in visiting order, never the roots
  std::vector<ProjectIdKey> loader_keys;
  std::vector<DepProjectRef> incompatible;
  std::vector<DepProjectRef> unresolvable;
};

// One level of dependencies of a build.
using FetchLevel = std::function<Result<JoinedDeps>(const ModVersion&)>;

// The fetch step every caller passes: platform_query_joined with one client and cache.
FetchLevel joined_fetch(std::shared_ptr<ModPlatform> client,
                        std::shared_ptr<LoaderProjectCache> cache, std::string mc_version,
                        instances::LoaderKind loader);

// Depth-first over required dependencies; the first failed level fails it all.
Result<RequiredClosure> transitive_required_closure(const FetchLevel& fetch,
                                                    const std::vector<ModVersion>& roots,
                                                    const InstalledIdentity& identity);

// A dependency the primary's own jar declares, resolved to a catalogue build.
struct ExtraRoot {
  std::string dep_id;
  ModVersion version;
  SelectionReason selection_reason = SelectionReason::NewestNoPin;
};

DepProjectRef dep_ref_of_version(const ModVersion& version);

// The install dialog's plan, from the instance's rows and aliases, the primary's catalogue
// client (with the run's loader-project answers) and its jar's own declarations.
Result<InstallPlan> build_install_plan(const std::vector<InstalledMod>& rows, const AliasMap& aliases,
                                       std::shared_ptr<ModPlatform> client,
                                       std::shared_ptr<LoaderProjectCache> loader_projects,
                                       const ModVersion& primary, const std::string& mc_version,
                                       instances::LoaderKind loader,
                                       const std::function<std::vector<ExtraRoot>()>& extra_roots);

}  // namespace quarnel::mods
