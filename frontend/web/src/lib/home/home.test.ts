import { popoverSpot } from "./pillPopover";
import { describe, expect, it } from "vitest";
import { compareDotted, filterEntries, groupEntries, sortEntries, type LibraryEntry } from "./library";
import { clampJump, jumpRows, playBlockReason, storedJumpHeight } from "./jumpIn";
import { createLastPlayed, eachLimited } from "./lastPlayed";

const entry = (id: string, over: Partial<LibraryEntry> = {}): LibraryEntry =>
  ({ id, name: id, mc_version: "1.21.1", loader: "vanilla", mrpack_name: null, created_unix_ms: 0, ...over });

describe("library order", () => {
  it("sorts game versions newest first: numbers as numbers, shorter lower, words below numbers, none last", () => {
    const list = ["1.20.1", "24w14a", "1.20", "", "1.20.10", "1.9"].map((v) => entry(`v${v}`, { mc_version: v }));
    expect(sortEntries(list, "version", {}).map((e) => e.mc_version)).toEqual(["1.20.10", "1.20.1", "1.20", "1.9", "24w14a", ""]);
    expect(compareDotted("1.20", "1.20")).toBe(0);
    expect(compareDotted("a", "b")).toBeLessThan(0);
  });

  it("puts played instances first, then the never played ones newest created first, ties by name", () => {
    const list = [entry("old", { created_unix_ms: 1 }), entry("new", { created_unix_ms: 5 }), entry("b", { created_unix_ms: 3 }), entry("a", { created_unix_ms: 3 }), entry("played")];
    expect(sortEntries(list, "last_played", { played: 10 }).map((e) => e.id)).toEqual(["played", "new", "a", "b", "old"]);
  });

  it("compares names without case or accents and numbers as numbers", () => {
    const list = ["pack 10", "Pack 9", "élan", "Alpha"].map((n) => entry(n));
    expect(sortEntries(list, "name", {}).map((e) => e.name)).toEqual(["Alpha", "élan", "Pack 9", "pack 10"]);
  });

  it.each([
    ["all", ["plain", "fabric", "pack"]],
    ["modpacks", ["pack"]],
    ["vanilla", ["plain"]],
    ["modded", ["fabric", "pack"]],
  ] as const)("filters %s", (filter, ids) => {
    const list = [entry("plain"), entry("fabric", { loader: "fabric" }), entry("pack", { loader: "fabric", mrpack_name: "Pack" })];
    expect(filterEntries(list, filter, "").map((e) => e.id)).toEqual(ids);
  });

  it("searches the trimmed, lower-cased text in the name and the game version", () => {
    const list = [entry("Sky Block", { mc_version: "1.20.1" }), entry("Other", { mc_version: "1.21.1" })];
    expect(filterEntries(list, "all", "  SKY ").map((e) => e.id)).toEqual(["Sky Block"]);
    expect(filterEntries(list, "all", "1.21").map((e) => e.id)).toEqual(["Other"]);
  });

  it("groups by loader in loader order and by version newest first, with '?' for no version", () => {
    const list = [entry("q", { loader: "quilt" }), entry("v"), entry("f", { loader: "fabric" })];
    expect(groupEntries(list, "loader", (l) => l.toUpperCase()).map((g) => g.label)).toEqual(["VANILLA", "FABRIC", "QUILT"]);
    const versions = [entry("a", { mc_version: "" }), entry("b", { mc_version: "1.20" }), entry("c", { mc_version: "1.21.1" }), entry("d", { mc_version: "1.20" })];
    const groups = groupEntries(versions, "version", String);
    expect(groups.map((g) => [g.label, g.entries.map((e) => e.id)])).toEqual([["1.21.1", ["c"]], ["1.20", ["b", "d"]], ["?", ["a"]]]);
  });
});

describe("jump in", () => {
  it("leaves out only a saved server with exactly the featured address, and worlds without a time", () => {
    const rows = jumpRows("play.example.net", [
      { name: "same", address: "play.example.net" }, { name: "upper", address: "PLAY.example.net" }, { name: "port", address: "play.example.net:25565" },
      { name: "fourth", address: "x" }, { name: "fifth", address: "y" },
    ], [{ folder_name: "old", modified_unix_ms: 1 }, { folder_name: "none", modified_unix_ms: 0 }, { folder_name: "new", modified_unix_ms: 9 }]);
    expect(rows.servers.map((s) => s.name)).toEqual(["upper", "port", "fourth"]);
    expect(rows.worlds.map((w) => w.folder_name)).toEqual(["new", "old"]);
  });

  it("gives the first reason that blocks quick play", () => {
    const tr = (k: string) => k;
    expect(playBlockReason(tr, { ready: false }, true, false)).toBe("worlds.quickPlay.disabledNotReady");
    expect(playBlockReason(tr, { ready: true }, true, false)).toBe("worlds.quickPlay.disabledRunning");
    expect(playBlockReason(tr, { ready: true }, false, false)).toBe("worlds.quickPlay.disabledUnsupported");
    expect(playBlockReason(tr, { ready: true }, false, true)).toBeUndefined();
  });
});

describe("jump in height", () => {
  it("clamps to 96..640 and ignores a stored value that is not a number or below the minimum", () => {
    expect([clampJump(20), clampJump(300.4), clampJump(9000)]).toEqual([96, 300, 640]);
    expect([storedJumpHeight(undefined), storedJumpHeight("tall"), storedJumpHeight("95"), storedJumpHeight(""), storedJumpHeight("200")]).toEqual([
      undefined, undefined, undefined, undefined, 200,
    ]);
  });
});

describe("last played", () => {
  it("runs at most four reads at once", async () => {
    let now = 0;
    let peak = 0;
    await eachLimited([...Array(10).keys()], 4, async () => {
      peak = Math.max(peak, ++now);
      await new Promise((r) => setTimeout(r, 1));
      now--;
    });
    expect(peak).toBe(4);
  });

  it("drops ids without a time or with a failed read, and a later refresh wins over a slower earlier one", async () => {
    const gates: Record<string, () => void> = {};
    const store = createLastPlayed((id) => {
      if (id === "fails") return Promise.reject(new Error("no"));
      if (id === "slow") return new Promise((r) => (gates.slow = () => r(1)));
      return Promise.resolve(id === "never" ? null : 5);
    });
    let seen: Record<string, number> = {};
    store.subscribe((m) => (seen = m));
    const first = store.refresh(["slow"]);
    await store.refresh(["a", "never", "fails"]);
    gates.slow();
    await first;
    expect(seen).toEqual({ a: 5 });
  });
});

describe("running pill popover placement", () => {
  it.each([
    // pill left, pill bottom, window width -> top, left, width
    [100, 40, 1200, 44, 100, 288],
    [1100, 40, 1200, 44, 904, 288],
    [2, 30, 1200, 34, 8, 288],
    [50, 30, 250, 34, 8, 234],
  ])("under a pill at %i in a %i-wide window", (left, bottom, width, top, x, w) => {
    expect(popoverSpot({ left, bottom }, width)).toEqual({ top, left: x, width: w });
  });
});
