// The server content commands the add-ons tab calls, by kind: one call site per command pair, the
// mod or the plugin name picked by the kind.
import { invoke, wrapResult, type CommandResult } from "../../ipc";
import type {
  AssetUpdateCheck, Error as AppError, InstallMissingReport, ModSource, ModUpdateCheck, ModVersion, QuarantineReport, ServerDatapackEntry,
  ServerDatapackListing, ServerInstalledRecord, ServerPluginEntryEnriched,
} from "../../bindings";

export type AddonKind = "mod" | "plugin" | "datapack";
type R<T> = Promise<CommandResult<T, AppError>>;
const call = <T>(name: string, args: Record<string, unknown>): R<T> => wrapResult(invoke(name, args));

/** A mod or plugin file of the server, with its catalogue identity once known (`reason`: mods only). */
export type ContentRow = ServerPluginEntryEnriched & { reason?: string | null };
export type DatapackRecord = ServerInstalledRecord;
export type DatapackEntry = ServerDatapackEntry;
export type DatapackListing = ServerDatapackListing;

export const contentApi = {
  list: (kind: "mod" | "plugin", id: string) => call<ContentRow[]>(kind === "mod" ? "server_list_mods_enriched" : "server_list_plugins_enriched", { id }),
  enrich: (kind: "mod" | "plugin", id: string) => call<number>(kind === "mod" ? "server_enrich_mods" : "server_enrich_plugins", { id }),
  enable: (kind: "mod" | "plugin", id: string, filename: string) => call<null>(kind === "mod" ? "server_enable_mod" : "server_enable_plugin", { id, filename }),
  disable: (kind: "mod" | "plugin", id: string, filename: string) => call<null>(kind === "mod" ? "server_disable_mod" : "server_disable_plugin", { id, filename }),
  remove: (kind: "mod" | "plugin", id: string, filename: string) => call<null>(kind === "mod" ? "server_delete_mod" : "server_delete_plugin", { id, filename }),
  checkUpdates: (kind: "mod" | "plugin", id: string) => call<ModUpdateCheck[]>(kind === "mod" ? "server_check_mod_updates" : "server_check_plugin_updates", { id }),
  updateOne: (kind: "mod" | "plugin", id: string, oldSha1: string, target: ModVersion) => call<unknown>(kind === "mod" ? "server_update_one" : "server_update_plugin_one", { id, oldSha1, target }),
  install: (kind: "mod" | "plugin", id: string, source: ModSource, projectId: string, versionId: string) =>
    call<InstallMissingReport>(kind === "mod" ? "server_install_mod" : "server_install_plugin", { id, source, projectId, versionId }),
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
