// The front end's one pack update-status store, the pack statuses read for the cards, the open
// drawer, and the pack update run as an operation of the operations store.
import { get, writable } from "svelte/store";
import type { InstanceWithStatus, ModpackProgress } from "../bindings";
import { checkUpdates, instances, instancesLoaded } from "../app/state";
import { refreshInstances } from "../app/root";
import { Cancelled, operationId, operations } from "../ops/store";
import { describeFailure } from "../i18n";
import { progressChannels } from "./packProgress";
import { packApi, type ModpackStatus } from "./packApi";
import { createPackUpdateStore, packIds } from "./imported";
import { createUpdateController } from "./packUpdate";
import { dataLocation } from "../settings/location";
import type { DataLocationStore } from "../settings/dataLocation";

export const packUpdates = createPackUpdateStore({ check: packApi.checkUpdates });

/** The instance whose pack drawer is open. */
export const packDrawer = writable<string | undefined>(undefined);

/** Pack statuses per instance; null for an instance without a pack origin. */
export const packStatuses = writable<Record<string, ModpackStatus | null>>({});
const statusSeq: Record<string, number> = {};

/** Reads an instance's pack status; an older answer than the newest asked is dropped. */
export async function readPackStatus(instanceId: string): Promise<ModpackStatus | null | undefined> {
  const mine = (statusSeq[instanceId] = (statusSeq[instanceId] ?? 0) + 1);
  const r = await packApi.status(instanceId).catch(() => undefined);
  if (mine !== statusSeq[instanceId] || r?.status !== "ok") return undefined;
  packStatuses.update((s) => ({ ...s, [instanceId]: r.data }));
  return r.data;
}

// Pack checks wait for the start-up gate: the setting on and the data folder the real one.
let sweepsOpen = false;

/**
 * The start-up sweep of every pack instance, once the data location and the list are loaded, when
 * the setting asks for it and the data folder is not a recovery stand-in. Later instance reads
 * sweep (throttled) only once this has let them.
 */
export async function sweepAtStart(location: Pick<DataLocationStore, "firstLoad" | "loaded" | "fellBack"> = dataLocation) {
  await location.firstLoad();
  if (!get(checkUpdates) || !get(location.loaded) || get(location.fellBack)) return;
  sweepsOpen = true;
  if (!get(instancesLoaded)) await new Promise<void>((done) => {
    const stop = instancesLoaded.subscribe((v) => v && queueMicrotask(() => (stop(), done())));
  });
  await packUpdates.sweep(packIds(get(instances)));
}

/** The pack check after an instance read; the sweep's own interval keeps it rare. */
export function sweepAfterRefresh() {
  if (sweepsOpen && get(checkUpdates)) void packUpdates.sweep(packIds(get(instances)));
}

/** A forced sweep of the given instances, after an import made or changed them. */
export const sweepAfterImport = (instanceIds: string[]) => void packUpdates.sweep(instanceIds, true);

/** The pack update as a serial operation of the instance, with file or byte progress. */
export async function runPackUpdate(instance: InstanceWithStatus, staged: string, versionId: string, backupWorlds: boolean, onPhase: (m: ModpackProgress) => void) {
  const id = operationId("pack-update");
  try {
    await operations.register(id, "pack-update", { instanceId: instance.id }, instance.name, "serial");
  } catch (e) {
    // Taken out of the queue by the user: no failure to show.
    if (e instanceof Cancelled) return { status: "error" as const, error: null as never };
    throw e;
  }
  const { progress, bytes } = progressChannels(id, onPhase);
  const r = await packApi.applyUpdate(instance.id, staged, versionId, backupWorlds, progress, bytes).catch((error: unknown) => ({ status: "error" as const, error: error as never }));
  await Promise.all([progress.close(), bytes.close()]);
  if (r.status === "ok") operations.finish(id, "ok", r.data.details);
  else {
    operations.update(id, { phase: null, progress: null, rate: null });
    operations.finish(id, "failed", null, r.error);
  }
  return r;
}

/** A controller wired to the back end; after a committed update the instance is checked again. */
export const newUpdateController = () =>
  createUpdateController({
    fetch: packApi.fetchToTemp,
    compute: packApi.computeUpdate,
    worlds: packApi.worldNames,
    apply: runPackUpdate,
    describe: describeFailure,
    async applied(instanceId) {
      packUpdates.drop(instanceId);
      void packUpdates.sweep([instanceId], true);
      void readPackStatus(instanceId);
      await refreshInstances();
    },
  });
