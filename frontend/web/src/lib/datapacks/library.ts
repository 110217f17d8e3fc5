// The datapack library's decisions that need no screen: a pack's summary over its worlds, what a
// world's cell shows, what the removal dialogs say before and after, and how update and install
// outcomes are told.
import { writable } from "svelte/store";
import type { DatapackLibraryEntry, DatapackPlacementView, Error as AppError, InstalledDatapack, LibraryRemoval, VtCatalogue, WorldEntryKind, WorldMigration, WorldRemoval } from "../bindings";
import type { ToastLine } from "../widgets/toasts";

/** A message: its key and values. */
export interface Line {
  key: string;
  values?: Record<string, unknown>;
  /** Names listed under the line (worlds, packs). */
  items?: string[];
  muted?: boolean;
}

/** Bumped after every change of an instance's library, so the browse view and the worlds screen re-read. */
export const datapackListChanged = writable<{ instanceId: string; at: number } | undefined>(undefined);
export const bumpDatapackList = (instanceId: string) => datapackListChanged.set({ instanceId, at: Date.now() });

const unreadable = (p: DatapackPlacementView) => p.state === null || (p.state === "ignored" && p.ignored_reason === "unreadable");

/**
 * Which placements count towards the summary: not those in folders without level.dat, nor those
 * the game ignores for a known reason. Counted ones split into checked and unchecked.
 */
function countedPlacements(placements: DatapackPlacementView[]) {
  const counted = placements.filter((p) => p.level_dat !== "absent" && !(p.state === "ignored" && p.ignored_reason !== "unreadable"));
  return { checked: counted.filter((p) => !unreadable(p)), unchecked: counted.filter(unreadable) };
}

/** The summary beside a pack: its main line (none when nothing could be checked) and the unchecked line. */
export function worldSummary(placements: DatapackPlacementView[]): Line[] {
  const { checked, unchecked } = countedPlacements(placements);
  const out: Line[] = [];
  if (!checked.length) {
    if (!unchecked.length) out.push({ key: "addons.datapacks.summaryInNoWorld", muted: true });
  } else if (!unchecked.length && checked.every((p) => p.state === "disabled")) {
    out.push({ key: "addons.datapacks.summaryDisabledEverywhere", muted: true });
  } else {
    out.push({ key: "addons.datapacks.summaryEnabledIn", values: { enabled: checked.filter((p) => p.state === "enabled").length, total: checked.length } });
  }
  if (unchecked.length) out.push({ key: "addons.datapacks.summaryUnchecked", values: { count: unchecked.length } });
  return out;
}

export type WorldCell = { kind: "switch"; enabled: boolean } | { kind: "note"; key: string } | { kind: "none" };

/** The note for a world whose level.dat the program won't edit; none when it will. */
export function levelDatNote(level: string | null | undefined): string | undefined {
  if (level === "absent") return "addons.datapacks.placementNoLevelDat";
  if (level === "only_old") return "addons.datapacks.placementOnlyOld";
  return undefined;
}

/** What one world's line under a pack offers: a switch only where the program edits level.dat. */
export function worldCell(p: DatapackPlacementView): WorldCell {
  const note = levelDatNote(p.level_dat);
  if (note) return { kind: "note", key: note };
  if (unreadable(p)) return { kind: "note", key: "addons.datapacks.stateUnknown" };
  if (p.state === "enabled" || p.state === "disabled") return { kind: "switch", enabled: p.state === "enabled" };
  return { kind: "none" };
}

/** A pack's worlds as a removal sees them: those it acts on, those it can't check, those it won't change. */
type Groups = { affected: string[]; unchecked: string[]; onlyOld: string[] };
function removalGroups(placements: DatapackPlacementView[]): Groups {
  const g: Groups = { affected: [], unchecked: [], onlyOld: [] };
  for (const p of placements) {
    if (p.level_dat === "absent") continue;
    if (p.level_dat === "only_old") g.onlyOld.push(p.world);
    else if (unreadable(p)) g.unchecked.push(p.world);
    else g.affected.push(p.world);
  }
  return g;
}

export interface RemovalBody {
  lines: Line[];
  /** Whether the "Also remove from worlds" box is offered. */
  cascade: boolean;
  /** Whether there is anything to confirm. */
  confirmable: boolean;
  confirmKey: string;
}

/** The body of removing one pack from the library, or a pack found only in worlds. */
export function libraryRemovalBody(entry: Pick<DatapackLibraryEntry, "in_library" | "placements">): RemovalBody {
  const g = removalGroups(entry.placements);
  const lines: Line[] = [];
  const confirmKey = "addons.datapacks.remove.confirm";
  if (!entry.in_library) {
    if (!g.affected.length && !g.unchecked.length) {
      return { lines: [{ key: "addons.datapacks.remove.worldsOnlyNothing", items: g.onlyOld }], cascade: false, confirmable: false, confirmKey };
    }
    lines.push({ key: "addons.datapacks.remove.worldsOnlyNote" });
    if (g.affected.length) lines.push({ key: "addons.datapacks.remove.affectedWorlds", values: { count: g.affected.length }, items: g.affected });
    if (g.unchecked.length) lines.push({ key: "addons.datapacks.remove.uncheckedWorlds", values: { count: g.unchecked.length }, items: g.unchecked }, { key: "addons.datapacks.remove.uncheckedWorldsOnly", muted: true });
    if (g.onlyOld.length) lines.push({ key: "addons.datapacks.remove.unchangedWorlds", values: { count: g.onlyOld.length }, items: g.onlyOld });
    return { lines, cascade: false, confirmable: true, confirmKey };
  }
  if (g.affected.length) lines.push({ key: "addons.datapacks.remove.affectedWorlds", values: { count: g.affected.length }, items: g.affected });
  if (g.unchecked.length) lines.push({ key: "addons.datapacks.remove.uncheckedWorlds", values: { count: g.unchecked.length }, items: g.unchecked }, { key: "addons.datapacks.remove.uncheckedKeepsLibrary", muted: true });
  if (g.onlyOld.length) lines.push({ key: "addons.datapacks.remove.unchangedWorlds", values: { count: g.onlyOld.length }, items: g.onlyOld }, { key: "addons.datapacks.remove.onlyOldKeepsLibrary", muted: true });
  if (!lines.length) lines.push({ key: "addons.datapacks.remove.bodyNoWorlds" });
  return { lines, cascade: g.affected.length + g.unchecked.length > 0, confirmable: true, confirmKey };
}

/** Worlds a pack found only in worlds is removed from, one by one: those it can act on. */
export const worldsOnlyTargets = (placements: DatapackPlacementView[]) => {
  const g = removalGroups(placements);
  return [...g.affected, ...g.unchecked];
};

/** The body of removing several packs from the library. */
export function manyRemovalBody(entries: Pick<DatapackLibraryEntry, "in_library" | "placements">[]): RemovalBody {
  const used = new Set<string>();
  let worldsOnly = 0;
  for (const e of entries) {
    const g = removalGroups(e.placements);
    for (const w of [...g.affected, ...g.unchecked, ...g.onlyOld]) used.add(w);
    if (!e.in_library) worldsOnly++;
  }
  const lines: Line[] = [];
  if (used.size) lines.push({ key: "addons.datapacks.remove.manyUsedIn", values: { count: used.size }, items: [...used].sort() });
  else lines.push({ key: "addons.datapacks.remove.manyNoWorlds" });
  if (worldsOnly) lines.push({ key: "addons.datapacks.remove.manyWorldsOnlyNote", values: { count: worldsOnly } });
  return { lines, cascade: used.size > 0 && entries.some((e) => e.in_library), confirmable: true, confirmKey: "addons.datapacks.remove.confirm" };
}

/** Entry kinds as the "this world" dialogs see them: unchecked when the question failed. */
export type EntryKind = WorldEntryKind["kind"] | "unchecked";

const BODY_BY_KIND: Record<EntryKind, { body: string; confirm: string; toast: string }> = {
  library_copy: { body: "addons.datapacks.remove.bodyLibraryCopy", confirm: "addons.datapacks.remove.confirmFromWorld", toast: "addons.datapacks.remove.toastRemovedFromWorldKept" },
  own_file: { body: "addons.datapacks.remove.bodyOwnFile", confirm: "addons.datapacks.remove.confirmDelete", toast: "addons.datapacks.remove.toastDeletedFromWorld" },
  own_folder: { body: "addons.datapacks.remove.bodyOwnFolder", confirm: "addons.datapacks.remove.confirmDelete", toast: "addons.datapacks.remove.toastDeletedFromWorld" },
  missing: { body: "addons.datapacks.remove.bodyMissing", confirm: "addons.datapacks.remove.confirm", toast: "addons.datapacks.remove.toastClearedEntry" },
  unchecked: { body: "addons.datapacks.remove.bodyUnchecked", confirm: "addons.datapacks.remove.confirmDelete", toast: "addons.datapacks.remove.toastRemovedFromWorld" },
};

/** Removing one pack from one world: the body, the confirm button and the toast after, by entry kind. */
export function thisWorldRemoval(kind: EntryKind): RemovalBody & { toastKey: string } {
  const k = BODY_BY_KIND[kind];
  return { lines: [{ key: k.body }], cascade: false, confirmable: true, confirmKey: k.confirm, toastKey: k.toast };
}

/** Removing several packs from one world: one counted line per entry kind present. */
export function manyThisWorldBody(kinds: EntryKind[]): RemovalBody {
  const count = (k: EntryKind) => kinds.filter((x) => x === k).length;
  const lines: Line[] = [];
  const add = (key: string, n: number) => n && lines.push({ key, values: { count: n } });
  add("addons.datapacks.remove.manyLibraryCopies", count("library_copy"));
  add("addons.datapacks.remove.manyOwnFiles", count("own_file") + count("own_folder"));
  add("addons.datapacks.remove.manyMissing", count("missing"));
  add("addons.datapacks.remove.manyUnchecked", count("unchecked"));
  const deletes = kinds.some((k) => k === "own_file" || k === "own_folder" || k === "unchecked");
  return { lines, cascade: false, confirmable: kinds.length > 0, confirmKey: deletes ? "addons.datapacks.remove.confirmDelete" : "addons.datapacks.remove.confirmFromWorld" };
}

/** A toast to show: its lines are plain or message lines, translated when shown. */
export interface Toast {
  kind: "success" | "warning";
  title: Line;
  lines: (ToastLine | Line)[];
}

type Describe = (e: AppError) => string;

/** A toast line as shown: message lines translated, plain ones as they are. */
export const wordLine = (l: ToastLine | Line, t: (key: string, values?: Record<string, unknown>) => string): ToastLine =>
  typeof l === "object" && "key" in l ? t(l.key, l.values) : l;

const onlyOld = (w: WorldRemoval) => w.kind === "failed" && typeof w.error === "object" && w.error.kind === "world_level_dat_only_old";

/** What a library removal did, grouped the way the toasts tell it. */
function removalGroupsOf(r: LibraryRemoval) {
  return {
    failed: r.worlds.filter((w) => w.kind === "failed" && !onlyOld(w)) as Extract<WorldRemoval, { kind: "failed" }>[],
    left: r.worlds.filter(onlyOld).map((w) => w.world),
    notOurs: r.worlds.filter((w) => w.kind === "kept_not_ours").map((w) => w.world),
  };
}

/** The toasts after removing one pack from the library. */
export function removalToasts(name: string, r: LibraryRemoval, describe: Describe): Toast[] {
  const g = removalGroupsOf(r);
  const out: Toast[] = [];
  if (g.failed.length) {
    out.push({ kind: "warning", title: { key: "addons.datapacks.remove.toastFailedWorlds", values: { count: g.failed.length } }, lines: g.failed.map((w) => ({ names: w.world, reason: describe(w.error) })) });
  } else if (g.left.length) {
    out.push({ kind: "warning", title: { key: "addons.datapacks.remove.toastRemovedSomeUnchanged", values: { name } }, lines: g.left });
  } else {
    out.push({ kind: "success", title: { key: "addons.datapacks.remove.toastRemoved", values: { name } }, lines: [] });
  }
  if (g.notOurs.length) out.push({ kind: "warning", title: { key: "addons.datapacks.remove.toastKeptNotOurs", values: { count: g.notOurs.length } }, lines: g.notOurs });
  return out;
}

/** The toasts after removing a pack found only in worlds, world by world. */
export function worldsOnlyToasts(name: string, outcomes: { world: string; error?: AppError }[], describe: Describe): Toast[] {
  const failed = outcomes.filter((o) => o.error);
  if (!failed.length) return [{ kind: "success", title: { key: "addons.datapacks.remove.toastRemoved", values: { name } }, lines: [] }];
  return [{ kind: "warning", title: { key: "addons.datapacks.remove.toastFailedWorldsOnly", values: { count: failed.length } }, lines: failed.map((o) => ({ names: o.world, reason: describe(o.error!) })) }];
}

/**
 * The grouped result of removing several packs from the library: per pack, what its worlds did
 * (no `removal` for a pack only in worlds that every world let go of).
 */
export function manyRemovalToasts(results: { name: string; removal?: LibraryRemoval; error?: AppError }[], describe: Describe): Toast[] {
  const notOurs: string[] = [];
  const failed: (ToastLine | Line)[] = [];
  const left: string[] = [];
  let done = 0;
  for (const r of results) {
    if (r.error) {
      failed.push({ names: r.name, reason: describe(r.error) });
      continue;
    }
    // A pack only in worlds that left every world has no library removal to tell.
    if (!r.removal) {
      done++;
      continue;
    }
    const g = removalGroupsOf(r.removal);
    if (r.removal.removed_from_library) done++;
    if (g.notOurs.length) notOurs.push(`${r.name}: ${g.notOurs.join(", ")}`);
    for (const w of g.failed) failed.push({ names: `${r.name} — ${w.world}`, reason: describe(w.error) });
    if (g.left.length) left.push(`${r.name}: ${g.left.join(", ")}`);
  }
  const out: Toast[] = [];
  const total = results.length;
  if (done === total) out.push({ kind: "success", title: { key: "ui.bulk.removed", values: { ok: done, total, failed: 0 } }, lines: [] });
  else out.push({ kind: "warning", title: { key: "ui.bulk.removedFailed", values: { ok: done, total, failed: total - done } }, lines: [] });
  if (failed.length) out.push({ kind: "warning", title: { key: "addons.datapacks.remove.manyFailedWorlds" }, lines: [...failed, { key: "addons.datapacks.remove.keptInLibrary" }] });
  if (left.length) out.push({ kind: "warning", title: { key: "addons.datapacks.remove.manyLeftUnchanged" }, lines: left });
  if (notOurs.length) out.push({ kind: "warning", title: { key: "addons.datapacks.remove.manyKeptNotOurs" }, lines: notOurs });
  return out;
}

/** Per-world failures of an install's refresh or an update's migration, as toast lines. */
export function migrationFailures(ms: WorldMigration[], describe: Describe): (ToastLine | Line)[] {
  return ms.flatMap((m): (ToastLine | Line)[] =>
    m.kind === "failed" ? [{ names: m.world, reason: describe(m.error) }] : m.kind === "worlds_unchecked" ? [{ key: "addons.datapacks.worldsUnchecked", values: { error: describe(m.error) } }] : [],
  );
}

/** How an update is told: the new version everywhere, kept old copy for a retry, or worlds still on the old one. */
export function updateToast(name: string, outcome: { migrations: WorldMigration[]; completed: boolean; old_copy_kept: boolean }, describe: Describe): Toast | undefined {
  const failures = migrationFailures(outcome.migrations, describe);
  if (outcome.old_copy_kept) return { kind: "warning", title: { key: "addons.datapacks.updateIncomplete", values: { name } }, lines: failures };
  if (failures.length) return { kind: "warning", title: { key: "addons.datapacks.refreshIncomplete", values: { name } }, lines: failures };
  return undefined;
}

/** The refresh-incomplete toast after an install whose same-name refresh missed some worlds. */
export function refreshToast(name: string, refreshed: WorldMigration[], describe: Describe): Toast | undefined {
  const failures = migrationFailures(refreshed, describe);
  return failures.length ? { kind: "warning", title: { key: "addons.datapacks.refreshIncomplete", values: { name } }, lines: failures } : undefined;
}

/** The pack names the library holds from a catalogue, by source and project. */
export function libraryLookup(packs: InstalledDatapack[]) {
  const byProject = new Map<string, InstalledDatapack>();
  for (const p of packs) if (p.source && p.project_id) byProject.set(`${p.source}:${p.project_id}`, p);
  return (source: string, projectId: string) => byProject.get(`${source}:${projectId}`);
}

/** Vanilla Tweaks pack ids: the category and the pack name joined by a slash. */
export const vtId = (category: string, name: string) => `${category}/${name}`;

/** The chosen ids as the install takes them: per category, its pack names, in catalogue order. */
export function vtSelection(catalogue: VtCatalogue, chosen: Set<string>): [string, string[]][] {
  return catalogue.categories
    .map((c): [string, string[]] => [c.category, c.packs.filter((p) => chosen.has(vtId(c.category, p.name))).map((p) => p.name)])
    .filter(([, names]) => names.length > 0);
}

/** The display names of the packs a pack does not work with, from the same category when found there. */
export function vtConflicts(catalogue: VtCatalogue, category: string, incompatible: string[] | undefined): string[] {
  if (!incompatible?.length) return [];
  const names = new Map<string, string>();
  for (const c of catalogue.categories) for (const p of c.packs) if (!names.has(p.name) || c.category === category) names.set(p.name, p.display);
  return incompatible.map((n) => names.get(n) ?? n);
}
