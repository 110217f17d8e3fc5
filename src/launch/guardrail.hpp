/*
 * Declares the records that carry the pre-launch warnings to the front end, and the memory check
 * behind one of them. PreLaunchCheck holds the other two records as optionals, so a launch with
 * nothing to report yields two empty fields. Each record describes itself through kSpec and
 * kFields, which pair its members with names for the ipc layer.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "accounts/account.hpp"
#include "ipc/codec.hpp"
#include "ipc/dispatcher.hpp"
#include "process/game_registry.hpp"

// Soft warnings before a launch: memory and an account that already plays elsewhere.
namespace quarnel::launch {

// Exists when reserved_mb is above 80 % of total_mb; with several games running it may even exceed
// total_mb.
struct RamWarning {
  std::uint32_t reserved_mb = 0;
  std::uint32_t total_mb = 0;
  friend bool operator==(const RamWarning&, const RamWarning&) = default;
  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::launch::guardrail", "RamWarning",
      " Non-blocking pre-launch RAM warning payload, surfaced to the front end, which owns the\n"
      " confirm decision. Values are megabytes."};
  // The names are plain strings, so renaming a member does not change them.
  static constexpr auto kFields = std::tuple(ipc::field("reserved_mb", &RamWarning::reserved_mb),
                                             ipc::field("total_mb", &RamWarning::total_mb));
};

// The name and kind are those of the active account; running_instance_id is the other instance in
// which it already plays, not the one about to start.
struct AccountConflict {
  std::string account_name;
  std::string running_instance_id;
  accounts::AccountKind account_kind = accounts::AccountKind::Offline;
  friend bool operator==(const AccountConflict&, const AccountConflict&) = default;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::commands::instances", "AccountConflict"};
  static constexpr auto kFields =
      std::tuple(ipc::field("account_name", &AccountConflict::account_name),
                 ipc::field("running_instance_id", &AccountConflict::running_instance_id),
                 ipc::field("account_kind", &AccountConflict::account_kind));
};

// The two findings are independent: either, both or neither may be set.
struct PreLaunchCheck {
  std::optional<RamWarning> resource_warning;
  std::optional<AccountConflict> account_conflict;
  friend bool operator==(const PreLaunchCheck&, const PreLaunchCheck&) = default;
  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::commands::instances", "PreLaunchCheck",
      " Aggregates the soft, non-blocking warnings shown before a launch."};
  static constexpr auto kFields =
      std::tuple(ipc::field("resource_warning", &PreLaunchCheck::resource_warning),
                 ipc::field("account_conflict", &PreLaunchCheck::account_conflict));
};

// The warning when this launch's heap and the other running games' heaps pass 80 % of memory.
std::optional<RamWarning> ram_warning(std::string_view instance_id, std::uint32_t max_heap_mb,
                                      std::optional<std::uint64_t> total_mb,
                                      const std::vector<process::RunningGame>& running);

void register_pre_launch_check_command(ipc::CommandRegistry& registry);

}  // namespace quarnel::launch
