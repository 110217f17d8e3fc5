import { describe, expect, it } from "vitest";
import type { DependencyGraph, DepRoot, InstalledMod, ModSummary } from "../bindings";
import {
  buildRows,
  counts,
  graphWhole,
  installedPageSize,
  mismatchReasons,
  modPageUrl,
  needsEnrichment,
  offeredFilters,
  projectBatches,
  revealFilter,
  rowStatus,
  settledFilter,
  summaryKey,
  view,
  type Filter,
  type Row,
  type RowFacts,
} from "./installedList";

function mod(name: string, opts: Partial<InstalledMod> = {}): InstalledMod {
  return { filename: `${name}.jar`, sha1: name.toUpperCase(), source: null, project_id: null, version_id: null, name, version_number: null, installed_at: "2026-01-01T00:00:00+00:00", enabled: true, enrich_attempted: false, requires: [], ...opts } as InstalledMod;
}
const noFacts: RowFacts = { blocking: new Set(), warning: new Set(), held: () => false, updates: new Set(), required: () => false };
const summary = (source: ModSummary["source"], project_id: string, extra: Partial<ModSummary> = {}): ModSummary =>
  ({ source, project_id, slug: `${project_id}-slug`, name: `${project_id} title`, summary: "", icon_url: null, downloads: 5, author: "Smith", updated_at: null, ...extra }) as ModSummary;
const rowsOf = (mods: InstalledMod[], facts: Partial<RowFacts> = {}, summaries: ModSummary[] = []) =>
  buildRows(mods, new Map(summaries.map((s) => [summaryKey(s.source, s.project_id), s])), null, { ...noFacts, ...facts });

describe("installed mods list", () => {
  const rows = rowsOf(
    [
      mod("beta", { source: "modrinth", project_id: "b", installed_at: "2026-03-01T00:00:00+00:00" }),
      mod("Alpha", { enabled: false }),
      mod("gamma", { source: "curseforge", project_id: "g", installed_at: "2026-02-01T00:00:00+00:00" }),
    ],
    {},
    [summary("modrinth", "b", { name: "beta", slug: "beta-mod" })],
  );
  const base = { search: "", filter: "all" as const, sort: "name-asc" as const, page: 0, pageSize: 50 };
  const names = (v: { rows: Row[] }) => v.rows.map((r) => r.displayName);

  it("searches name, file name and slug ignoring case", () => {
    expect(names(view(rows, { ...base, search: "ALP" }))).toEqual(["Alpha"]);
    expect(names(view(rows, { ...base, search: "gamma.jar" }))).toEqual(["gamma"]);
    expect(names(view(rows, { ...base, search: "beta-MOD" }))).toEqual(["beta"]);
  });

  it("sorts by name, recency and source with hand-placed jars last", () => {
    expect(names(view(rows, base))).toEqual(["Alpha", "beta", "gamma"]);
    expect(names(view(rows, { ...base, sort: "name-desc" }))).toEqual(["gamma", "beta", "Alpha"]);
    expect(names(view(rows, { ...base, sort: "recent" }))).toEqual(["beta", "gamma", "Alpha"]);
    expect(names(view(rows, { ...base, sort: "source" }))).toEqual(["gamma", "beta", "Alpha"]);
  });

  it("clamps the page", () => {
    const paged = view(rows, { ...base, pageSize: 2, page: 9 });
    expect(paged.page).toBe(1);
    expect(paged.pageCount).toBe(2);
    expect(names(paged)).toEqual(["gamma"]);
  });

  it("names a row by its summary, else by itself, and marks pack files", () => {
    const built = buildRows(
      [mod("one", { source: "modrinth", project_id: "p1" }), mod("two", { source: "modrinth", project_id: "p2" }), mod("three")],
      new Map([[summaryKey("modrinth", "p1"), summary("modrinth", "p1")]]),
      { project_name: "Pack", mod_shas: ["three"] },
      noFacts,
    );
    expect(built.map((r) => [r.displayName, r.slug, r.fromPack])).toEqual([["p1 title", "p1-slug", false], ["two", null, false], ["three", null, true]]);
  });

  it("reads the stored page size", () => {
    expect(installedPageSize({ getItem: () => JSON.stringify({ installedPageSize: 20 }) })).toBe(20);
    expect(installedPageSize({ getItem: () => "not json" })).toBe(50);
    expect(installedPageSize({ getItem: () => null })).toBe(50);
  });

  it("gives a reason per mismatch", () => {
    const verdict = { detected_loader: "Forge", detected_name: null, loader_mismatch: true, platform_mismatch: true, platform_axis: "minecraft", platform_declared: ">=1.21" } as const;
    expect(mismatchReasons(verdict, { loader: "Fabric", mcVersion: "1.20.1" }).map((r) => r.key)).toEqual(["mods.browse.mismatchLoader", "mods.browse.mismatchMc"]);
    expect(mismatchReasons({ ...verdict, loader_mismatch: false, platform_mismatch: false }, { loader: "Fabric", mcVersion: "1.20.1" })).toEqual([]);
    // A mismatch whose detected side is unknown still asks, in general words, and only once.
    expect(mismatchReasons({ ...verdict, detected_loader: null, platform_declared: null }, { loader: "Fabric", mcVersion: "1.20.1" }).map((r) => r.key)).toEqual(["mods.browse.mismatchDefault"]);
    expect(mismatchReasons({ ...verdict, detected_loader: null }, { loader: "Fabric", mcVersion: "1.20.1" }).map((r) => r.key)).toEqual(["mods.browse.mismatchMc"]);
  });
});

describe("row status", () => {
  // Every fact at once, then one fewer each step: the first that applies wins.
  const all: RowFacts = { blocking: new Set(["x"]), warning: new Set(["x"]), held: () => true, updates: new Set(["x"]), required: () => false };
  it.each<[string, Partial<InstalledMod>, Partial<RowFacts>, string]>([
    ["switched off beats everything", { enabled: false }, {}, "disabled"],
    ["a violation blocks", {}, {}, "blocking"],
    ["a compatibility hint warns", {}, { blocking: new Set() }, "warning"],
    ["held beats an update", {}, { blocking: new Set(), warning: new Set() }, "held"],
    ["an update", {}, { blocking: new Set(), warning: new Set(), held: () => false }, "update"],
    ["nothing", {}, { blocking: new Set(), warning: new Set(), held: () => false, updates: new Set() }, "ok"],
  ])("%s", (_, m, facts, status) => {
    expect(rowStatus(mod("x", { sha1: "X", ...m }), { ...all, ...facts })).toBe(status);
  });
});

describe("view filters", () => {
  // lib: a library someone needs; spare: a library nobody needs; off: a library switched off;
  // broken: blocks; odd: warns; old: has an update; kept: has one but is held.
  const mods = [
    mod("lib", { source: "modrinth", project_id: "lib" }),
    mod("spare", { source: "modrinth", project_id: "spare" }),
    mod("off", { source: "modrinth", project_id: "off", enabled: false }),
    mod("broken", { source: "modrinth", project_id: "broken" }),
    mod("odd"),
    mod("old", { source: "curseforge", project_id: "1" }),
    mod("kept", { source: "curseforge", project_id: "2" }),
  ];
  const facts: Partial<RowFacts> = {
    blocking: new Set(["broken", "off"]),
    warning: new Set(["odd", "broken"]),
    updates: new Set(["old", "kept"]),
    held: (m) => m.name === "kept",
    required: (m) => m.name === "lib" || m.name === "off",
  };
  const libs = ["lib", "spare", "off"].map((p) => summary("modrinth", p, { name: p, library: true }));
  const rows = rowsOf(mods.map((m) => ({ ...m, sha1: m.name })), facts, libs);
  const pick = (f: Filter) => view(rows, { search: "", filter: f, sort: "name-asc", page: 0, pageSize: 50 }).rows.map((r) => r.displayName);

  it.each<[Filter, string[]]>([
    ["all", ["broken", "kept", "lib", "odd", "off", "old", "spare"]],
    ["enabled", ["broken", "kept", "lib", "odd", "old", "spare"]],
    ["disabled", ["off"]],
    ["updates", ["old"]],
    ["issues", ["broken", "odd"]],
    ["needed", ["lib"]],
    ["unusedLibraries", ["spare"]],
  ])("%s keeps its rows", (f, expected) => {
    expect(pick(f)).toEqual(expected);
  });

  it("counts the graph's filters only while the graph is whole", () => {
    expect(counts(rows, true)).toEqual({ all: 7, enabled: 6, disabled: 1, updates: 1, issues: 2, needed: 1, unusedLibraries: 1 });
    const partial = counts(rows, false);
    expect([partial.needed, partial.unusedLibraries, partial.issues]).toEqual([undefined, undefined, 2]);
    expect(offeredFilters(partial)).toEqual(["all", "enabled", "disabled", "updates", "issues"]);
    expect(offeredFilters(counts(rows, true))).toContain("unusedLibraries");
  });

  it.each<[string, Filter, Partial<Record<Filter, number | undefined>>, boolean, Filter]>([
    ["Updates with none waits while the list settles", "updates", { updates: 0 }, false, "updates"],
    ["Updates with none gives way once settled", "updates", { updates: 0 }, true, "all"],
    ["Issues with some stays", "issues", { issues: 2 }, true, "issues"],
    ["Needed whose count isn't known gives way once settled", "needed", { needed: undefined }, true, "all"],
    ["Disabled dropping to none gives way", "disabled", { disabled: 0 }, true, "all"],
    ["All stays", "all", { all: 0 }, true, "all"],
  ])("%s", (_, filter, c, settled, expected) => {
    expect(settledFilter(filter, { ...counts([], true), ...c }, settled)).toBe(expected);
  });
  // A jump to a hidden row shows it under Issues where it is one, else under All.
  it.each<[string, Filter]>([
    ["broken", "issues"],
    ["odd", "issues"],
    ["lib", "all"],
    ["off", "all"],
  ])("a jump to %s shows it under %s", (name, expected) => {
    const row = rows.find((r) => r.displayName === name)!;
    expect(revealFilter(row)).toBe(expected);
    expect(pick(expected)).toContain(name);
  });
});

describe("dependency graph coverage", () => {
  const root = (sha1: string, extra: Partial<DepRoot> = {}): DepRoot => ({ sha1, source: "modrinth", project_id: sha1, name: sha1, required: [], optional: [], ...extra });
  const mods = [mod("a", { sha1: "AA", source: "modrinth", project_id: "a" }), mod("b", { sha1: "BB", source: "modrinth", project_id: "b", enabled: false }), mod("hand", { sha1: "CC" })];
  it.each<[string, DependencyGraph | undefined, boolean]>([
    ["no graph yet", undefined, false],
    ["every enabled catalogue mod has a root (case aside)", { roots: [root("aa")] }, true],
    ["an enabled catalogue mod without a root", { roots: [] }, false],
    ["an enabled mod with unknown dependencies", { roots: [root("AA", { deps_unknown: "unreachable" })] }, false],
  ])("%s", (_, graph, whole) => {
    expect(graphWhole(graph, mods)).toBe(whole);
  });
});

describe("catalogue details of a load", () => {
  it("asks once per source for each project", () => {
    const batches = projectBatches([
      mod("a", { source: "modrinth", project_id: "p" }),
      mod("b", { source: "modrinth", project_id: "p" }),
      mod("c", { source: "modrinth", project_id: "q" }),
      mod("d", { source: "curseforge", project_id: "7" }),
      mod("e"),
    ]);
    expect([...batches]).toEqual([["modrinth", ["p", "q"]], ["curseforge", ["7"]]]);
  });

  it.each<[string, Partial<InstalledMod>, string[], boolean]>([
    ["a pack file without source not yet tried", {}, ["x"], true],
    ["the pack summary in another case", { sha1: "x" }, ["X"], true],
    ["already tried", { enrich_attempted: true }, ["x"], false],
    ["has a source", { source: "modrinth", project_id: "p" }, ["x"], false],
    ["not a pack file", {}, ["y"], false],
  ])("enriches %s: %s", (_, m, packShas, expected) => {
    expect(needsEnrichment([mod("x", { sha1: "X", ...m })], { project_name: "P", mod_shas: packShas })).toBe(expected);
  });
  it("enriches nothing without a pack", () => expect(needsEnrichment([mod("x")], null)).toBe(false));

  it.each<[string, Partial<InstalledMod>, ModSummary | undefined, string | undefined]>([
    ["Modrinth by slug", { source: "modrinth", project_id: "AbC" }, summary("modrinth", "AbC", { slug: "sodium" }), "https://modrinth.com/mod/sodium"],
    ["Modrinth by id without a summary", { source: "modrinth", project_id: "AbC" }, undefined, "https://modrinth.com/mod/AbC"],
    ["CurseForge by slug", { source: "curseforge", project_id: "42" }, summary("curseforge", "42", { slug: "jei" }), "https://www.curseforge.com/minecraft/mc-mods/jei"],
    ["CurseForge has no page by id", { source: "curseforge", project_id: "42" }, undefined, undefined],
    ["a hand-placed jar has none", {}, undefined, undefined],
  ])("mod page: %s", (_, m, s, url) => {
    expect(modPageUrl(mod("x", m), s)).toBe(url);
  });
});
