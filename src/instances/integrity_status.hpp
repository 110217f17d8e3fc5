/*
 * Describes the outcome of an integrity check as plain records: counts per category are gathered
 * in one status with its time and overall verdict. Each record lists its members in kFields, which
 * ties them to their stored names for the codec.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "instances/verify_category.hpp"
#include "ipc/codec.hpp"
#include "util/token_enum.hpp"

// The summary of an instance's last integrity check, which instance.json keeps, and the records
// it is made of. Header only, so the instance record can carry it.
namespace quarnel::instances {

enum class ForgeInstallerGap { NotSaved, Unreadable };
// Pairs each value with its spellings; a new enumerator needs a row here, since enum_names hands
// out just this table.
inline constexpr util::EnumName<ForgeInstallerGap> forge_installer_gap_names[] = {
    {ForgeInstallerGap::NotSaved, "not_saved", "NotSaved"},
    {ForgeInstallerGap::Unreadable, "unreadable", "Unreadable"},
};
// The argument's value is ignored; its type alone selects the overload.
constexpr std::span<const util::EnumName<ForgeInstallerGap>> enum_names(ForgeInstallerGap) {
  return forge_installer_gap_names;
}
constexpr ipc::TypeMeta type_meta(ForgeInstallerGap) {
  return {"quarnel_lib::verify", "ForgeInstallerGap",
          " Why the Forge processor outputs were not checked."};
}
QUARNEL_TOKEN_ENUM_JSON(ForgeInstallerGap)

struct CategoryReport {
  // Client is merely the initial value, not a mark for unset: an unfilled report looks like a
  // Client report with zero counts.
  VerifyCategory category = VerifyCategory::Client;
  std::uint32_t total = 0;
  std::uint32_t ok = 0;
  std::uint32_t missing = 0;
  std::uint32_t corrupt = 0;
  std::uint32_t built_differently = 0;
  bool operator==(const CategoryReport&) const = default;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::verify", "CategoryReport",
                                         " The counts of one category of checked files."};
  // The strings are the stored keys. Renaming a member leaves the format alone, while changing a
  // string changes it.
  static constexpr auto kFields =
      std::tuple(ipc::field("category", &CategoryReport::category),
                 ipc::field("total", &CategoryReport::total), ipc::field("ok", &CategoryReport::ok),
                 ipc::field("missing", &CategoryReport::missing),
                 ipc::field("corrupt", &CategoryReport::corrupt),
                 ipc::field("built_differently", &CategoryReport::built_differently).defaulted());
};

struct IntegrityStatus {
  // Stored on its own and not derived from problem_count here, so whoever fills the record must
  // keep the two consistent.
  bool healthy = false;
  // A double holds whole milliseconds exactly up to 2^53, far above present times such as
  // 1700000000000.
  double checked_unix_ms = 0;
  std::vector<CategoryReport> categories;
  std::uint32_t problem_count = 0;
  std::optional<ForgeInstallerGap> forge_installer;
  bool manifest_recoverable = false;
  // Includes the check time and the order of the categories, so two checks with the same findings
  // at different times are unequal.
  bool operator==(const IntegrityStatus&) const = default;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::verify", "IntegrityStatus",
                                         " The summary of an instance's last integrity check."};
  static constexpr auto kFields = std::tuple(
      ipc::field("healthy", &IntegrityStatus::healthy),
      ipc::field("checked_unix_ms", &IntegrityStatus::checked_unix_ms),
      ipc::field("categories", &IntegrityStatus::categories),
      ipc::field("problem_count", &IntegrityStatus::problem_count),
      ipc::field("forge_installer", &IntegrityStatus::forge_installer),
      ipc::field("manifest_recoverable", &IntegrityStatus::manifest_recoverable).defaulted());
};

}  // namespace quarnel::instances
