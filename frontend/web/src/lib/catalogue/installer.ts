// The one installer of the page, wired to the back end, the operations store and the toasts;
// its questions are answered by the dialog host the Browse view mounts.
import { writable } from "svelte/store";
import { commands, events, type InstalledAsset, type InstalledDatapack, type InstalledMod, type ModSource, type ModVersion } from "../bindings";
import { bumpDatapackList } from "../datapacks/library";
import { pickWorldsAfterInstall } from "../datapacks/state";
import { assetListChanged } from "../packs/packList";
import { operations } from "../ops/store";
import { toasts } from "../widgets/toasts";
import { openLink } from "../widgets/links";
import { describeFailure, translate } from "../i18n";
import { projectPageUrl } from "./browse";
import { createInstaller, type AlternativeTarget, type AssetKind, type DialogRequest, type InstanceFacts } from "./install";
import { modsUpdateOne } from "./updateApi";
import { modsInstallWithDeps } from "./installApi";
import { runModInstall, type RunRequest } from "./runner";

export type Question =
  | { kind: "plan"; request: DialogRequest; answer: (chosen: ModVersion[] | null) => void }
  | { kind: "offPlatform"; name: string; version: ModVersion; instance: InstanceFacts; answer: (yes: boolean) => void };

/** The question the dialog host shows, if any. */
export const question = writable<Question | undefined>(undefined);
/** How many dialog hosts are mounted; a spare one asks only while it is the only one. */
export const dialogHosts = writable(0);
/** The installed rows of the shown instance, kept by the Browse view. */
export const installedRows = writable<InstalledMod[]>([]);
/** Bumped after an install so the views re-read what is installed. */
export const installedChanged = writable(0);
/** A search the Browse view should run: a source and a text. */
export const searchRequest = writable<{ source: ModSource; query: string } | undefined>(undefined);
/** The project the Find-alternative dialog of the Browse view is open for. */
export const alternativeFor = writable<AlternativeTarget | undefined>(undefined);

/** Runs one install or update as an operation that follows the back end's progress. */
export const runTracked = <T, E>(req: RunRequest<T, E>) =>
  runModInstall({ ops: operations, listenProgress: (cb) => events.modInstallProgress.listen((e) => cb(e.payload)) }, req);

let rows: InstalledMod[] = [];
installedRows.subscribe((r) => (rows = r));
/** The installed packs of the shown instance, per kind, kept by the Browse view. */
export const installedAssetRows = writable<Partial<Record<AssetKind, InstalledAsset[]>>>({});
let assetRows: Partial<Record<AssetKind, InstalledAsset[]>> = {};
installedAssetRows.subscribe((r) => (assetRows = r));
/** The datapack library of the shown instance, kept by the Browse view. */
export const libraryRows = writable<InstalledDatapack[]>([]);
let libraryNow: InstalledDatapack[] = [];
libraryRows.subscribe((r) => (libraryNow = r));

export const installer = createInstaller({
  versions: (source, projectId, mc, loader) => commands.modsVersions(source, projectId, mc, loader),
  plan: (instanceId, primary, mc, loader) => commands.modsResolveInstallPlan(instanceId, primary, mc, loader),
  async projectNames(source, ids) {
    const r = await commands.modsProjects(source, ids).catch(() => undefined);
    return new Map(r?.status === "ok" ? r.data.map((s) => [s.project_id, s.name]) : []);
  },
  install: modsInstallWithDeps,
  run: runTracked,
  ask: (request) => new Promise((answer) => question.set({ kind: "plan", request, answer: (v) => (question.set(undefined), answer(v)) })),
  askOffPlatform: (name, version, instance) =>
    new Promise((answer) => question.set({ kind: "offPlatform", name, version, instance, answer: (v) => (question.set(undefined), answer(v)) })),
  toast: {
    success: (title, lines) => toasts.success(title, lines),
    warning: (title, lines, action) => (action ? toasts.actionToast("warning", title, action, lines) : toasts.warning(title, lines)),
    dismiss: (id) => toasts.dismiss(id),
  },
  translate: (key, values) => translate(key, values as never),
  describe: describeFailure,
  openProject: (source, projectId) => void openLink(projectPageUrl(source, { projectId })),
  findOnModrinth: (target) => alternativeFor.set(target),
  installed: () => rows,
  changed: () => installedChanged.update((n) => n + 1),
  update: modsUpdateOne,
  assetInstall: (instanceId, version, kind) => commands.assetInstall(instanceId, version, kind),
  assetUpdate: (instanceId, kind, oldFilename, target) => commands.assetUpdateOne(instanceId, kind, oldFilename, target),
  installedAssets: (kind) => assetRows[kind] ?? [],
  assetsChanged: (instanceId, kind) => assetListChanged.set({ instanceId, kind, at: Date.now() }),
  datapackVersions: (source, projectId, mc) => commands.modsDatapackVersions(source, projectId, mc),
  datapackInstall: (instanceId, version) => commands.datapacksInstallFromVersion(instanceId, version),
  datapackUpdate: (instanceId, oldFilename, target) => commands.datapacksUpdateOne(instanceId, oldFilename, target),
  libraryPacks: () => libraryNow,
  datapacksChanged: bumpDatapackList,
  pickWorlds: pickWorldsAfterInstall,
});
