// Updating an installed mod in place, until the command is in the generated bindings.
import { invoke, wrapResult, type CommandResult } from "../ipc";
import type { Error as AppError, InstallSummary, ModVersion } from "../bindings";

/** Replaces the installed file `oldSha1` by the build `target`, with its new dependencies. */
export function modsUpdateOne(instanceId: string, oldSha1: string, target: ModVersion, allowOffPlatform: boolean): Promise<CommandResult<InstallSummary, AppError>> {
  return wrapResult(invoke<InstallSummary>("mods_update_one", { instanceId, oldSha1, target, allowOffPlatform }));
}
