import { describe, expect, it, vi } from "vitest";
import type { Error as AppError, OptimiseEntry, OptimisePlan } from "../bindings";
import { crossIdLearner, installPlan, installToast, planSections, resolvePlan } from "./optimise";

const ref = (id: string) => ({ source: "modrinth" as const, project_id: id, version_id: `${id}-v` });
const entry = (key: string, status: OptimiseEntry["status"]["status"], over: Partial<OptimiseEntry> = {}): OptimiseEntry =>
  ({ key, title: key, status: { status } as OptimiseEntry["status"], note: null, version: status === "will_install" ? ref(key) : null, version_number: "1.0", ...over });
const plan = (entries: OptimiseEntry[]): OptimisePlan => ({ loader_unsupported: false, entries, install_count: entries.filter((e) => e.status.status === "will_install").length });
const ok = { status: "ok" as const, data: {} };
const err = (kind: string) => ({ status: "error" as const, error: { kind } as AppError });

/** A promise the test settles by hand. */
function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe("optimise install", () => {
  it("installs will-install entries with a version, in plan order and one at a time, and counts the results", async () => {
    const order: string[] = [];
    let inFlight = 0;
    const p = plan([entry("sodium", "will_install"), entry("lithium", "already_installed"), entry("ferrite", "will_install", { version: null }),
      entry("krypton", "will_install"), entry("entity", "will_install"), entry("moreculling", "will_install"), entry("optifine", "conflict_optifine")]);
    const answers: Record<string, unknown> = { sodium: ok, krypton: err("mods_already_installed"), entity: err("mods_network") };
    const counts = await installPlan(p, async (e) => {
      expect(++inFlight).toBe(1);
      order.push(e.key);
      await Promise.resolve();
      inFlight--;
      if (e.key === "moreculling") throw new Error("gone");
      return answers[e.key] as never;
    });
    expect(order).toEqual(["sodium", "krypton", "entity", "moreculling"]);
    expect(counts).toEqual({ installed: 1, skipped: 1, failed: 2 });
  });

  it.each([
    ["one installed, one already there", { installed: 1, skipped: 1, failed: 0 }, { kind: "success", key: "optimise.toastDone", values: { installed: 1, skipped: 1 } }],
    ["any failure", { installed: 2, skipped: 1, failed: 1 }, { kind: "warning", key: "optimise.toastSomeFailed", values: { installed: 2, failed: 1 } }],
  ])("words the toast for %s", (_, counts, want) => expect(installToast(counts)).toEqual(want));

  it("ends two entries where one is already installed with the success toast 1 and 1", async () => {
    const counts = await installPlan(plan([entry("a", "will_install"), entry("b", "will_install")]), async (e) => (e.key === "a" ? ok : err("mods_already_installed")));
    expect(installToast(counts)).toEqual({ kind: "success", key: "optimise.toastDone", values: { installed: 1, skipped: 1 } });
  });
});

describe("optimise plan", () => {
  it("splits the entries into its sections; an empty plan has nothing to install", () => {
    const s = planSections(plan([entry("a", "will_install"), entry("b", "already_installed"), entry("c", "unavailable_for_version"), entry("d", "unknown")]));
    expect([s.install, s.installed, s.skipped].map((l) => l.map((e) => e.key))).toEqual([["a"], ["b"], ["c", "d"]]);
    const none = plan([entry("b", "already_installed")]);
    expect(none.install_count).toBe(0);
    expect(planSections(none).install).toEqual([]);
  });

  it("learns first, resolves for the instance, and drops an answer for an instance no longer shown", async () => {
    const calls: string[] = [];
    let active = "a";
    const deps = {
      learn: async (id: string) => void calls.push(`learn ${id}`),
      resolve: async (id: string, mc: string, loader: string) => (calls.push(`resolve ${id} ${mc} ${loader}`), { status: "ok" as const, data: plan([]) }),
      activeInstance: () => active,
    };
    const inst = { id: "a", mc_version: "1.21.1", loader: "fabric" as const };
    expect((await resolvePlan(deps, inst)).kind).toBe("plan");
    expect(calls).toEqual(["learn a", "resolve a 1.21.1 fabric"]);
    active = "b";
    expect(await resolvePlan(deps, inst)).toEqual({ kind: "dropped" });
    active = "a";
    expect(await resolvePlan({ ...deps, resolve: async () => err("mods_network") }, inst)).toEqual({ kind: "failed", error: { kind: "mods_network" } });
    expect((await resolvePlan({ ...deps, resolve: () => Promise.reject(new Error("down")) }, inst)).kind).toBe("failed");
  });
});

describe("cross-id learner", () => {
  it("runs once per instance at a time; requests during a run share one more run after it", async () => {
    const runs: { id: string; done: ReturnType<typeof deferred<unknown>> }[] = [];
    const learn = crossIdLearner((id) => {
      const done = deferred<unknown>();
      runs.push({ id, done });
      return done.promise as never;
    }, () => undefined);
    const first = learn("a");
    const second = learn("a");
    const third = learn("a");
    const other = learn("b");
    expect(runs.map((r) => r.id)).toEqual(["a", "b"]);
    expect(second).toBe(third);
    runs[0].done.resolve(ok);
    await first;
    await Promise.resolve();
    expect(runs.map((r) => r.id)).toEqual(["a", "b", "a"]);
    runs[2].done.resolve(ok);
    await second;
    runs[1].done.resolve(ok);
    await other;
    learn("a");
    expect(runs).toHaveLength(4);
  });

  it("only logs a failure, and a rejected run still lets the next one start", async () => {
    const log = vi.fn();
    let n = 0;
    const learn = crossIdLearner(async () => (++n === 1 ? err("mods_network") : Promise.reject(new Error("boom"))), log);
    await learn("a");
    await learn("a");
    expect(log).toHaveBeenCalledTimes(2);
    await expect(learn("a")).resolves.toBeUndefined();
  });
});
