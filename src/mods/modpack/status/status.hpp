#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/installed_mod.hpp"
#include "mods/installed/installed_pack_origin.hpp"
#include "mods/modpack/schema/status_records.hpp"

// An imported pack as frozen at import against what the instance holds now. Pure: the caller
// reads the rows and tests the other files on disk.
namespace quarnel::mods::modpack {

// A pack file straight in mods/: "mods/<name>.jar" with no further folder.
bool is_direct_mod_jar(std::string_view install_path);

// The word part of a jar's name: "Sodium-Fabric-0.5.3.jar" and "sodium_fabric-0.6.0.jar.disabled"
// both give "sodium-fabric"; a name that starts with a version ("1.20-extras.jar") gives none.
std::optional<std::string> jar_name_stem(std::string_view filename);

MissingModState missing_mod_state(const ModpackUnresolvable& entry, const std::vector<InstalledMod>& rows,
                                  const std::vector<ResolvedMissing>& resolved);

// `present` holds the install paths of the origin's other files (not direct mod jars) that
// exist now. `pack_completion` is left null.
ModpackStatus compute_status(const PackOrigin& origin, const std::vector<InstalledMod>& rows,
                             const std::set<std::string>& present);

}  // namespace quarnel::mods::modpack
