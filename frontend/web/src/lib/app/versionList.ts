// The game's version list: loaded at start, retried after 2, 5 and 10 seconds, and again when
// the network comes back after a failure.
import { writable } from "svelte/store";
import type { CommandResult } from "../ipc";

export const RETRY_DELAYS_MS = [2000, 5000, 10000];

export function createVersionList<V>(
  load: () => Promise<CommandResult<V[]>>,
  word: (e: unknown) => string,
  heading: () => string,
  timers = { set: setTimeout, clear: clearTimeout },
) {
  const state = writable<{ versions: V[]; loading: boolean; error?: string; lastFailure?: string }>({ versions: [], loading: false });
  let retries = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let failed = false;

  async function run() {
    timer = undefined;
    state.update((s) => ({ ...s, loading: true }));
    let r: CommandResult<V[]>;
    try {
      r = await load();
    } catch (e) {
      r = { status: "error", error: e };
    }
    if (r.status === "ok") {
      retries = 0;
      failed = false;
      state.set({ versions: r.data, loading: false });
      return;
    }
    failed = true;
    const failure = word(r.error);
    state.update((s) => ({ ...s, loading: false, error: `${heading()} ${failure}`, lastFailure: failure }));
    if (retries < RETRY_DELAYS_MS.length) timer = timers.set(run, RETRY_DELAYS_MS[retries++]);
  }

  return {
    subscribe: state.subscribe,
    load: () => {
      if (timer !== undefined) timers.clear(timer);
      retries = 0;
      return run();
    },
    online: () => (failed && timer === undefined ? run() : undefined),
    stop: () => timer !== undefined && timers.clear(timer),
  };
}
