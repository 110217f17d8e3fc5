import { describe, expect, it } from "vitest";
import type { InstalledMod } from "../bindings";
import { counts, installedPageSize, mismatchReasons, view, type Row } from "./installedList";

function row(name: string, opts: Partial<InstalledMod> = {}, slug?: string): Row {
  const mod = { filename: `${name}.jar`, sha1: name, source: null, project_id: null, version_id: null, name, version_number: null, installed_at: "2026-01-01T00:00:00+00:00", enabled: true, enrich_attempted: false, requires: [], ...opts } as InstalledMod;
  return { mod, displayName: name, slug, fromPack: false };
}

describe("installed mods list", () => {
  const rows = [
    row("beta", { source: "modrinth", installed_at: "2026-03-01T00:00:00+00:00" }, "beta-mod"),
    row("Alpha", { enabled: false }),
    row("gamma", { source: "curseforge", installed_at: "2026-02-01T00:00:00+00:00" }),
  ];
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

  it("filters with counts and clamps the page", () => {
    expect(counts(rows)).toEqual({ all: 3, enabled: 2, disabled: 1 });
    expect(names(view(rows, { ...base, filter: "disabled" }))).toEqual(["Alpha"]);
    const paged = view(rows, { ...base, pageSize: 2, page: 9 });
    expect(paged.page).toBe(1);
    expect(paged.pageCount).toBe(2);
    expect(names(paged)).toEqual(["gamma"]);
  });

  it("reads the stored page size", () => {
    expect(installedPageSize({ getItem: () => JSON.stringify({ installedPageSize: 20 }) })).toBe(20);
    expect(installedPageSize({ getItem: () => "not json" })).toBe(50);
    expect(installedPageSize({ getItem: () => null })).toBe(50);
  });

  it("gives a reason per mismatch", () => {
    const verdict = { detected_loader: "Forge", detected_name: null, loader_mismatch: true, platform_mismatch: true, platform_axis: "minecraft", platform_declared: ">=1.21" } as const;
    expect(mismatchReasons(verdict, { loader: "Fabric", mcVersion: "1.20.1" }).map((r) => r.key)).toEqual(["addons.local.mismatchLoader", "addons.local.mismatchMc"]);
    expect(mismatchReasons({ ...verdict, loader_mismatch: false, platform_mismatch: false }, { loader: "Fabric", mcVersion: "1.20.1" })).toEqual([]);
  });
});
