// The commands of imported packs: status, update checks, the update itself, restore, re-import,
// substitutes and detaching.
import { Channel, commands, type ModpackProgress } from "../bindings";

export type {
  ModpackInstanceUpdate, ModpackStatus, ModpackUpdateDiff, ModpackUpdateOutcome, ModpackUpdateStatus, ModpackVersionEntry, MissingModStatus,
  ModpackUnresolvable, PackOriginFile,
} from "../bindings";

export const packApi = {
  status: commands.modpackStatus,
  checkUpdates: commands.modpacksCheckUpdates,
  computeUpdate: commands.modpackComputeUpdate,
  applyUpdate: commands.modpackApplyUpdate,
  restoreFile: commands.modpackRestoreFile,
  /** The phases of a re-import are not shown: the drawer's button says it runs. */
  reimportOverrides: async (instanceId: string) => {
    const progress = new Channel<ModpackProgress>();
    const r = await commands.modpackReimportOverrides(instanceId, progress);
    await progress.close();
    return r;
  },
  resolveMissingWith: commands.modpackResolveMissingWith,
  detach: commands.detachInstancePack,
  fetchToTemp: commands.modpackFetchToTemp,
  versions: commands.modpackGetVersions,
  worldNames: commands.listWorldNames,
};
