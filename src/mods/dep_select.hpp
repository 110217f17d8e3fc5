#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "error/error.hpp"
#include "mods/install_plan.hpp"
#include "mods/mod_version.hpp"

namespace quarnel::mods {

// Which build of a dependency to install from a newest-first list of compatible builds, and
// why: the pinned build when the list holds it, else the newest. None for an empty list.
// Declared version ranges are not judged here.
std::optional<std::pair<std::size_t, SelectionReason>> select_dep_version(
    std::span<const ModVersion> versions, const std::optional<std::string>& pinned_version_id);

// A dependency on the resolving catalogue's own project, with the build it pins, if any.
struct OwnDependency {
  std::string project_id;
  std::optional<std::string> pin;
};

// One pass over a build's links, in order: incompatible ones listed as declared, embedded ones
// skipped, those on the catalogue's own projects resolved from `builds_of` (newest first), those
// on another catalogue unresolvable when required and dropped when optional. A failing
// `builds_of` fails the whole resolution.
Result<ResolvedDeps> resolve_direct_deps(
    const ModVersion& build, const std::function<std::optional<OwnDependency>(const DepProjectRef&)>& own,
    const std::function<Result<std::vector<ModVersion>>(const std::string&)>& builds_of);

}  // namespace quarnel::mods
