/*
 * Puts the migration in front of the page as two asynchronous commands, one that plans and one
 * that runs, both taking the data root from the app and passing their arguments on as given. The
 * run also wraps the page's channel in a plain callback, so the migration itself knows nothing of
 * ipc. Neither function keeps anything between calls, so a run takes nothing over from an earlier
 * plan.
 */
#include "world_migration/commands.hpp"

#include "world_migration/migrate.hpp"
#include "world_migration/plan.hpp"

namespace quarnel::world_migration {

Result<MigrationPlan> world_migration_plan(core::App& app, std::string from_instance,
                                           std::string world_folder, std::string to_instance) {
  return plan_migration(app.data_root(), from_instance, world_folder, to_instance);
}

Result<MigrationOutcome> world_migrate(core::App& app, std::string from_instance,
                                       std::string world_folder, std::string to_instance,
                                       worlds::MigrationMode mode,
                                       ipc::Channel<MigrationProgress> on_progress) {
  // A page that went away loses its progress, never the migration.
  const ProgressFn report = [&](const MigrationProgress& p) {
    // The callback runs in the middle of the migration, so an exception leaving it would unwind
    // past the rollback, which is tied to returned errors.
    try {
      on_progress.send(p);
    } catch (const std::exception&) {
    }
  };
  // The call is synchronous, so `on_progress`, which the callback holds by reference, lives until
  // it returns.
  return run_world_migration(app.data_root(), from_instance, world_folder, to_instance, mode,
                             report, system_fs_ops());
}

void register_world_migration_commands(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&world_migration_plan>(
      "world_migration_plan", ipc::Mode::Async,
      {"app", "from_instance", "world_folder", "to_instance"},
      " Compatibility plan for moving or copying `world_folder` from `from_instance` into "
      "`to_instance`:\n"
      " version verdict, loader pair, mods the target lacks, and what will happen to each "
      "datapack."));
  registry.add(ipc::def_command<&world_migrate>(
      "world_migrate", ipc::Mode::Async,
      {"app", "from_instance", "world_folder", "to_instance", "mode", "on_progress"},
      " Moves or copies a world into another instance, its datapacks relinked to the target's "
      "library;\n"
      " progress goes to `on_progress`. Fails, leaving both instances as they were, until the "
      "world has\n"
      " its final name in the target; after that the result reports what happened to the source."));
}

}  // namespace quarnel::world_migration
