// The installed mods list's own logic: which rows a search and a filter keep, in which order,
// and on which page; and the reasons a local jar may not fit its instance.
import type { CompatVerdict, InstalledMod } from "../bindings";

export type Sort = "name-asc" | "name-desc" | "recent" | "source";
export type Filter = "all" | "enabled" | "disabled";
export const SORTS: Sort[] = ["name-asc", "name-desc", "recent", "source"];
export const FILTERS: Filter[] = ["all", "enabled", "disabled"];

export interface Row {
  mod: InstalledMod;
  /** The catalogue title when a summary is known, else the row's own name. */
  displayName: string;
  slug?: string | null;
  fromPack: boolean;
}

export function matches(row: Row, search: string): boolean {
  const q = search.trim().toLowerCase();
  if (!q) return true;
  return [row.displayName, row.mod.filename, row.slug ?? ""].some((s) => s.toLowerCase().includes(q));
}

export function passes(row: Row, filter: Filter): boolean {
  if (filter === "enabled") return row.mod.enabled;
  if (filter === "disabled") return !row.mod.enabled;
  return true;
}

export function counts(rows: Row[]): Record<Filter, number> {
  return { all: rows.length, enabled: rows.filter((r) => r.mod.enabled).length, disabled: rows.filter((r) => !r.mod.enabled).length };
}

const byName = (a: Row, b: Row) => a.displayName.toLowerCase().localeCompare(b.displayName.toLowerCase());

export function sorted(rows: Row[], sort: Sort): Row[] {
  const out = [...rows];
  if (sort === "name-asc") out.sort(byName);
  else if (sort === "name-desc") out.sort((a, b) => byName(b, a));
  else if (sort === "recent") out.sort((a, b) => (b.mod.installed_at ?? "").localeCompare(a.mod.installed_at ?? ""));
  else out.sort((a, b) => {
    // Hand-placed jars (no source) last, then by name.
    const sa = a.mod.source ?? "\uffff";
    const sb = b.mod.source ?? "\uffff";
    return sa === sb ? byName(a, b) : sa < sb ? -1 : 1;
  });
  return out;
}

export function view(rows: Row[], opts: { search: string; filter: Filter; sort: Sort; page: number; pageSize: number }) {
  const kept = sorted(rows.filter((r) => matches(r, opts.search) && passes(r, opts.filter)), opts.sort);
  const pageCount = Math.max(1, Math.ceil(kept.length / opts.pageSize));
  const page = Math.min(Math.max(0, opts.page), pageCount - 1);
  return { total: kept.length, pageCount, page, rows: kept.slice(page * opts.pageSize, (page + 1) * opts.pageSize) };
}

/** The stored page size of this list (browser preferences), 50 unless set. */
export function installedPageSize(storage: Pick<Storage, "getItem"> | undefined = globalThis.localStorage): number {
  try {
    const prefs = JSON.parse(storage?.getItem("quarnel.browserPrefs") ?? "{}");
    const n = prefs?.installedPageSize;
    return typeof n === "number" && n > 0 ? Math.floor(n) : 50;
  } catch {
    return 50;
  }
}

export type Reason = { key: string; values: Record<string, string> };

/** Why a jar may not fit, as message keys; none when it fits. */
export function mismatchReasons(v: CompatVerdict, instance: { loader: string; mcVersion: string; loaderVersion?: string | null }): Reason[] {
  const out: Reason[] = [];
  if (v.loader_mismatch) out.push({ key: "addons.local.mismatchLoader", values: { detected: v.detected_loader ?? "?", instance: instance.loader } });
  if (v.platform_mismatch) {
    if (v.platform_axis === "minecraft") out.push({ key: "addons.local.mismatchMc", values: { detected: v.platform_declared ?? "?", instance: instance.mcVersion } });
    else out.push({ key: "addons.local.mismatchPlatformLoader", values: { detected: v.platform_declared ?? "?", instance: instance.loaderVersion ?? "?" } });
  }
  return out;
}

export function fileName(path: string): string {
  return path.split(/[\\/]/).pop() ?? path;
}
