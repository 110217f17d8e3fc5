/*
 * Carries proposed fixes for a version conflict as plain data with field descriptions for the ipc
 * codec. A VersionFixPlan holds up to two proposals, one replacing the dependent's build and one
 * replacing the provider's. Both pair a catalogue build with the mods it would break; only the
 * provider's also needs a direction. The code that works out a plan fills in the values, and these
 * types do not check them against each other.
 */
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "ipc/codec.hpp"
#include "mods/catalogues/mod_version.hpp"
#include "util/token_enum.hpp"

// The two ways out of a version conflict, each with the mods it would newly break. Only ever
// written; acting on a plan is left to the install and update commands.
namespace quarnel::mods {

// compare_versions puts 1.4 before 1.6 but finds 1.6-rc1 and 1.6 Incomparable; Unknown stands for
// pairs of that kind.
enum class ChangeDirection { Upgrade, Downgrade, Unknown };

inline constexpr util::EnumName<ChangeDirection> change_direction_names[] = {
    {ChangeDirection::Upgrade, "upgrade", "Upgrade"},
    {ChangeDirection::Downgrade, "downgrade", "Downgrade"},
    {ChangeDirection::Unknown, "unknown", "Unknown"},
};
// Matched to the enumerators by position alone, so the order must follow change_direction_names.
inline constexpr std::string_view change_direction_docs[] = {
    " The offered provider version orders after the installed one.",
    " The offered provider version orders before the installed one.",
    " The versions cannot be ordered or compare equal: a pre-release qualifier (rc, beta,\n"
    " snapshot) decides, so the UI words the change with a neutral verb.",
};

// The unnamed parameter only selects the overload for this enum; its value plays no part.
constexpr std::span<const util::EnumName<ChangeDirection>> enum_names(ChangeDirection) {
  return change_direction_names;
}
constexpr std::span<const std::string_view> variant_docs(ChangeDirection) {
  return change_direction_docs;
}
constexpr ipc::TypeMeta type_meta(ChangeDirection) {
  return {"quarnel_lib::mods::version_fix", "ChangeDirection",
          " Which way the providing mod would move from its installed build."};
}

QUARNEL_TOKEN_ENUM_JSON(ChangeDirection)

}  // namespace quarnel::mods


namespace quarnel::mods {

struct PlannedVersion {
  ModVersion version;
  std::vector<std::string> breaks;

  friend bool operator==(const PlannedVersion&, const PlannedVersion&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::mods::version_fix", "PlannedVersion",
      " A newer build of the dependent that accepts the installed provider."};
  static constexpr auto kFields = std::tuple(
      ipc::field("version", &PlannedVersion::version)
          .doc(" The build, exactly as the catalogue listed it."),
      ipc::field("breaks", &PlannedVersion::breaks)
          .doc(" Registry names of the other enabled mods this build would newly fail: a range or\n"
               " incompatibility they declare on what the dependent provides, or a requirement on\n"
               " something it would stop providing. Empty when it breaks nothing."));
};

// Unlike PlannedVersion this needs a direction, because the build the dependent accepts may be
// older or newer than the installed one.
struct ProviderChange {
  ModVersion version;
  // Starting at Unknown means a change whose direction was not set makes no claim about moving up
  // or down.
  ChangeDirection direction = ChangeDirection::Unknown;
  std::vector<std::string> breaks;

  friend bool operator==(const ProviderChange&, const ProviderChange&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::version_fix", "ProviderChange",
                                         " A provider build the dependent accepts."};
  static constexpr auto kFields = std::tuple(
      ipc::field("version", &ProviderChange::version).doc(" The catalogue build of the provider."),
      ipc::field("direction", &ProviderChange::direction),
      ipc::field("breaks", &ProviderChange::breaks)
          .doc(" Registry names of the other enabled mods this build would newly fail."));
};

// An absent proposal differs from one with a non-empty `breaks`: the first offers no build, the
// second offers one at a stated cost. Either side can be filled without the other.
struct VersionFixPlan {
  std::optional<PlannedVersion> update_dependent;
  std::optional<ProviderChange> change_provider;

  friend bool operator==(const VersionFixPlan&, const VersionFixPlan&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::mods::version_fix", "VersionFixPlan",
      " Two independent ways out of a version conflict. Both empty is an honest dead end: no\n"
      " build on either side fixes it, or the conflict no longer exists."};
  // Both entries go without a doc text, as their meaning is given by the record description above.
  static constexpr auto kFields =
      std::tuple(ipc::field("update_dependent", &VersionFixPlan::update_dependent),
                 ipc::field("change_provider", &VersionFixPlan::change_provider));
};

}  // namespace quarnel::mods
