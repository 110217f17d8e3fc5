// Server commands the back end does not serve yet: called by name, typed here until their
// bindings exist.
import { invoke, wrapResult, type CommandResult } from "../../ipc";
import type { Error as AppError } from "../../bindings";

/** The content issue's folder openers; a failure is shown as it comes. */
export const serverOpenContentFolder = (id: string, plugins: boolean): Promise<CommandResult<null, AppError>> =>
  wrapResult(invoke(plugins ? "server_open_plugins_folder" : "server_open_mods_folder", { id }));

/** Disables or removes the named mod files of a server, marking that log as handled. */
export const serverModsCall = (name: "server_disable_mods" | "server_remove_mods", id: string, filenames: string[], logSignature: string | null): Promise<CommandResult<null, AppError>> =>
  wrapResult(invoke(name, { id, filenames, logSignature }));

export interface MissingDepReport {
  installed: string[];
  unresolved: string[];
}
export const serverInstallMissingDep = (id: string, modIds: string[]): Promise<CommandResult<MissingDepReport, AppError>> =>
  wrapResult(invoke("server_install_missing_dep", { id, modIds }));

export interface QuarantineReport {
  quarantined: string[];
  kept_required: string[];
}
export const serverQuarantineClientMods = (id: string): Promise<CommandResult<QuarantineReport, AppError>> =>
  wrapResult(invoke("server_quarantine_client_mods", { id }));
