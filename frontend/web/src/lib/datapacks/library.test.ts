import { describe, expect, it } from "vitest";
import type { DatapackPlacementView, LibraryRemoval, VtCatalogue } from "../bindings";
import { libraryRemovalBody, manyRemovalBody, manyRemovalToasts, manyThisWorldBody, removalToasts, thisWorldRemoval, vtConflicts, vtSelection, worldCell, worldsOnlyTargets, worldSummary, type Line } from "./library";

type P = Partial<DatapackPlacementView> & { world: string };
const at = (world: string, over: Omit<P, "world"> = {}): DatapackPlacementView => ({ world, state: "enabled", ignored_reason: null, level_dat: "present", ...over });
const on = (w: string) => at(w);
const off = (w: string) => at(w, { state: "disabled" });
const unreadable = (w: string) => at(w, { state: null, ignored_reason: "unreadable" });
const unknown = (w: string) => at(w, { state: null });
const noLevel = (w: string, state: DatapackPlacementView["state"] = "enabled") => at(w, { state, level_dat: "absent" });
const ignored = (w: string) => at(w, { state: "ignored", ignored_reason: "zip_extension_not_lowercase" });
const ignoredUnreadable = (w: string) => at(w, { state: "ignored", ignored_reason: "unreadable" });
const onlyOld = (w: string) => at(w, { state: null, level_dat: "only_old" });
const said = (lines: Line[]) => lines.map((l) => `${l.key.split(".").pop()}${l.values ? " " + JSON.stringify(l.values) : ""}${l.muted ? " (muted)" : ""}`);

describe("a pack's summary over its worlds", () => {
  it.each<[string, DatapackPlacementView[], string[]]>([
    ["no placement at all", [], ["summaryInNoWorld (muted)"]],
    ["only folders without level.dat and packs the game ignores", [noLevel("a"), ignored("b")], ["summaryInNoWorld (muted)"]],
    ["enabled in one of two", [on("a"), off("b")], ['summaryEnabledIn {"enabled":1,"total":2}']],
    ["enabled everywhere", [on("a"), on("b"), on("c")], ['summaryEnabledIn {"enabled":3,"total":3}']],
    ["every checked one disabled", [off("a"), off("b")], ["summaryDisabledEverywhere (muted)"]],
    ["disabled ones beside a world without level.dat still read as disabled everywhere", [off("a"), noLevel("b")], ["summaryDisabledEverywhere (muted)"]],
    ["disabled ones with an unchecked world are not 'disabled everywhere'", [off("a"), unreadable("b")], ['summaryEnabledIn {"enabled":0,"total":1}', 'summaryUnchecked {"count":1}']],
    ["nothing checked but something unchecked: no main line", [unreadable("a"), unknown("b")], ['summaryUnchecked {"count":2}']],
    ["ignored as unreadable counts as unchecked", [on("a"), ignoredUnreadable("b")], ['summaryEnabledIn {"enabled":1,"total":1}', 'summaryUnchecked {"count":1}']],
    ["an unknown state in a world without level.dat does not count", [on("a"), at("b", { state: null, level_dat: "absent" })], ['summaryEnabledIn {"enabled":1,"total":1}']],
    ["only level.dat_old with no state is unchecked", [onlyOld("a")], ['summaryUnchecked {"count":1}']],
    ["an orphaned name counts as checked and not enabled", [on("a"), at("b", { state: "orphaned" })], ['summaryEnabledIn {"enabled":1,"total":2}']],
  ])("%s", (_, placements, expected) => {
    expect(said(worldSummary(placements))).toEqual(expected);
  });
});

describe("a world's cell under a pack", () => {
  it.each<[string, DatapackPlacementView, string]>([
    ["enabled: a switch that is on", on("a"), "switch on"],
    ["disabled: a switch that is off", off("a"), "switch off"],
    ["no level.dat wins over any state", noLevel("a"), "placementNoLevelDat"],
    ["only level.dat_old", at("a", { level_dat: "only_old" }), "placementOnlyOld"],
    ["unreadable", unreadable("a"), "stateUnknown"],
    ["no state known", unknown("a"), "stateUnknown"],
    ["ignored for a reason: no switch", ignored("a"), "none"],
  ])("%s", (_, p, expected) => {
    const c = worldCell(p);
    expect(c.kind === "switch" ? `switch ${c.enabled ? "on" : "off"}` : c.kind === "note" ? c.key.split(".").pop() : "none").toBe(expected);
  });
});

describe("the removal dialogs' bodies", () => {
  it.each<[string, boolean, DatapackPlacementView[], string[], boolean, boolean]>([
    ["a library pack in no world", true, [], ["bodyNoWorlds"], false, true],
    ["a library pack used in two worlds offers the cascade", true, [on("A"), off("B")], ['affectedWorlds {"count":2} [A,B]'], true, true],
    ["unchecked and only-old worlds get their own groups and notes", true, [on("A"), unreadable("U"), onlyOld("O"), noLevel("N")],
      ['affectedWorlds {"count":1} [A]', 'uncheckedWorlds {"count":1} [U]', "uncheckedKeepsLibrary (muted)", 'unchangedWorlds {"count":1} [O]', "onlyOldKeepsLibrary (muted)"], true, true],
    ["only an only-old world: no cascade to offer", true, [onlyOld("O")], ['unchangedWorlds {"count":1} [O]', "onlyOldKeepsLibrary (muted)"], false, true],
    ["a pack only in worlds is deleted from each", false, [on("A"), unreadable("U")], ["worldsOnlyNote", 'affectedWorlds {"count":1} [A]', 'uncheckedWorlds {"count":1} [U]', "uncheckedWorldsOnly (muted)"], false, true],
    ["a pack only in worlds the program won't change: nothing to confirm", false, [onlyOld("O"), noLevel("N")], ["worldsOnlyNothing [O]"], false, false],
  ])("%s", (_, inLibrary, placements, lines, cascade, confirmable) => {
    const body = libraryRemovalBody({ in_library: inLibrary, placements });
    expect(body.lines.map((l) => said([l])[0] + (l.items ? ` [${l.items.join(",")}]` : ""))).toEqual(lines);
    expect([body.cascade, body.confirmable]).toEqual([cascade, confirmable]);
  });

  it("removes a pack only in worlds from those it can act on, not from only-old or level-less folders", () => {
    expect(worldsOnlyTargets([on("A"), unreadable("U"), onlyOld("O"), noLevel("N")])).toEqual(["A", "U"]);
  });

  it("counts the worlds several packs share once and notes the packs only in worlds", () => {
    const body = manyRemovalBody([
      { in_library: true, placements: [on("B"), off("A")] },
      { in_library: false, placements: [on("A"), onlyOld("C")] },
      { in_library: true, placements: [] },
    ]);
    expect(body.lines.map((l) => said([l])[0] + (l.items ? ` [${l.items.join(",")}]` : ""))).toEqual(['manyUsedIn {"count":3} [A,B,C]', 'manyWorldsOnlyNote {"count":1}']);
    expect(body.cascade).toBe(true);
    expect(said(manyRemovalBody([{ in_library: true, placements: [noLevel("N")] }]).lines)).toEqual(["manyNoWorlds"]);
  });

  it.each<[string, Parameters<typeof thisWorldRemoval>[0], string, string, string]>([
    ["the library's copy", "library_copy", "bodyLibraryCopy", "confirmFromWorld", "toastRemovedFromWorldKept"],
    ["a file of the world's own", "own_file", "bodyOwnFile", "confirmDelete", "toastDeletedFromWorld"],
    ["a folder of the world's own", "own_folder", "bodyOwnFolder", "confirmDelete", "toastDeletedFromWorld"],
    ["a name whose file is gone", "missing", "bodyMissing", "confirm", "toastClearedEntry"],
    ["an entry that could not be checked", "unchecked", "bodyUnchecked", "confirmDelete", "toastRemovedFromWorld"],
  ])("one pack from this world: %s", (_, kind, body, confirm, toast) => {
    const r = thisWorldRemoval(kind);
    expect([said(r.lines)[0], r.confirmKey.split(".").pop(), r.toastKey.split(".").pop()]).toEqual([body, confirm, toast]);
  });

  it.each<[string, Parameters<typeof manyThisWorldBody>[0], string[], string]>([
    ["library copies only: nothing is lost", ["library_copy", "library_copy"], ['manyLibraryCopies {"count":2}'], "confirmFromWorld"],
    ["own files and folders count together and make it a deletion", ["own_file", "own_folder", "library_copy"], ['manyLibraryCopies {"count":1}', 'manyOwnFiles {"count":2}'], "confirmDelete"],
    ["gone and unchecked entries", ["missing", "unchecked"], ['manyMissing {"count":1}', 'manyUnchecked {"count":1}'], "confirmDelete"],
  ])("several packs from this world: %s", (_, kinds, lines, confirm) => {
    const body = manyThisWorldBody(kinds);
    expect([said(body.lines), body.confirmKey.split(".").pop()]).toEqual([lines, confirm]);
  });
});

describe("the removal's toasts", () => {
  const describe_ = (e: unknown) => (e as { kind: string }).kind;
  const busy = { kind: "world_in_use" as const, folder_name: "x" };
  const old = { kind: "world_level_dat_only_old" as const, folder_name: "O" };
  const heard = (ts: ReturnType<typeof removalToasts>) => ts.map((t) => `${t.kind} ${said([t.title])[0]} ${JSON.stringify(t.lines)}`);
  it.each<[string, LibraryRemoval, string[]]>([
    ["everything removed", { removed_from_library: true, worlds: [{ kind: "removed", world: "A" }] }, ['success toastRemoved {"name":"P"} []']],
    ["kept without cascade is the player's choice", { removed_from_library: true, worlds: [{ kind: "kept_no_cascade", world: "A" }] }, ['success toastRemoved {"name":"P"} []']],
    ["a failed world keeps the library copy", { removed_from_library: false, worlds: [{ kind: "removed", world: "A" }, { kind: "failed", world: "B", error: busy }] },
      ['warning toastFailedWorlds {"count":1} [{"names":"B","reason":"world_in_use"}]']],
    ["an only-old world is left as it is", { removed_from_library: false, worlds: [{ kind: "removed", world: "A" }, { kind: "failed", world: "O", error: old }] },
      ['warning toastRemovedSomeUnchanged {"name":"P"} ["O"]']],
    ["copies that are not the library's are told apart", { removed_from_library: true, worlds: [{ kind: "kept_not_ours", world: "A" }, { kind: "kept_not_ours", world: "B" }] },
      ['success toastRemoved {"name":"P"} []', 'warning toastKeptNotOurs {"count":2} ["A","B"]']],
  ])("%s", (_, removal, expected) => {
    expect(heard(removalToasts("P", removal, describe_))).toEqual(expected);
  });

  it("groups several packs' results and says the library copy was kept", () => {
    const ts = manyRemovalToasts([
      { name: "One", removal: { removed_from_library: true, worlds: [{ kind: "kept_not_ours", world: "A" }] } },
      { name: "Two", removal: { removed_from_library: false, worlds: [{ kind: "failed", world: "B", error: busy }, { kind: "failed", world: "O", error: old }] } },
      { name: "Three", error: { kind: "instance_busy" } },
      { name: "Four" },
    ], describe_);
    expect(heard(ts)).toEqual([
      'warning removedFailed {"ok":2,"total":4,"failed":2} []',
      'warning manyFailedWorlds [{"names":"Two — B","reason":"world_in_use"},{"names":"Three","reason":"instance_busy"},{"key":"addons.datapacks.remove.keptInLibrary"}]',
      'warning manyLeftUnchanged ["Two: O"]',
      'warning manyKeptNotOurs ["One: A"]',
    ]);
  });
});

describe("Vanilla Tweaks picks", () => {
  const catalogue: VtCatalogue = {
    categories: [
      { category: "survival", packs: [{ name: "afk", display: "AFK Display", version: "1" }, { name: "graves", display: "Graves", version: "1", incompatible: ["keep", "elsewhere"] }] },
      { category: "items", packs: [{ name: "keep", display: "Keep Inventory", version: "1" }] },
      { category: "empty", packs: [] },
    ],
  };
  it("sends the ticked packs per category in catalogue order, leaving out categories with none", () => {
    expect(vtSelection(catalogue, new Set(["items/keep", "survival/graves", "survival/afk", "gone/x"]))).toEqual([["survival", ["afk", "graves"]], ["items", ["keep"]]]);
    expect(vtSelection(catalogue, new Set())).toEqual([]);
  });
  it("names conflicting packs by their display names, unknown ones as given", () => {
    expect(vtConflicts(catalogue, "survival", ["keep", "elsewhere"])).toEqual(["Keep Inventory", "elsewhere"]);
    expect(vtConflicts(catalogue, "survival", undefined)).toEqual([]);
  });
});
