import { describe, expect, it, vi } from "vitest";
import { get } from "svelte/store";
import { createLayerStack } from "./layers";
import { createToastStore } from "./toasts";
import { belowElement, clampMenu, fitStack, freestPlace } from "./position";
import { Catalogue, type Dict } from "../i18n/catalogue";
import en from "../i18n/locales/en.json";
import { closeLabels, closeQuestion, trayRefusalKey } from "../app/closeTexts";

describe("layer stack", () => {
  it("gives Escape to the top layer and removes hosted tours with their host", () => {
    const s = createLayerStack(undefined);
    const closed: string[] = [];
    s.push("a", "modal", () => closed.push("a"));
    const removeB = s.push("b", "modal", () => closed.push("b"));
    s.escape();
    expect(closed).toEqual(["b"]);
    const endTour = s.pushTour("t", "b", () => closed.push("t"));
    expect(endTour).toBeDefined();
    expect(s.pushTour("t2", "b", () => {})).toBeUndefined();
    expect(s.isCoveredByTour("b")).toBe(true);
    s.escape();
    expect(closed).toEqual(["b", "t"]);
    removeB();
    expect(get(s).map((l) => l.id)).toEqual(["a"]);
  });

  it.each([
    ["a host that is not there", ["m"], "gone", false],
    ["a host with a tour above it", ["m", "t1@m"], "m", false],
    ["no host while a tour runs anywhere", ["m", "t1@m"], undefined, false],
    ["no host on a stack without tours", ["m"], undefined, true],
    ["a host whose tours sit below it", ["a", "t1@a", "m"], "m", true],
  ])("refuses or takes a tour for %s", (_, stack, host, taken) => {
    const s = createLayerStack(undefined);
    for (const entry of stack as string[]) {
      const [id, hostOf] = entry.split("@");
      if (hostOf) s.pushTour(id, hostOf, () => {});
      else s.push(id, "modal", () => {});
    }
    expect(s.pushTour("new", host as string | undefined, () => {}) !== undefined).toBe(taken);
  });

  it("knows whether the topmost modal takes file drops", () => {
    const s = createLayerStack(undefined);
    expect(s.topModalBlocksDrops()).toBe(false);
    const off = s.push("m", "modal", () => {}, { takesFileDrops: true });
    expect(s.topModalBlocksDrops()).toBe(false);
    s.push("n", "modal", () => {});
    expect(s.topModalBlocksDrops()).toBe(true);
    off();
  });
});

describe("toasts", () => {
  it("removes a plain success toast after 7 s even while hovered", () => {
    vi.useFakeTimers();
    const s = createToastStore(undefined, () => Date.now());
    const id = s.success("done");
    s.pause(id);
    vi.advanceTimersByTime(7000);
    expect(s.list()).toEqual([]);
    vi.useRealTimers();
  });

  it("holds a timed action toast while hovered", () => {
    vi.useFakeTimers();
    const s = createToastStore({ set: setTimeout, clear: clearTimeout }, () => Date.now());
    const id = s.actionToast("success", "t", { label: "Open", run: () => {} }, [], { ttlMs: 7000 });
    vi.advanceTimersByTime(5000);
    s.pause(id);
    vi.advanceTimersByTime(15000);
    expect(s.list().length).toBe(1);
    s.resume(id);
    vi.advanceTimersByTime(1999);
    expect(s.list().length).toBe(1);
    vi.advanceTimersByTime(1);
    expect(s.list()).toEqual([]);
    vi.useRealTimers();
  });

  it("lets a warning go after 12 s, held while pointed at, and keeps a toast with buttons until used", () => {
    vi.useFakeTimers();
    const s = createToastStore({ set: setTimeout, clear: clearTimeout }, () => Date.now());
    const held = s.warning("careful");
    s.warning("also careful");
    const asks = s.actionToast("warning", "failed", { label: "Retry", run: () => {} });
    s.pause(held);
    vi.advanceTimersByTime(11999);
    expect(s.list().length).toBe(3);
    vi.advanceTimersByTime(1);
    expect(s.list().map((x) => x.title)).toEqual(["careful", "failed"]);
    s.resume(held);
    vi.advanceTimersByTime(60000);
    expect(s.list().map((x) => x.id)).toEqual([asks]);
    vi.useRealTimers();
  });

  it("shows at most three, pushing out the oldest that reports no progress", () => {
    const s = createToastStore({ set: (() => 0) as never, clear: () => {} }, () => 0);
    s.progressToast("downloading");
    for (const title of ["a", "b", "c", "d"]) s.info(title);
    expect(s.list().map((x) => x.title)).toEqual(["downloading", "c", "d"]);
    s.progressToast("second download");
    s.progressToast("third download");
    s.info("e");
    expect(s.list().map((x) => x.title)).toEqual(["second download", "third download", "e"]);
  });
});

describe("free place", () => {
  const box = (left: number, top: number, w: number, h: number) => ({ left, top, right: left + w, bottom: top + h });
  const corners: ["br" | "tr" | "bl", ReturnType<typeof box>][] = [["br", box(900, 600, 300, 150)], ["tr", box(900, 50, 300, 150)], ["bl", box(80, 600, 300, 150)]];
  it.each<[string, ReturnType<typeof box>[], "br" | "tr" | "bl" | undefined, [string, number]]>([
    ["the first free corner", [box(1000, 700, 80, 30)], undefined, ["tr", 0]],
    ["the current corner while it stays free", [], "bl", ["bl", 0]],
    ["away from the current corner once a control lies under it", [box(100, 650, 80, 30)], "bl", ["br", 0]],
    ["the corner covering fewest when none is free", [box(1000, 700, 80, 30), box(1100, 700, 80, 30), box(1000, 100, 80, 30), box(100, 650, 80, 30), box(200, 650, 80, 30)], undefined, ["tr", 1]],
    ["no corner for a control that only touches an edge", [box(1200, 600, 20, 20)], undefined, ["br", 0]],
  ])("takes %s", (_, controls, current, want) => {
    expect(freestPlace(corners, controls, current)).toEqual(want);
  });

  // A window 800 high; the stack grows up from y 780 on the right, down from y 50 on the left.
  const placesFor = (h: number): ["br" | "tl", ReturnType<typeof box>][] => [["br", box(900, 780 - h, 300, h)], ["tl", box(80, 50, 300, h)]];
  it.each<[string, number[], ReturnType<typeof box>[], { place: string; count: number; free: boolean }]>([
    ["the whole stack where it covers nothing", [150, 150, 150], [box(100, 700, 50, 30)], { place: "br", count: 3, free: true }],
    ["only the newest that fit below a control", [150, 150, 150], [box(1000, 400, 80, 30), box(100, 300, 50, 30)], { place: "br", count: 2, free: true }],
    ["the newest alone in the corner covering fewest when even it covers", [150, 150], [box(1000, 700, 80, 30), box(100, 60, 50, 30), box(200, 60, 50, 30)], { place: "br", count: 1, free: false }],
    ["nothing for no items", [], [], { place: "br", count: 0, free: true }],
  ])("shows %s", (_, heights, controls, want) => {
    expect(fitStack(heights, 8, placesFor, controls)).toEqual(want);
  });
});

describe("close texts", () => {
  const c = new Catalogue({ "en.json": en as Dict });
  c.current = "en";
  const t = c.translate.bind(c);
  it("words only the unchecked line as a plain close", () => {
    expect(closeQuestion(t, { games: false, servers: 0, operation: false, unchecked: true })).toEqual({
      lines: [en.closeConfirm.unchecked],
      danger: false,
    });
  });
  it("words a game and two servers as destructive", () => {
    const q = closeQuestion(t, { games: true, servers: 2, operation: false, unchecked: false });
    expect(q.danger).toBe(true);
    expect(q.lines[1]).toBe("2 servers are still running. Closing Quarnel forces them to stop — recent world changes may be lost. Stop them first to keep them.");
  });
  it("builds the native labels and the tray refusal", () => {
    expect(closeLabels(t).close_quarnel).toBe("Close Quarnel");
    expect(trayRefusalKey("none")).toBeUndefined();
    expect(trayRefusalKey("busy")).toBe("tray.blocked.busy");
  });
});

import { rovingIndex } from "./roving";
describe("roving focus", () => {
  it.each<[string, number, "horizontal" | "vertical", number]>([
    ["ArrowRight", 2, "horizontal", 0],
    ["ArrowLeft", 0, "horizontal", 2],
    ["ArrowDown", 1, "vertical", 2],
    ["ArrowDown", 1, "horizontal", -1],
    ["End", 0, "horizontal", 2],
    ["Home", 2, "vertical", 0],
  ])("%s from %i (%s) goes to %i of three", (key, from, orientation, to) => {
    expect(rovingIndex(key, from, 3, orientation)).toBe(to);
  });
});

describe("menu placement", () => {
  const viewport = { width: 800, height: 600 };
  const size = { width: 220, height: 44 };
  it.each([
    ["at the pointer when it fits", { top: 100, left: 100 }, { top: 100, left: 100 }],
    ["pulled in from the right edge", { top: 100, left: 700 }, { top: 100, left: 572 }],
    ["pulled up from the bottom edge", { top: 590, left: 100 }, { top: 548, left: 100 }],
    ["kept off the top left corner", { top: 2, left: -5 }, { top: 8, left: 8 }],
    ["under a focused element near the corner", belowElement({ bottom: 580, left: 760 }), { top: 548, left: 572 }],
  ])("%s", (_, at, want) => expect(clampMenu(at, size, viewport)).toEqual(want));
});
