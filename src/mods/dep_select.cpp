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
  return std::pair{std::size_t{0}, SelectionReason::FellBackFromPin};
}

}  // namespace quarnel::mods
