import { describe, expect, it } from "vitest";
import { get } from "svelte/store";
import type { DatapackUpdateOutcome, Error as AppError, InstallPlan, InstalledAsset, InstalledDatapack, InstalledMod, ModVersion, WorldMigration } from "../bindings";
import { createInstaller, type AlternativeTarget, type DialogRequest, type InstallerDeps } from "./install";
import type { InstallSummary, VersionRef } from "./installApi";

const build = (project: string, over: Partial<ModVersion> = {}): ModVersion => ({
  source: "modrinth", project_id: project, version_id: `${project}-v`, name: `${project} build`, version_number: "1.0", mc_versions: ["1.21.1"],
  loaders: ["fabric"], primary_file: { filename: `${project}.jar`, url: "", sha1: null, size: 1, distribution_allowed: true }, deps: [], published_at: null, ...over,
});
const plan = (over: Partial<InstallPlan> = {}): InstallPlan => ({ required: [], optional: [], incompatible: [], unresolvable: [], loader_requirements: [], ...over });
const summary = (deps: string[] = []): InstallSummary => ({ primary_name: "Zinc", installed_dependencies: deps, details: [] });
const instance = { id: "i", name: "Pack", mc_version: "1.21.1", loader: "fabric" as const };
const hit = { source: "modrinth" as const, project_id: "zinc", name: "Zinc" };

function harness(over: Partial<InstallerDeps> & { answers?: AppError[]; dialog?: (r: DialogRequest) => ModVersion[] | null; offPlatform?: boolean; assets?: InstalledAsset[]; library?: InstalledDatapack[]; refreshed?: WorldMigration[]; updated?: Partial<DatapackUpdateOutcome> } = {}) {
  const calls: { primary: VersionRef; optional: VersionRef[]; allow: boolean }[] = [];
  const updates: { oldSha1: string; target: string; allow: boolean }[] = [];
  const assetCalls: string[] = [];
  const toasts: { kind: string; title: string; lines: unknown[]; action?: { label: string; run: () => void }; id: number }[] = [];
  const dismissed: number[] = [];
  const asked: DialogRequest[] = [];
  const searches: AlternativeTarget[] = [];
  let installed: InstalledMod[] = [];
  const answers = [...(over.answers ?? [])];
  let changed = 0;
  const deps: InstallerDeps = {
    versions: async () => ({ status: "ok", data: [build("zinc")] }),
    plan: async () => ({ status: "ok", data: plan() }),
    projectNames: async (_source, ids) => new Map(ids.map((id) => [id, `${id[0].toUpperCase()}${id.slice(1)} Lib`])),
    install: async (_i, primary, optional, allow) => {
      calls.push({ primary, optional, allow });
      const e = answers.shift();
      return e ? { status: "error", error: e } : { status: "ok", data: summary(optional.map((o) => o.project_id)) };
    },
    run: (req) => req.run(),
    ask: async (r) => (asked.push(r), over.dialog ? over.dialog(r) : []),
    askOffPlatform: async () => over.offPlatform ?? false,
    toast: {
      success: (title, lines) => (toasts.push({ kind: "success", title, lines, id: toasts.length + 1 }), toasts.length),
      warning: (title, lines, action) => (toasts.push({ kind: "warning", title, lines, action, id: toasts.length + 1 }), toasts.length),
      dismiss: (id) => dismissed.push(id),
    },
    translate: (key, values) => (values ? `${key} ${JSON.stringify(values)}` : key),
    describe: (e) => JSON.stringify(e),
    openProject: () => undefined,
    findOnModrinth: (target) => searches.push(target),
    installed: () => installed,
    changed: () => changed++,
    update: async (_i, oldSha1, target, allow) => {
      updates.push({ oldSha1, target: target.version_id, allow });
      const e = answers.shift();
      return e ? { status: "error", error: e } : { status: "ok", data: summary(["Copper"]) };
    },
    assetInstall: async (_i, v, kind) => {
      assetCalls.push(`install ${kind} ${v.version_id}`);
      const e = answers.shift();
      return e ? { status: "error", error: e } : { status: "ok", data: null };
    },
    assetUpdate: async (_i, kind, old, v) => {
      assetCalls.push(`update ${kind} ${old} ${v.version_id}`);
      const e = answers.shift();
      return e ? { status: "error", error: e } : { status: "ok", data: { old_file_kept: null } };
    },
    installedAssets: () => over.assets ?? [],
    assetsChanged: (_i, kind) => assetCalls.push(`changed ${kind}`),
    datapackVersions: async (_s, _p, mc) => (assetCalls.push(`versions ${mc}`), { status: "ok", data: [build("zinc")] }),
    datapackInstall: async (_i, v) => {
      assetCalls.push(`install datapack ${v.version_id}`);
      const e = answers.shift();
      const pack = { filename: "zinc.zip", sha1: "a", size_bytes: 1, name: "zinc", source: v.source, project_id: v.project_id, version_id: v.version_id, version_number: "1.0", installed_at: "" };
      return e ? { status: "error", error: e } : { status: "ok", data: { pack, refreshed: over.refreshed ?? [] } };
    },
    datapackUpdate: async (_i, old, v) => {
      assetCalls.push(`update datapack ${old} ${v.version_id}`);
      const e = answers.shift();
      return e ? { status: "error", error: e } : { status: "ok", data: { pack: {} as InstalledDatapack, migrations: [], completed: true, old_copy_kept: false, ...over.updated } };
    },
    libraryPacks: () => over.library ?? [],
    datapacksChanged: () => assetCalls.push("changed datapacks"),
    pickWorlds: async (_i, pack) => void assetCalls.push(`picker ${pack.filename} ${pack.name}`),
    ...over,
  };
  return { installer: createInstaller(deps), calls, updates, assetCalls, toasts, dismissed, asked, searches, setInstalled: (m: InstalledMod[]) => (installed = m), changed: () => changed };
}

describe("installing from the catalogue", () => {
  it("installs a mod without choices directly and says so", async () => {
    const h = harness();
    await h.installer.install(hit, instance);
    expect(h.asked).toEqual([]);
    expect(h.calls).toEqual([{ primary: { source: "modrinth", project_id: "zinc", version_id: "zinc-v" }, optional: [], allow: false }]);
    expect(h.toasts).toMatchObject([{ kind: "success", title: 'mods.browse.toastInstalledMod {"name":"Zinc"}', lines: [] }]);
    expect(h.changed()).toBe(1);
  });

  it("asks with the plan's names, installs the ticked optional ones and names what was already there", async () => {
    const required = build("copper");
    const optional = build("tin");
    const h = harness({
      plan: async () => ({ status: "ok", data: plan({ required: [{ version: required, selection_reason: "newest_no_pin" }], optional: [{ version: optional, requires: [] }] }) }),
      dialog: (r) => r.plan.optional.map((o) => o.version),
      // The back end found copper already there by the time it ran.
      install: async (_i, _p, opts) => ({ status: "ok", data: summary(opts.map(() => "Tin Lib")) }),
    });
    await h.installer.install(hit, instance);
    expect(h.asked[0].names.get("modrinth:copper")).toBe("Copper Lib");
    expect(h.toasts[0].lines).toEqual(['mods.browse.toastDepAlreadyInstalled {"name":"Copper Lib"}']);
  });

  it("installs nothing when the dialog is cancelled", async () => {
    const h = harness({ plan: async () => ({ status: "ok", data: plan({ loader_requirements: [{ source: "modrinth", project_id: "fabric-api", version_id: null }] }) }), dialog: () => null });
    await h.installer.install(hit, instance);
    expect(h.asked.length).toBe(1);
    expect(h.calls).toEqual([]);
  });

  it("tells why an unresolvable requirement has no build", async () => {
    const h = harness({
      plan: async () => ({ status: "ok", data: plan({ unresolvable: [{ source: "modrinth", project_id: "forgeonly", version_id: null }] }) }),
      versions: async (_s, id, mc) => ({ status: "ok", data: id === "forgeonly" ? (mc ? [] : [build("forgeonly", { loaders: ["forge"] })]) : [build(id)] }),
      dialog: () => [],
    });
    await h.installer.install(hit, instance);
    expect(h.asked[0].unresolvable).toEqual([{ name: "Forgeonly Lib", key: "mods.depDialog.unresolvableRowWrongLoader", values: expect.objectContaining({ name: "Forgeonly Lib", loader: "Fabric", list: "Forge" }) }]);
  });

  it("a second click while the project installs does nothing", async () => {
    let release!: () => void;
    const h = harness({ run: async (req) => (await new Promise<void>((r) => (release = r)), req.run()) });
    const first = h.installer.install(hit, instance);
    await new Promise((r) => setTimeout(r, 0));
    expect(get(h.installer.busy).has("modrinth:zinc")).toBe(true);
    await h.installer.install(hit, instance);
    release();
    await first;
    expect(h.calls.length).toBe(1);
    expect(get(h.installer.busy).size).toBe(0);
  });

  it("does nothing for the build the instance has, and updates another build of it in place", async () => {
    const h = harness({ answers: [{ kind: "mod_version_not_for_instance", version_mc: ["1.20.1"], version_loaders: ["fabric"], instance_mc: "1.21.1", instance_loader: "fabric" }, { kind: "instance_busy" }], offPlatform: true });
    h.setInstalled([{ filename: "zinc.jar", sha1: "a", source: "modrinth", project_id: "zinc", version_id: "zinc-v", name: "Zinc", version_number: "1.0", installed_at: "", enabled: false }]);
    await h.installer.install(hit, instance);
    expect([h.calls, h.updates, h.toasts]).toEqual([[], [], []]);

    // Another build: the off-platform question first, then a refusal that kept the old file.
    await h.installer.install(hit, instance, build("zinc", { version_id: "zinc-v2" }));
    expect(h.calls).toEqual([]);
    expect(h.updates).toEqual([{ oldSha1: "a", target: "zinc-v2", allow: false }, { oldSha1: "a", target: "zinc-v2", allow: true }]);
    expect(h.toasts).toMatchObject([{ kind: "warning", title: 'browse.updateFailed {"name":"Zinc"}', lines: ['{"kind":"instance_busy"}', "browse.previousKept"] }]);
    h.toasts[0].action!.run();
    await new Promise((r) => setTimeout(r, 0));
    expect(h.toasts[1]).toMatchObject({ kind: "success", title: 'browse.updated {"name":"Zinc"}', lines: ['browse.installedDeps {"names":"Copper"}'] });
    expect(h.changed()).toBe(1);
  });

  it.each<[string, InstalledAsset[], AppError[], string[], string]>([
    ["installs the newest build of a pack", [], [], ["install shader zinc-v", "changed shader"], "success"],
    ["replaces an older build of the pack", [{ kind: "shader", filename: "zinc-old.zip", sha1: "b", source: "modrinth", project_id: "zinc", version_id: "old", name: "Zinc", version_number: "0.9", installed_at: "" }], [], ["update shader zinc-old.zip zinc-v", "changed shader"], "success"],
    ["leaves the same build alone", [{ kind: "shader", filename: "zinc.zip", sha1: "b", source: "modrinth", project_id: "zinc", version_id: "zinc-v", name: "Zinc", version_number: "1.0", installed_at: "" }], [], [], "none"],
    ["tells a download the author disabled", [], [{ kind: "mods_distribution_disabled", source: "modrinth", project_id: "zinc" }], ["install shader zinc-v", "changed shader"], "warning"],
  ])("%s", async (_, assets, answers, calls, outcome) => {
    const h = harness({ assets, answers });
    await h.installer.installAsset(hit, instance, "shader");
    expect(h.assetCalls).toEqual(calls);
    expect(h.toasts.map((t) => t.kind)).toEqual(outcome === "none" ? [] : [outcome]);
    expect(h.calls).toEqual([]);
  });

  const inLibrary = (version_id: string): InstalledDatapack => ({ filename: "zinc-old.zip", sha1: "b", size_bytes: 1, name: "Zinc", source: "modrinth", project_id: "zinc", version_id, version_number: "0.9", installed_at: "" });
  const failedWorld: WorldMigration = { kind: "failed", world: "Beta", error: { kind: "world_in_use", folder_name: "Beta" } };
  it.each<[string, Parameters<typeof harness>[0], string[], string[]]>([
    ["adds a new pack to the library and opens the world picker for it", {}, ["versions 1.21.1", "install datapack zinc-v", "changed datapacks", "picker zinc.zip Zinc"], ['success mods.browse.toastInstalledMod {"name":"Zinc"}']],
    ["tells the worlds a same-name refresh missed, then still opens the picker", { refreshed: [{ kind: "refreshed", world: "Alpha" }, failedWorld] }, ["versions 1.21.1", "install datapack zinc-v", "changed datapacks", "picker zinc.zip Zinc"], ['success mods.browse.toastInstalledMod {"name":"Zinc"}', 'warning addons.datapacks.refreshIncomplete {"name":"Zinc"}']],
    ["updates a pack already in the library in place, without the picker", { library: [inLibrary("old")] }, ["versions 1.21.1", "update datapack zinc-old.zip zinc-v", "changed datapacks"], ['success browse.updated {"name":"Zinc"}']],
    ["warns when an update kept the old copy for a retry", { library: [inLibrary("old")], updated: { completed: false, old_copy_kept: true, migrations: [failedWorld] } }, ["versions 1.21.1", "update datapack zinc-old.zip zinc-v", "changed datapacks"], ['warning addons.datapacks.updateIncomplete {"name":"Zinc"}']],
    ["leaves the build the library has alone", { library: [inLibrary("zinc-v")] }, ["versions 1.21.1"], []],
    ["says so when no datapack build suits the game version", { datapackVersions: async () => ({ status: "ok", data: [] }) }, [], ['warning mods.detail.noCompatVersionAsset {"mc":"1.21.1"}']],
    ["offers Retry when the download fails, and opens no picker", { answers: [{ kind: "instance_busy" }] }, ["versions 1.21.1", "install datapack zinc-v", "changed datapacks"], ['warning mods.browse.toastInstallFailedWithMod {"name":"Zinc"}']],
  ])("datapack: %s", async (_, over, calls, toasts) => {
    const h = harness(over);
    await h.installer.installDatapack(hit, instance);
    expect(h.assetCalls).toEqual(calls);
    expect(h.toasts.map((t) => `${t.kind} ${t.title}`)).toEqual(toasts);
    if (over?.refreshed) expect(h.toasts[1].lines).toEqual([{ names: "Beta", reason: JSON.stringify(failedWorld.error) }]);
  });

  it("says so when no pack build suits the game version, asking for any loader", async () => {
    const asked: (string | null)[] = [];
    const h = harness({ versions: async (_s, _p, mc, loader) => (asked.push(mc, loader), { status: "ok", data: [] }) });
    await h.installer.installAsset(hit, instance, "resource_pack");
    expect(asked).toEqual(["1.21.1", null]);
    expect(h.toasts).toMatchObject([{ kind: "warning", title: 'mods.detail.noCompatVersionAsset {"mc":"1.21.1"}' }]);
  });

  it.each([
    ["yes", true, [false, true], 1],
    ["no", false, [false], 0],
  ])("asks before an off-platform build and, on %s, retries with consent", async (_, yes, allows, successes) => {
    const h = harness({ answers: [{ kind: "mod_version_not_for_instance", version_mc: ["1.20.1"], version_loaders: ["fabric"], instance_mc: "1.21.1", instance_loader: "fabric" }], offPlatform: yes });
    await h.installer.install(hit, instance);
    expect(h.calls.map((c) => c.allow)).toEqual(allows);
    expect(h.toasts.filter((t) => t.kind === "success").length).toBe(successes);
  });

  it.each<[string, AppError, string, string | undefined]>([
    ["CurseForge downloads disabled offers the Modrinth search", { kind: "mods_distribution_disabled", source: "curseforge", project_id: "9" }, 'mods.browse.distributionDisabledTitle {"mod":"Zinc"}', "mods.browse.distributionDisabledAction"],
    ["Modrinth downloads disabled opens the project", { kind: "mods_distribution_disabled", source: "modrinth", project_id: "zinc" }, 'mods.browse.distributionDisabledTitle {"mod":"Zinc"}', 'catalogue.install.openOn {"platform":"Modrinth"}'],
    ["a generic failure offers Retry", { kind: "instance_busy" }, 'mods.browse.toastInstallFailedWithMod {"name":"Zinc"}', "mods.browse.toastRetry"],
  ])("%s", async (_, error, title, action) => {
    const h = harness({ answers: [error] });
    await h.installer.install(hit, instance);
    expect(h.toasts).toMatchObject([{ kind: "warning", title }]);
    expect(h.toasts[0].action?.label).toBe(action);
    h.toasts[0].action!.run();
    await new Promise((r) => setTimeout(r, 0));
    if (error.kind === "instance_busy") expect(h.calls.length).toBe(2);
    if (error.kind === "mods_distribution_disabled" && error.source === "curseforge") expect(h.searches).toEqual([{ instanceId: "i", name: "Zinc", filename: "Zinc", projectId: "9" }]);
  });

  it.each([
    ["no instance", undefined, "mods.browse.errorNoInstance"],
    ["a vanilla instance", { ...instance, loader: "vanilla" as const }, "mods.browse.errorVanillaLoader"],
  ])("refuses with %s before asking the catalogue", async (_, target, title) => {
    const h = harness({ versions: async () => { throw new Error("asked"); } });
    await h.installer.install(hit, target);
    expect(h.toasts).toMatchObject([{ kind: "warning", title }]);
  });

  it("dismisses toasts of the previous instance when the instance changes", async () => {
    const h = harness({ answers: [{ kind: "instance_busy" }] });
    await h.installer.install(hit, instance);
    await h.installer.install({ ...hit, project_id: "other" }, { ...instance, id: "j" });
    h.installer.instanceChanged("j");
    expect(h.dismissed).toEqual([1]);
  });
});
