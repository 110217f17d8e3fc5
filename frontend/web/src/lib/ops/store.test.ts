import { describe, expect, it } from "vitest";
import { get } from "svelte/store";
import { Catalogue, type Dict } from "../i18n/catalogue";
import en from "../i18n/locales/en.json";
import ru from "../i18n/locales/ru.json";
import { Cancelled, SpeedMeter, clock, createOperationsStore, newestFinishedFirst, percent, phaseKey, phaseValues, type Operation } from "./store";

describe("operations store", () => {
  it("queues a second serial operation and starts it when the first finishes", async () => {
    const s = createOperationsStore();
    await s.register("a", "pack-import", {}, "A", "serial");
    let started = false;
    const waitB = s.register("b", "pack-import", {}, "B", "serial").then(() => (started = true));
    expect(get(s).map((o) => o.state)).toEqual(["running", "queued"]);
    expect(get(s)[1].caps).toEqual({ cancellable: true, reorderable: true });
    await s.register("c", "mod-install", { instanceId: "i" }, "C", "concurrent");
    s.finish("c", "ok");
    await Promise.resolve();
    expect(started).toBe(false);
    s.finish("a", "ok");
    await waitB;
    expect(get(s).find((o) => o.id === "b")!.state).toBe("running");
  });

  it("lists the finished newest first by when they finished, not when they started", async () => {
    let now = 0;
    const s = createOperationsStore(() => ++now);
    await s.register("long", "game-install", {}, "Long", "concurrent");
    await s.register("short", "mod-install", {}, "Short", "concurrent");
    await s.register("open", "mod-install", {}, "Open", "concurrent");
    s.finish("short", "ok");
    s.finish("long", "failed");
    expect(newestFinishedFirst(get(s)).map((o) => o.id)).toEqual(["long", "short"]);
  });

  it("cancels a queued operation: its row goes and its wait fails with a cancellation", async () => {
    const s = createOperationsStore();
    await s.register("a", "clone", {}, "A", "serial");
    const wait = s.register("b", "clone", {}, "B", "serial");
    s.cancel("b");
    await expect(wait).rejects.toBeInstanceOf(Cancelled);
    expect(get(s).map((o) => o.id)).toEqual(["a"]);
    s.cancel("a");
    expect(get(s).length).toBe(1);
  });

  it("drops the details of the oldest beyond ten finished operations", async () => {
    const s = createOperationsStore();
    for (let i = 0; i < 11; i++) {
      await s.register(`o${i}`, "game-install", {}, "", "concurrent");
      s.finish(`o${i}`, "ok", [{ name: "f" }]);
    }
    const ops = get(s);
    expect(ops.length).toBe(11);
    expect(ops[0].details).toBeNull();
    expect(ops[1].details).not.toBeNull();
  });

  it("moves queued serial operations past each other", async () => {
    const s = createOperationsStore();
    await s.register("run", "verify", {}, "", "serial");
    s.register("q1", "verify", {}, "", "serial");
    s.register("q2", "verify", {}, "", "serial");
    s.move("q2", "up");
    expect(get(s).map((o) => o.id)).toEqual(["run", "q2", "q1"]);
    s.move("q2", "up");
    expect(get(s).map((o) => o.id)).toEqual(["run", "q2", "q1"]);
  });

  it("finds the busy operation of a scope", async () => {
    const s = createOperationsStore();
    await s.register("a", "repair", { instanceId: "x" }, "", "serial");
    expect(s.busyFor({ instanceId: "x" })?.id).toBe("a");
    expect(s.busyFor({ instanceId: "y" })).toBeUndefined();
  });
});

describe("progress figures", () => {
  it("rounds and caps the percent", () => {
    expect(percent({ current: 1, total: 3, unit: "files" })).toBe(33);
    expect(percent({ current: 5, total: 3, unit: "files" })).toBe(100);
    expect(percent({ current: 5, total: 0, unit: "files" })).toBe(0);
  });
  it("shows time left as a clock", () => {
    expect(clock(null)).toBe("--:--");
    expect(clock(65)).toBe("1:05");
  });
  it("samples at most once a second and averages the rates", () => {
    const m = new SpeedMeter();
    m.sample(0, 0);
    m.sample(500, 500);
    m.sample(1000, 1000);
    expect(m.speed).toBe(1000);
    m.sample(3000, 2000);
    expect(m.speed).toBeCloseTo(0.3 * 2000 + 0.7 * 1000);
    expect(m.eta(3000, 3000 + 1300)).toBeCloseTo(1);
  });
  it("names the phases the catalogue words", () => {
    expect(phaseKey("game-install", "libraries")).toBe("install.phase.libraries");
    expect(phaseKey("verify", "libraries")).toBeUndefined();
  });
});

describe("clone phases", () => {
  it("names the step being copied", () => {
    expect(phaseKey("clone", "mods")).toBe("instance.clone.copying");
    expect(phaseKey("clone", "mod_data")).toBe("instance.clone.copyingModData");
    expect(phaseKey("clone", "elsewhere")).toBeUndefined();
  });

  it.each([
    ["en", "mods", "Copying mods (3/10)"],
    ["en", "shaderpacks", "Copying shader packs (3/10)"],
    ["en", "mod_data", "Copying mod data (3/10)"],
    ["ru", "saves", "Копирование: миры (3/10)"],
    ["ru", "mod_data", "Копирование данных модов (3/10)"],
  ])("words a %s clone copying %s with its files", (code, phase, text) => {
    const c = new Catalogue({ "en.json": en as Dict, "ru.json": ru as Dict });
    c.current = code;
    const tr = (key: string, values?: Record<string, unknown>) => c.translate(key, values);
    const op: Pick<Operation, "kind" | "phase" | "progress"> = { kind: "clone", phase, progress: { current: 3, total: 10, unit: "files" } };
    expect(tr(phaseKey(op.kind, op.phase)!, phaseValues(op, tr))).toBe(text);
  });
});
