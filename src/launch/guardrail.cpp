/*
 * Works out the soft warnings for a launch. The command loads the instance, compares its heap and
 * those of the running games with the machine's memory, then looks for the active account in
 * another instance. Findings travel inside the result; an error is returned when the instance or
 * the account file cannot be loaded.
 */
#include "launch/guardrail.hpp"

#include <algorithm>
#include <limits>

#include "accounts/store.hpp"
#include "core/app.hpp"
#include "instances/store.hpp"
#include "launch/spawn.hpp"

namespace quarnel::launch {

namespace {

// Saturates: a value above 4294967295 becomes that maximum instead of wrapping to a small number.
std::uint32_t cap_u32(std::uint64_t v) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::uint32_t>::max()));
}

Result<PreLaunchCheck> pre_launch_check(core::App& app, std::string instance_id) {
  const auto& root = app.data_root();
  auto instance = instances::load_instance_file(root, instance_id);
  if (!instance) return error::fail(std::move(instance.error()));
  PreLaunchCheck check;
  check.resource_warning = ram_warning(instance_id, instance->max_heap_mb, machine_ram_mb(),
                                       process::games().running_snapshot());
  auto store = accounts::load_accounts(root.account_json_path());
  if (!store) return error::fail(std::move(store.error()));
  // Without an active account there is nothing to compare, and the conflict stays empty.
  if (const accounts::Account* active = store->active()) {
    if (auto other = process::games().find_account_conflict(active->id, instance_id))
      check.account_conflict = AccountConflict{active->name, *other, active->kind};
  }
  return check;
}

}  // namespace

std::optional<RamWarning> ram_warning(std::string_view instance_id, std::uint32_t max_heap_mb,
                                      std::optional<std::uint64_t> total_mb,
                                      const std::vector<process::RunningGame>& running) {
  // A heap setting below 512 counts as 512, and one above the machine's memory is cut to it.
  std::uint64_t heap = std::max<std::uint32_t>(max_heap_mb, 512);
  if (total_mb) heap = std::min<std::uint64_t>(heap, cap_u32(*total_mb));
  std::uint64_t reserved = heap;
  for (const auto& game : running)
    if (game.instance_id != instance_id) reserved += game.max_heap_mb;
  // With 16384 MB the limit is 13107: a heap of 4096 beside another game's 10000 makes 14096 and
  // warns. Unknown or zero memory gives no warning.
  if (!total_mb || *total_mb == 0 || reserved <= (*total_mb * 80) / 100) return std::nullopt;
  return RamWarning{cap_u32(reserved), cap_u32(*total_mb)};
}

void register_pre_launch_check_command(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&pre_launch_check>(
      "pre_launch_check", ipc::Mode::Sync, {"app", "instance_id"},
      " Soft warnings before a launch: the memory it would reserve with the games already\n"
      " running, and whether the active account already plays in another instance. Nothing\n"
      " here blocks a launch."));
}

}  // namespace quarnel::launch
