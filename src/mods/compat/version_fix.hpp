#pragma once

#include <optional>
#include <string>
#include <vector>

#include "mods/compat/violations.hpp"

// Questions the version-conflict fix planner asks of a candidate build's jar facts: pure, over
// pre-flight facts.
namespace quarnel::mods::compat {

enum class DepCheck { Clear, Conflict, Undetermined };

// A candidate's facts carry the lists of a PreflightJar; its identity fields are not read.
DepCheck version_fix_dep_check(const PreflightJar& jar, std::string_view dep_id,
                               std::string_view provider_version, const PreflightFacts& facts);
std::optional<std::string> version_fix_provider_lookup(const PreflightJar& candidate,
                                                       std::string_view dep_id,
                                                       instances::LoaderKind loader, bool modern);
// Registry names of the enabled mods that newly break when `replaced_sha1`'s jar takes the
// candidate's facts, each once, in finding order.
std::vector<std::string> version_fix_recheck(const PreflightFacts& facts,
                                             const std::vector<PreflightFinding>& baseline,
                                             std::string_view replaced_sha1,
                                             const PreflightJar& candidate);

}  // namespace quarnel::mods::compat
