// The pack update-status store with its sweeps, and the pack statuses read for the cards: what
// the page root reads after instance and mod changes, so it leans on nothing above it.
import { get, writable } from "svelte/store";
import { checkUpdates, instances, instancesLoaded } from "../app/state";
import { packApi, type ModpackStatus } from "./packApi";
import { createPackUpdateStore, packIds } from "./imported";
import { dataLocation } from "../settings/location";
import type { DataLocationStore } from "../settings/dataLocation";

export const packUpdates = createPackUpdateStore({ check: packApi.checkUpdates });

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
