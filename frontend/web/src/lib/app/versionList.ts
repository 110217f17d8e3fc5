// The game's version list: loaded at start, retried after 2, 5 and 10 seconds, and again when
// the network comes back after a failure.
import { derived, readable, writable, type Readable } from "svelte/store";
import type { CommandResult } from "../ipc";

export const RETRY_DELAYS_MS = [2000, 5000, 10000];

type Timers = { set: (fn: () => void, ms: number) => ReturnType<typeof setTimeout>; clear: (h: ReturnType<typeof setTimeout>) => void };
// The browser's timer functions refuse to be called as methods of another object ("Illegal
// invocation"), so the defaults wrap them.
const browserTimers: Timers = { set: (fn, ms) => setTimeout(fn, ms), clear: (h) => clearTimeout(h) };

export function createVersionList<V>(
  load: () => Promise<CommandResult<V[]>>,
  word: (e: unknown) => string,
  heading: () => string,
  // The error is worded again whenever this store changes (the interface language).
  { timers = browserTimers, language = readable<unknown>(undefined) }: { timers?: Timers; language?: Readable<unknown> } = {},
) {
  const raw = writable<{ versions: V[]; loading: boolean; failure?: { error: unknown } }>({ versions: [], loading: false });
  const state = derived([raw, language], ([s]) => {
    const { failure, ...rest } = s;
    if (!failure) return rest as { versions: V[]; loading: boolean; error?: string; lastFailure?: string };
    const text = word(failure.error);
    return { ...rest, error: `${heading()} ${text}`, lastFailure: text };
  });
  let retries = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let failed = false;

  async function run() {
    timer = undefined;
    raw.update((s) => ({ ...s, loading: true }));
    let r: CommandResult<V[]>;
    try {
      r = await load();
    } catch (e) {
      r = { status: "error", error: e };
    }
    if (r.status === "ok") {
      retries = 0;
      failed = false;
      raw.set({ versions: r.data, loading: false });
      return;
    }
    failed = true;
    const error = r.error;
    raw.update((s) => ({ ...s, loading: false, failure: { error } }));
    if (retries < RETRY_DELAYS_MS.length) timer = timers.set(() => void run(), RETRY_DELAYS_MS[retries++]);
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
