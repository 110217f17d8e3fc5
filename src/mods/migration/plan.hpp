#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "ipc/dispatcher.hpp"
#include "mods/compat/probe.hpp"
#include "mods/migration/migration_plan.hpp"

namespace quarnel::core {
class App;
}
namespace quarnel::data_root {
class DataRoot;
}

// Planning the mod side of a move to another game version: every enabled mod judged against the
// instance's current platform, replacements and their new dependencies asked of the catalogues.
// Reads and asks only; nothing of the instance changes.
namespace quarnel::mods::migration {

// Catalogue questions of one phase in flight at once.
inline constexpr std::size_t kQueriesInFlight = 6;

Result<McMigrationPlan> plan_mc_migration(const data_root::DataRoot& root,
                                          std::string_view instance_id,
                                          const compat::ProgressSink& progress);

Result<McMigrationPlan> mods_plan_mc_migration(core::App& app, std::string instance_id,
                                               ipc::Channel<MigrationPlanProgress> on_progress);
void register_migration_plan_command(ipc::CommandRegistry& registry);

}  // namespace quarnel::mods::migration
