// Migration commands that the generated bindings do not carry yet: raw calls with the command's
// own argument names, answered as command results like the bindings' own.
import { invoke, wrapResult, Channel, type CommandResult } from "../ipc";
import type { Error as AppError, McMigrationReport, McMigrationSelections, ModSource, ModVersion } from "../bindings";

export type UnjudgedReason = "unreadable" | "pack_owned" | "no_mod_page" | "no_loader" | "platform_unavailable" | "file_not_listed";

export type FitsRow = { sha1: string; name: string };
export type ReplaceableRow = { sha1: string; name: string; source: ModSource; project_id: string; target: ModVersion };
export type NewDependencyRow = { source: ModSource; project_id: string; target: ModVersion; needed_by: string[] };
export type StrandedReason =
  | { kind: "no_build_for_target" }
  | { kind: "no_project_to_ask" }
  | { kind: "pack_origin" }
  | { kind: "query_failed" }
  | { kind: "loader_too_old"; built_for_mc: string | null };
export type StrandedRow = { sha1: string; name: string; reason: StrandedReason };
export type NoPlatformBuildRow = { sha1: string; name: string };
export type UnjudgedRow = { sha1: string; name: string; reason: UnjudgedReason };
export type McMigrationPlan = {
  fits: FitsRow[];
  replaceable: ReplaceableRow[];
  new_dependencies: NewDependencyRow[];
  stranded: StrandedRow[];
  no_platform_build: NoPlatformBuildRow[];
  unjudged: UnjudgedRow[];
};
export type MigrationPlanPhase = "checking_installed" | "finding_replacements" | "resolving_dependencies";
export type MigrationPlanProgress = { phase: MigrationPlanPhase; done: number; total: number };

export function modsPlanMcMigration(instanceId: string, onProgress: (p: MigrationPlanProgress) => void): Promise<CommandResult<McMigrationPlan, AppError>> {
  const channel = new Channel<MigrationPlanProgress>(onProgress);
  return wrapResult<McMigrationPlan, AppError>(invoke<McMigrationPlan>("mods_plan_mc_migration", { instanceId, onProgress: channel })).finally(() => channel.close());
}

export function modsApplyMcMigration(instanceId: string, selections: McMigrationSelections): Promise<CommandResult<McMigrationReport, AppError>> {
  return wrapResult(invoke<McMigrationReport>("mods_apply_mc_migration", { instanceId, selections }));
}
