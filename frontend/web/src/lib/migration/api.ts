// The migration commands this dialog calls; planning reports its progress to a callback.
import { Channel } from "../ipc";
import { commands, type McMigrationPlan, type MigrationPlanProgress, type Result, type Error as AppError } from "../bindings";

export type {
  FitsRow, McMigrationPlan, MigrationPlanPhase, MigrationPlanProgress, NewDependencyRow, NoPlatformBuildRow,
  ReplaceableRow, StrandedReason, StrandedRow, UnjudgedReason, UnjudgedRow,
} from "../bindings";

export function modsPlanMcMigration(instanceId: string, onProgress: (p: MigrationPlanProgress) => void): Promise<Result<McMigrationPlan, AppError>> {
  const channel = new Channel<MigrationPlanProgress>(onProgress);
  return commands.modsPlanMcMigration(instanceId, channel).finally(() => channel.close());
}

export const { modsApplyMcMigration } = commands;
