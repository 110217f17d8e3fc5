import { get, writable } from "svelte/store";

// Version and loader changes of one instance run one at a time, whatever tab or instance is shown
// meanwhile; a newer waiting change replaces the older one, which never runs.

export interface Change {
  /** The same request again (a list refresh re-asks it) is not queued twice. */
  key: string;
  /** Whether this is the player's own loader pick, which needs no "still being applied" note. */
  own: boolean;
  /** `superseded()` says whether a newer change now waits: its failure then goes unsaid. */
  run: (superseded: () => boolean) => Promise<void>;
}

/** Instance ids with a change in flight, and whether that one is the player's own loader pick. */
export const changesInFlight = writable<Record<string, { own: boolean }>>({});
const running = new Map<string, string>();
const waiting = new Map<string, Change>();

export async function queueChange(instanceId: string, change: Change): Promise<void> {
  if (running.has(instanceId)) {
    if (running.get(instanceId) !== change.key) waiting.set(instanceId, change);
    else waiting.delete(instanceId);
    return;
  }
  let next: Change | undefined = change;
  try {
    while (next) {
      const now: Change = next;
      running.set(instanceId, now.key);
      changesInFlight.update((m) => ({ ...m, [instanceId]: { own: now.own } }));
      await now.run(() => waiting.has(instanceId)).catch(() => {});
      next = waiting.get(instanceId);
      waiting.delete(instanceId);
    }
  } finally {
    running.delete(instanceId);
    const { [instanceId]: _, ...rest } = get(changesInFlight);
    changesInFlight.set(rest);
  }
}
