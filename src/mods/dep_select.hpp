#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "mods/install_plan.hpp"
#include "mods/mod_version.hpp"

namespace quarnel::mods {

// Which build of a dependency to install from a newest-first list of compatible builds, and
// why: the pinned build when the list holds it, else the newest. None for an empty list.
// Declared version ranges are not judged here.
std::optional<std::pair<std::size_t, SelectionReason>> select_dep_version(
    std::span<const ModVersion> versions, const std::optional<std::string>& pinned_version_id);

}  // namespace quarnel::mods
