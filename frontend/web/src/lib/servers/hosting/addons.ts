// What the add-ons tab decides without the back end: the kinds a server takes, the rows a filter
// leaves, and what blocks a datapack change.
import type { ServerCore } from "../../bindings";
import type { AddonKind, ContentRow, DatapackEntry, DatapackListing } from "./addonsApi";
import { isModCore, isPluginCore } from "./logic";

/** Mods for a mod core, plugins for the Paper family, datapacks when the version has them (offered until known). */
export function offeredKinds(core: ServerCore, datapacks: boolean | undefined): AddonKind[] {
  const kinds: AddonKind[] = [];
  if (isModCore(core)) kinds.push("mod");
  if (isPluginCore(core)) kinds.push("plugin");
  if (datapacks !== false) kinds.push("datapack");
  return kinds;
}

export const rowName = (r: ContentRow) => r.name || r.filename;

export type RowView = "all" | "enabled" | "disabled" | "updates";
export type RowSort = "asc" | "desc";

export function visibleRows(rows: ContentRow[], filter: string, sort: RowSort, view: RowView, updates: Set<string>): ContentRow[] {
  const q = filter.trim().toLowerCase();
  const kept = rows.filter((r) => {
    if (view === "enabled" && r.disabled) return false;
    if (view === "disabled" && !r.disabled) return false;
    if (view === "updates" && !updates.has(r.sha1)) return false;
    return !q || `${rowName(r)} ${r.filename}`.toLowerCase().includes(q);
  });
  const byName = (a: ContentRow, b: ContentRow) => rowName(a).localeCompare(rowName(b), undefined, { sensitivity: "base" });
  return kept.sort((a, b) => (sort === "asc" ? byName(a, b) : byName(b, a)));
}

/** The message key of what stops every datapack change and install, if anything. */
export const datapackAllBlocked = (l: DatapackListing | undefined) => (l?.level_dat === "only_old" ? "servers.datapacks.blockedOnlyOld" : undefined);

/** The message key of what stops switching one pack on or off, if anything. */
export function datapackToggleBlock(l: DatapackListing): string | undefined {
  if (l.level_dat === "absent") return "servers.datapacks.blockedNotCreated";
  if (l.level_dat === "only_old") return "servers.datapacks.blockedOnlyOld";
  if (l.level_dat === null) return "servers.datapacks.blockedUnknown";
  return undefined;
}

/** A pack can be switched when its file is there and the game loads it. */
export const datapackTogglable = (e: DatapackEntry) => e.present && e.state !== "ignored";

export function datapackBadge(e: DatapackEntry): { key: string; variant: "success" | "muted" | "neutral" | "warning" } {
  switch (e.state) {
    case "enabled":
      return { key: "servers.datapacks.stateEnabled", variant: "success" };
    case "disabled":
      return { key: "servers.datapacks.stateDisabled", variant: "muted" };
    case "orphaned":
    case "not_added":
      return { key: "servers.datapacks.stateGhost", variant: "neutral" };
    case "ignored":
      return { key: e.ignored_reason === "unreadable" ? "servers.datapacks.unreadable" : "servers.datapacks.ignored", variant: "warning" };
    default:
      return { key: "servers.datapacks.stateUnknown", variant: "muted" };
  }
}
