// When each instance was last played, re-read whenever the list or the number of running games changes.
import { derived, writable, type Readable } from "svelte/store";
import { commands, events } from "../bindings";
import { subscription } from "../ipc";
import { instances, running } from "../app/state";

/** Runs `work` over the items, at most `limit` at a time. */
export async function eachLimited<T>(items: T[], limit: number, work: (item: T) => Promise<void>): Promise<void> {
  let next = 0;
  const lane = async () => {
    while (next < items.length) await work(items[next++]);
  };
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, lane));
}

export function createLastPlayed(read: (id: string) => Promise<number | null | undefined>) {
  const map = writable<Record<string, number>>({});
  let sequence = 0;
  return {
    subscribe: map.subscribe,
    async refresh(ids: string[]) {
      const mine = ++sequence;
      const found: Record<string, number> = {};
      await eachLimited(ids, 4, async (id) => {
        const at = await read(id).catch(() => undefined);
        if (at != null) found[id] = at;
      });
      if (mine === sequence) map.set(found);
    },
  };
}

export const lastPlayed = createLastPlayed(async (id) => {
  const r = await commands.getPlaytime(id);
  return r.status === "ok" ? r.data.last_session_unix_ms : undefined;
});

const trigger: Readable<string> = derived([instances, running], ([list, r]) => `${list.map((i) => i.id).join("\n")}|${Object.keys(r).length}`);
let started = false;

/** Starts following the instance list and the running games once; later calls do nothing. */
export function followLastPlayed() {
  if (started) return;
  started = true;
  let ids: string[] = [];
  instances.subscribe((l) => (ids = l.map((i) => i.id)));
  trigger.subscribe(() => void lastPlayed.refresh(ids));
  subscription(events.processExited.listen(() => void lastPlayed.refresh(ids)), "last-played");
}
