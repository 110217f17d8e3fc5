/*
 * Declares the two migration commands as plain functions that can also be called without ipc, and
 * the one call that makes them known to a registry.
 */
#pragma once

#include <string>

#include "core/app.hpp"
#include "error/error.hpp"
#include "ipc/command.hpp"
#include "ipc/dispatcher.hpp"
#include "world_migration/types.hpp"
#include "worlds/migration_mode.hpp"

namespace quarnel::world_migration {

Result<MigrationPlan> world_migration_plan(core::App& app, std::string from_instance,
                                           std::string world_folder, std::string to_instance);

// Returns when the migration has ended; progress travels separately through the channel, and a
// failed send does not change the result.
Result<MigrationOutcome> world_migrate(core::App& app, std::string from_instance,
                                       std::string world_folder, std::string to_instance,
                                       worlds::MigrationMode mode,
                                       ipc::Channel<MigrationProgress> on_progress);

void register_world_migration_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::world_migration
