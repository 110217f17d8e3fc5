import { describe, expect, it } from "vitest";
import { datapackAllBlocked, datapackBadge, datapackTogglable, datapackToggleBlock, offeredKinds, visibleRows } from "./addons";
import type { ContentRow, DatapackEntry } from "./addonsApi";

const row = (name: string | null, filename: string, disabled = false, sha1 = filename): ContentRow => ({ filename, on_disk_filename: disabled ? `${filename}.disabled` : filename, disabled, sha1, source: null, project_id: null, version_id: null, name, version_number: null });
const pack = (state: DatapackEntry["state"], present = true, ignored_reason: DatapackEntry["ignored_reason"] = null): DatapackEntry => ({ record: { filename: "p.zip", sha1: "0", name: null, source: null, project_id: null, version_id: null, version_number: null }, state, present, is_folder: false, ignored_reason, compat: null });

describe("server add-ons", () => {
  it("offers the kinds a core and version take", () => {
    const cases: [Parameters<typeof offeredKinds>, string[]][] = [
      [["paper", true], ["plugin", "datapack"]],
      [["fabric", false], ["mod"]],
      [["vanilla", undefined], ["datapack"]],
      [["vanilla", false], []],
      [["neoforge", true], ["mod", "datapack"]],
    ];
    for (const [args, want] of cases) expect(offeredKinds(...args), JSON.stringify(args)).toEqual(want);
  });

  it("filters, sorts case-insensitively by display name and keeps only the chosen view", () => {
    const rows = [row("beta", "b.jar"), row(null, "Alpha.jar", true), row("gamma", "g.jar", false, "upd")];
    const names = (r: ContentRow[]) => r.map((x) => x.filename);
    expect(names(visibleRows(rows, "", "asc", "all", new Set()))).toEqual(["Alpha.jar", "b.jar", "g.jar"]);
    expect(names(visibleRows(rows, "", "desc", "all", new Set()))).toEqual(["g.jar", "b.jar", "Alpha.jar"]);
    expect(names(visibleRows(rows, "", "asc", "disabled", new Set()))).toEqual(["Alpha.jar"]);
    expect(names(visibleRows(rows, "", "asc", "enabled", new Set()))).toEqual(["b.jar", "g.jar"]);
    expect(names(visibleRows(rows, "", "asc", "updates", new Set(["upd"])))).toEqual(["g.jar"]);
    expect(names(visibleRows(rows, " G.JAR ", "asc", "all", new Set()))).toEqual(["g.jar"]);
  });

  it("blocks datapack changes by the world's level.dat", () => {
    const listing = (level_dat: "present" | "only_old" | "absent" | null) => ({ level_dat, entries: [] });
    expect(datapackToggleBlock(listing("present"))).toBeUndefined();
    expect(datapackToggleBlock(listing("absent"))).toBe("servers.datapacks.blockedNotCreated");
    expect(datapackToggleBlock(listing("only_old"))).toBe("servers.datapacks.blockedOnlyOld");
    expect(datapackToggleBlock(listing(null))).toBe("servers.datapacks.blockedUnknown");
    // Only a lone backup copy blocks installs and removals too.
    expect(datapackAllBlocked(listing("absent"))).toBeUndefined();
    expect(datapackAllBlocked(listing("only_old"))).toBe("servers.datapacks.blockedOnlyOld");
  });

  it("badges and toggles packs by their state", () => {
    const cases: [DatapackEntry, string, boolean][] = [
      [pack("enabled"), "servers.datapacks.stateEnabled", true],
      [pack("disabled"), "servers.datapacks.stateDisabled", true],
      [pack("orphaned", false), "servers.datapacks.stateGhost", false],
      [pack("not_added"), "servers.datapacks.stateGhost", true],
      [pack("ignored", true, "unreadable"), "servers.datapacks.unreadable", false],
      [pack("ignored", true, "zip_without_pack_mcmeta"), "servers.datapacks.ignored", false],
      [pack(null), "servers.datapacks.stateUnknown", true],
      [pack("enabled", false), "servers.datapacks.stateEnabled", false],
    ];
    for (const [e, key, togglable] of cases) {
      expect(datapackBadge(e).key, JSON.stringify(e)).toBe(key);
      expect(datapackTogglable(e), JSON.stringify(e)).toBe(togglable);
    }
  });
});
