import { describe, expect, it, vi } from "vitest";
import { get, writable } from "svelte/store";
import {
  SIDEBAR_BUTTONS, buttonLabelKey, changeHidden, createCompactMode, hideOutcome, padHeight, pickerLabel, withButton,
  type CompactWindow,
} from "./launchPad";
import en from "../i18n/locales/en.json";
import { lookup, type Dict } from "../i18n/catalogue";

describe("hideable buttons", () => {
  it("keep their order and each has a settings name", () => {
    expect(SIDEBAR_BUTTONS.map(([id]) => id)).toEqual([
      "skin", "account_actions", "mods", "quick_join", "new_instance", "browse_modpacks", "import_rorodozu", "gallery", "logs",
    ]);
    for (const [id] of SIDEBAR_BUTTONS) expect(typeof lookup(en as Dict, buttonLabelKey(id)), id).toBe("string");
  });

  it("refuse to hide the account actions while there are no accounts", () => {
    expect(hideOutcome("account_actions", 0)).toBe("account_required");
    expect(hideOutcome("account_actions", 1)).toBe("confirm");
    expect(hideOutcome("skin", 0)).toBe("confirm");
  });

  it.each([
    [[], "logs", true, ["logs"]],
    [["logs"], "logs", true, ["logs"]],
    [["mods", "logs"], "mods", false, ["logs"]],
    [["mods"], "gallery", false, ["mods"]],
  ])("edit %j: %s hide=%s gives %j", (hidden, id, hide, want) => {
    expect(withButton(hidden as string[], id as string, hide as boolean)).toEqual(want);
  });

  it("applies at once, keeps a saved list and rolls a failed one back", async () => {
    const store = writable(["mods"]);
    expect(await changeHidden(store, "logs", true, async (l) => (expect(get(store)).toEqual(l), true))).toBe(true);
    expect(get(store)).toEqual(["mods", "logs"]);

    expect(await changeHidden(store, "gallery", true, async () => false)).toBe(false);
    expect(get(store)).toEqual(["mods", "logs"]);
  });

  it("leaves a newer list alone when an older save fails", async () => {
    const store = writable<string[]>([]);
    let fail!: () => void;
    const first = changeHidden(store, "logs", true, () => new Promise((r) => (fail = () => r(false))));
    store.set(["logs", "mods"]); // a later change while the first save is on its way
    fail();
    await first;
    expect(get(store)).toEqual(["logs", "mods"]);
  });
});

describe("instance picker", () => {
  const t = (key: string) => (key === "sidebar.pickMcVersion" ? "(pick MC)" : key);
  it.each([
    [{ name: "Alpha", loader: "fabric", mc_version: "1.21.1" }, "Alpha · Fabric 1.21.1"],
    [{ name: "Beta", loader: "neoforge", mc_version: "" }, "Beta · NeoForge (pick MC)"],
    [{ name: "Gamma", loader: null, mc_version: "1.20.4" }, "Gamma · Vanilla 1.20.4"],
  ])("names %j as %j", (inst, label) => expect(pickerLabel(inst, t)).toBe(label));
});

describe("pad height", () => {
  const g = { padTop: 40, lastBottom: 300.2, paddingBottom: 12, around: [30, 36] };
  it.each([
    [g, false, 273],
    [g, true, 339],
    [{ ...g, lastBottom: undefined, paddingBottom: 0 }, false, undefined],
    [{ ...g, lastBottom: 40, paddingBottom: 0 }, true, 66],
    [{ ...g, lastBottom: 20, paddingBottom: 0 }, false, undefined],
  ])("%j compact=%s is %s", (geom, compact, want) => expect(padHeight(geom, compact as boolean)).toBe(want));
});

function fakeWindow(over: Partial<CompactWindow> = {}) {
  let height: number | undefined = 400;
  const calls: unknown[][] = [];
  const w: CompactWindow = {
    flag: writable(false),
    measure: () => height,
    setCompact: vi.fn(async (on: boolean, h: number | null) => (calls.push(["compact", on, h]), { status: "ok" as const })),
    setFloor: vi.fn(async (h: number, hug: boolean) => calls.push(["floor", h, hug])),
    persist: vi.fn(async () => undefined),
    warnNotPersisted: vi.fn(),
    rendered: async () => {},
    ...over,
  };
  return { w, calls, setHeight: (h: number | undefined) => (height = h) };
}

describe("compact mode", () => {
  it("switches on, sends the height and saves the mode", async () => {
    const { w, calls } = fakeWindow();
    expect(await createCompactMode(w).setCompact(true)).toBe(true);
    expect(get(w.flag)).toBe(true);
    expect(calls).toEqual([["compact", true, 400]]);
    expect(w.persist).toHaveBeenCalledWith(true);
  });

  it("keeps the old layout and saves nothing when the window refuses", async () => {
    const { w } = fakeWindow({ setCompact: async () => ({ status: "error" }) });
    expect(await createCompactMode(w).setCompact(true)).toBe(false);
    expect(get(w.flag)).toBe(false);
    expect(w.persist).not.toHaveBeenCalled();
  });

  it("keeps the new layout and warns when saving fails", async () => {
    const { w } = fakeWindow({ persist: async () => "disk full" });
    await createCompactMode(w).toggleCompact();
    expect(get(w.flag)).toBe(true);
    expect(w.warnNotPersisted).toHaveBeenCalledWith("disk full");
  });

  it("follows the pad in compact mode only when the height changes", async () => {
    const { w, calls, setHeight } = fakeWindow();
    const mode = createCompactMode(w);
    await mode.setCompact(true);
    mode.heightChanged();
    setHeight(420);
    mode.heightChanged();
    setHeight(undefined);
    mode.heightChanged();
    expect(calls).toEqual([["compact", true, 400], ["compact", true, 420]]);
  });

  it("hugs once after leaving compact mode, then sends the floor only on change", async () => {
    const { w, calls, setHeight } = fakeWindow();
    const mode = createCompactMode(w);
    await mode.setCompact(true);
    await mode.setCompact(false);
    mode.heightChanged();
    await Promise.resolve();
    mode.heightChanged();
    setHeight(380);
    mode.heightChanged();
    expect(calls).toEqual([["compact", true, 400], ["compact", false, 400], ["floor", 400, true], ["floor", 380, false]]);
  });

  it("applies the saved mode at start", async () => {
    const on = fakeWindow();
    await createCompactMode(on.w).applyCompactAtStart(true);
    expect(on.calls).toEqual([["compact", true, 400]]);
    const off = fakeWindow();
    await createCompactMode(off.w).applyCompactAtStart(false);
    expect(off.calls).toEqual([["floor", 400, true]]);
    expect(off.w.persist).not.toHaveBeenCalled();
  });
});
