import { describe, expect, it } from "vitest";
import type { Error as AppError, InstallPlan, InstalledAsset, InstalledMod, ModVersion } from "../bindings";
import { activeFilterCount, alreadyInstalled, assetLookup, classifyFailure, differsFromInstance, galleryStep, installedLookup, pickVersion, planNeedsDialog, planProjects, projectPageUrl, searchQuery, versionAction } from "./browse";

const mod = (over: Partial<InstalledMod>): InstalledMod => ({
  filename: "x.jar", sha1: "a".repeat(40), source: null, project_id: null, version_id: null, name: "X", version_number: null,
  installed_at: "", enabled: true, ...over,
});
const build = (over: Partial<ModVersion>): ModVersion => ({
  source: "modrinth", project_id: "p", version_id: "v", name: "v", version_number: "1.0", mc_versions: ["1.21.1"], loaders: ["fabric"],
  primary_file: { filename: "p.jar", url: "https://cdn/p.jar", sha1: null, size: 1, distribution_allowed: true }, deps: [], published_at: null, ...over,
});
const emptyPlan: InstallPlan = { required: [], optional: [], incompatible: [], unresolvable: [], loader_requirements: [] };

describe("installed marks", () => {
  const installed = [
    mod({ source: "modrinth", project_id: "AAA", name: "Sodium" }),
    mod({ source: "curseforge", project_id: "42", name: "Iris Shaders" }),
    mod({ name: "Lithium" }),
  ];
  const lookup = installedLookup(installed, [{ alias_source: "curseforge", alias_project_id: "777", own_source: "modrinth", own_project_id: "AAA" }]);
  it.each([
    ["the same project", { source: "modrinth", project_id: "AAA", name: "whatever" }, "Sodium"],
    ["another catalogue's id through an alias", { source: "curseforge", project_id: "777", name: "Other name" }, "Sodium"],
    ["a hand-placed jar by its normalised name", { source: "modrinth", project_id: "LLL", name: "lithium" }, "Lithium"],
    ["the same id on another catalogue is not the same project", { source: "modrinth", project_id: "42", name: "Zinc" }, undefined],
    ["a name that only starts the same", { source: "modrinth", project_id: "ZZZ", name: "Iris" }, undefined],
  ] as const)("%s", (_, hit, name) => {
    expect(lookup.find(hit)?.name).toBe(name);
  });
});

describe("picking the build", () => {
  const isRelease = (mc: string) => /^\d+\.\d+(\.\d+)?$/.test(mc);
  const ctx = { mod: "Zinc", mcVersion: "1.21.1", profile: "Pack", loader: "fabric" as const };
  it("takes the first build listed for the instance", () => {
    const r = pickVersion([build({ version_id: "new" }), build({ version_id: "old" })], [], isRelease, ctx);
    expect(r).toMatchObject({ ok: true, version: { version_id: "new" } });
  });
  it.each([
    ["nothing at all", [], "mods.browse.errorNoCompatibleVersion", {}],
    ["only snapshots", [build({ mc_versions: ["24w14a"] })], "mods.browse.errorNoCompatibleVersion", {}],
    ["the loader but other game versions", [build({ mc_versions: ["1.20.1", "24w14a", "1.20"] })], "mods.browse.errorNoVersionForMc", { list: "1.20.1, 1.20", profile: "Pack" }],
    ["Forge builds only", [build({ loaders: ["forge"], mc_versions: ["1.21.1"] }), build({ loaders: ["neoforge", "forge"] })], "mods.browse.errorWrongLoader", { loader: "Fabric", list: "Forge, NeoForge" }],
  ] as const)("without a listed build: %s", (_, all, key, values) => {
    const r = pickVersion([], [...all], isRelease, ctx);
    expect(r).toMatchObject({ ok: false, key, values });
  });
});

describe("the install dialog", () => {
  const ref = { source: "modrinth" as const, project_id: "dep", version_id: null };
  it.each([
    ["nothing to show", emptyPlan, build({}), false],
    ["a required dependency", { ...emptyPlan, required: [{ version: build({ project_id: "d" }), selection_reason: "newest_no_pin" as const }] }, build({}), true],
    ["an optional one", { ...emptyPlan, optional: [{ version: build({ project_id: "o" }), requires: [] }] }, build({}), true],
    ["an unresolvable requirement", { ...emptyPlan, unresolvable: [ref] }, build({}), true],
    ["a loader requirement", { ...emptyPlan, loader_requirements: [ref] }, build({}), true],
    ["a build for another loader", emptyPlan, build({ loaders: ["forge"] }), true],
    ["a build that names no loader", emptyPlan, build({ loaders: [] }), false],
  ])("%s", (_, plan, version, asks) => {
    expect(planNeedsDialog(plan as InstallPlan, version, "fabric")).toBe(asks);
  });

  it("looks each named project up once per catalogue", () => {
    const plan: InstallPlan = {
      required: [{ version: build({ project_id: "a" }), selection_reason: "newest_no_pin" }],
      optional: [{ version: build({ project_id: "b" }), requires: [{ version: build({ project_id: "a" }), selection_reason: "newest_no_pin" }] }],
      incompatible: [{ source: "curseforge", mod_id: 12, file_id: null }],
      unresolvable: [],
      loader_requirements: [{ source: "modrinth", project_id: "c", version_id: null }],
    };
    expect(Object.fromEntries(planProjects(plan))).toEqual({ modrinth: ["a", "b", "c"], curseforge: ["12"] });
  });
});

describe("install refusals", () => {
  const ctx = {
    primaryName: "Zinc",
    names: new Map([["curseforge:99", "Copper Lib"]]),
    installed: [mod({ sha1: "ABCDEF".padEnd(40, "0"), name: "Old Zinc" })],
  };
  it.each<[string, AppError, object]>([
    ["a dependency whose author disabled downloads is named", { kind: "mods_distribution_disabled", source: "curseforge", project_id: "99" }, { kind: "distribution", mod: "Copper Lib", platform: "CurseForge" }],
    ["an unknown project falls back to the mod asked for", { kind: "mods_distribution_disabled", source: "modrinth", project_id: "1" }, { kind: "distribution", mod: "Zinc", platform: "Modrinth" }],
    ["a name clash with a known jar, hashes compared in any case", { kind: "mods_filename_conflict", filename: "zinc.jar", existing_sha: "abcdef".padEnd(40, "0"), incoming_sha: "1".repeat(40) }, { kind: "conflict", newMod: "Zinc", filename: "zinc.jar", existingMod: "Old Zinc" }],
    ["a name clash with an unknown jar is told generically", { kind: "mods_filename_conflict", filename: "zinc.jar", existing_sha: "f".repeat(40), incoming_sha: "1".repeat(40) }, { kind: "other" }],
    ["a build not listed for the instance", { kind: "mod_version_not_for_instance", version_mc: [], version_loaders: [], instance_mc: "1.21.1", instance_loader: "fabric" }, { kind: "offPlatform" }],
    ["anything else", { kind: "instance_busy" }, { kind: "other" }],
  ])("%s", (_, error, expected) => {
    expect(classifyFailure(error, ctx)).toMatchObject(expected);
  });

  it("lists chosen dependencies the run found already there", () => {
    expect(alreadyInstalled(["Lib A", "Lib B"], ["Lib B"])).toEqual(["Lib A"]);
  });
});

describe("filters, gallery and project pages", () => {
  const instance = { mc_version: "1.21.1", loader: "fabric" as const };
  it.each([
    [{ loader: "fabric", mcVersion: "1.21.1", showInstalled: true }, 2, false],
    [{ loader: null, mcVersion: "1.21.1", showInstalled: true }, 1, true],
    [{ loader: null, mcVersion: null, showInstalled: false }, 1, true],
  ] as const)("filters %o count %i, differ from the instance: %s", (f, count, differs) => {
    const filters = { query: "", sort: "downloads" as const, ...f };
    expect(activeFilterCount(filters)).toBe(count);
    expect(differsFromInstance(filters, instance)).toBe(differs);
  });
  it("a vanilla instance matches no loader filter", () => {
    expect(differsFromInstance({ query: "", sort: "downloads", loader: null, mcVersion: "1.21.1", showInstalled: true }, { mc_version: "1.21.1", loader: "vanilla" })).toBe(false);
  });

  it.each([
    [0, 5, 1, 1], [4, 5, 1, 0], [0, 5, -1, 4], [3, 2, 1, 1], [0, 0, 1, 0], [0, 1, 1, 0],
  ])("from %i of %i a step of %i lands on %i", (from, count, step, to) => {
    expect(galleryStep(from, count, step)).toBe(to);
  });

  it.each([
    ["modrinth", { slug: "so dium", projectId: "AAA" }, "https://modrinth.com/mod/so%20dium"],
    ["modrinth", { slug: null, projectId: "AAA" }, "https://modrinth.com/mod/AAA"],
    ["curseforge", { slug: null, projectId: "42" }, "https://www.curseforge.com/minecraft/mc-mods/42"],
    ["hangar", { slug: "Via", projectId: "1", author: "Team/X" }, "https://hangar.papermc.io/Team%2FX/Via"],
    ["hangar", { slug: "Via", projectId: "1" }, "https://hangar.papermc.io/?query=Via"],
  ] as const)("%s page for %o", (source, key, url) => {
    expect(projectPageUrl(source, key)).toBe(url);
  });
});

describe("builds and packs", () => {
  const v = (id: string) => ({ version_id: id }) as ModVersion;
  const list = [v("3"), v("2"), v("1")];
  it.each<[string, boolean, string | null, string, string | undefined]>([
    ["nothing installed", false, null, "2", "install"],
    ["the installed build", true, "2", "2", undefined],
    ["a newer build", true, "2", "3", "update"],
    ["an older build", true, "2", "1", "install"],
    ["an installed build the list lacks", true, "9", "3", "install"],
  ])("offers for %s", (_, installed, installedId, pick, want) => {
    expect(versionAction(list, list.find((x) => x.version_id === pick)!, installedId, installed)).toBe(want);
  });

  it("asks for packs without a loader and marks them by catalogue project", () => {
    const f = { query: " glow ", sort: "downloads" as const, loader: "fabric" as const, mcVersion: "1.21.1", showInstalled: true };
    expect(searchQuery("curseforge", f, 2, 20, "shader")).toEqual({ source: "curseforge", kind: "shader", query: "glow", mc_version: "1.21.1", loader: null, sort: "downloads", page_size: 20, offset: 40 });
    expect(searchQuery("modrinth", f, 0, 20).loader).toBe("fabric");
    const row = { kind: "shader", filename: "glow.zip", sha1: "a", source: "curseforge", project_id: "77", version_id: "1", name: "Glow", version_number: "1", installed_at: "" } as InstalledAsset;
    const find = assetLookup([row, { ...row, source: null, project_id: null, filename: "hand.zip" }]);
    expect(find({ source: "curseforge", project_id: "77" })).toBe(row);
    expect(find({ source: "modrinth", project_id: "77" })).toBeUndefined();
    // A pack filter ignores the loader when asking whether it matches the instance.
    expect(differsFromInstance({ ...f, loader: null }, { mc_version: "1.21.1", loader: "fabric" }, "shader")).toBe(false);
  });
});
