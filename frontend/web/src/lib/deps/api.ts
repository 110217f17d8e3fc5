// Commands this screen needs whose back end is not served yet; the names and arguments are the
// command table's, so the generated bindings can replace these one for one.
import type { Error as CommandError, InstallSummary, ModVersion } from "../bindings";
import { invoke, wrapResult, type CommandResult } from "../ipc";

export type ChangeDirection = "upgrade" | "downgrade" | "unknown";
export type PlannedVersion = { version: ModVersion; breaks: string[] };
export type ProviderChange = { version: ModVersion; direction: ChangeDirection; breaks: string[] };
export type VersionFixPlan = { update_dependent?: PlannedVersion | null; change_provider?: ProviderChange | null };

export function modsPlanVersionFix(instanceId: string, dependentSha1: string, depId: string): Promise<CommandResult<VersionFixPlan, CommandError>> {
  return wrapResult(invoke<VersionFixPlan>("mods_plan_version_fix", { instanceId, dependentSha1, depId }));
}

export function modsUpdateOne(instanceId: string, oldSha1: string, target: ModVersion, allowOffPlatform: boolean): Promise<CommandResult<InstallSummary, CommandError>> {
  return wrapResult(invoke<InstallSummary>("mods_update_one", { instanceId, oldSha1, target, allowOffPlatform }));
}
