// Installing a catalogue mod from a card or the details: refuse what cannot work, pick the
// build, ask through the install dialog when the plan has choices, run it through the install
// runner and tell the outcome.
import { writable, type Readable } from "svelte/store";
import type { CommandResult } from "../ipc";
import type { AssetUpdateOutcome, DatapackUpdateOutcome, Error as AppError, InstallPlan, InstalledAsset, InstalledDatapack, InstalledMod, LibraryInstall, LoaderKind, ModSource, ModSummary, ModVersion } from "../bindings";
import { refreshToast, updateToast, wordLine, type Toast as PackToast } from "../datapacks/library";
import type { ToastLine } from "../widgets/toasts";
import { alreadyInstalled, classifyFailure, LOADER_LABELS, pickVersion, planNeedsDialog, planProjects, previousKept, projectKey, refProjectId } from "./browse";
import { versionRef, type InstallSummary, type VersionRef } from "./installApi";
import type { RunRequest } from "./runner";

export interface InstanceFacts {
  id: string;
  name: string;
  mc_version: string;
  loader: LoaderKind;
}

/** A CurseForge project that refused the download, for the Find-alternative dialog. */
export interface AlternativeTarget {
  instanceId: string;
  name: string;
  /** The refused build's file name when known; the search starts from it. */
  filename: string;
  projectId: string;
}

export interface UnresolvableRow {
  name: string;
  key: string;
  values: Record<string, string>;
}

/** What the install dialog shows; it answers the optional builds the player ticked, or null. */
export interface DialogRequest {
  name: string;
  version: ModVersion;
  plan: InstallPlan;
  names: Map<string, string>;
  unresolvable: UnresolvableRow[];
  instance: InstanceFacts;
}

export interface InstallerDeps {
  versions(source: ModSource, projectId: string, mcVersion: string | null, loader: LoaderKind | null): Promise<CommandResult<ModVersion[], AppError>>;
  plan(instanceId: string, primary: ModVersion, mcVersion: string, loader: LoaderKind): Promise<CommandResult<InstallPlan, AppError>>;
  projectNames(source: ModSource, ids: string[]): Promise<Map<string, string>>;
  install(instanceId: string, primary: VersionRef, optionalDeps: VersionRef[], allowOffPlatform: boolean): Promise<CommandResult<InstallSummary, AppError>>;
  run<T, E>(req: RunRequest<T, E>): Promise<CommandResult<T, E>>;
  ask(req: DialogRequest): Promise<ModVersion[] | null>;
  askOffPlatform(name: string, version: ModVersion, instance: InstanceFacts): Promise<boolean>;
  toast: {
    success(title: string, lines: ToastLine[]): number;
    warning(title: string, lines: ToastLine[], action?: { label: string; run: () => void }): number;
    dismiss(id: number): void;
  };
  translate(key: string, values?: Record<string, unknown>): string;
  describe(error: AppError): string;
  openProject(source: ModSource, projectId: string): void;
  findOnModrinth(target: AlternativeTarget): void;
  installed(): InstalledMod[];
  changed(): void;
  /** Replaces an installed mod by another build of it. */
  update(instanceId: string, oldSha1: string, target: ModVersion, allowOffPlatform: boolean): Promise<CommandResult<InstallSummary, AppError>>;
  assetInstall(instanceId: string, version: ModVersion, kind: AssetKind): Promise<CommandResult<null, AppError>>;
  assetUpdate(instanceId: string, kind: AssetKind, oldFilename: string, target: ModVersion): Promise<CommandResult<AssetUpdateOutcome, AppError>>;
  installedAssets(kind: AssetKind): InstalledAsset[];
  assetsChanged(instanceId: string, kind: AssetKind): void;
  datapackVersions(source: ModSource, projectId: string, mcVersion: string): Promise<CommandResult<ModVersion[], AppError>>;
  datapackInstall(instanceId: string, version: ModVersion): Promise<CommandResult<LibraryInstall, AppError>>;
  datapackUpdate(instanceId: string, oldFilename: string, target: ModVersion): Promise<CommandResult<DatapackUpdateOutcome, AppError>>;
  /** The instance's library packs, for whether a pick is new or an update. */
  libraryPacks(): InstalledDatapack[];
  datapacksChanged(instanceId: string): void;
  /** The world picker for a pack just added to the library. */
  pickWorlds(instanceId: string, pack: { filename: string; name: string }): Promise<void>;
}

export type AssetKind = "resource_pack" | "shader";

const isRelease = (mc: string) => /^\d+\.\d+(\.\d+)?$/.test(mc);

export function createInstaller(deps: InstallerDeps) {
  const busy = writable<Set<string>>(new Set());
  let busyNow = new Set<string>();
  const setBusy = (key: string, on: boolean) => {
    busyNow = new Set(busyNow);
    if (on) busyNow.add(key);
    else busyNow.delete(key);
    busy.set(busyNow);
  };
  const shown: { instanceId: string; toast: number }[] = [];
  const remember = (instanceId: string, toast: number) => shown.push({ instanceId, toast });
  const t = deps.translate;

  function failed(instance: InstanceFacts, name: string, error: AppError, retry: () => void) {
    remember(instance.id, deps.toast.warning(t("mods.browse.toastInstallFailedWithMod", { name }), [deps.describe(error)], { label: t("mods.browse.toastRetry"), run: retry }));
  }

  /** One piece of work per project at a time; a second click meanwhile does nothing. */
  async function guarded(hit: Pick<ModSummary, "source" | "project_id">, work: () => Promise<void>) {
    const key = projectKey(hit.source, hit.project_id);
    if (busyNow.has(key)) return;
    setBusy(key, true);
    try {
      await work();
    } finally {
      setBusy(key, false);
    }
  }

  async function install(hit: Pick<ModSummary, "source" | "project_id" | "name">, instance: InstanceFacts | undefined, picked?: ModVersion): Promise<void> {
    if (!instance) {
      deps.toast.warning(t("mods.browse.errorNoInstance"), []);
      return;
    }
    if (instance.loader === "vanilla") {
      remember(instance.id, deps.toast.warning(t("mods.browse.errorVanillaLoader"), []));
      return;
    }
    await guarded(hit, () => installGuarded(hit, instance, picked));
  }

  /**
   * Runs an install or update through the runner; a build refused as not for this instance is
   * asked about once and tried again with consent. Undefined when the player declined.
   */
  async function runAsking(kind: "mod-install" | "mod-update", name: string, version: ModVersion, instance: InstanceFacts, projects: string[] | undefined, call: (allowOffPlatform: boolean) => Promise<CommandResult<InstallSummary, AppError>>) {
    let allowOffPlatform = false;
    for (;;) {
      const allow = allowOffPlatform;
      const result = await deps.run<InstallSummary, AppError>({ kind, instanceId: instance.id, title: name, projects, run: () => call(allow), details: (s) => s.details });
      if (result.status === "ok" || allowOffPlatform || result.error?.kind !== "mod_version_not_for_instance") return result;
      if (!(await deps.askOffPlatform(name, version, instance))) return undefined;
      allowOffPlatform = true;
    }
  }

  /** Another build of an installed mod replaces it in place. */
  async function updateInPlace(hit: Pick<ModSummary, "source" | "project_id" | "name">, instance: InstanceFacts, old: InstalledMod, target: ModVersion) {
    const result = await runAsking("mod-update", hit.name, target, instance, undefined, (allow) => deps.update(instance.id, old.sha1, target, allow));
    if (!result) return;
    if (result.status === "ok") {
      const added = result.data.installed_dependencies;
      remember(instance.id, deps.toast.success(t("browse.updated", { name: result.data.primary_name || hit.name }), added.length ? [t("browse.installedDeps", { names: added.join(", ") })] : []));
      deps.changed();
      return;
    }
    const lines = [deps.describe(result.error), ...(previousKept(result.error) ? [t("browse.previousKept")] : [])];
    remember(instance.id, deps.toast.warning(t("browse.updateFailed", { name: hit.name }), lines, { label: t("mods.browse.toastRetry"), run: () => void install(hit, instance, target) }));
  }

  /** A pack's build: the pick, or the newest listed for the game version; none is told. */
  async function packBuild(hit: Pick<ModSummary, "source" | "project_id" | "name">, instance: InstanceFacts, picked: ModVersion | undefined, list: () => ReturnType<InstallerDeps["versions"]>, retry: () => void) {
    if (picked) return picked;
    const listed = await list();
    if (listed.status === "error") return void failed(instance, hit.name, listed.error, retry);
    const version = listed.data[0];
    if (!version) remember(instance.id, deps.toast.warning(t("mods.detail.noCompatVersionAsset", { mc: instance.mc_version }), []));
    return version;
  }

  /** A pack's refused download offers its page; anything else is told with Retry. */
  function packFailed(hit: Pick<ModSummary, "name">, instance: InstanceFacts, error: AppError, retry: () => void) {
    const refusal = classifyFailure(error, { primaryName: hit.name, names: new Map(), installed: [] });
    if (refusal.kind === "distribution") {
      const action = { label: t("catalogue.install.openOn", { platform: refusal.platform }), run: () => deps.openProject(refusal.source as ModSource, refusal.projectId) };
      remember(instance.id, deps.toast.warning(t("mods.browse.distributionDisabledTitle", { mod: hit.name }), [t("mods.browse.distributionDisabledBody", { platform: refusal.platform })], action));
    } else failed(instance, hit.name, error, retry);
  }

  /** A resource pack or shader: the pick, or the newest build for the game version. */
  async function installAsset(hit: Pick<ModSummary, "source" | "project_id" | "name">, instance: InstanceFacts | undefined, kind: AssetKind, picked?: ModVersion): Promise<void> {
    if (!instance) {
      deps.toast.warning(t("mods.browse.errorNoInstance"), []);
      return;
    }
    await guarded(hit, async () => {
      const retry = () => void installAsset(hit, instance, kind, picked);
      const target = await packBuild(hit, instance, picked, () => deps.versions(hit.source, hit.project_id, instance.mc_version, null), retry);
      if (!target) return;
      const old = deps.installedAssets(kind).find((a) => a.source === target.source && a.project_id === target.project_id);
      if (old?.version_id === target.version_id) return;
      const result = old ? await deps.assetUpdate(instance.id, kind, old.filename, target) : await deps.assetInstall(instance.id, target, kind);
      deps.assetsChanged(instance.id, kind);
      if (result.status === "ok") {
        remember(instance.id, deps.toast.success(t(old ? "browse.updated" : "mods.browse.toastInstalledMod", { name: hit.name }), []));
        return;
      }
      packFailed(hit, instance, result.error, retry);
    });
  }

  /**
   * A datapack: the pick, or the newest datapack build for the game version; a pack already in
   * the library is updated in place, a new one gets the world picker.
   */
  async function installDatapack(hit: Pick<ModSummary, "source" | "project_id" | "name">, instance: InstanceFacts | undefined, picked?: ModVersion): Promise<void> {
    if (!instance) {
      deps.toast.warning(t("mods.browse.errorNoInstance"), []);
      return;
    }
    await guarded(hit, async () => {
      const retry = () => void installDatapack(hit, instance, picked);
      const target = await packBuild(hit, instance, picked, () => deps.datapackVersions(hit.source, hit.project_id, instance.mc_version), retry);
      if (!target) return;
      const old = deps.libraryPacks().find((p) => p.source === target.source && p.project_id === target.project_id);
      if (old?.version_id === target.version_id) return;
      const tell = (toast: PackToast | undefined) => toast && remember(instance.id, deps.toast.warning(t(toast.title.key, toast.title.values), toast.lines.map((l) => wordLine(l, t))));
      if (old) {
        const result = await deps.datapackUpdate(instance.id, old.filename, target);
        deps.datapacksChanged(instance.id);
        if (result.status === "error") return packFailed(hit, instance, result.error, retry);
        const warning = updateToast(hit.name, result.data, deps.describe);
        if (warning) tell(warning);
        else remember(instance.id, deps.toast.success(t("browse.updated", { name: hit.name }), []));
        return;
      }
      const result = await deps.datapackInstall(instance.id, target);
      deps.datapacksChanged(instance.id);
      if (result.status === "error") return packFailed(hit, instance, result.error, retry);
      remember(instance.id, deps.toast.success(t("mods.browse.toastInstalledMod", { name: hit.name }), []));
      tell(refreshToast(hit.name, result.data.refreshed, deps.describe));
      await deps.pickWorlds(instance.id, { filename: result.data.pack.filename, name: hit.name });
    });
  }

  async function chooseVersion(hit: Pick<ModSummary, "source" | "project_id" | "name">, instance: InstanceFacts): Promise<ModVersion | undefined> {
    const retry = () => void install(hit, instance);
    const listed = await deps.versions(hit.source, hit.project_id, instance.mc_version, instance.loader);
    if (listed.status === "error") return void failed(instance, hit.name, listed.error, retry);
    let all: ModVersion[] = [];
    if (!listed.data.length) {
      const any = await deps.versions(hit.source, hit.project_id, null, null);
      if (any.status === "error") return void failed(instance, hit.name, any.error, retry);
      all = any.data;
    }
    const pick = pickVersion(listed.data, all, isRelease, { mod: hit.name, mcVersion: instance.mc_version, profile: instance.name, loader: instance.loader });
    if (pick.ok) return pick.version;
    remember(instance.id, deps.toast.warning(t(pick.key, pick.values), []));
    return undefined;
  }

  /** Why each unresolvable requirement has no build, with the same wording as a direct pick. */
  async function unresolvableRows(plan: InstallPlan, names: Map<string, string>, instance: InstanceFacts): Promise<UnresolvableRow[]> {
    const keys: Record<string, string> = {
      "mods.browse.errorNoVersionForMc": "mods.depDialog.unresolvableRowNoMc",
      "mods.browse.errorWrongLoader": "mods.depDialog.unresolvableRowWrongLoader",
      "mods.browse.errorNoCompatibleVersion": "mods.depDialog.unresolvableRowNoVersions",
    };
    return Promise.all(
      plan.unresolvable.map(async (ref) => {
        const id = refProjectId(ref);
        const name = names.get(projectKey(ref.source, id)) ?? id;
        const any = await deps.versions(ref.source, id, null, null);
        const pick = pickVersion([], any.status === "ok" ? any.data : [], isRelease, { mod: name, mcVersion: instance.mc_version, profile: instance.name, loader: instance.loader });
        return pick.ok ? { name, key: keys["mods.browse.errorNoCompatibleVersion"], values: { name } } : { name, key: keys[pick.key], values: { ...pick.values, name } };
      }),
    );
  }

  async function installGuarded(hit: Pick<ModSummary, "source" | "project_id" | "name">, instance: InstanceFacts, picked?: ModVersion) {
    const retry = () => void install(hit, instance, picked);
    const version = picked ?? (await chooseVersion(hit, instance));
    if (!version) return;
    // The same build is there already; another build of the project replaces it in place.
    const old = deps.installed().find((m) => m.source === version.source && m.project_id === version.project_id);
    if (old?.version_id === version.version_id) return;
    if (old) return updateInPlace(hit, instance, old, version);

    const planned = await deps.plan(instance.id, version, instance.mc_version, instance.loader);
    if (planned.status === "error") return failed(instance, hit.name, planned.error, retry);
    const plan = planned.data;
    const names = new Map<string, string>([[projectKey(hit.source, hit.project_id), hit.name]]);
    for (const [source, ids] of planProjects(plan)) {
      for (const [id, name] of await deps.projectNames(source, ids)) names.set(projectKey(source, id), name);
    }
    const nameOf = (v: ModVersion) => names.get(projectKey(v.source, v.project_id)) ?? v.name;

    let optional: ModVersion[] = [];
    if (planNeedsDialog(plan, version, instance.loader)) {
      const unresolvable = await unresolvableRows(plan, names, instance);
      const answer = await deps.ask({ name: hit.name, version, plan, names, unresolvable, instance });
      if (!answer) return;
      optional = answer;
    }
    const chosen = [...plan.required.map((d) => d.version), ...optional, ...plan.optional.filter((o) => optional.some((v) => v.version_id === o.version.version_id)).flatMap((o) => o.requires.map((r) => r.version))];
    const projects = [version.project_id, ...chosen.map((v) => v.project_id)];

    const result = await runAsking("mod-install", hit.name, version, instance, projects, (allow) => deps.install(instance.id, versionRef(version), optional.map(versionRef), allow));
    if (!result) return;
    if (result.status === "ok") {
      const summary = result.data;
      const already = alreadyInstalled([...new Set(chosen.map(nameOf))], summary.installed_dependencies);
      remember(instance.id, deps.toast.success(t("mods.browse.toastInstalledMod", { name: summary.primary_name || hit.name }), already.map((n) => t("mods.browse.toastDepAlreadyInstalled", { name: n }))));
      deps.changed();
      return;
    }
    const refusal = classifyFailure(result.error, { primaryName: hit.name, names, installed: deps.installed() });
    if (refusal.kind === "distribution") {
      const action = refusal.source === "curseforge"
        ? { label: t("mods.browse.distributionDisabledAction"), run: () => deps.findOnModrinth({ instanceId: instance.id, name: refusal.mod, filename: refusal.projectId === version.project_id ? version.primary_file.filename : refusal.mod, projectId: refusal.projectId }) }
        : { label: t("catalogue.install.openOn", { platform: refusal.platform }), run: () => deps.openProject(refusal.source as ModSource, refusal.projectId) };
      remember(instance.id, deps.toast.warning(t("mods.browse.distributionDisabledTitle", { mod: refusal.mod }), [t("mods.browse.distributionDisabledBody", { platform: refusal.platform })], action));
    } else if (refusal.kind === "conflict") {
      remember(instance.id, deps.toast.warning(t("mods.browse.errorFilenameConflictNamed", { newMod: refusal.newMod, filename: refusal.filename, existingMod: refusal.existingMod }), []));
    } else {
      failed(instance, hit.name, result.error, retry);
    }
  }

  return {
    busy: busy as Readable<Set<string>>,
    install,
    installAsset,
    installDatapack,
    /** Toasts about another instance go when the instance changes. */
    instanceChanged(instanceId: string | undefined) {
      for (let i = shown.length - 1; i >= 0; i--) {
        if (shown[i].instanceId !== instanceId) {
          deps.toast.dismiss(shown[i].toast);
          shown.splice(i, 1);
        }
      }
    },
  };
}

export const loaderLabel = (l: LoaderKind) => LOADER_LABELS[l] ?? l;
