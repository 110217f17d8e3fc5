/*
 * Carries one world between instances in a fixed order: resolve both sides, claim them, look for
 * running games, stage the world in the target under a temporary name, relink its datapacks there,
 * then give it its final name. The staged record handed from step to step tells whether the world
 * arrived by rename or by copy, which decides how it is relinked and whether a source is left to
 * remove.
 */
#include "world_migration/migrate.hpp"

#include <fmt/format.h>

#include "diag/diag.hpp"
#include "platform/test_stop.hpp"
#include "process/instance_claims.hpp"
#include "world_migration/cleanup.hpp"
#include "world_migration/plan.hpp"
#include "world_migration/relink.hpp"

namespace quarnel::world_migration {

namespace v = error::variants;

Result<MigrationOutcome> run_world_migration(const data_root::DataRoot& root,
                                             std::string_view source_id, std::string_view world,
                                             std::string_view target_id, worlds::MigrationMode mode,
                                             const ProgressFn& report, const FsOps& fs,
                                             process::GameRegistry& games) {
  auto sides = resolve_migration(root, source_id, world, target_id);
  if (!sides) return error::fail(std::move(sides.error()));
  const MigrationEndpoints& ends = sides->ends;
  const MigrationPaths& paths = sides->paths;

  // Claims first, then the games: a start takes its slot and then looks at the claims, so a
  // start racing this is refused by exactly one side.
  auto source_claim = process::claim_instance_write(source_id);
  if (!source_claim) return error::fail(v::InstanceBusy{});
  // Both claims are locals, so each return below releases them, including the one for a busy
  // target.
  auto target_claim = process::claim_instance_write(target_id);
  if (!target_claim) return error::fail(v::InstanceBusy{});
  if (process::game_busy(source_id, games))
    return error::fail(v::WorldMigrateInstanceRunning{.instance_name = ends.source.name,
                                                      .role = error::MigrationRole::Source});
  if (process::game_busy(target_id, games))
    return error::fail(v::WorldMigrateInstanceRunning{.instance_name = ends.target.name,
                                                      .role = error::MigrationRole::Target});

  const bool move = mode == worlds::MigrationMode::Move;
  const auto send = [&](MigrationPhase phase, double current, double total) {
    if (report) report({phase, current, total});
  };
  if (move) send(MigrationPhase::Moving, 0, 0);
  // A move can still come back as Copied when the volumes differ, so the code below asks
  // `staged->path`, not `move`, how the world arrived.
  auto staged = move_or_copy_world(paths, move, report, fs);
  if (!staged) return error::fail(std::move(staged.error()));

  send(MigrationPhase::Linking, 0, 0);
  auto packs = relink_world_datapacks(staged->stage, paths.source_instance, paths.target_instance,
                                      staged->path == MigrationPath::Copied);
  if (!packs)
    return error::fail(world_migrate_rollback(paths, *staged, fs, std::move(packs.error())));
  const double n = static_cast<double>(packs->first.size());
  // The number of packs is known only now, so the phase opens with 0 of 0 and closes with n of n;
  // a world without packs sends 0 of 0 twice.
  send(MigrationPhase::Linking, n, n);
  send(MigrationPhase::Finalising, 0, 0);
  platform::stop_point_for_tests("world-migrate-linked");

  auto final_name = finalise_migration(paths, *staged, fs);
  if (!final_name) {
    // No rollback call is needed here, since finalise_migration undoes the stage itself. Packs
    // already adopted stay in the target library, so their names are collected for the log.
    std::string adopted;
    for (const auto& pack : packs->first) {
      if (!std::holds_alternative<DatapackResult::Adopted>(pack.result.value)) continue;
      if (!adopted.empty()) adopted += ", ";
      adopted += pack.filename;
    }
    if (!adopted.empty())
      diag::write(
          fmt::format("world migrate: rolled back; already adopted into the target library and "
                      "kept (a retry links them directly): {}",
                      adopted));
    return error::fail(std::move(final_name.error()));
  }

  // The world lives in the target under its final name: from here on nothing is an error.
  MigrationOutcome out{.final_folder_name = std::move(*final_name),
                       .path = staged->path,
                       .datapacks = std::move(packs->first),
                       .datapacks_folders_copied = packs->second,
                       .links_skipped = staged->links_skipped,
                       .source_state = {SourceState::Untouched{}}};
  if (!move) return out;
  // A rename has already taken the world out of the source; only a copied one leaves something to
  // delete.
  out.source_state = staged->path == MigrationPath::Renamed
                         ? SourceState{SourceState::Removed{}}
                         : remove_migrated_source(paths, out.final_folder_name, fs);
  if (!std::holds_alternative<SourceState::Removed>(out.source_state.value)) {
    // The backups stay with a source that was not fully removed. There is no earlier count to fall
    // back on, so a folder that cannot be counted is reported as 0.
    out.backups_left = backups_left_after(paths.source_backups, paths.world, false, 0);
    return out;
  }
  send(MigrationPhase::Backups, 0, 0);
  std::tie(out.backups_moved, out.backups_left) = move_world_backups(paths, out.final_folder_name);
  return out;
}

}  // namespace quarnel::world_migration
