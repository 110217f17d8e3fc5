import { describe, expect, it } from "vitest";
import type { ModSummary } from "../bindings";
import { matchingHits, startingQuery } from "./findAlt";

describe("find alternative", () => {
  it.each([
    ["sodium-fabric-0.5.8+mc1.20.4.jar", "sodium"],
    ["Just Enough Items-forge-1.20.1.jar", "Just Enough Items"],
    ["create_mc1.20.1_v0.5.jar.disabled", "create"],
    ["Xaeros_Minimap_24.1_NeoForge_1.21.jar", "Xaeros Minimap"],
    ["BetterF3-v7.0.2-Fabric.LITEMOD", "BetterF3"],
    ["appleskin-mc1.21-3.0.5.jar", "appleskin"],
    ["mcw-doors.jar", "mcw doors"],
    ["forge-1.20.1-extra.jar", "forge 1.20.1 extra"],
    ["1.21-pack.zip", "1.21 pack"],
  ])("starts %s with %s", (file, query) => {
    expect(startingQuery(file)).toBe(query);
  });

  it("keeps hits whose name or slug matches, by containment of at least three characters", () => {
    const hit = (name: string, slug: string | null): ModSummary =>
      ({ source: "modrinth", project_id: name, slug, name, summary: "", icon_url: null, downloads: 0, author: "", updated_at: null }) as ModSummary;
    const hits = [hit("Sodium", "sodium"), hit("Sodium Extra", "sodium-extra"), hit("Lithium", "lithium"), hit("Indium", "so")];
    expect(matchingHits(hits, "sodium").map((h) => h.name)).toEqual(["Sodium", "Sodium Extra"]);
    // "so" is too short to count as contained in "sodium".
    expect(matchingHits(hits, "so").map((h) => h.name)).toEqual(["Indium"]);
    expect(matchingHits(hits, "Sodium-Extra").map((h) => h.name)).toEqual(["Sodium", "Sodium Extra"]);
    expect(matchingHits(hits, "")).toEqual([]);
  });
});
