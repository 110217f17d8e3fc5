// The one data-location store of the window: where the data lives, whether this is a recovery
// session, and the state of a data-folder move.
import { derived, get, writable } from "svelte/store";
import type { DataLocationStatus, DataMigrationProgress, Fallback, MovePhase, RelocationStatus, RestartBlock } from "../bindings";
import type { CommandResult } from "../ipc";

export type RestartRequiredDetails = Extract<RelocationStatus, { kind: "restart_required" }>;
export type RelocationView =
  | { kind: "idle" }
  | { kind: "running"; phase: MovePhase | undefined; progress: DataMigrationProgress | undefined }
  | { kind: "restart_required"; details: RestartRequiredDetails | undefined };

interface State {
  status?: DataLocationStatus;
  error?: string;
  loading: boolean;
  everLoaded: boolean;
  startedHere: boolean;
  restartFlag: boolean;
  progress?: DataMigrationProgress;
  watchedEnded: boolean;
  sawRunning: boolean;
}

export interface DataLocationApi {
  get(): Promise<CommandResult<DataLocationStatus>>;
}

export function createDataLocationStore(api: DataLocationApi, word: (failure: unknown) => string) {
  const state = writable<State>({ loading: false, everLoaded: false, startedHere: false, restartFlag: false, watchedEnded: false, sawRunning: false });
  let first: Promise<void> | undefined;

  async function load() {
    state.update((s) => ({ ...s, loading: true }));
    let r: CommandResult<DataLocationStatus>;
    try {
      r = await api.get();
    } catch (e) {
      r = { status: "error", error: e as never };
    }
    state.update((s) => {
      if (r.status !== "ok") return { ...s, loading: false, error: word(r.error) };
      const status = r.data;
      const kind = status.relocation.kind;
      const next: State = { ...s, status, error: undefined, loading: false, everLoaded: true };
      // A move this window only watched went back to idle: it stopped before the switch.
      if (s.sawRunning && !s.startedHere && kind === "idle") next.watchedEnded = true;
      next.sawRunning = kind === "running" && !s.startedHere;
      if (kind !== "running") next.progress = undefined;
      if (kind === "restart_required") next.restartFlag = false;
      return next;
    });
  }

  const view = derived(state, (s): RelocationView => {
    const r = s.status?.relocation;
    if (r?.kind === "restart_required") return { kind: "restart_required", details: r };
    if (s.restartFlag) return { kind: "restart_required", details: undefined };
    if (s.startedHere || r?.kind === "running") {
      return { kind: "running", phase: s.progress?.phase ?? (r?.kind === "running" ? r.phase : undefined), progress: s.progress };
    }
    return { kind: "idle" };
  });

  return {
    subscribe: state.subscribe,
    view,
    loaded: derived(state, (s) => s.everLoaded),
    fellBack: derived(state, (s) => s.status?.fell_back ?? false),
    fallback: derived(state, (s): Fallback | undefined => s.status?.fallback ?? (s.status?.fell_back ? { kind: "root_missing" } : undefined)),
    /** The first load, shared: concurrent callers wait for the same one, later calls return at once. */
    firstLoad(): Promise<void> {
      if (get(state).everLoaded) return Promise.resolve();
      first ??= load().finally(() => {
        if (!get(state).everLoaded) first = undefined;
      });
      return first;
    },
    refresh: load,
    markStarted: () => state.update((s) => ({ ...s, startedHere: true, sawRunning: false })),
    /** After the move command answered (`restart_required`, `cancelled`, or nothing on failure). */
    async settle(answer: "restart_required" | "cancelled" | undefined) {
      await load();
      state.update((s) => ({
        ...s,
        restartFlag: answer === "restart_required" && s.status?.relocation.kind !== "restart_required" ? true : s.restartFlag,
        startedHere: false,
        progress: undefined,
      }));
    },
    applyRelocation: (relocation: RelocationStatus) =>
      state.update((s) => (s.status ? { ...s, status: { ...s.status, relocation } } : s)),
    progress: (p: DataMigrationProgress) => state.update((s) => ({ ...s, progress: p })),
    ackWatchedEnd: () => state.update((s) => ({ ...s, watchedEnded: false })),
    /** Usable for tours and notices: loaded, not a recovery session, no move under way. */
    usable(): boolean {
      const s = get(state);
      return s.everLoaded && !s.status?.fell_back && get(view).kind === "idle";
    },
  };
}
export type DataLocationStore = ReturnType<typeof createDataLocationStore>;

export type BlockState = "checking" | RestartBlock;

/** Asks what blocks a restart; a newer check supersedes an older one. */
export function createRestartBlockProbe(ask: () => Promise<RestartBlock>) {
  const state = writable<BlockState>("checking");
  let generation = 0;
  return {
    subscribe: state.subscribe,
    async check() {
      const mine = ++generation;
      state.set("checking");
      let answer: BlockState;
      try {
        const r = await ask();
        answer = r === "none" || r === "running" || r === "busy" ? r : "unknown";
      } catch {
        answer = "unknown";
      }
      if (mine === generation) state.set(answer);
    },
  };
}

/** A byte count from the back end, or none when it is not a finite, non-negative number. */
export const usableBytes = (n: unknown): number | undefined => (typeof n === "number" && Number.isFinite(n) && n >= 0 ? n : undefined);

const MIB = 1024 * 1024;

/** Whether the target may be short of room: free < required + max(required / 50, 64 MiB). */
export function lowSpace(required: number | undefined, free: number | undefined): boolean {
  if (required === undefined || free === undefined || required <= 0) return false;
  return free < required + Math.max(required / 50, 64 * MIB);
}

/** The copy bar's percent: rounded, capped at 100; none without a known total. */
export function copyPercent(p: DataMigrationProgress | undefined): number | undefined {
  if (!p || p.phase !== "copying" || !(p.total_bytes > 0)) return undefined;
  return Math.min(100, Math.round((p.copied_bytes / p.total_bytes) * 100));
}
