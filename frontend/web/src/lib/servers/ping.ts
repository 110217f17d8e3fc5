// The ping sweep the home view, the quick-join dialog and the multiplayer tab share: which
// addresses it asks, four at a time, and which answers it still takes.
import { get, writable } from "svelte/store";
import type { Error as CommandError, Result, SavedServer, ServerPingOutcome } from "../bindings";

/** Address to "pending" or the answer of its last ping. */
export type PingStates = Record<string, "pending" | ServerPingOutcome>;

export const PINGS_AT_ONCE = 4;

/** The featured address, then the first `limit` saved addresses other than it; each once. */
export function sweepTargets(featured: string | undefined, saved: SavedServer[], limit = Infinity): string[] {
  const others = saved.map((s) => s.address).filter((a) => a !== featured).slice(0, limit);
  return [...new Set(featured ? [featured, ...others] : others)];
}

export interface SweepDeps {
  ping(address: string): Promise<Result<ServerPingOutcome, CommandError>>;
  /** Whether any screen that shows pings is on view. */
  showing(): boolean;
}

export function createPingSweep(deps: SweepDeps) {
  const states = writable<PingStates>({});
  const allowed = writable(false);
  let latest = 0;

  const set = (address: string, value: "pending" | ServerPingOutcome | undefined) =>
    states.update((s) => {
      const next = { ...s };
      if (value === undefined) delete next[address];
      else next[address] = value;
      return next;
    });

  /** Pings every target, at most four at once, in order; a newer sweep or no screen on view stops it. */
  async function sweep(targets: string[]): Promise<void> {
    if (!get(allowed)) return;
    const mine = ++latest;
    states.set(Object.fromEntries(targets.map((a) => [a, "pending" as const])));
    const live = () => mine === latest && deps.showing();
    let next = 0;
    const worker = async () => {
      while (next < targets.length && live() && get(allowed)) {
        const address = targets[next++];
        const r = await deps.ping(address).catch((error) => ({ status: "error" as const, error }));
        if (!live()) return;
        if (r.status === "ok") set(address, r.data);
        else if (r.error?.kind === "consented_channel_disabled") {
          // Switched off meanwhile: no status at all, and nothing more is asked.
          allowed.set(false);
          for (const gone of [address, ...targets.slice(next)]) set(gone, undefined);
        } else set(address, { kind: "no_answer" });
      }
    };
    await Promise.all(Array.from({ length: Math.min(PINGS_AT_ONCE, targets.length) }, worker));
  }

  /** Forgets every state; answers of a running sweep are dropped from now on. */
  function clear() {
    latest++;
    states.set({});
  }

  return { states, allowed, sweep, clear };
}
