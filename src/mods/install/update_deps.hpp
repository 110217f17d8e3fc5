#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "instances/journal/task_detail.hpp"
#include "model/installed_mod.hpp"
#include "mods/catalogues/mod_version.hpp"
#include "mods/catalogues/platform.hpp"
#include "mods/deps/dep_closure.hpp"
#include "mods/identity/cross_ids.hpp"
#include "mods/install/install_events.hpp"
#include "mods/install/kernel.hpp"

// The required dependencies a new build of an installed mod brings along: only what the instance
// does not have yet, fetched and checked for a second copy of a mod before anything is changed.
namespace quarnel::mods::install {

// The resolved builds (catalogue order) the instance does not have: a project installed at any
// version, on either catalogue, or a file name of an enabled jar, is left alone; the target's own
// project and a project already kept are dropped. The row whose SHA-1 is `old_sha1` (letters
// folded) is the one being replaced and does not count.
std::vector<ModVersion> prune_update_deps(const std::vector<InstalledMod>& rows, const AliasMap& aliases,
                                          std::string_view old_sha1, const ModVersion& target,
                                          const std::vector<ModVersion>& resolved);

// The new row's `requires`: the outgoing row's, plus every resolved project that is neither
// skipped as the same mod nor installed already (`installed_keys`: all rows, aliases included).
std::vector<std::string> requires_edges(const std::vector<InstalledMod>& rows,
                                        const std::set<ProjectIdKey>& installed_keys,
                                        std::string_view old_sha1,
                                        const std::vector<ModVersion>& resolved,
                                        const std::set<std::string>& skipped_projects);

struct UpdateDeps {
  std::vector<InstalledMod> installed;  // the rows as read before the update
  std::vector<ModVersion> to_add;       // in install order
  std::vector<instances::TaskDetail> skipped;
  std::vector<std::string> edges;
};

// Resolves, prunes, vets and fetches the dependencies of `build` into the jar cache and drops
// those that would be a second copy of a mod. Nothing in the instance is changed.
Result<UpdateDeps> gather_update_deps(const InstallTarget& target, ModPlatform& client,
                                      const ModVersion& build, std::string_view old_sha1,
                                      const InstallProgressSink& progress, InstallCounters& counters);

}  // namespace quarnel::mods::install
