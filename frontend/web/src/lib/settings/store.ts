// The one path by which settings are read and changed: optimistic, queued, with a failure per field.
import { derived, get, writable } from "svelte/store";
import type { AppFile, GeneralSettings } from "../bindings";
import type { CommandResult } from "../ipc";

export type Loaded = { state: "pending" } | { state: "ok"; file: AppFile } | { state: "failed"; error: string };
export type FailureKind = "not_loaded" | "refused" | "unconfirmed";
export type Patch = Partial<GeneralSettings>;

export interface SettingsBackend {
  get(): Promise<CommandResult<AppFile>>;
  patch(patch: Patch): Promise<CommandResult<GeneralSettings>>;
}

export function createSettingsStore(backend: SettingsBackend, word: (failure: unknown) => string) {
  const loaded = writable<Loaded>({ state: "pending" });
  const pending = writable<{ seq: number; patch: Patch }[]>([]);
  const failures = writable<Record<string, { kind: FailureKind; error: string }>>({});
  let queue: Promise<unknown> = Promise.resolve();
  let seq = 0;

  function enqueue<T>(job: () => Promise<T>): Promise<T> {
    const run = queue.then(job, job);
    queue = run.catch(() => undefined);
    return run;
  }

  async function doLoad() {
    try {
      const r = await backend.get();
      loaded.set(r.status === "ok" ? { state: "ok", file: r.data } : { state: "failed", error: word(r.error) });
    } catch (e) {
      loaded.set({ state: "failed", error: word(e) });
    }
  }

  const setFailures = (patch: Patch, value: { kind: FailureKind; error: string } | undefined) =>
    failures.update((f) => {
      const next = { ...f };
      for (const field of Object.keys(patch)) {
        if (value) next[field] = value;
        else delete next[field];
      }
      return next;
    });

  const effective = derived([loaded, pending], ([$loaded, $pending]) => {
    if ($loaded.state !== "ok") return undefined;
    return $pending.reduce<GeneralSettings>((acc, p) => ({ ...acc, ...p.patch }), { ...($loaded.file.general ?? {}) });
  });

  return {
    loaded,
    failures,
    effective,
    load: () => enqueue(doLoad),
    /** Shows the change at once and saves it in turn; resolves with the outcome. */
    patch(patch: Patch): Promise<{ saved: boolean; kind?: FailureKind; error?: string }> {
      const mine = ++seq;
      pending.update((p) => [...p, { seq: mine, patch }]);
      const drop = () => pending.update((p) => p.filter((x) => x.seq !== mine));
      return enqueue(async () => {
        const state = get(loaded);
        if (state.state !== "ok") {
          drop();
          const error = state.state === "failed" ? state.error : "";
          setFailures(patch, { kind: "not_loaded", error });
          return { saved: false, kind: "not_loaded" as const, error };
        }
        let r: CommandResult<GeneralSettings>;
        try {
          r = await backend.patch(patch);
        } catch (e) {
          drop();
          const error = word(e);
          setFailures(patch, { kind: "unconfirmed", error });
          enqueue(doLoad);
          return { saved: false, kind: "unconfirmed" as const, error };
        }
        if (r.status === "ok") {
          loaded.set({ state: "ok", file: { ...state.file, general: r.data } });
          drop();
          setFailures(patch, undefined);
          return { saved: true };
        }
        drop();
        const error = word(r.error);
        setFailures(patch, { kind: "refused", error });
        return { saved: false, kind: "refused" as const, error };
      });
    },
    /**
     * Runs another command that changes the settings in the same queue; on success the settings
     * it returns (picked by `merge`) become the loaded general block. A call that throws leaves
     * the saved state unknown, so a reload is queued and the error passed on.
     */
    queued<T>(command: () => Promise<CommandResult<T>>, merge: (result: T) => GeneralSettings): Promise<CommandResult<T>> {
      return enqueue(async () => {
        let r: CommandResult<T>;
        try {
          r = await command();
        } catch (e) {
          enqueue(doLoad);
          throw e;
        }
        const state = get(loaded);
        if (r.status === "ok" && state.state === "ok") loaded.set({ state: "ok", file: { ...state.file, general: merge(r.data) } });
        return r;
      });
    },
    /** The catalogue key and values of a field's failure, or none. */
    fieldMessage(field: string): { key: string; error: string } | undefined {
      const f = get(failures)[field];
      if (!f) return undefined;
      return { key: f.kind === "unconfirmed" ? "settings.general.saveUnconfirmed" : "settings.general.notSaved", error: f.error };
    },
  };
}
export type SettingsStore = ReturnType<typeof createSettingsStore>;
