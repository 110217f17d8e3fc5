import { describe, expect, it } from "vitest";
import { get } from "svelte/store";
import type { ModInstallProgress } from "../bindings";
import { createOperationsStore } from "../ops/store";
import { runModInstall } from "./runner";

function harness() {
  const ops = createOperationsStore(() => 0);
  let deliver: ((p: ModInstallProgress) => void) | undefined;
  let listening = 0;
  const deps = {
    ops,
    newId: () => "op",
    listenProgress: async (cb: (p: ModInstallProgress) => void) => {
      deliver = cb;
      listening++;
      return () => listening--;
    },
  };
  const progress = (p: Partial<ModInstallProgress>) => deliver!({ phase: "copying", instance_id: "i", project_id: "p", current: 1, total: 2, ...p } as ModInstallProgress);
  return { ops, deps, progress, listening: () => listening };
}

describe("install runner", () => {
  it("follows progress of its own instance and projects, then finishes with the reply's details", async () => {
    const h = harness();
    type Reply = { status: "ok"; data: { details: string[] } };
    let release!: (v: Reply) => void;
    const done = runModInstall<{ details: string[] }, never>(h.deps, {
      kind: "mod-install", instanceId: "i", title: "Zinc", projects: ["p", "dep"],
      run: () => new Promise<Reply>((r) => (release = r)),
      details: (d) => d.details,
    });
    await Promise.resolve();
    await Promise.resolve();
    const op = () => get(h.ops).find((o) => o.id === "op")!;
    expect(op()).toMatchObject({ kind: "mod-install", state: "running", title: "Zinc", scope: { instanceId: "i" }, lane: "concurrent" });
    h.progress({ phase: "downloading", current: 0, total: 3, project_id: "dep" } as Partial<ModInstallProgress>);
    expect(op()).toMatchObject({ phase: "downloading", progress: { current: 0, total: 3, unit: "files" } });
    // Another instance, another install on this instance, and a run with no files do not count.
    h.progress({ instance_id: "other", phase: "verifying", current: 2 });
    h.progress({ project_id: "unrelated", phase: "verifying", current: 2 });
    expect(op().phase).toBe("downloading");
    h.progress({ phase: "copying", current: 0, total: 0 });
    expect(op()).toMatchObject({ phase: "copying", progress: null });
    release({ status: "ok", data: { details: ["zinc.jar"] } });
    expect(await done).toEqual({ status: "ok", data: { details: ["zinc.jar"] } });
    expect(op()).toMatchObject({ state: "ok", details: ["zinc.jar"] });
    expect(h.listening()).toBe(0);
  });

  it.each([
    ["a refusal", () => Promise.resolve({ status: "error" as const, error: { kind: "instance_busy" } })],
    ["a thrown error", () => Promise.reject(new Error("transport gone"))],
  ])("fails the operation and stops listening on %s", async (_, run) => {
    const h = harness();
    const done = runModInstall(h.deps, { kind: "mod-install", instanceId: "i", title: "Zinc", run });
    if (_ === "a thrown error") await expect(done).rejects.toThrow("transport gone");
    else expect((await done).status).toBe("error");
    expect(get(h.ops)[0].state).toBe("failed");
    expect(h.listening()).toBe(0);
  });
});
