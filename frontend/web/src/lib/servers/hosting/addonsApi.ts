// The server content commands the add-ons tab calls, by kind: one call site per command pair, the
// mod or the plugin binding picked by the kind.
import { commands } from "../../bindings";
import { wrapResult, type CommandResult } from "../../ipc";
import type {
  AssetUpdateCheck, Error as AppError, InstallMissingReport, ModSource, ModUpdateCheck, ModVersion, QuarantineReport, ServerDatapackEntry,
  ServerDatapackListing, ServerInstalledRecord, ServerPluginEntryEnriched,
} from "../../bindings";

export type AddonKind = "mod" | "plugin" | "datapack";
type R<T> = Promise<CommandResult<T, AppError>>;

/** A mod or plugin file of the server, with its catalogue identity once known (`reason`: mods only). */
export type ContentRow = ServerPluginEntryEnriched & { reason?: string | null };
export type DatapackRecord = ServerInstalledRecord;
export type DatapackEntry = ServerDatapackEntry;
export type DatapackListing = ServerDatapackListing;

const mod = (kind: "mod" | "plugin") => kind === "mod";

export const contentApi = {
  list: (kind: "mod" | "plugin", id: string): R<ContentRow[]> => (mod(kind) ? commands.serverListModsEnriched(id) : commands.serverListPluginsEnriched(id)),
  enrich: (kind: "mod" | "plugin", id: string): R<number> => (mod(kind) ? commands.serverEnrichMods(id) : commands.serverEnrichPlugins(id)),
  enable: (kind: "mod" | "plugin", id: string, filename: string): R<null> => (mod(kind) ? commands.serverEnableMod(id, filename) : commands.serverEnablePlugin(id, filename)),
  disable: (kind: "mod" | "plugin", id: string, filename: string): R<null> => (mod(kind) ? commands.serverDisableMod(id, filename) : commands.serverDisablePlugin(id, filename)),
  remove: (kind: "mod" | "plugin", id: string, filename: string): R<null> => (mod(kind) ? commands.serverDeleteMod(id, filename) : commands.serverDeletePlugin(id, filename)),
  checkUpdates: (kind: "mod" | "plugin", id: string): R<ModUpdateCheck[]> => (mod(kind) ? commands.serverCheckModUpdates(id) : commands.serverCheckPluginUpdates(id)),
  updateOne: (kind: "mod" | "plugin", id: string, oldSha1: string, target: ModVersion): R<InstallMissingReport> =>
    mod(kind) ? commands.serverUpdateOne(id, oldSha1, target) : commands.serverUpdatePluginOne(id, oldSha1, target),
  install: (kind: "mod" | "plugin", id: string, source: ModSource, projectId: string, versionId: string): R<InstallMissingReport> =>
    mod(kind) ? commands.serverInstallMod(id, source, projectId, versionId) : commands.serverInstallPlugin(id, source, projectId, versionId),
  installLocal: (kind: "mod" | "plugin", id: string, jarPath: string): R<string> => (mod(kind) ? commands.serverInstallLocal(id, jarPath) : commands.serverInstallPluginLocal(id, jarPath)),
  openFolder: (kind: "mod" | "plugin", id: string): R<null> => (mod(kind) ? commands.serverOpenModsFolder(id) : commands.serverOpenPluginsFolder(id)),
  quarantine: (id: string): R<QuarantineReport> => commands.serverQuarantineClientMods(id),
};

export const datapackApi = {
  list: (id: string) => commands.serverListDatapacks(id),
  setEnabled: (id: string, filename: string, enabled: boolean) => commands.serverSetDatapackEnabled(id, filename, enabled),
  remove: (id: string, filename: string) => commands.serverRemoveDatapack(id, filename),
  install: (id: string, zipPath: string) => commands.serverInstallDatapack(id, zipPath),
  installVersion: (id: string, version: ModVersion) => commands.serverInstallDatapackVersion(id, version),
  checkUpdates: (id: string): R<AssetUpdateCheck[]> => commands.serverCheckDatapackUpdates(id),
  updateOne: (id: string, oldFilename: string, target: ModVersion) => commands.serverUpdateDatapackOne(id, oldFilename, target),
};

/** Whether the game version has datapacks, as a result like the rest (the command cannot fail). */
export const supportsDatapacks = (mcVersion: string): R<boolean> => wrapResult(commands.mcVersionSupportsDatapacks(mcVersion));
