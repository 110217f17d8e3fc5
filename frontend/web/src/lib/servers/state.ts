// The server lists the page root keeps for the home view, the quick-join dialog and the
// multiplayer tab: the active instance's saved servers, the ping sweep and the edits.
import { derived, get, writable } from "svelte/store";
import { commands, type SavedServer } from "../bindings";
import { describeFailure } from "../i18n";
import { activeAccount, activeInstanceId, instances, running } from "../app/state";
import { t } from "../i18n";
import { featured, loadFeatured, playBlockReason, quickPlaySupported } from "../home/jumpIn";
import { launchFlow } from "../launch/flow";
import { startPlay } from "../home/play";
import { createPingSweep, sweepTargets } from "./ping";

/** The quick-join dialog is open. */
export const quickJoinOpen = writable(false);

export type Surface = "home" | "dialog" | "tab";
const onView = new Set<Surface>();

const sweeper = createPingSweep({ ping: (address) => commands.pingServer(address), showing: () => onView.size > 0 });
export const pingStates = sweeper.states;
export const pingAllowed = sweeper.allowed;
/** Whether any address still waits for its answer. */
export const pinging = derived(pingStates, (s) => Object.values(s).includes("pending"));

/** Marks a screen that shows pings as on view until the returned function runs. */
export function showPings(surface: Surface): () => void {
  onView.add(surface);
  return () => onView.delete(surface);
}

export interface SavedList {
  list: SavedServer[];
  loading: boolean;
  error?: string;
}
export const saved = writable<SavedList>({ list: [], loading: false });
/** An add, remove or connect is under way. */
export const serversBusy = writable(false);
let listed = 0;
let listedFor: string | undefined;

/** Re-reads the active instance's saved servers; a failure empties the list and keeps its text. */
export async function loadSaved(): Promise<void> {
  const mine = ++listed;
  const id = get(activeInstanceId);
  if (!id) return saved.set({ list: [], loading: false });
  // Another instance's rows never stand in for this one's while they load.
  saved.update((s) => (listedFor === id ? { ...s, loading: true } : { list: [], loading: true }));
  listedFor = id;
  const r = await commands.listSavedServers(id).catch((error) => ({ status: "error" as const, error }));
  if (mine !== listed || get(activeInstanceId) !== id) return;
  saved.set(r.status === "ok" ? { list: r.data, loading: false } : { list: [], loading: false, error: describeFailure(r.error) });
}

async function readPermission() {
  const r = await commands.appSettingsGet().catch(() => undefined);
  pingAllowed.set(r?.status === "ok" && (r.data.general?.allow_server_ping ?? false));
}

/** A new sweep over the featured server and the first `limit` saved ones, with the permission read afresh. */
export async function refreshPings(limit = Infinity): Promise<void> {
  await readPermission();
  await sweeper.sweep(sweepTargets(get(featured)?.address, get(saved).list, limit));
}

/**
 * What a screen does as it comes on view or its instance changes: the featured server, the
 * permission, the saved list, then a sweep it does not wait for. The dialog and the tab start
 * from no states.
 */
export async function loadServers(limit = Infinity, fresh = false): Promise<void> {
  if (fresh) sweeper.clear();
  await Promise.all([loadFeatured(), readPermission(), loadSaved()]);
  void sweeper.sweep(sweepTargets(get(featured)?.address, get(saved).list, limit));
}

/** Runs one edit or launch with the busy flag set; failures go to the instance's error banner. */
async function busyWith<T>(job: () => Promise<T>): Promise<T> {
  serversBusy.set(true);
  try {
    return await job();
  } finally {
    serversBusy.set(false);
  }
}

const report = (instanceId: string, error: unknown) =>
  launchFlow.problems.update((all) => ({ ...all, [instanceId]: { message: describeFailure(error), error: error as never } }));

/** Adds a server to the active instance's list; true when it was saved (the list is then re-read). */
export function saveServer(name: string, address: string): Promise<boolean> {
  const id = get(activeInstanceId);
  if (!id) return Promise.resolve(false);
  return busyWith(async () => {
    const r = await commands.addSavedServer(id, name, address).catch((error) => ({ status: "error" as const, error }));
    if (r.status === "error") return (report(id, r.error), false);
    await loadSaved();
    return true;
  });
}

/** Removes the row at its stored index when it still holds that address; the list is re-read either way. */
export function deleteServer(index: number, address: string): Promise<void> {
  const id = get(activeInstanceId);
  if (!id) return Promise.resolve();
  return busyWith(async () => {
    const r = await commands.removeSavedServer(id, index, address).catch((error) => ({ status: "error" as const, error }));
    if (r.status === "error") report(id, r.error);
    await loadSaved();
  });
}

/** Starts the active instance straight onto a server; true when the launch raised no error. */
export function connectTo(address: string): Promise<boolean> {
  const id = get(activeInstanceId);
  if (!id) return Promise.resolve(false);
  return busyWith(async () => {
    await startPlay(id, { kind: "multiplayer", address });
    return !get(launchFlow.problems)[id];
  });
}

/** Why connecting or adding is blocked now (none when it is not), and whether to hint at offline accounts. */
export const serverReasons = derived([t, instances, activeInstanceId, running, quickPlaySupported, activeAccount], ([tr, list, id, games, quick, account]) => {
  const active = list.find((i) => i.id === id);
  const runs = !!(active && games[active.id]);
  return {
    connect: playBlockReason(tr, active, runs, quick),
    add: runs ? tr("worlds.quickPlay.disabledRunning") : undefined,
    offlineHint: account?.kind === "offline",
  };
});

/** The address last copied, for 1,200 ms after the copy. */
export function copyMark() {
  const last = writable<string | undefined>(undefined);
  let timer: ReturnType<typeof setTimeout> | undefined;
  return {
    last,
    // The tick tells the address is on the clipboard: a refused copy shows none.
    async copy(address: string) {
      const r = await commands.clipboardWriteText(address).catch(() => undefined);
      if (r?.status !== "ok") return;
      last.set(address);
      clearTimeout(timer);
      timer = setTimeout(() => last.set(undefined), 1200);
    },
  };
}
