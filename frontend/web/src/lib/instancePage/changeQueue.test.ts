import { describe, expect, it } from "vitest";
import { get } from "svelte/store";
import { changesInFlight, queueChange } from "./changeQueue";

/** A change the test finishes by hand; it records when it ran and whether it was superseded then. */
function change(log: string[], key: string, own = false) {
  let finish!: () => void;
  const done = new Promise<void>((r) => (finish = r));
  let superseded = false;
  return {
    key, own, finish, wasSuperseded: () => superseded,
    run: async (replaced: () => boolean) => {
      log.push(`start ${key}`);
      await done;
      superseded = replaced();
      log.push(`end ${key}`);
    },
  };
}
const settle = () => new Promise((r) => setTimeout(r, 0));

describe("version and loader change queue", () => {
  it("runs one change per instance at a time; a third pick replaces the waiting second", async () => {
    const log: string[] = [];
    const [a, b, c] = [change(log, "mc:1.20.1"), change(log, "mc:1.20.2"), change(log, "mc:1.20.4")];
    const first = queueChange("one", a);
    void queueChange("one", b);
    void queueChange("one", c);
    expect(get(changesInFlight)).toEqual({ one: { own: false } });
    await settle();
    expect(log).toEqual(["start mc:1.20.1"]);
    a.finish();
    await settle();
    // The first one's failure would be dropped: a newer change waits.
    expect(a.wasSuperseded()).toBe(true);
    expect(log).toEqual(["start mc:1.20.1", "end mc:1.20.1", "start mc:1.20.4"]);
    c.finish();
    await first;
    expect(c.wasSuperseded()).toBe(false);
    expect(log).not.toContain("start mc:1.20.2");
    expect(get(changesInFlight)).toEqual({});
  });

  it("keeps instances apart, marks the player's own loader pick, and asks the running request once", async () => {
    const log: string[] = [];
    const mine = change(log, "loader:fabric:0.16.0", true);
    const other = change(log, "mc:1.21.1");
    const again = change(log, "loader:fabric:0.16.0", true);
    const runs = [queueChange("one", mine), queueChange("two", other)];
    void queueChange("one", again);
    await settle();
    expect(log).toEqual(["start loader:fabric:0.16.0", "start mc:1.21.1"]);
    expect(get(changesInFlight)).toEqual({ one: { own: true }, two: { own: false } });
    other.finish();
    await runs[1];
    expect(get(changesInFlight)).toEqual({ one: { own: true } });
    mine.finish();
    await runs[0];
    expect(log.filter((l) => l.startsWith("start loader"))).toHaveLength(1);
    expect(get(changesInFlight)).toEqual({});
  });

  it("goes on with the waiting change after a change throws", async () => {
    const log: string[] = [];
    const next = change(log, "mc:1.20.4");
    const first = queueChange("one", { key: "mc:1.20.1", own: false, run: async () => { await settle(); throw new Error("gone"); } });
    void queueChange("one", next);
    await settle();
    await settle();
    next.finish();
    await first;
    expect(log).toEqual(["start mc:1.20.4", "end mc:1.20.4"]);
  });
});
