import { describe, expect, it, vi } from "vitest";
import type { ContentEntry, ExportModInfo, ModpackFile, ModpackImportOutcome, ModpackSummary, ModSource } from "../bindings";
import { Catalogue, type Dict } from "../i18n/catalogue";
import en from "../i18n/locales/en.json";
import ru from "../i18n/locales/ru.json";
import { SpeedMeter, phaseKey, phaseValues } from "../ops/store";
import type { ModpackHit, ModpackVersionEntry } from "./api";
import { groupFiles, groupOf, importKey, importRequest, installState, selectionState } from "./picker";
import { initialOptions, optionsToSend, proposedFileName, unlinkable } from "./export";
import { newestVersion, quickInstall, type InstallDeps } from "./install";
import { outcomeToast, runPackImport } from "./importRun";
import { progressFields } from "./packProgress";
import { setTransport } from "../ipc";

const file = (install_path: string, sha1: string, env_client: ModpackFile["env_client"] = "required", size = 1000): ModpackFile => ({
  project_id: "", version_id: "", name: install_path.split("/").at(-1)!, filename: install_path.split("/").at(-1)!, install_path, sha1, url: "", size, env_client, source: "modrinth",
});
const summary = (files: ModpackFile[], extra: Partial<ModpackSummary> = {}): ModpackSummary => ({
  format: "modrinth", name: "Sky", version: "1.0", game_version: "1.20.1", loader: "fabric", loader_version: null, files, unresolvable: [],
  has_overrides: false, has_client_overrides: false, has_saves_in_overrides: false, ...extra,
});
const catalogue = (code: string) => {
  const c = new Catalogue({ "en.json": en as Dict, "ru.json": ru as Dict });
  c.current = code;
  return (key: string, values?: Record<string, unknown>) => c.translate(key, values);
};

describe("the import picker", () => {
  it.each([
    ["mods/sodium.jar", "mods"], ["MODS/Upper.jar", "mods"], ["resourcepacks/faithful.zip", "resourcepacks"], ["shaderpacks/bsl.zip", "shaderpacks"],
    ["config/a.toml", "config"], ["defaultconfigs/b.toml", "config"], ["kubejs/startup.js", "scripts"], ["scripts/x.zs", "scripts"],
    ["modsextra/a.jar", "other"], ["options.txt", "other"], ["config", "other"],
  ])("puts %s under %s", (path, group) => expect(groupOf(path)).toBe(group));

  it("shows the groups in their fixed order, empty ones left out, with their sizes", () => {
    const groups = groupFiles([file("config/a.toml", "c1", "required", 10), file("mods/b.jar", "m1", "required", 5), file("mods/c.jar", "m2", "optional", 7), file("kubejs/x.js", "k1", "required", 0)]);
    expect(groups.map((g) => [g.id, g.files.map((f) => f.sha1), g.bytes])).toEqual([["mods", ["m1", "m2"], 12], ["config", ["c1"], 10], ["scripts", ["k1"], 0]]);
  });

  it("counts unticked required mods apart from other required files; optional ones warn of nothing", () => {
    const files = [file("mods/a.jar", "a"), file("mods/b.jar", "b", "optional"), file("config/c.toml", "c"), file("resourcepacks/d.zip", "d")];
    expect(selectionState(files, new Set(["a", "b", "c", "d"]))).toEqual({ ticked: 4, total: 4, requiredMods: 0, otherRequired: 0 });
    expect(selectionState(files, new Set(["a", "c", "d"]))).toEqual({ ticked: 3, total: 4, requiredMods: 0, otherRequired: 0 });
    expect(selectionState(files, new Set(["b"]))).toEqual({ ticked: 1, total: 4, requiredMods: 1, otherRequired: 2 });
  });

  it.each<[string, ModpackSummary, number, string | undefined, boolean]>([
    ["files, none ticked", summary([file("mods/a.jar", "a")]), 0, undefined, false],
    ["files, one ticked", summary([file("mods/a.jar", "a")]), 1, undefined, true],
    ["only overrides", summary([], { has_overrides: true }), 0, "modpacks.import.picker.bundledOnlyNotice", true],
    ["nothing at all", summary([]), 0, "modpacks.import.picker.nothingToInstall", false],
    ["only files to fetch by hand", summary([], { unresolvable: [{ reason: "distribution_disabled", mod_name: "X", manual_action_url: "", filename: "x.jar", size: 0, sha1: null, project_id: null }] }), 0, undefined, true],
  ])("with %s says what it must and lets Install run or not", (_, s, ticked, notice, can) => expect(installState(s, ticked)).toEqual({ notice, canInstall: can }));

  it("hands on each ticked hash once, the pack's name or the file's, and keys the import by path or catalogue", () => {
    const s = summary([file("mods/a.jar", "a"), file("mods/copy/a.jar", "a"), file("mods/b.jar", "b")], { name: "  " });
    const req = importRequest({ path: "/tmp/staged/Sky Pack.mrpack", summary: s, hints: null }, new Set(["a", "zz"]));
    expect(req).toEqual({ path: "/tmp/staged/Sky Pack.mrpack", selectedShas: ["a"], name: "Sky Pack.mrpack", hints: null });
    expect(importRequest({ path: "", summary: s, hints: null }, new Set()).name).toBe("modpack");
    expect(importKey(req)).toBe("/tmp/staged/Sky Pack.mrpack");
    expect(importKey({ path: "", hints: { source: "modrinth", projectId: "P", versionId: "V" } })).toBe("modrinth:P:V");
  });
});

describe("an import's progress and outcome", () => {
  it("follows bytes while a download has a total, files while installing or extracting, else nothing", () => {
    const meter = new SpeedMeter();
    const installing = { phase: "installing_file", current: 2, total: 5, file_name: "a.jar" } as const;
    expect(progressFields(installing, { phase: "downloading", current: 10, total: 100 }, meter, 0).progress).toEqual({ current: 10, total: 100, unit: "bytes" });
    expect(progressFields(installing, { phase: "downloading", current: 10, total: null }, meter, 0).progress).toEqual({ current: 2, total: 5, unit: "files" });
    expect(progressFields({ phase: "extracting_overrides", current: 0, total: 9 }, undefined, meter, 0).progress).toEqual({ current: 0, total: 9, unit: "files" });
    expect(progressFields({ phase: "enriching" }, undefined, meter, 0)).toEqual({ phase: "enriching", progress: null, rate: null });
  });

  it.each([
    ["en", "creating_instance", "Creating instance Sky…"], ["en", "extracting_overrides", "Extracting overrides 3/10…"], ["en", "enriching", "Identifying bundled mods…"],
    ["ru", "inspecting", "Проверяем пакет…"], ["ru", "done", "Готово."],
  ])("words a %s pack import in phase %s", (code, phase, text) => {
    const tr = catalogue(code);
    const op = { kind: "pack-import" as const, phase, progress: { current: 3, total: 10, unit: "files" as const }, title: "Sky" };
    expect(tr(phaseKey(op.kind, op.phase)!, phaseValues(op, tr))).toBe(text);
    expect(phaseKey("pack-import", "installing_file")).toBeUndefined();
  });

  const outcome = (o: Partial<ModpackImportOutcome>) => ({ instance: { name: "Sky (2)" }, skipped_overrides: [], inert_loader_jars: [], details: [], ...o }) as unknown as ModpackImportOutcome;
  it("toasts skipped overrides first, then jars for another loader, else the plain line", () => {
    const tr = catalogue("en");
    const both = outcome({ skipped_overrides: [{ path: "mods/huge.jar", size: 210 * 1024 * 1024 + 5 }], inert_loader_jars: [{ filename: "f.jar", detected_loader: "forge" }] });
    expect(outcomeToast(tr, both)).toEqual({ title: "Imported Sky (2) — 1 bundled file skipped", lines: ["huge.jar (210 MB) — too large to be a loadable mod; skipped"] });
    expect(outcomeToast(tr, outcome({ inert_loader_jars: [{ filename: "f.jar", detected_loader: "forge" }, { filename: "g.jar", detected_loader: "neoforge" }] })))
      .toEqual({ title: "Imported Sky (2) — 2 bundled files won't load", lines: ["f.jar — built for forge, not loaded", "g.jar — built for neoforge, not loaded"] });
    expect(outcomeToast(catalogue("ru"), outcome({}))).toEqual({ title: "Sky (2) импортирован", lines: [] });
  });
});

describe("one import per pack", () => {
  it("ignores a second import of a pack still importing, and takes the next one once it ends", async () => {
    setTransport({ invoke: async (cmd) => (cmd === "list_instances" ? [] : null), connect: () => undefined });
    let finish!: (r: { status: "error"; error: unknown }) => void;
    const run = vi.fn(() => new Promise<{ status: "error"; error: unknown }>((r) => (finish = r)));
    const req = { path: "/tmp/staged/sky.mrpack", selectedShas: ["a"], name: "Sky", hints: null };
    const first = runPackImport(req, run as never);
    await vi.waitFor(() => expect(run).toHaveBeenCalledTimes(1));
    await runPackImport({ ...req, selectedShas: [] }, run as never);
    expect(run).toHaveBeenCalledTimes(1);
    finish({ status: "error", error: { kind: "cancelled" } });
    await first.catch(() => undefined);
    const again = runPackImport(req, run as never);
    await vi.waitFor(() => expect(run).toHaveBeenCalledTimes(2));
    finish({ status: "error", error: { kind: "cancelled" } });
    await again.catch(() => undefined);
    setTransport(undefined);
  });
});

describe("quick install", () => {
  const v = (id: string, mc: string, date: string): ModpackVersionEntry => ({ id, name: id, version_number: id, game_versions: [mc], loaders: ["fabric"], date_published: date }) as ModpackVersionEntry;
  const versions = [v("old", "1.20.1", "2026-01-01T00:00:00Z"), v("new", "1.21.1", "2026-03-01T00:00:00Z"), v("mid", "1.20.1", "2026-02-01T00:00:00Z")];
  const hit = { source: "modrinth" as ModSource, project_id: "P", distribution_allowed: null } as ModpackHit;
  const deps = (over: Partial<InstallDeps> = {}) => ({
    versions: vi.fn(async () => ({ status: "ok" as const, data: versions })),
    fetch: vi.fn(async () => ({ status: "ok" as const, data: "/staged/p.mrpack" })),
    open: vi.fn(async () => true),
    ...over,
  });

  it("takes the newest version, of the filter's game version when set", () => {
    expect(newestVersion(versions, "")?.id).toBe("new");
    expect(newestVersion(versions, " 1.20.1 ")?.id).toBe("mid");
    expect(newestVersion(versions, "1.16.5")).toBeUndefined();
  });

  it("fetches it and opens the picker with where it came from", async () => {
    const d = deps();
    expect(await quickInstall(d, hit, "1.20.1")).toBe("opened");
    expect(d.fetch).toHaveBeenCalledWith("modrinth", "P", "mid");
    expect(d.open).toHaveBeenCalledWith("/staged/p.mrpack", { source: "modrinth", projectId: "P", versionId: "mid" });
  });

  it.each<[string, Partial<InstallDeps>, string, Partial<ModpackHit>]>([
    ["no version for the filter", {}, "1.16.5", {}],
    ["unreadable versions", { versions: async () => ({ status: "error", error: { kind: "mods_not_found", source: "modrinth" } }) }, "", {}],
    ["a failed fetch", { fetch: async () => ({ status: "error", error: { kind: "modpack_cf_distribution_disabled", pack_name: "x" } }) }, "", {}],
    ["downloads disabled", {}, "", { distribution_allowed: false }],
  ])("opens the details instead on %s", async (_, over, mc, hitOver) => {
    const d = deps(over);
    expect(await quickInstall(d, { ...hit, ...hitOver }, mc)).toBe("details");
    expect(d.open).not.toHaveBeenCalled();
  });
});

describe("the export dialog", () => {
  const mod = (sha1: string, source: ModSource | null, has_ids: boolean): ExportModInfo => ({ sha1, name: sha1, filename: `${sha1}.jar`, source, has_ids });
  const mods = [mod("mr", "modrinth", true), mod("cf", "curseforge", true), mod("local", null, false), mod("ftb", "ftb", true), mod("unknownsrc", "modrinth", false)];

  it.each<[string, "modrinth" | "curseforge", "lightweight" | "full", string[]]>([
    ["Modrinth lightweight", "modrinth", "lightweight", ["local", "ftb", "unknownsrc"]],
    ["CurseForge lightweight", "curseforge", "lightweight", ["mr", "local", "ftb", "unknownsrc"]],
    ["Modrinth full", "modrinth", "full", ["mr", "cf", "local", "ftb", "unknownsrc"]],
    ["CurseForge full", "curseforge", "full", ["mr", "cf", "local", "ftb", "unknownsrc"]],
  ])("%s lists the mods it cannot link to", (_, format, mode, shas) => expect(unlinkable(mods, format, mode).map((m) => m.sha1)).toEqual(shas));

  it("bundles the ticked unlinkable mods in lightweight mode and sends no list in full mode", () => {
    const o = initialOptions("Sky", []);
    expect(optionsToSend(o, mods, new Set(["local", "mr"])).bundle_shas).toEqual(["local"]);
    expect(optionsToSend({ ...o, mode: "full" }, mods, new Set(["local", "mr"])).bundle_shas).toEqual([]);
  });

  it("starts with content whose folder can't be read off and worlds off", () => {
    const row = (category: ContentEntry["category"], location: ContentEntry["location"]): ContentEntry => ({ category, file_count: 1, total_bytes: 1, location });
    const o = initialOptions("Sky", [row("config", { kind: "unreadable", reason: "denied" }), row("resource_packs", { kind: "linked", target: "/x" }), row("saves", { kind: "local" })]);
    expect(o).toMatchObject({ format: "modrinth", mode: "lightweight", include_config: false, include_resourcepacks: true, include_shaderpacks: true, include_worlds: false, metadata: { name: "Sky", version: "1.0.0", author: "", summary: "" } });
  });

  it.each([
    ["My Pack!", "1.0.0", "modrinth", "my-pack-1.0.0.mrpack"],
    ["  --Über  Mods 2--  ", "2.1", "curseforge", "ber-mods-2-2.1.zip"],
    ["!!!", "1.0.0", "modrinth", "modpack-1.0.0.mrpack"],
  ] as const)("proposes a file name for %s %s", (name, version, format, expected) => expect(proposedFileName(name, version, format)).toBe(expected));
});
