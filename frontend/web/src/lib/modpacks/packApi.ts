// The commands of imported packs: status, update checks, the update itself, restore, re-import,
// substitutes and detaching.
import { Channel, commands, type Error as AppError, type InstanceWithStatus, type ModpackProgress, type ModSource, type ProgressTick, type Result } from "../bindings";

export type {
  InertLoaderJar, ModpackFile, ModpackInstanceUpdate, ModpackStatus, ModpackUpdateDiff, ModpackUpdateOutcome, ModpackUpdateStatus, ModpackVersionBump,
  ModpackVersionEntry, MissingModState, MissingModStatus, ModpackUnresolvable, PackOrigin, PackOriginFile,
} from "../bindings";

export type Answer<T> = Result<T, AppError>;

export const packApi = {
  status: (instanceId: string) => commands.modpackStatus(instanceId),
  updateStatus: (instanceId: string) => commands.modpackUpdateStatus(instanceId),
  checkUpdates: (instanceIds: string[]) => commands.modpacksCheckUpdates(instanceIds),
  computeUpdate: (instanceId: string, stagedPath: string) => commands.modpackComputeUpdate(instanceId, stagedPath),
  applyUpdate: (instanceId: string, stagedPath: string, versionId: string, backupWorlds: boolean, onProgress: Channel<ModpackProgress>, onInstallProgress: Channel<ProgressTick>) =>
    commands.modpackApplyUpdate(instanceId, stagedPath, versionId, backupWorlds, onProgress, onInstallProgress),
  restoreFile: (instanceId: string, sha1: string) => commands.modpackRestoreFile(instanceId, sha1),
  /** The phases of a re-import are not shown: the drawer's button says it runs. */
  reimportOverrides: async (instanceId: string) => {
    const progress = new Channel<ModpackProgress>();
    const r = await commands.modpackReimportOverrides(instanceId, progress);
    await progress.close();
    return r;
  },
  resolveMissingWith: (instanceId: string, filename: string, modName: string, source: ModSource, projectId: string) =>
    commands.modpackResolveMissingWith(instanceId, filename, modName, source, projectId),
  detach: (id: string): Promise<Answer<InstanceWithStatus>> => commands.detachInstancePack(id),
  fetchToTemp: commands.modpackFetchToTemp,
  versions: commands.modpackGetVersions,
  worldNames: commands.listWorldNames,
};
