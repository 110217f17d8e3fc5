#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/installed_mod.hpp"
#include "model/loader_kind.hpp"
#include "mods/modpack/schema/status_records.hpp"

// What moving an instance to a new version of its pack changes. Files with no URL (carried in
// the archive's overrides) take no part on either side.
namespace quarnel::mods::modpack {

// A file is matched by its project id; one without a project id by its install path, so such
// files are added and removed one by one. When one side lists a key twice the later file
// counts. `added` and `updated` follow the new version's order, `removed` the origin's.
// A file known by its MD5 (ATLauncher's mirror) is compared by that MD5 against the old file's
// version id, which keeps it: the origin holds the SHA-1 computed at import.
ModpackUpdateDiff compute_update_diff(const ModpackSummary& summary, const PackOrigin& origin,
                                      const std::string& mc_version, instances::LoaderKind loader,
                                      const std::optional<std::string>& loader_version);

// The new SHA-1s (lower case) of updated files whose old jar the user switched off.
std::vector<std::string> disabled_update_shas(const std::vector<InstalledMod>& rows, const ModpackUpdateDiff& diff);

}  // namespace quarnel::mods::modpack
