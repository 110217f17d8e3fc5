// The catalogue browser's decisions that do not need a screen: which hits count as installed,
// which build a pick installs, whether the install dialog must ask, where a project page is,
// and how an install refusal is told.
import type {
  ContentKind, CrossAlias, InstalledAsset, DepProjectRef, Error as AppError, InstallPlan, InstalledMod, LoaderKind, ModSearchQuery, ModSort, ModSource,
  ModSummary, ModVersion,
} from "../bindings";

export const LOADER_LABELS: Record<LoaderKind, string> = { vanilla: "Vanilla", fabric: "Fabric", quilt: "Quilt", forge: "Forge", neoforge: "NeoForge" };
export const SOURCE_LABELS: Partial<Record<ModSource, string>> = { modrinth: "Modrinth", curseforge: "CurseForge", hangar: "Hangar" };
export const SORTS: ModSort[] = ["downloads", "relevance", "updated"];
export const PAGE_SIZES = [10, 20, 50, 100];
export const MOD_LOADERS: LoaderKind[] = ["fabric", "quilt", "forge", "neoforge"];

export const projectKey = (source: string, projectId: string) => `${source}:${projectId}`;

/** Lower case, letters and digits only: "Sodium Extra" and "sodium-extra" meet. */
export const normaliseName = (name: string) => name.normalize("NFKD").toLowerCase().replace(/[^\p{L}\p{N}]+/gu, "");

export interface InstalledLookup {
  find(hit: Pick<ModSummary, "source" | "project_id" | "name">): InstalledMod | undefined;
}

/** Installed mods by catalogue project, then through the cross-catalogue aliases, then by name. */
export function installedLookup(mods: InstalledMod[], aliases: CrossAlias[]): InstalledLookup {
  const byProject = new Map<string, InstalledMod>();
  const byName = new Map<string, InstalledMod>();
  for (const m of mods) {
    if (m.source && m.project_id) byProject.set(projectKey(m.source, m.project_id), m);
    const n = normaliseName(m.name);
    if (n && !byName.has(n)) byName.set(n, m);
  }
  const alias = new Map<string, string>();
  for (const a of aliases) alias.set(projectKey(a.alias_source, a.alias_project_id), projectKey(a.own_source, a.own_project_id));
  return {
    find(hit) {
      const key = projectKey(hit.source, hit.project_id);
      const direct = byProject.get(key);
      if (direct) return direct;
      const own = alias.get(key);
      const viaAlias = own ? byProject.get(own) : undefined;
      if (viaAlias) return viaAlias;
      const n = normaliseName(hit.name);
      return n ? byName.get(n) : undefined;
    },
  };
}

export interface Filters {
  query: string;
  sort: ModSort;
  loader: LoaderKind | null;
  mcVersion: string | null;
  showInstalled: boolean;
}

/** The catalogue query of a page; only mods filter by loader. */
export function searchQuery(source: ModSource, f: Filters, page: number, pageSize: number, kind: ContentKind = "mod"): ModSearchQuery {
  return { source, kind, query: f.query.trim(), mc_version: f.mcVersion, loader: kind === "mod" ? f.loader : null, sort: f.sort, page_size: pageSize, offset: page * pageSize };
}

/** Installed packs by catalogue project. */
export function assetLookup(rows: InstalledAsset[]): (hit: Pick<ModSummary, "source" | "project_id">) => InstalledAsset | undefined {
  const byProject = new Map<string, InstalledAsset>();
  for (const r of rows) if (r.source && r.project_id) byProject.set(projectKey(r.source, r.project_id), r);
  return (hit) => byProject.get(projectKey(hit.source, hit.project_id));
}

/** Active filters for "Clear all": a loader, a game version, and hiding installed hits. */
export const activeFilterCount = (f: Filters) => (f.loader ? 1 : 0) + (f.mcVersion ? 1 : 0) + (f.showInstalled ? 0 : 1);

/** Whether "Match this instance" is offered: an instance exists and a filter differs from it. */
export function differsFromInstance(f: Filters, instance: { mc_version: string; loader: LoaderKind } | undefined, kind: ContentKind = "mod"): boolean {
  if (!instance) return false;
  const loader = instance.loader === "vanilla" || kind !== "mod" ? null : instance.loader;
  return f.mcVersion !== instance.mc_version || f.loader !== loader;
}

export const pageCount = (total: number, pageSize: number) => Math.max(1, Math.ceil(total / Math.max(1, pageSize)));

export type VersionPick =
  | { ok: true; version: ModVersion }
  | { ok: false; key: string; values: Record<string, string> };

/**
 * The build a pick installs: the first build listed for the instance, or, when none is, why not:
 * the newest supported game versions when some build fits the loader, else the loaders offered.
 * `all` is the unfiltered list; only builds for known releases are considered.
 */
export function pickVersion(
  forInstance: ModVersion[],
  all: ModVersion[],
  isRelease: (mc: string) => boolean,
  ctx: { mod: string; mcVersion: string; profile: string; loader: LoaderKind },
): VersionPick {
  if (forInstance.length) return { ok: true, version: forInstance[0] };
  const released = all.filter((v) => v.mc_versions.some(isRelease));
  if (!released.length) return { ok: false, key: "mods.browse.errorNoCompatibleVersion", values: {} };
  const sameLoader = released.filter((v) => v.loaders.includes(ctx.loader));
  if (sameLoader.length) {
    const mcs = unique(sameLoader.flatMap((v) => v.mc_versions.filter(isRelease))).slice(0, 5);
    return { ok: false, key: "mods.browse.errorNoVersionForMc", values: { mod: ctx.mod, mcVersion: ctx.mcVersion, profile: ctx.profile, list: mcs.join(", ") } };
  }
  const loaders = unique(released.flatMap((v) => v.loaders)).map((l) => LOADER_LABELS[l] ?? l);
  return { ok: false, key: "mods.browse.errorWrongLoader", values: { mod: ctx.mod, profile: ctx.profile, loader: LOADER_LABELS[ctx.loader], list: loaders.join(", ") } };
}

function unique<T>(xs: T[]): T[] {
  return [...new Set(xs)];
}

/** The install dialog asks when the plan holds anything to show or the build misses the instance's loader. */
export function planNeedsDialog(plan: InstallPlan, version: ModVersion, loader: LoaderKind): boolean {
  return (
    plan.required.length > 0 || plan.optional.length > 0 || plan.incompatible.length > 0 || plan.unresolvable.length > 0 ||
    plan.loader_requirements.length > 0 || (version.loaders.length > 0 && !version.loaders.includes(loader))
  );
}

export const refProjectId = (r: DepProjectRef) => (r.source === "modrinth" ? r.project_id : String(r.mod_id));

/** The projects a plan names, per source, for one name lookup per catalogue. */
export function planProjects(plan: InstallPlan): Map<ModSource, string[]> {
  const out = new Map<ModSource, Set<string>>();
  const add = (source: ModSource, id: string) => (out.get(source) ?? out.set(source, new Set()).get(source)!).add(id);
  for (const d of plan.required) add(d.version.source, d.version.project_id);
  for (const o of plan.optional) {
    add(o.version.source, o.version.project_id);
    for (const r of o.requires) add(r.version.source, r.version.project_id);
  }
  for (const r of [...plan.incompatible, ...plan.unresolvable, ...plan.loader_requirements]) add(r.source, refProjectId(r));
  return new Map([...out].map(([s, ids]) => [s, [...ids]]));
}

/** The page of a project on its catalogue's site. */
export function projectPageUrl(source: ModSource, key: { slug?: string | null; projectId: string; author?: string | null }): string {
  const k = encodeURIComponent(key.slug || key.projectId);
  if (source === "modrinth") return `https://modrinth.com/mod/${k}`;
  if (source === "hangar") return key.author ? `https://hangar.papermc.io/${encodeURIComponent(key.author)}/${k}` : `https://hangar.papermc.io/?query=${k}`;
  return `https://www.curseforge.com/minecraft/mc-mods/${k}`;
}

/** Gallery position after a step, wrapping around; a position past a shorter list starts again. */
export function galleryStep(index: number, count: number, step: number): number {
  if (count <= 0) return 0;
  const from = index < count ? index : 0;
  return (((from + step) % count) + count) % count;
}

export type Refusal =
  | { kind: "offPlatform" }
  | { kind: "distribution"; mod: string; platform: string; source: string; projectId: string }
  | { kind: "conflict"; newMod: string; filename: string; existingMod: string }
  | { kind: "other" };

/** How an install failure is told: the refusals with their own toasts, everything else generically. */
export function classifyFailure(error: AppError, ctx: { primaryName: string; names: Map<string, string>; installed: InstalledMod[] }): Refusal {
  if (typeof error !== "object" || !error) return { kind: "other" };
  if (error.kind === "mod_version_not_for_instance") return { kind: "offPlatform" };
  if (error.kind === "mods_distribution_disabled") {
    const mod = ctx.names.get(projectKey(error.source, error.project_id)) ?? ctx.primaryName;
    return { kind: "distribution", mod, platform: SOURCE_LABELS[error.source as ModSource] ?? error.source, source: error.source, projectId: error.project_id };
  }
  if (error.kind === "mods_filename_conflict") {
    const existing = ctx.installed.find((m) => m.sha1.toLowerCase() === error.existing_sha.toLowerCase());
    if (existing) return { kind: "conflict", newMod: ctx.primaryName, filename: error.filename, existingMod: existing.name };
  }
  return { kind: "other" };
}

/** Chosen dependencies the run did not install because the instance already had them. */
export function alreadyInstalled(chosen: string[], installedNow: string[]): string[] {
  const fresh = new Set(installedNow);
  return chosen.filter((n) => !fresh.has(n));
}

/** Failures after which the old file may be gone; every other failure leaves the previous version in place. */
const MAY_LOSE_PREVIOUS = new Set(["io", "mods_instance_path", "mods_cache_io", "content_update_rollback_incomplete"]);
export const previousKept = (error: AppError) => typeof error !== "object" || !error || !MAY_LOSE_PREVIOUS.has(error.kind);

/** The range a build's game version must meet to suit an instance: exactly its version. */
export const gameVersionRange = (mc: string) => `[${mc}]`;

/**
 * What a listed build offers: nothing for the installed one, "update" for a build listed above
 * it (the lists come newest first), "install" otherwise, which replaces an installed build in place.
 */
export function versionAction(list: ModVersion[], v: ModVersion, installedVersionId: string | null, installed: boolean): "install" | "update" | undefined {
  if (!installed) return "install";
  if (v.version_id === installedVersionId) return undefined;
  const at = list.findIndex((x) => x.version_id === installedVersionId);
  return at >= 0 && list.indexOf(v) < at ? "update" : "install";
}
