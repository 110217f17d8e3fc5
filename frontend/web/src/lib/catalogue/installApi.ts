// The catalogue install commands. Every call to them goes through this one file, with the
// argument names and records the commands take and answer.
import { invoke, wrapResult, type CommandResult } from "../ipc";
import type { Error as AppError, ModSource, ModVersion, TaskDetail } from "../bindings";

/** A light pointer to one catalogue build; the back end fetches and re-checks the build. */
export interface VersionRef {
  source: ModSource;
  project_id: string;
  version_id: string;
}

export interface InstallSummary {
  primary_name: string;
  installed_dependencies: string[];
  details: TaskDetail[];
}

export type InstallMissingOutcome =
  | { kind: "installed"; name: string; summary: InstallSummary }
  | { kind: "open_search"; query: string };

export const versionRef = (v: Pick<ModVersion, "source" | "project_id" | "version_id">): VersionRef => ({
  source: v.source,
  project_id: v.project_id,
  version_id: v.version_id,
});

export function modsInstallWithDeps(
  instanceId: string,
  primary: VersionRef,
  optionalDeps: VersionRef[],
  allowOffPlatform: boolean,
): Promise<CommandResult<InstallSummary, AppError>> {
  return wrapResult(invoke<InstallSummary>("mods_install_with_deps", { instanceId, primary, optionalDeps, allowOffPlatform }));
}

export function modsInstallDependency(
  instanceId: string,
  dependentSha1: string,
  source: ModSource,
  projectId: string,
): Promise<CommandResult<InstallSummary, AppError>> {
  return wrapResult(invoke<InstallSummary>("mods_install_dependency", { instanceId, dependentSha1, source, projectId }));
}

export function modsInstallMissingRequired(
  instanceId: string,
  dependentSha1: string,
  depId: string,
): Promise<CommandResult<InstallMissingOutcome, AppError>> {
  return wrapResult(invoke<InstallMissingOutcome>("mods_install_missing_required", { instanceId, dependentSha1, depId }));
}
