#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/app.hpp"
#include "data_root/move_commands/location_types.hpp"
#include "data_root/move/move_phase.hpp"
#include "data_root/move/move_state.hpp"
#include "error/error.hpp"
#include "ipc/dispatcher.hpp"

// Status, plans, adoption and moves of the data root, and the restart that makes them take effect.
namespace quarnel::data_root {

Result<DataLocationStatus> get_data_location(core::App& app);
Result<DataLocationPlan> plan_data_location_change(core::App& app, std::string picked);
Result<DataResetPlan> plan_data_location_reset(core::App& app);
Result<std::monostate> adopt_data_location(core::App& app, std::string path);
Result<DataMoveOutcome> set_data_location(core::App& app, std::optional<std::string> new_path);
void cancel_data_location_move(core::App& app);
Result<data_root::RelocationStatus> retry_data_move_cleanup(core::App& app);
Result<std::monostate> open_data_move_leftovers(core::App& app);
Result<std::monostate> restart_rorodozu(core::App& app);

// Turns the engine's (phase, bytes) calls into phase changes and progress events: one at the
// start of each phase, and while copying one per 16 MiB.
class ProgressReporter {
 public:
  ProgressReporter(ipc::EventHub& hub, std::uint64_t total_bytes)
      : hub_(hub), total_(total_bytes) {}
  void operator()(data_root::MovePhase phase, std::uint64_t copied_bytes);

 private:
  ipc::EventHub& hub_;
  std::uint64_t total_;
  std::optional<data_root::MovePhase> last_phase_;
  std::uint64_t last_count_ = 0;
};

// get_data_location goes first among the data-folder commands, the move commands after them.
void register_data_location_status_command(ipc::CommandRegistry& registry);
void register_data_move_commands(ipc::CommandRegistry& registry);
void register_restart_rorodozu_command(ipc::CommandRegistry& registry);

}  // namespace quarnel::data_root
