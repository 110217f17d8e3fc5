import { describe, expect, it } from "vitest";
import type { AssetListing, AssetUpdateCheck, InstalledAsset, ModVersion } from "../bindings";
import { anyCheckable, fromCatalogue, packRows, rowFilename, rowName } from "./packList";

const file = (filename: string, opts: Partial<InstalledAsset> = {}): InstalledAsset => ({
  kind: "resource_pack", filename, sha1: "ab", source: null, project_id: null, version_id: null,
  name: filename.replace(/\.zip$/, ""), version_number: null, installed_at: "2026-01-01T00:00:00+00:00", ...opts,
});

describe("pack rows", () => {
  it("puts files first, folders after, and carries a known update to its file", () => {
    const listing: AssetListing = { files: [file("a.zip", { source: "modrinth", project_id: "P" }), file("b.zip")], folders: ["Unpacked"] };
    const latest = { version_id: "v2", version_number: "2.0" } as ModVersion;
    const checks: AssetUpdateCheck[] = [
      { filename: "a.zip", name: "a", state: { kind: "update_available", latest } },
      { filename: "b.zip", name: "b", state: { kind: "check_failed", reason: "down" } },
    ];
    const rows = packRows(listing, checks);
    expect(rows.map(rowFilename)).toEqual(["a.zip", "b.zip", "Unpacked"]);
    expect(rows.map(rowName)).toEqual(["a", "b", "Unpacked"]);
    expect(rows.map((r) => (r.type === "file" ? r.latest : null))).toEqual([latest, null, null]);
    // Only catalogue files can be downloaded again; folders and local files go to the bin.
    expect(rows.map(fromCatalogue)).toEqual([true, false, false]);
    expect(anyCheckable(rows)).toBe(true);
    expect(anyCheckable(packRows({ files: [file("b.zip")], folders: null }, null))).toBe(false);
    expect(packRows({ files: [], folders: null }, null)).toEqual([]);
  });
});
