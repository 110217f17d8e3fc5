import { describe, expect, it, vi } from "vitest";
import { RecentCache, debouncer, latestOnly, rereadOnFocus } from "./refresh";
import { createNavigation, historyKey, locationForMode, modeFor } from "./app/navigation";

describe("refresh rules", () => {
  it("shows the second answer when the first arrives last", async () => {
    const ask = latestOnly();
    let release!: (v: string) => void;
    const first = ask(() => new Promise<string>((r) => (release = r)));
    const second = ask(async () => "second");
    expect(await second).toEqual({ latest: true, value: "second" });
    release("first");
    expect(await first).toEqual({ latest: false, value: "first" });
  });

  it("runs a burst once, after the quiet time", () => {
    vi.useFakeTimers();
    const action = vi.fn();
    const d = debouncer(action, 150);
    for (let i = 0; i < 10; i++) {
      d.call();
      vi.advanceTimersByTime(10);
    }
    expect(action).not.toHaveBeenCalled();
    vi.advanceTimersByTime(150);
    expect(action).toHaveBeenCalledTimes(1);
    d.call();
    d.cancel();
    vi.advanceTimersByTime(500);
    expect(action).toHaveBeenCalledTimes(1);
    vi.useRealTimers();
  });

  it("keeps the most recently used entries", () => {
    const c = new RecentCache<string, number>(2);
    c.set("a", 1);
    c.set("b", 2);
    c.get("a");
    c.set("c", 3);
    expect(c.keys()).toEqual(["a", "c"]);
  });

  it("re-reads once for two focus signals within 200 ms and defers while busy", () => {
    let t = 0;
    let idle = true;
    const reread = vi.fn();
    const f = rereadOnFocus({ active: () => true, visible: () => true, idle: () => idle, reread, now: () => t });
    f.focused();
    t = 200;
    f.focused();
    expect(reread).toHaveBeenCalledTimes(1);
    idle = false;
    t = 1000;
    f.focused();
    expect(reread).toHaveBeenCalledTimes(1);
    idle = true;
    f.changed();
    expect(reread).toHaveBeenCalledTimes(2);
  });
});

describe("re-reading on focus", () => {
  function setup(windowFocus: (cb: (focused: boolean) => void) => Promise<() => void>) {
    let t = 0;
    const reread = vi.fn();
    const page = new EventTarget();
    const f = rereadOnFocus({ active: () => true, visible: () => true, idle: () => true, reread, now: () => t });
    const stop = f.listen(page, windowFocus);
    return { page, reread, stop, at: (ms: number) => (t = ms) };
  }

  it("counts the window gaining focus, not losing it, and once with the page's own focus", async () => {
    let windowCb!: (focused: boolean) => void;
    const s = setup(async (cb) => ((windowCb = cb), () => undefined));
    await Promise.resolve();
    windowCb(false);
    expect(s.reread).not.toHaveBeenCalled();
    s.page.dispatchEvent(new Event("focus"));
    s.at(100);
    windowCb(true);
    expect(s.reread).toHaveBeenCalledTimes(1);
    s.at(500);
    windowCb(true);
    expect(s.reread).toHaveBeenCalledTimes(2);
    s.stop();
    s.at(5000);
    s.page.dispatchEvent(new Event("focus"));
    expect(s.reread).toHaveBeenCalledTimes(2);
  });

  it("logs a failed window subscription and goes on with the page's focus", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const s = setup(() => Promise.reject(new Error("no window")));
    await Promise.resolve();
    await Promise.resolve();
    expect(error).toHaveBeenCalledWith("[window-focus] could not listen for the window gaining focus:", expect.any(Error));
    s.page.dispatchEvent(new Event("focus"));
    expect(s.reread).toHaveBeenCalledTimes(1);
    error.mockRestore();
  });
});

describe("navigation", () => {
  it("adds nothing for the current location and keeps 50 entries", () => {
    const nav = createNavigation();
    nav.go({ view: "home" });
    let state: any;
    nav.subscribe((s) => (state = s));
    expect(state.back).toEqual([]);
    for (let i = 0; i < 60; i++) nav.go({ view: "instance", instanceId: String(i) });
    expect(state.back.length).toBe(50);
    for (let i = 0; i < 60; i++) nav.back();
    expect(state.current).toEqual({ view: "instance", instanceId: "9" });
  });

  it("goes back and forward and calls the hook", () => {
    const nav = createNavigation();
    const seen: string[] = [];
    const off = nav.setApply((l) => seen.push(l.view));
    nav.go({ view: "skins" });
    nav.go({ view: "servers", serversTab: "hosting" });
    nav.back();
    nav.forward();
    off();
    nav.back();
    expect(seen).toEqual(["skins", "servers", "skins", "servers"]);
    expect(nav.current).toEqual({ view: "skins" });
  });

  it("derives the mode from the location", () => {
    expect(modeFor({ view: "servers", serversTab: "hosting" })).toBe("servers");
    expect(modeFor({ view: "servers", serversTab: "multiplayer" })).toBe("client");
  });

  it.each([
    ["servers", { view: "home" }, undefined, { view: "servers", serversTab: "hosting" }],
    ["servers", { view: "servers", serversTab: "hosting" }, undefined, undefined],
    ["client", { view: "servers", serversTab: "hosting" }, "a", { view: "instance", instanceId: "a" }],
    ["client", { view: "servers", serversTab: "hosting" }, undefined, { view: "home" }],
    ["client", { view: "servers", serversTab: "multiplayer" }, "a", undefined],
  ] as const)("mode %s from %j (active %s) goes to %j", (mode, from, active, to) => {
    expect(locationForMode(mode, from, active)).toEqual(to);
  });

  it("ignores Alt+Left inside a text field", () => {
    const key = { key: "ArrowLeft", altKey: true, ctrlKey: false, metaKey: false, shiftKey: false };
    expect(historyKey(key, { tagName: "DIV" } as any)).toBe("back");
    expect(historyKey(key, { tagName: "INPUT" } as any)).toBeUndefined();
    expect(historyKey({ ...key, shiftKey: true }, null)).toBeUndefined();
  });

  // Only where the arrow would move a caret does the field keep it.
  it.each([
    ["a text input", { tagName: "INPUT", type: "text" }, undefined],
    ["a search field", { tagName: "INPUT", type: "search" }, undefined],
    ["a number field", { tagName: "INPUT", type: "number" }, undefined],
    ["a text area", { tagName: "TEXTAREA" }, undefined],
    ["an editable element", { tagName: "DIV", isContentEditable: true }, undefined],
    ["a checkbox", { tagName: "INPUT", type: "checkbox" }, "forward"],
    ["a radio button", { tagName: "INPUT", type: "radio" }, "forward"],
    ["a slider", { tagName: "INPUT", type: "range" }, "forward"],
    ["a button", { tagName: "BUTTON" }, "forward"],
  ])("Alt+Right with the focus on %s", (_, target, expected) => {
    const key = { key: "ArrowRight", altKey: true, ctrlKey: false, metaKey: false, shiftKey: false };
    expect(historyKey(key, target as any)).toBe(expected);
  });
});
