// The catalogue install commands, under the names the catalogue screens use.
import { commands, type ModVersion, type VersionRef } from "../bindings";
export type { VersionRef, InstallSummary, InstallMissingOutcome } from "../bindings";

/** A light pointer to one catalogue build; the back end fetches and re-checks the build. */
export const versionRef = (v: Pick<ModVersion, "source" | "project_id" | "version_id">): VersionRef => ({
  source: v.source,
  project_id: v.project_id,
  version_id: v.version_id,
});

export const modsInstallWithDeps = commands.modsInstallWithDeps;
export const modsInstallDependency = commands.modsInstallDependency;
export const modsInstallMissingRequired = commands.modsInstallMissingRequired;
