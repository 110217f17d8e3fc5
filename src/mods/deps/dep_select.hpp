#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "error/error.hpp"
#include "mods/catalogues/mod_version.hpp"
#include "mods/deps/range_family.hpp"
#include "mods/install/install_plan.hpp"

namespace quarnel::mods {

// A declared version range with its grammar. No range at all is not the same as an empty text.
struct DepRange {
  std::string text;
  RangeFamily family = RangeFamily::Maven;
};

// Which build of a dependency to install from a newest-first list of compatible builds, and
// why: the pinned build when the list holds it, else the first build the range allows, else the
// newest. A range no build satisfies never blocks a dependency. None for an empty list.
std::optional<std::pair<std::size_t, SelectionReason>> select_dep_version(
    std::span<const ModVersion> versions, const std::optional<std::string>& pinned_version_id,
    const std::optional<DepRange>& range = std::nullopt);

// Lower-case letters and digits with each run of anything else as one "_", trimmed of "_".
std::string snake_key(std::string_view text);
// Only the ASCII letters and digits, lower-cased.
std::string name_key(std::string_view text);
// Whether a search hit (its slug and title) is the mod a dependency id names: the id's key lies
// inside the hit's key.
bool names_match(std::string_view mod_id, const std::optional<std::string>& slug,
                 std::string_view title);
// The id itself, then its dictionary split when that differs.
std::vector<std::string> mod_id_search_terms(std::string_view mod_id);
// Project slugs to try directly for a mod id: as written (trimmed, lower-cased), with "-", with "_".
std::vector<std::string> slug_guesses(std::string_view mod_id);

// A dependency on the resolving catalogue's own project, with the build it pins, if any.
struct OwnDependency {
  std::string project_id;
  std::optional<std::string> pin;
};

// The link's project when it is one of `catalogue`'s own (Modrinth and CurseForge; a CurseForge
// link's file id is its pin); none for a link to another catalogue.
std::optional<OwnDependency> own_dependency(ModSource catalogue, const DepProjectRef& ref);

// One pass over a build's links, in order: incompatible ones listed as declared, embedded ones
// skipped, those on the catalogue's own projects resolved from `builds_of` (newest first), those
// on another catalogue unresolvable when required and dropped when optional. A failing
// `builds_of` fails the whole resolution.
Result<ResolvedDeps> resolve_direct_deps(
    const ModVersion& build, const std::function<std::optional<OwnDependency>(const DepProjectRef&)>& own,
    const std::function<Result<std::vector<ModVersion>>(const std::string&)>& builds_of);

}  // namespace quarnel::mods
