import { describe, expect, it } from "vitest";
import { avatarLetter, avatarPalette, instanceBusy, instanceMenu, type MenuSubject } from "./menu";
import { createOperationsStore } from "../ops/store";
import { MAX_ZOOM, panBy, sourceSquare, startCrop, zoomTo } from "./picture";
import { commitMemory, memoryBounds, recommendedMarker, DEFAULT_BOUNDS } from "./memory";
import { instanceErrorText } from "./errors";
import { instancePicture } from "./iconCache";

const t = (key: string, v?: Record<string, unknown>) => (v ? `${key} ${JSON.stringify(v)}` : key);
const all = {
  makeActive() {}, rename() {}, clone() {}, createShortcut() {}, translations() {}, exportPack() {}, openFolder() {}, openModsFolder() {}, remove() {},
};
const subject = (over: Partial<MenuSubject> = {}): MenuSubject => ({
  id: "a", loader: "fabric", active: false, running: false, busy: false, onlyInstance: false, shortcutsSupported: true, ...over,
});
const keys = (items: { testId?: string; separatorBefore?: boolean }[]) => items.map((i) => `${i.separatorBefore ? "|" : ""}${i.testId?.slice(2)}`);

describe("instance menu", () => {
  it("groups the items and leaves out what does not apply", () => {
    expect(keys(instanceMenu(subject(), t, "m", all))).toEqual([
      "make-active", "rename", "|clone-instance", "create-shortcut", "translations", "export", "|open-folder", "open-mods-folder", "|delete",
    ]);
    expect(keys(instanceMenu(subject({ loader: "vanilla", active: true, shortcutsSupported: false }), t, "m", all))).toEqual([
      "rename", "|clone-instance", "translations", "|open-folder", "|delete",
    ]);
    expect(keys(instanceMenu(subject(), t, "m", { openFolder: all.openFolder, remove: all.remove }))).toEqual(["open-folder", "|delete"]);
  });

  it("gives the first reason delete is off", () => {
    const reason = (over: Partial<MenuSubject>) => instanceMenu(subject(over), t, "m", all).find((i) => i.testId === "m-delete")?.disabledReason;
    expect(reason({ running: true, busy: true, onlyInstance: true })).toBe("instance.manage.runningBlocked");
    expect(reason({ busy: true, onlyInstance: true })).toBe("instance.settings.busyBlocked");
    expect(reason({ onlyInstance: true })).toBe("instance.menu.reasonLast");
    expect(reason({})).toBeUndefined();
  });

  it("counts an instance busy while an operation on it is queued or running, not once it finished", async () => {
    const ops = createOperationsStore();
    let list: Parameters<typeof instanceBusy>[1] = [];
    ops.subscribe((l) => (list = l));
    await ops.register("pack-import-1", "pack-import", {}, "Pack", "serial");
    void ops.register("clone-1", "clone", { instanceId: "a" }, "A (copy)", "serial").catch(() => undefined);
    expect(list.find((o) => o.id === "clone-1")?.state).toBe("queued");
    expect([instanceBusy("a", list, {}), instanceBusy("b", list, {})]).toEqual([true, false]);
    ops.finish("pack-import-1", "ok");
    expect(instanceBusy("a", list, {})).toBe(true);
    ops.finish("clone-1", "ok");
    expect(instanceBusy("a", list, {})).toBe(false);
    expect(instanceBusy("a", list, { a: "launching" })).toBe(true);
  });

  it("letters and palettes of the tile", () => {
    expect(avatarLetter("  ёлка")).toBe("Ё");
    expect(avatarLetter("   ")).toBe("?");
    expect(avatarLetter("😀 pack")).toBe("😀");
    expect(avatarPalette("fabric", "modrinth")).toBe("modrinth");
    expect(avatarPalette("fabric", null)).toBe("fabric");
  });
});

describe("memory", () => {
  const b = { min_mb: 1024, max_mb: 16384, default_mb: 6144, recommended_max_mb: 12288, step_mb: 256, ram_known: true };
  it("commits typed values to the nearest step within the bounds", () => {
    expect(commitMemory("3000", b)).toBe(3072);
    expect(commitMemory("100", b)).toBe(1024);
    expect(commitMemory("99999", b)).toBe(16384);
    expect(commitMemory("abc", b)).toBeUndefined();
    expect(commitMemory("", b)).toBeUndefined();
  });
  it("places the marker only when it says something", () => {
    expect(recommendedMarker(b)).toBeCloseTo((12288 - 1024) / (16384 - 1024));
    expect(recommendedMarker({ ...b, ram_known: false })).toBeUndefined();
    expect(recommendedMarker({ ...b, recommended_max_mb: 16384 })).toBeUndefined();
  });
  it("asks once and falls back to the defaults", async () => {
    let calls = 0;
    const failing = () => (calls++, Promise.reject(new Error("down")));
    expect(await Promise.all([memoryBounds(failing), memoryBounds(failing)])).toEqual([DEFAULT_BOUNDS, DEFAULT_BOUNDS]);
    expect(calls).toBe(1);
    expect(await memoryBounds(async () => b)).toEqual(b);
  });
});

describe("instance errors and pictures", () => {
  it("words instance errors and hands the rest on", () => {
    expect(instanceErrorText({ kind: "instance_dir_name_taken", name: "Pack" } as never, t, () => "general")).toBe('instance.error.dirNameTaken {"name":"Pack"}');
    expect(instanceErrorText({ kind: "io", path: "p", details: "d" } as never, t, () => "general")).toBe("general");
  });
  it("shares one picture request per instance and forgets a thrown one", async () => {
    let asked = 0;
    const ask = async () => (asked++, { status: "ok" as const, data: { png_base64: "AAAA" } });
    const [a, b2] = await Promise.all([instancePicture("x", ask), instancePicture("x", ask)]);
    expect(a).toBe("data:image/png;base64,AAAA");
    expect(b2).toBe(a);
    expect(asked).toBe(1);
    const thrown = () => Promise.reject(new Error("gone"));
    expect(await instancePicture("y", thrown)).toBeUndefined();
    expect(await instancePicture("y", ask)).toBe("data:image/png;base64,AAAA");
  });
});

describe("picture crop", () => {
  it("starts covering the frame, centred, and never shows empty space", () => {
    const c = startCrop(100, 300);
    expect(c.scale).toBeCloseTo(2.56, 10);
    expect(c.x).toBe(0);
    expect(c.y).toBeCloseTo((256 - 768) / 2, 10);
    expect(panBy(c, 50, 0).x).toBe(0);
    expect(panBy(c, 0, 10_000).y).toBe(0);
    expect(panBy(c, 0, -10_000).y).toBeCloseTo(256 - 768, 10);
  });

  it("zooms between cover and eight times cover about the frame's centre", () => {
    const c = startCrop(1000, 500);
    expect(zoomTo(c, 0.01).scale).toBeCloseTo(c.scale, 10);
    expect(zoomTo(c, 100).scale).toBeCloseTo(c.scale * MAX_ZOOM, 10);
    const z = zoomTo(c, c.scale * 2);
    const centre = (k: typeof c) => [(128 - k.x) / k.scale, (128 - k.y) / k.scale];
    expect(centre(z)[0]).toBeCloseTo(centre(c)[0], 8);
    expect(centre(z)[1]).toBeCloseTo(centre(c)[1], 8);
  });

  it("saves the square the frame shows", () => {
    expect(sourceSquare(startCrop(100, 300))).toEqual({ x: 0, y: 100, side: 100 });
    const zoomed = zoomTo(startCrop(512, 512), 2);
    expect(sourceSquare(zoomed)).toEqual({ x: 192, y: 192, side: 128 });
    // A picture smaller than the frame fills it whole.
    expect(sourceSquare(startCrop(40, 40))).toEqual({ x: 0, y: 0, side: 40 });
  });
});
