// The content issue's server commands, through their bindings.
import { commands, type Error as AppError, type InstallMissingReport, type QuarantineReport } from "../../bindings";
import type { CommandResult } from "../../ipc";

/** The content issue's folder openers; a failure is shown as it comes. */
export const serverOpenContentFolder = (id: string, plugins: boolean): Promise<CommandResult<null, AppError>> =>
  plugins ? commands.serverOpenPluginsFolder(id) : commands.serverOpenModsFolder(id);

/** Disables or removes the named mod files of a server, marking that log as handled. */
export const serverModsCall = (name: "server_disable_mods" | "server_remove_mods", id: string, filenames: string[], logSignature: string | null): Promise<CommandResult<null, AppError>> =>
  name === "server_disable_mods" ? commands.serverDisableMods(id, filenames, logSignature) : commands.serverRemoveMods(id, filenames, logSignature);

export type MissingDepReport = InstallMissingReport;
export const serverInstallMissingDep = (id: string, modIds: string[]): Promise<CommandResult<MissingDepReport, AppError>> =>
  commands.serverInstallMissingDep(id, modIds);

export type { QuarantineReport };
export const serverQuarantineClientMods = (id: string): Promise<CommandResult<QuarantineReport, AppError>> =>
  commands.serverQuarantineClientMods(id);
