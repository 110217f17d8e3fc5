// Imported packs: the update-status store with its throttled sweep, the rules of the Imported
// list, the drawer's sections, and the version switch's direction and risks.
import { derived, get, writable, type Readable } from "svelte/store";
import type { Error as AppError, InstalledMod, InstanceWithStatus, LoaderKind, ModSource, Result } from "../bindings";
import type { ModpackInstanceUpdate, ModpackStatus, ModpackUpdateDiff, ModpackUpdateStatus, ModpackVersionEntry, PackOriginFile } from "./packApi";
import { packPageUrl } from "./browse";

export type ShownStatus = ModpackUpdateStatus | { kind: "checking" };

/** Sweeps not asked for by the user wait this long after the last one. */
export const SWEEP_INTERVAL_MS = 6 * 60 * 60 * 1000;

export interface PackUpdateDeps {
  check(instanceIds: string[]): Promise<Result<ModpackInstanceUpdate[], AppError>>;
  now?: () => number;
}

export function createPackUpdateStore(deps: PackUpdateDeps) {
  const statuses = writable<Record<string, ShownStatus>>({});
  const lastSweep = writable<number | undefined>(undefined);
  const now = deps.now ?? (() => Date.now());
  const count = derived(statuses, (s) => Object.values(s).filter((x) => x.kind === "update_available").length);
  return {
    subscribe: statuses.subscribe as Readable<Record<string, ShownStatus>>["subscribe"],
    lastSweep: { subscribe: lastSweep.subscribe } as Readable<number | undefined>,
    /** Packs with an update. */
    count,
    /**
     * Checks the given instances; within the interval of the last sweep only when forced.
     * Resolves whether it ran.
     */
    async sweep(instanceIds: string[], force = false): Promise<boolean> {
      const last = get(lastSweep);
      if (!force && last !== undefined && now() - last < SWEEP_INTERVAL_MS) return false;
      if (!instanceIds.length) return false;
      lastSweep.set(now());
      const before = get(statuses);
      statuses.update((s) => ({ ...s, ...Object.fromEntries(instanceIds.map((id) => [id, { kind: "checking" } as const])) }));
      const r = await deps.check(instanceIds).catch((error: unknown) => ({ status: "error" as const, error: error as AppError }));
      statuses.update((s) => {
        const next = { ...s };
        for (const id of instanceIds) {
          if (before[id]) next[id] = before[id];
          else delete next[id];
        }
        if (r.status === "ok") for (const e of r.data) next[e.instance_id] = e.status;
        return next;
      });
      return true;
    },
    /** Forgets an instance's status (after its pack changed). */
    drop(instanceId: string) {
      statuses.update((s) => {
        const next = { ...s };
        delete next[instanceId];
        return next;
      });
    },
  };
}
export type PackUpdateStore = ReturnType<typeof createPackUpdateStore>;

export const isPack = (i: Pick<InstanceWithStatus, "mrpack_name">) => !!i.mrpack_name;

/** The pack instances' ids, for a sweep of all of them. */
export const packIds = (list: InstanceWithStatus[]) => list.filter(isPack).map((i) => i.id);

export type ImportedSort = "newest" | "oldest" | "name";
export interface ImportedFilter {
  text: string;
  mc: string;
  loader: LoaderKind | "";
  sort: ImportedSort;
}

/** The pack instances the filters keep, in the chosen order. */
export function filterImported(list: InstanceWithStatus[], f: ImportedFilter): InstanceWithStatus[] {
  const text = f.text.trim().toLowerCase();
  const kept = list.filter(
    (i) => isPack(i) && (!f.mc || i.mc_version === f.mc) && (!f.loader || i.loader === f.loader)
      && (!text || (i.mrpack_name ?? "").toLowerCase().includes(text) || i.name.toLowerCase().includes(text)),
  );
  const byName = (a: InstanceWithStatus, b: InstanceWithStatus) => (a.mrpack_name ?? a.name).localeCompare(b.mrpack_name ?? b.name, undefined, { sensitivity: "base" });
  if (f.sort === "name") return kept.sort(byName);
  return kept.sort((a, b) => (f.sort === "newest" ? b.created_unix_ms - a.created_unix_ms : a.created_unix_ms - b.created_unix_ms) || byName(a, b));
}

/** The pack's page at its source, from the instance's record. */
export function instancePackUrl(i: Pick<InstanceWithStatus, "mrpack_source" | "mrpack_project_id">): string | undefined {
  if (!i.mrpack_project_id || !i.mrpack_source) return undefined;
  if (i.mrpack_source === "curseforge") return `https://www.curseforge.com/projects/${encodeURIComponent(i.mrpack_project_id)}`;
  return packPageUrl({ source: i.mrpack_source, slug: i.mrpack_project_id, project_id: i.mrpack_project_id });
}

export const PLATFORM_NAMES: Partial<Record<ModSource, string>> = { modrinth: "Modrinth", curseforge: "CurseForge", ftb: "FTB", atlauncher: "ATLauncher" };

export type ModBadge = "pack" | "added" | "manual";
export interface DrawerMod {
  mod: InstalledMod;
  badge: ModBadge;
}

const DIRECT_JAR = /^mods\/[^/]+\.jar$/;
const folderOf = (path: string) => path.split("/")[0];

/** What the drawer lists, worked out from the pack status and the installed mods. */
export function drawerSections(status: ModpackStatus, installed: InstalledMod[]) {
  const packShas = new Set(status.origin.files.map((f) => f.sha1.toLowerCase()));
  const mods: DrawerMod[] = installed.map((mod) => ({
    mod,
    badge: packShas.has(mod.sha1.toLowerCase()) ? "pack" : mod.source ? "added" : "manual",
  }));
  const removed = new Set(status.removed_files.map((f) => f.install_path));
  const present = status.origin.files.filter((f) => !DIRECT_JAR.test(f.install_path) && !removed.has(f.install_path));
  const inFolder = (folder: string) => present.filter((f) => folderOf(f.install_path) === folder);
  return {
    mods,
    resourcePacks: inFolder("resourcepacks"),
    shaderPacks: inFolder("shaderpacks"),
    configs: inFolder("config"),
    removed: status.removed_files,
    missing: status.missing_mods.filter((m) => m.state !== "installed"),
    skipped: status.origin.skipped_overrides ?? [],
    pending: status.pack_completion?.outstanding ?? [],
    inert: status.origin.inert_loader_jars ?? [],
  };
}

/** A file that came inside the pack archive has no address to fetch it again from. */
export const restorable = (f: PackOriginFile) => f.url !== "";

export type SwitchDirection = "upgrade" | "downgrade" | "reinstall" | "unknown";

/** Where a switch goes, by the versions' publication order, newest first. */
export function switchDirection(versions: ModpackVersionEntry[], installedId: string | null, targetId: string): SwitchDirection {
  if (!installedId) return "unknown";
  if (installedId === targetId) return "reinstall";
  const order = [...versions].sort((a, b) => (a.date_published < b.date_published ? 1 : a.date_published > b.date_published ? -1 : 0));
  const at = order.findIndex((v) => v.id === installedId);
  const to = order.findIndex((v) => v.id === targetId);
  if (at < 0 || to < 0) return "unknown";
  return to < at ? "upgrade" : "downgrade";
}

export type Risk =
  | { key: "riskMcChange"; values: { from: string; to: string } }
  | { key: "riskDowngrade"; values: Record<string, never> }
  | { key: "riskLoaderChange"; values: { from: string; to: string } }
  | { key: "riskCustomizationsUser"; values: { count: number } }
  | { key: "riskCustomizationsManual"; values: { count: number } }
  | { key: "riskBundledOverrides"; values: Record<string, never> };

/** The risks a switch review lists, in their order. */
export function switchRisks(diff: ModpackUpdateDiff, direction: SwitchDirection, mods: DrawerMod[]): Risk[] {
  const risks: Risk[] = [];
  const bump = diff.version_bump;
  if (bump && bump.old_game_version !== bump.new_game_version) risks.push({ key: "riskMcChange", values: { from: bump.old_game_version, to: bump.new_game_version } });
  if (direction === "downgrade" || direction === "unknown") risks.push({ key: "riskDowngrade", values: {} });
  if (bump && bump.old_loader_version !== bump.new_loader_version) risks.push({ key: "riskLoaderChange", values: { from: bump.old_loader_version ?? "—", to: bump.new_loader_version ?? "—" } });
  const user = mods.filter((m) => m.badge === "added").length;
  const manual = mods.filter((m) => m.badge === "manual").length;
  if (user) risks.push({ key: "riskCustomizationsUser", values: { count: user } });
  if (manual) risks.push({ key: "riskCustomizationsManual", values: { count: manual } });
  risks.push({ key: "riskBundledOverrides", values: {} });
  return risks;
}

/** The changelog parts of a switch: names the switch brings and names it takes away. */
export function switchChangelog(diff: ModpackUpdateDiff): { gained: string[]; lost: string[] } {
  return {
    gained: [...diff.added.map((f) => f.name || f.filename), ...diff.updated.map((u) => u.new.name || u.new.filename)],
    lost: diff.removed.map((f) => f.name || f.filename),
  };
}

export const hasChanges = (d: ModpackUpdateDiff) => d.added.length + d.removed.length + d.updated.length > 0;
export const gameVersionChanges = (d: ModpackUpdateDiff) => !!d.version_bump && d.version_bump.old_game_version !== d.version_bump.new_game_version;
