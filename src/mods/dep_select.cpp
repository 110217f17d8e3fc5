/*
 * Picks one build for each direct dependency of a build, with select_dep_version choosing from the
 * candidates that resolve_direct_deps obtains through its two callbacks.
 */
#include "mods/dep_select.hpp"

namespace quarnel::mods {

std::optional<std::pair<std::size_t, SelectionReason>> select_dep_version(
    std::span<const ModVersion> versions, const std::optional<std::string>& pinned_version_id) {
  if (versions.empty()) return std::nullopt;
  if (!pinned_version_id) return std::pair{std::size_t{0}, SelectionReason::NewestNoPin};
  for (std::size_t i = 0; i < versions.size(); ++i) {
    if (versions[i].version_id == *pinned_version_id)
      return std::pair{i, SelectionReason::PinHonored};
  }
  // The pin is not in the list, so the newest build is taken and the reason tells the caller that
  // the pin was not met.
  return std::pair{std::size_t{0}, SelectionReason::FellBackFromPin};
}

Result<ResolvedDeps> resolve_direct_deps(
    const ModVersion& build, const std::function<std::optional<OwnDependency>(const DepProjectRef&)>& own,
    const std::function<Result<std::vector<ModVersion>>(const std::string&)>& builds_of) {
  ResolvedDeps out;
  for (const auto& link : build.deps) {
    if (link.kind == DepKind::Embedded) continue;
    if (link.kind == DepKind::Incompatible) {
      out.incompatible.push_back(link.project_ref);
      continue;
    }
    const bool required = link.kind == DepKind::Required;
    const auto dependency = own(link.project_ref);
    if (!dependency) {
      if (required) out.unresolvable.push_back(link.project_ref);
      continue;
    }
    auto candidates = builds_of(dependency->project_id);
    // Applies to optional links too: a failed lookup ends the resolution, whereas an empty list
    // only drops an optional link.
    if (!candidates) return error::fail(std::move(candidates.error()));
    const auto pick = select_dep_version(*candidates, dependency->pin);
    if (!pick) {
      if (required) out.unresolvable.push_back(link.project_ref);
      continue;
    }
    // Moving the build out is fine because `candidates` is local to this round and not read again.
    ResolvedDep dep{.project_ref = link.project_ref,
                    .version = std::move((*candidates)[pick->first]),
                    .selection_reason = pick->second};
    (required ? out.required : out.optional).push_back(std::move(dep));
  }
  return out;
}

}  // namespace quarnel::mods
