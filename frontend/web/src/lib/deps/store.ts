// The dependency report and graph of the shown instance: numbered reads, the last answers of a
// few recent instances kept so a page shows them at once, and invalidation after changes.
import { get, writable } from "svelte/store";
import { commands, type DependencyGraph, type PreflightReport } from "../bindings";
import { describeFailure } from "../i18n";

export interface Read<T> {
  value?: T;
  error?: string;
  loading: boolean;
  /** The instance's mods changed since this was read: shown until the next read replaces it. */
  stale?: boolean;
}

const RECENT = 5;

/** A per-instance store of the newest answer; older reads that finish late are dropped. */
function perInstance<T>(fetch: (id: string) => Promise<{ status: "ok"; data: T } | { status: "error"; error: unknown }>) {
  const store = writable<Record<string, Read<T>>>({});
  const seq: Record<string, number> = {};
  const order: string[] = [];
  const changes: Record<string, number> = {};

  function remember(id: string, read: Read<T>) {
    const i = order.indexOf(id);
    if (i >= 0) order.splice(i, 1);
    order.push(id);
    store.update((all) => {
      const next = { ...all, [id]: read };
      while (order.length > RECENT) delete next[order.shift()!];
      return next;
    });
  }

  async function load(id: string): Promise<Read<T>> {
    const n = (seq[id] = (seq[id] ?? 0) + 1);
    const changesBefore = changes[id] ?? 0;
    remember(id, { ...get(store)[id], loading: true });
    const r = await fetch(id).catch((e) => ({ status: "error" as const, error: e }));
    const read: Read<T> = r.status === "ok" ? { value: r.data, loading: false } : { error: describeFailure(r.error as never), loading: false };
    // The mods changed while this was read: the answer shows, but counts as out of date.
    if ((changes[id] ?? 0) !== changesBefore) read.stale = true;
    if (n === seq[id]) remember(id, read);
    return read;
  }

  /** Drops the kept answer; a view that still shows the instance reads it again. */
  function forget(id: string) {
    if (!(id in get(store))) return;
    seq[id] = (seq[id] ?? 0) + 1;
    void load(id);
  }

  /** Marks the kept answer out of date without reading it again, so a burst of changes is read
   * once, later; a read under way then lands as out of date too. */
  function stale(id: string) {
    changes[id] = (changes[id] ?? 0) + 1;
    const kept = get(store)[id];
    if (kept && !kept.stale) store.update((all) => (all[id] ? { ...all, [id]: { ...all[id], stale: true } } : all));
  }

  /** Reads the instance unless a fresh answer is kept or a read is under way. */
  function ensure(id: string) {
    const kept = get(store)[id];
    if (!kept || (kept.stale && !kept.loading)) void load(id);
  }

  return { subscribe: store.subscribe, load, forget, stale, ensure };
}

export const reports = perInstance<PreflightReport>((id) => commands.instanceDependencyPreflight(id));
export const graphs = perInstance<DependencyGraph>((id) => commands.modsDependencyGraph(id));

/** Re-reads both after the instance's mods changed. */
export function invalidate(instanceId: string) {
  void reports.load(instanceId);
  void graphs.load(instanceId);
}

/** Per instance, how often its projects' ids on the other catalogue were learned; lookups that
 * match installed mods across catalogues read their aliases again when it moves. */
export const crossGeneration = writable<Record<string, number>>({});

/** A cross-catalogue link was learned: the graph (which joins projects across catalogues) and the
 * alias lookups of the instance are stale. */
export function crossIdsLearned(instanceId: string) {
  graphs.forget(instanceId);
  crossGeneration.update((g) => ({ ...g, [instanceId]: (g[instanceId] ?? 0) + 1 }));
}

/** Instances whose dependency check failed before their last launch. */
export const depCheckFailed = writable<Record<string, boolean>>({});
