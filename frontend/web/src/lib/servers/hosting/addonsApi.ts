// The server content commands the add-ons tab calls, by name: the mods and datapacks halves land
// with their own back end, so their shapes are typed here as the wire gives them.
import { invoke, wrapResult, type CommandResult } from "../../ipc";
import type { AssetUpdateCheck, Error as AppError, ModSource, ModUpdateCheck, ModVersion } from "../../bindings";

export type AddonKind = "mod" | "plugin" | "datapack";
type R<T> = Promise<CommandResult<T, AppError>>;
const call = <T>(name: string, args: Record<string, unknown>): R<T> => wrapResult(invoke(name, args));

/** A mod or plugin file of the server, with its catalogue identity once known. */
export interface ContentRow {
  filename: string;
  on_disk_filename: string;
  disabled: boolean;
  sha1: string;
  source: ModSource | null;
  project_id: string | null;
  version_id: string | null;
  name: string | null;
  version_number: string | null;
  /** Why a mod was set aside (mods only). */
  reason?: string | null;
}

export interface DatapackRecord {
  filename: string;
  name: string | null;
  source: ModSource | null;
  project_id: string | null;
  version_id: string | null;
  version_number: string | null;
}
export type DatapackState = "enabled" | "disabled" | "not_added" | "orphaned" | "ignored";
export interface DatapackEntry {
  record: DatapackRecord;
  state: DatapackState | null;
  present: boolean;
  is_folder: boolean;
  ignored_reason: unknown;
}
export interface DatapackListing {
  level_dat: "present" | "only_old" | "absent" | null;
  entries: DatapackEntry[];
}
export interface InstallReport {
  installed: string[];
  unresolved: string[];
}
export interface QuarantineReport {
  disabled: string[];
  kept_because_required: string[];
}
export const contentApi = {
  list: (kind: "mod" | "plugin", id: string) => call<ContentRow[]>(kind === "mod" ? "server_list_mods_enriched" : "server_list_plugins_enriched", { id }),
  enrich: (kind: "mod" | "plugin", id: string) => call<number>(kind === "mod" ? "server_enrich_mods" : "server_enrich_plugins", { id }),
  enable: (kind: "mod" | "plugin", id: string, filename: string) => call<null>(kind === "mod" ? "server_enable_mod" : "server_enable_plugin", { id, filename }),
  disable: (kind: "mod" | "plugin", id: string, filename: string) => call<null>(kind === "mod" ? "server_disable_mod" : "server_disable_plugin", { id, filename }),
  remove: (kind: "mod" | "plugin", id: string, filename: string) => call<null>(kind === "mod" ? "server_delete_mod" : "server_delete_plugin", { id, filename }),
  checkUpdates: (kind: "mod" | "plugin", id: string) => call<ModUpdateCheck[]>(kind === "mod" ? "server_check_mod_updates" : "server_check_plugin_updates", { id }),
  updateOne: (kind: "mod" | "plugin", id: string, oldSha1: string, target: ModVersion) => call<unknown>(kind === "mod" ? "server_update_one" : "server_update_plugin_one", { id, oldSha1, target }),
  install: (kind: "mod" | "plugin", id: string, source: ModSource, projectId: string, versionId: string) =>
    call<InstallReport>(kind === "mod" ? "server_install_mod" : "server_install_plugin", { id, source, projectId, versionId }),
  installLocal: (kind: "mod" | "plugin", id: string, jarPath: string) => call<string>(kind === "mod" ? "server_install_local" : "server_install_plugin_local", { id, jarPath }),
  openFolder: (kind: "mod" | "plugin", id: string) => call<null>(kind === "mod" ? "server_open_mods_folder" : "server_open_plugins_folder", { id }),
  quarantine: (id: string) => call<QuarantineReport>("server_quarantine_client_mods", { id }),
};

export const datapackApi = {
  list: (id: string) => call<DatapackListing>("server_list_datapacks", { id }),
  setEnabled: (id: string, filename: string, enabled: boolean) => call<null>("server_set_datapack_enabled", { id, filename, enabled }),
  remove: (id: string, filename: string) => call<null>("server_remove_datapack", { id, filename }),
  install: (id: string, zipPath: string) => call<string>("server_install_datapack", { id, zipPath }),
  installVersion: (id: string, version: ModVersion) => call<string>("server_install_datapack_version", { id, version }),
  checkUpdates: (id: string) => call<AssetUpdateCheck[]>("server_check_datapack_updates", { id }),
  updateOne: (id: string, oldFilename: string, target: ModVersion) => call<unknown>("server_update_datapack_one", { id, oldFilename, target }),
};

export const supportsDatapacks = (mcVersion: string) => call<boolean>("mc_version_supports_datapacks", { mcVersion });
