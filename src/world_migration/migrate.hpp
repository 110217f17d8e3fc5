#pragma once

#include <string_view>

#include "data_root/data_root.hpp"
#include "error/error.hpp"
#include "process/game_registry.hpp"
#include "world_migration/stage.hpp"
#include "world_migration/types.hpp"
#include "worlds/migration_mode.hpp"

// One world migration from the gates to the outcome. Both instances stay under the exclusive
// maintenance claim throughout (source first), so no game starts in either while the world is
// in flight. Before the world has its final name every failure is undone and returned; after it
// nothing fails, and the outcome says what happened to the source and its backups.
namespace quarnel::world_migration {

Result<MigrationOutcome> run_world_migration(const data_root::DataRoot& root,
                                             std::string_view source_id, std::string_view world,
                                             std::string_view target_id, worlds::MigrationMode mode,
                                             const ProgressFn& report, const FsOps& fs,
                                             process::GameRegistry& games = process::games());

}  // namespace quarnel::world_migration
