// Server commands the back end does not serve yet: called by name, typed here until their
// bindings exist.
import { invoke, wrapResult, type CommandResult } from "../../ipc";
import type { Error as AppError } from "../../bindings";

/** A diagnosis of a server's latest log; the screens read only what they show. */
export interface ServerDiagnosis {
  pattern_id?: string | null;
  [key: string]: unknown;
}

export const serverDiagnose = (id: string): Promise<CommandResult<ServerDiagnosis | null, AppError>> => wrapResult(invoke("server_diagnose", { id }));

/** The content issue's folder openers; a failure is shown as it comes. */
export const serverOpenContentFolder = (id: string, plugins: boolean): Promise<CommandResult<null, AppError>> =>
  wrapResult(invoke(plugins ? "server_open_plugins_folder" : "server_open_mods_folder", { id }));

