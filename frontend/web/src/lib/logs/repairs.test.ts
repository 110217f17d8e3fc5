import { beforeEach, describe, expect, it, vi } from "vitest";
import { get } from "svelte/store";

// The back end's repair runs until the test lets it finish.
const calls: { instanceId: string; choice: unknown; finish: (r: unknown) => void }[] = [];
vi.mock("../bindings", () => ({
  commands: {
    executeRepair: (instanceId: string, choice: unknown) => new Promise((finish) => calls.push({ instanceId, choice, finish })),
    diagnoseLatest: () => Promise.resolve({ status: "ok", data: { status: "none", diagnosis: null, path: null, signature: null } }),
  },
}));
const { confirmRepair, repairsFinished, runDeferred } = await import("./state");
const { running } = await import("../app/state");
const { toasts } = await import("../widgets/toasts");

const settle = () => new Promise((r) => setTimeout(r, 0));
const heap = (to_mb: number) => ({ kind: "raise_heap" as const, to_mb });

describe("repair queue", () => {
  beforeEach(() => {
    calls.length = 0;
    running.set({});
  });

  it("runs one repair at a time and takes only the first of one instance's", async () => {
    expect(confirmRepair({ instanceId: "a", name: "A", choice: heap(4096) })).toBe("queued");
    expect(confirmRepair({ instanceId: "a", name: "A", choice: heap(8192) })).toBe("ignored");
    expect(confirmRepair({ instanceId: "b", name: "B", choice: { kind: "reinstall_loader" } })).toBe("queued");
    expect(calls.map((c) => c.instanceId)).toEqual(["a"]);
    const before = get(repairsFinished);
    calls[0].finish({ status: "ok", data: null });
    await settle();
    expect(calls.map((c) => c.instanceId)).toEqual(["a", "b"]);
    calls[1].finish({ status: "error", error: { kind: "instance_busy" } });
    await settle();
    expect(get(repairsFinished)).toBe(before + 2);
  });

  it("holds a repair back while the instance's game runs and starts it after a game exits", async () => {
    const info = vi.spyOn(toasts, "info");
    running.set({ c: { pid: 1, versionId: "1.21.1" } });
    expect(confirmRepair({ instanceId: "c", name: "C", choice: heap(4096) })).toBe("deferred");
    expect(info).toHaveBeenCalledWith("Queued C — applies after you close the game.");
    expect(calls).toEqual([]);
    running.set({});
    runDeferred();
    expect(calls.map((c) => [c.instanceId, c.choice])).toEqual([["c", heap(4096)]]);
    calls[0].finish({ status: "ok", data: null });
    await settle();
  });

  it("keeps a held-back repair waiting while another instance's game exits", async () => {
    running.set({ c: { pid: 1, versionId: "1.21.1" }, d: { pid: 2, versionId: "1.20.1" } });
    expect(confirmRepair({ instanceId: "c", name: "C", choice: heap(4096) })).toBe("deferred");
    // D's game ends (its exit may reach this before or after the running set forgets it).
    runDeferred("d");
    running.set({ c: { pid: 1, versionId: "1.21.1" } });
    runDeferred("d");
    expect(calls).toEqual([]);
    // C's own exit, told before the running set has dropped it.
    runDeferred("c");
    expect(calls.map((c) => [c.instanceId, c.choice])).toEqual([["c", heap(4096)]]);
    calls[0].finish({ status: "ok", data: null });
    await settle();
  });
});
