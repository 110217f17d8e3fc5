// One world's datapacks as its panel shows them: each row's class, badge and notes, why changes
// are off, and which selected rows a bulk action takes.
import type { IgnoredReason, LevelDatPresence, PackCompat, WontLoadReason, WorldDatapack } from "../bindings";

export type RowClass = "ignored" | "ghost" | "addable" | "live";

export function rowClass(p: Pick<WorldDatapack, "state" | "in_library">): RowClass {
  if (p.state === "ignored") return "ignored";
  if (p.state === "orphaned") return "ghost";
  if (p.state === "not_added") return p.in_library ? "addable" : "ghost";
  return "live";
}

/** A message key and its values. */
export interface Msg {
  key: string;
  values?: Record<string, unknown>;
}

const WONT_LOAD: Record<WontLoadReason, string> = {
  no_pack_mcmeta: "worlds.datapacks.compatWontLoadNoPackMcmeta",
  no_pack_section: "worlds.datapacks.compatWontLoadNoPackSection",
  no_description: "worlds.datapacks.compatWontLoadNoDescription",
  no_pack_format: "worlds.datapacks.compatWontLoadNoPackFormat",
};

const IGNORED: Record<Exclude<IgnoredReason, "not_loadable">, string> = {
  folder_without_pack_mcmeta: "worlds.datapacks.ignoredReason.folderWithoutPackMcmeta",
  folder_pack_nested_inside: "worlds.datapacks.ignoredReason.folderPackNestedInside",
  zip_extension_not_lowercase: "worlds.datapacks.ignoredReason.zipExtensionNotLowercase",
  zip_without_pack_mcmeta: "worlds.datapacks.ignoredReason.zipWithoutPackMcmeta",
  unreadable: "worlds.datapacks.ignoredReason.unreadable",
};

/** The compatibility note under a pack; none when it is compatible or unknown (that one is a badge). */
export function compatNote(c: PackCompat): Msg | undefined {
  switch (c.kind) {
    case "too_old":
      return { key: "worlds.datapacks.compatTooOld", values: { madeFor: c.made_for, game: c.game } };
    case "too_new":
      return { key: "worlds.datapacks.compatTooNew", values: { madeFor: c.made_for, game: c.game } };
    case "broken":
      return { key: "worlds.datapacks.compatBroken" };
    case "wont_load":
      return { key: WONT_LOAD[c.reason] };
    default:
      return undefined;
  }
}

/** Why the game ignores a pack; a pack it won't load says why, else its compatibility is unknown. */
export function ignoredText(p: Pick<WorldDatapack, "ignored_reason" | "compat">): Msg {
  const reason = p.ignored_reason;
  if (reason && reason !== "not_loadable") return { key: IGNORED[reason] };
  return p.compat.kind === "wont_load" ? { key: WONT_LOAD[p.compat.reason] } : { key: "worlds.datapacks.compatUnknown" };
}

export type Tone = "success" | "muted" | "warning" | "plain";

/** The state badge: its text and colour. */
export function stateBadge(p: Pick<WorldDatapack, "state" | "in_library" | "ignored_reason">): { key: string; tone: Tone } {
  const cls = rowClass(p);
  if (cls === "ghost") return { key: "worlds.datapacks.stateOrphaned", tone: "muted" };
  if (cls === "ignored") return p.ignored_reason === "unreadable" ? { key: "worlds.datapacks.stateCouldNotCheck", tone: "warning" } : { key: "worlds.datapacks.stateIgnored", tone: "warning" };
  if (cls === "addable") return { key: "worlds.datapacks.stateNotAdded", tone: "plain" };
  return p.state === "enabled" ? { key: "worlds.datapacks.stateEnabled", tone: "success" } : { key: "worlds.datapacks.stateDisabled", tone: "muted" };
}

/** The row's accent: none for ghosts, warning for ignored packs and packs with a note, muted when off. */
export function rowAccent(p: WorldDatapack): "none" | "warning" | "muted" | "plain" {
  const cls = rowClass(p);
  if (cls === "ghost") return "none";
  if (cls === "ignored" || compatNote(p.compat)) return "warning";
  return p.state === "disabled" ? "muted" : "plain";
}

export const willLoad = (p: Pick<WorldDatapack, "compat">) => p.compat.kind !== "wont_load";

/** Why every change is off, first match wins; none when changes may run. */
export function blockReason(s: { running: boolean; levelDat: LevelDatPresence | undefined; busy: boolean }): string | undefined {
  if (s.running) return "worlds.datapacks.blockedRunning";
  if (s.levelDat === "absent") return "worlds.datapacks.blockedNoLevelDat";
  if (s.levelDat === "only_old") return "worlds.datapacks.blockedOnlyOld";
  if (s.busy) return "worlds.datapacks.blockedBusy";
  return undefined;
}

/** Adding waits for the list as well. */
export const addBlockReason = (s: { running: boolean; levelDat: LevelDatPresence | undefined; busy: boolean }) =>
  blockReason(s) ?? (s.levelDat === undefined ? "worlds.datapacks.blockedUntilListed" : undefined);

export type BulkAction = "enable" | "disable" | "add" | "remove";

/** The selected rows a bulk action acts on. */
export function bulkTargets(action: BulkAction, rows: WorldDatapack[]): WorldDatapack[] {
  return rows.filter((p) => {
    const cls = rowClass(p);
    if (action === "enable") return cls === "live" && p.state === "disabled";
    if (action === "disable") return cls === "live" && p.state === "enabled";
    if (action === "add") return cls === "addable" && willLoad(p);
    return cls !== "addable";
  });
}

export const BULK_TOASTS: Record<Exclude<BulkAction, "remove">, { done: string; partial: string }> = {
  enable: { done: "worlds.datapacks.bulkEnabled", partial: "worlds.datapacks.bulkEnabledFailed" },
  disable: { done: "worlds.datapacks.bulkDisabled", partial: "worlds.datapacks.bulkDisabledFailed" },
  add: { done: "worlds.datapacks.bulkAdded", partial: "worlds.datapacks.bulkAddedFailed" },
};
