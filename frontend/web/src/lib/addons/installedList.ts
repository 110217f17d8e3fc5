// The installed mods list's own logic: each row's status, which rows a search and a filter keep
// (with the chips' counts and when a filter gives way to All), in which order and on which page;
// the catalogue summaries and pack enrichment a load asks for; and the reasons a local jar may
// not fit its instance.
import type { CompatVerdict, DependencyGraph, InstalledMod, ModSource, ModSummary, PackOriginSummary } from "../bindings";
import { projectPageUrl } from "../catalogue/browse";

export type Sort = "name-asc" | "name-desc" | "recent" | "source";
export type Filter = "all" | "enabled" | "disabled" | "updates" | "issues" | "needed" | "unusedLibraries";
export const SORTS: Sort[] = ["name-asc", "name-desc", "recent", "source"];
export const FILTERS: Filter[] = ["all", "enabled", "disabled", "updates", "issues", "needed", "unusedLibraries"];
/** Filters that count only once the dependency graph is whole. */
export const GRAPH_FILTERS: Filter[] = ["needed", "unusedLibraries"];

export type Status = "disabled" | "blocking" | "warning" | "held" | "update" | "ok";

export interface Row {
  mod: InstalledMod;
  /** The catalogue title when a summary is known, else the row's own name. */
  displayName: string;
  slug?: string | null;
  fromPack: boolean;
  summary?: ModSummary;
  status: Status;
  /** Enabled and required by an enabled mod. */
  needed: boolean;
  /** Enabled, a library by its summary, and required by no enabled mod. */
  unusedLibrary: boolean;
}

/** What the list knows about the instance besides its rows, by lower-case sha1. */
export interface RowFacts {
  /** Mods the dependency report holds a violation of. */
  blocking: Set<string>;
  /** Mods with a loader-mismatch or no-release compatibility hint. */
  warning: Set<string>;
  held: (mod: InstalledMod) => boolean;
  /** Mods with an available update. */
  updates: Set<string>;
  /** Whether an enabled mod requires this (enabled) one. */
  required: (mod: InstalledMod) => boolean;
}

const lower = (s: string) => s.toLowerCase();

/** The first status that applies, in this order. */
export function rowStatus(mod: InstalledMod, facts: RowFacts): Status {
  const sha = lower(mod.sha1);
  if (!mod.enabled) return "disabled";
  if (facts.blocking.has(sha)) return "blocking";
  if (facts.warning.has(sha)) return "warning";
  if (facts.held(mod)) return "held";
  if (facts.updates.has(sha)) return "update";
  return "ok";
}

export const summaryKey = (source: string, projectId: string) => `${source}:${projectId}`;

export function summaryOf(mod: InstalledMod, summaries: Map<string, ModSummary>): ModSummary | undefined {
  return mod.source && mod.project_id ? summaries.get(summaryKey(mod.source, mod.project_id)) : undefined;
}

export function buildRows(mods: InstalledMod[], summaries: Map<string, ModSummary>, pack: PackOriginSummary | null, facts: RowFacts): Row[] {
  const packShas = new Set((pack?.mod_shas ?? []).map(lower));
  return mods.map((mod) => {
    const summary = summaryOf(mod, summaries);
    const needed = mod.enabled && facts.required(mod);
    return {
      mod,
      displayName: summary?.name || mod.name,
      slug: summary?.slug ?? null,
      fromPack: packShas.has(lower(mod.sha1)),
      summary,
      status: rowStatus(mod, facts),
      needed,
      unusedLibrary: mod.enabled && !!summary?.library && !needed,
    };
  });
}

/** Rows a catalogue knows: the ones the dependency graph has a root for when enabled. */
const catalogued = (m: InstalledMod) => !!m.source && !!m.project_id;

/**
 * Whether "needed" and "unused library" can be told: the graph has a root for every enabled
 * catalogue mod and none of them has unknown dependencies.
 */
export function graphWhole(graph: DependencyGraph | undefined, mods: InstalledMod[]): boolean {
  if (!graph) return false;
  const roots = new Map(graph.roots.map((r) => [lower(r.sha1), r]));
  return mods.filter((m) => m.enabled && catalogued(m)).every((m) => {
    const root = roots.get(lower(m.sha1));
    return !!root && !root.deps_unknown;
  });
}

/** Project ids per source, each once, for one summary call per source. */
export function projectBatches(mods: InstalledMod[]): Map<ModSource, string[]> {
  const out = new Map<ModSource, Set<string>>();
  for (const m of mods) if (m.source && m.project_id) (out.get(m.source) ?? out.set(m.source, new Set()).get(m.source)!).add(m.project_id);
  return new Map([...out].map(([s, ids]) => [s, [...ids]]));
}

/** A pack file the program has not tried to identify yet. */
export function needsEnrichment(mods: InstalledMod[], pack: PackOriginSummary | null): boolean {
  const packShas = new Set((pack?.mod_shas ?? []).map(lower));
  return mods.some((m) => !m.source && !m.enrich_attempted && packShas.has(lower(m.sha1)));
}

/** The mod's page on its catalogue: by slug, or by project id where the site takes one. */
export function modPageUrl(mod: InstalledMod, summary: ModSummary | undefined): string | undefined {
  if (mod.source === "modrinth" && mod.project_id) return projectPageUrl("modrinth", { slug: summary?.slug, projectId: mod.project_id });
  if (mod.source === "curseforge" && summary?.slug) return projectPageUrl("curseforge", { slug: summary.slug, projectId: mod.project_id ?? "" });
  return undefined;
}

export function matches(row: Row, search: string): boolean {
  const q = search.trim().toLowerCase();
  if (!q) return true;
  return [row.displayName, row.mod.filename, row.slug ?? ""].some((s) => s.toLowerCase().includes(q));
}

export function passes(row: Row, filter: Filter): boolean {
  switch (filter) {
    case "enabled":
      return row.mod.enabled;
    case "disabled":
      return !row.mod.enabled;
    case "updates":
      return row.status === "update";
    case "issues":
      return row.status === "blocking" || row.status === "warning";
    case "needed":
      return row.needed;
    case "unusedLibraries":
      return row.unusedLibrary;
    default:
      return true;
  }
}

/** The filter a jump to a hidden row switches to: Issues when the row is one, else All. */
export function revealFilter(row: Row): Filter {
  return passes(row, "issues") ? "issues" : "all";
}

export type Counts = Record<Filter, number | undefined>;

/** Rows per filter; the graph's filters are unknown (undefined) while the graph isn't whole. */
export function counts(rows: Row[], graphKnown: boolean): Counts {
  const out = {} as Counts;
  for (const f of FILTERS) out[f] = GRAPH_FILTERS.includes(f) && !graphKnown ? undefined : rows.filter((r) => passes(r, f)).length;
  return out;
}

/** The chips offered: the graph's two only while their counts are known. */
export function offeredFilters(c: Counts): Filter[] {
  return FILTERS.filter((f) => !GRAPH_FILTERS.includes(f) || c[f] !== undefined);
}

/** The filter to show: one left with no rows gives way to All once the list and report settled. */
export function settledFilter(filter: Filter, c: Counts, settled: boolean): Filter {
  if (filter === "all" || !settled) return filter;
  return (c[filter] ?? 0) === 0 ? "all" : filter;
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
  if (v.loader_mismatch && v.detected_loader) out.push({ key: "mods.browse.mismatchLoader", values: { detected: v.detected_loader, instance: instance.loader } });
  if (v.platform_mismatch && v.platform_declared) {
    if (v.platform_axis === "minecraft") out.push({ key: "mods.browse.mismatchMc", values: { detected: v.platform_declared, instance: instance.mcVersion } });
    else out.push({ key: "mods.browse.mismatchPlatformLoader", values: { detected: v.platform_declared, instance: instance.loaderVersion ?? "?" } });
  }
  // A mismatch the jar doesn't say enough about is still asked about, in general words.
  if (!out.length && (v.loader_mismatch || v.platform_mismatch)) out.push({ key: "mods.browse.mismatchDefault", values: {} });
  return out;
}

export function fileName(path: string): string {
  return path.split(/[\\/]/).pop() ?? path;
}
