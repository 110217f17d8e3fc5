import { describe, expect, it, vi } from "vitest";
import { get } from "svelte/store";
import type { InstalledMod, InstanceWithStatus, ModpackFile, ModpackProgress } from "../bindings";
import type { ModpackStatus, ModpackUpdateDiff, ModpackVersionEntry, PackOriginFile } from "./packApi";
import { SWEEP_INTERVAL_MS, createPackUpdateStore, drawerSections, filterImported, switchDirection, switchRisks, type DrawerMod } from "./imported";
import { createUpdateController, progressLine, type UpdateDeps } from "./packUpdate";

const HOUR = 60 * 60 * 1000;
const ok = <T>(data: T) => ({ status: "ok" as const, data });
const failed = (message = "down") => ({ status: "error" as const, error: { kind: "io", path: "", details: message } as never });

describe("the pack update-status sweep", () => {
  function store() {
    let now = 1_000_000;
    const check = vi.fn(async (ids: string[]) => ok(ids.map((id) => ({ instance_id: id, status: { kind: "up_to_date" as const } }))));
    const s = createPackUpdateStore({ check: (ids) => check(ids), now: () => now });
    return { s, check, advance: (ms: number) => (now += ms) };
  }

  it("runs once per six hours unless forced, and a forced one counts as the last sweep", async () => {
    const { s, check, advance } = store();
    expect(await s.sweep(["a", "b"])).toBe(true);
    advance(SWEEP_INTERVAL_MS - 1);
    expect(await s.sweep(["a", "b"])).toBe(false);
    expect(await s.sweep(["a"], true)).toBe(true);
    advance(SWEEP_INTERVAL_MS - 1);
    expect(await s.sweep(["a", "b"])).toBe(false);
    advance(1);
    expect(await s.sweep(["a", "b"])).toBe(true);
    expect(check.mock.calls.map((c) => c[0])).toEqual([["a", "b"], ["a"], ["a", "b"]]);
    expect(await s.sweep([], true)).toBe(false);
  });

  it("shows checking while it runs, takes entries in any order and counts the updates", async () => {
    const { s } = store();
    let answer!: (v: unknown) => void;
    const entry = { id: "v2", name: "2", version_number: "2.0", game_versions: [], loaders: [], date_published: "" };
    const held = createPackUpdateStore({ check: () => new Promise((r) => (answer = r)) as never });
    const run = held.sweep(["a", "b"], true);
    expect(get(held)).toEqual({ a: { kind: "checking" }, b: { kind: "checking" } });
    answer(ok([{ instance_id: "b", status: { kind: "update_available", entry } }, { instance_id: "a", status: { kind: "not_checkable", reason: "no_provenance" } }]));
    await run;
    expect(get(held)).toEqual({ a: { kind: "not_checkable", reason: "no_provenance" }, b: { kind: "update_available", entry } });
    expect(get(held.count)).toBe(1);
    held.drop("b");
    expect(get(held.count)).toBe(0);
    expect(get(s)).toEqual({});
  });

  it("puts back each instance's previous status when the sweep fails or throws", async () => {
    for (const fault of [async () => failed(), async () => Promise.reject("gone")]) {
      let call = 0;
      const s = createPackUpdateStore({ check: async (ids) => (call++ === 0 ? ok(ids.map((id) => ({ instance_id: id, status: { kind: "up_to_date" as const } }))) : fault()) as never });
      await s.sweep(["a"], true);
      await s.sweep(["a", "new"], true);
      expect(get(s)).toEqual({ a: { kind: "up_to_date" } });
    }
  });
});

const inst = (over: Partial<InstanceWithStatus>): InstanceWithStatus => ({
  id: "i", name: "I", mc_version: "1.20.1", loader: "fabric", loader_version: null, max_heap_mb: 2048, min_heap_mb: null, extra_jvm_args: "", java: null,
  created_unix_ms: 0, ready: true, has_icon: false, mrpack_name: "Pack", mrpack_version: "1.0", mrpack_project_id: "p1", mrpack_source: "modrinth",
  mrpack_summary: null, mrpack_version_id: "v1", integrity: null, imported_from: null, created_from_server: null, ...over,
});

describe("the Imported list", () => {
  const list = [
    inst({ id: "a", mrpack_name: "beta pack", created_unix_ms: 2, mc_version: "1.20.1", loader: "fabric" }),
    inst({ id: "b", mrpack_name: "Alpha", created_unix_ms: 3, mc_version: "1.21", loader: "forge" }),
    inst({ id: "c", mrpack_name: null, created_unix_ms: 9 }),
    inst({ id: "d", name: "Mine", mrpack_name: "Gamma", created_unix_ms: 1, mc_version: "1.20.1", loader: "forge" }),
  ];
  const ids = (f: Partial<Parameters<typeof filterImported>[1]>) => filterImported(list, { text: "", mc: "", loader: "", sort: "newest", ...f }).map((i) => i.id);

  it.each<[string, Partial<Parameters<typeof filterImported>[1]>, string[]]>([
    ["newest first, packs only", {}, ["b", "a", "d"]],
    ["oldest first", { sort: "oldest" }, ["d", "a", "b"]],
    ["by pack name, case aside", { sort: "name" }, ["b", "a", "d"]],
    ["game version", { mc: "1.20.1" }, ["a", "d"]],
    ["loader", { loader: "forge" }, ["b", "d"]],
    ["text in the pack or instance name", { text: " mine " }, ["d"]],
    ["nothing matching", { text: "zzz" }, []],
  ])("%s", (_, f, expected) => expect(ids(f)).toEqual(expected));
});

const file = (over: Partial<PackOriginFile>): PackOriginFile => ({ sha1: "", name: "", filename: "", install_path: "", url: "https://x", size: 1, project_id: "", version_id: "", env_client: "required", source: "modrinth", ...over });
const row = (over: Partial<InstalledMod>): InstalledMod => ({ filename: "", sha1: "", source: null, project_id: null, version_id: null, name: "", version_number: null, installed_at: "", enabled: true, ...over });

describe("the drawer's sections", () => {
  const status: ModpackStatus = {
    origin: {
      project_id: "p", source: "modrinth", project_name: "P", version: "1",
      files: [
        file({ sha1: "AA", install_path: "mods/a.jar" }), file({ sha1: "bb", install_path: "mods/b.jar" }),
        file({ install_path: "resourcepacks/r.zip" }), file({ install_path: "resourcepacks/gone.zip" }), file({ install_path: "shaderpacks/s.zip" }),
        file({ install_path: "config/c.toml", url: "" }), file({ install_path: "mods/sub/x.jar" }),
      ],
      inert_loader_jars: [{ filename: "forge-only.jar", detected_loader: "forge" }],
    },
    installed_shas: ["aa", "cc", "dd"], removed_files: [file({ sha1: "bb", install_path: "mods/b.jar" }), file({ install_path: "resourcepacks/gone.zip" })],
    added_count: 2, is_modified: true,
    missing_mods: (["installed", "missing", "substituted", "different_version"] as const).map((state) => ({ state, entry: { reason: "distribution_disabled", mod_name: state, manual_action_url: "", filename: `${state}.jar`, size: 0, sha1: null, project_id: null } })),
    pack_completion: null,
  };
  const s = drawerSections(status, [row({ sha1: "aa", name: "A" }), row({ sha1: "cc", source: "modrinth" }), row({ sha1: "dd" })]);

  it("badges each mod by where it came from", () => expect(s.mods.map((m) => m.badge)).toEqual(["pack", "added", "manual"]));
  it("lists the pack's other files by folder, without the removed ones or jars in sub-folders of mods", () => {
    expect(s.resourcePacks.map((f) => f.install_path)).toEqual(["resourcepacks/r.zip"]);
    expect(s.shaderPacks.map((f) => f.install_path)).toEqual(["shaderpacks/s.zip"]);
    expect(s.configs.map((f) => f.install_path)).toEqual(["config/c.toml"]);
  });
  it("keeps the missing mods that are not installed, in their order, and the rest as given", () => {
    expect(s.missing.map((m) => m.state)).toEqual(["missing", "substituted", "different_version"]);
    expect(s.removed).toHaveLength(2);
    expect(s.inert).toHaveLength(1);
    expect(s.pending).toEqual([]);
  });
});

describe("a version switch", () => {
  const v = (id: string, date: string): ModpackVersionEntry => ({ id, name: id, version_number: id, game_versions: [], loaders: [], date_published: date });
  // Listed out of order on purpose: the direction follows the publication dates.
  const versions = [v("old", "2024-01-01T00:00:00Z"), v("new", "2024-03-01T00:00:00Z"), v("mid", "2024-02-01T00:00:00Z")];

  it.each<[string | null, string, string]>([
    ["mid", "new", "upgrade"],
    ["mid", "old", "downgrade"],
    ["mid", "mid", "reinstall"],
    [null, "new", "unknown"],
    ["gone", "new", "unknown"],
    ["mid", "gone", "unknown"],
  ])("from %s to %s is %s", (installed, target, expected) => expect(switchDirection(versions, installed, target)).toBe(expected));

  const diff = (bump: ModpackUpdateDiff["version_bump"]): ModpackUpdateDiff => ({ added: [], removed: [], updated: [], version_bump: bump, new_version_number: "2" });
  const mods: DrawerMod[] = [{ badge: "pack", mod: row({}) }, { badge: "added", mod: row({}) }, { badge: "added", mod: row({}) }, { badge: "manual", mod: row({}) }];
  const keys = (d: ModpackUpdateDiff, dir: Parameters<typeof switchRisks>[1], m: DrawerMod[] = []) => switchRisks(d, dir, m).map((r) => r.key);

  it("lists the risks that apply, in order", () => {
    const bump = { old_game_version: "1.20.1", new_game_version: "1.21", old_loader_version: null, new_loader_version: "0.16" };
    const all = switchRisks(diff(bump), "downgrade", mods);
    expect(all.map((r) => r.key)).toEqual(["riskMcChange", "riskDowngrade", "riskLoaderChange", "riskCustomizationsUser", "riskCustomizationsManual", "riskBundledOverrides"]);
    expect(all[2].values).toEqual({ from: "—", to: "0.16" });
    expect(all[3].values).toEqual({ count: 2 });
    expect(keys(diff(null), "upgrade")).toEqual(["riskBundledOverrides"]);
    expect(keys(diff(null), "unknown")).toEqual(["riskDowngrade", "riskBundledOverrides"]);
    // A change of loader family alone names the same versions on both sides: no loader risk.
    expect(keys(diff({ ...bump, new_game_version: "1.20.1", new_loader_version: null }), "reinstall")).toEqual(["riskBundledOverrides"]);
  });
});

describe("the update controller", () => {
  const diff: ModpackUpdateDiff = { added: [{} as ModpackFile], removed: [], updated: [], version_bump: null, new_version_number: "2.0" };
  function controller(over: Partial<UpdateDeps> = {}) {
    const deps = {
      fetch: vi.fn(async () => ok("/tmp/staged.mrpack")),
      compute: vi.fn(async () => ok(diff)),
      worlds: vi.fn(async () => ok([{}, {}])),
      apply: vi.fn(async (_i: InstanceWithStatus, _s: string, _v: string, _b: boolean, progress: (m: ModpackProgress) => void) => (progress({ phase: "applying_changes" }), ok({} as never))),
      describe: (e: unknown) => `failed: ${(e as { details?: string }).details}`,
      applied: vi.fn(),
      ...over,
    };
    return { c: createUpdateController(deps as UpdateDeps), deps };
  }
  const target = { id: "v2", version_number: "2.0" };

  it("stages the version from the instance's source, Modrinth when none, and counts the worlds", async () => {
    const { c, deps } = controller();
    await c.prepare(inst({ mrpack_source: null }), target);
    expect(deps.fetch).toHaveBeenCalledWith("modrinth", "p1", "v2");
    expect(deps.compute).toHaveBeenCalledWith("i", "/tmp/staged.mrpack");
    expect(get(c)).toMatchObject({ phase: "confirming", staged: "/tmp/staged.mrpack", versionId: "v2", diff, worlds: 2 });
  });

  it("does nothing for a pack without a project id or while not idle", async () => {
    const { c, deps } = controller();
    await c.prepare(inst({ mrpack_project_id: null }), target);
    expect(get(c).phase).toBe("idle");
    await c.prepare(inst({}), target);
    await c.prepare(inst({}), { id: "v3", version_number: "3" });
    expect(deps.fetch).toHaveBeenCalledTimes(1);
  });

  it("has an unknown world count when the worlds cannot be listed", async () => {
    const { c } = controller({ worlds: async () => failed() });
    await c.prepare(inst({}), target);
    expect(get(c).phase).toBe("confirming");
    expect(get(c).worlds).toBeUndefined();
  });

  it.each<[string, Partial<UpdateDeps>]>([
    ["staging", { fetch: async () => failed("no network") }],
    ["the difference", { compute: async () => failed("no network") }],
  ])("returns to idle with the error when %s fails", async (_, over) => {
    const { c } = controller(over);
    await c.prepare(inst({}), target);
    expect(get(c)).toEqual({ phase: "idle", error: "failed: no network" });
  });

  it("cannot be cancelled while applying; a committed update reports once, a failed one keeps its text", async () => {
    let finish!: (v: unknown) => void;
    const { c, deps } = controller({ apply: (_i, _s, _v, _b, progress) => (progress({ phase: "backing_up_world", current: 1, total: 2, world_name: "W" }), new Promise((r) => (finish = r))) as never });
    await c.prepare(inst({}), target);
    const run = c.apply(inst({}), true);
    c.cancel();
    expect(get(c).phase).toBe("applying");
    expect(progressLine(get(c).progress)).toEqual({ key: "modpacks.imported.detail.updateProgressBackingUp", values: { current: 1, total: 2, worldName: "W" } });
    finish(failed("disk full"));
    expect(await run).toBe(false);
    expect(get(c)).toEqual({ phase: "idle", error: "failed: disk full" });
    expect(deps.applied).not.toHaveBeenCalled();

    const second = controller();
    await second.c.prepare(inst({}), target);
    second.c.cancel();
    expect(get(second.c)).toEqual({ phase: "idle" });
    expect(await second.c.apply(inst({}), false)).toBe(false);
    await second.c.prepare(inst({}), target);
    expect(await second.c.apply(inst({}), false)).toBe(true);
    expect(vi.mocked(second.deps.apply).mock.calls[0].slice(1, 4)).toEqual(["/tmp/staged.mrpack", "v2", false]);
    expect(second.deps.applied).toHaveBeenCalledWith("i");
  });
});
