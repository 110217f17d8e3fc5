// Update commands that the generated bindings do not carry yet: raw calls with the command's own
// argument names, answered as command results like the bindings' own.
import { invoke, wrapResult, type CommandResult } from "../ipc";
import type { Error as AppError, InstallSummary, ModSource, ModVersion } from "../bindings";

/** The update classification of one installed mod. */
export type ModUpdateState =
  | { kind: "up_to_date" }
  | { kind: "update_available"; target: ModVersion }
  | { kind: "unknown" }
  | { kind: "check_failed"; reason: string };

/** One installed user mod's update-check result. */
export type ModUpdateCheck = {
  sha1: string;
  name: string;
  source: ModSource;
  project_id: string;
  current_version_id: string;
  current_version_number: string | null;
  state: ModUpdateState;
};

/** The last completed update check of an instance. */
export type StoredUpdateCheck = { checked_at_secs: number; results: ModUpdateCheck[] };

export function modsCheckUpdates(instanceId: string): Promise<CommandResult<ModUpdateCheck[], AppError>> {
  return wrapResult(invoke<ModUpdateCheck[]>("mods_check_updates", { instanceId }));
}

export function modsLastUpdateCheck(instanceId: string): Promise<CommandResult<StoredUpdateCheck | null, AppError>> {
  return wrapResult(invoke<StoredUpdateCheck | null>("mods_last_update_check", { instanceId }));
}

export function modsUpdateOne(instanceId: string, oldSha1: string, target: ModVersion, allowOffPlatform: boolean): Promise<CommandResult<InstallSummary, AppError>> {
  return wrapResult(invoke<InstallSummary>("mods_update_one", { instanceId, oldSha1, target, allowOffPlatform }));
}
