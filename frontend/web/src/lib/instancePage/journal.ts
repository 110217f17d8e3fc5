// The instance history: entries grouped by local calendar day, with each event's label and tone.
import type { ContentAction, JournalEntry, LaunchOutcome } from "../bindings";

export type Tone = "positive" | "neutral" | "danger" | "warning";
export type JournalFilter = "all" | "content" | "launches";

const ACTIONS: Record<ContentAction, [string, Tone]> = {
  mod_installed: ["modInstalled", "positive"],
  mod_updated: ["modUpdated", "neutral"],
  mod_removed: ["modRemoved", "danger"],
  mod_restored: ["modRestored", "positive"],
  mod_enabled: ["modEnabled", "positive"],
  mod_disabled: ["modDisabled", "warning"],
  asset_installed: ["assetInstalled", "positive"],
  asset_updated: ["assetUpdated", "neutral"],
  asset_removed: ["assetRemoved", "danger"],
  modpack_imported: ["modpackImported", "positive"],
  modpack_updated: ["modpackUpdated", "neutral"],
  integrity_repaired: ["integrityRepaired", "neutral"],
  data_copied: ["dataCopied", "positive"],
};
const OUTCOMES: Record<LaunchOutcome, Tone> = { ok: "positive", crashed: "danger", stopped: "neutral" };

/** The catalogue key and tone of an entry's event. */
export function describeEvent(e: JournalEntry["event"]): { key: string; tone: Tone; icon: string } {
  if (e.kind === "launch") return { key: `logs.journal.outcome.${e.outcome}`, tone: OUTCOMES[e.outcome] ?? "neutral", icon: e.outcome };
  const [key, tone] = ACTIONS[e.action] ?? ["modUpdated", "neutral"];
  return { key: `logs.journal.action.${key}`, tone, icon: e.action };
}

/** "old → new" when both are known, else whichever is. */
export function versionChange(from: string | null, to: string | null): string {
  if (from && to) return `${from} → ${to}`;
  return from || to || "";
}

export function filterJournal(list: JournalEntry[], filter: JournalFilter): JournalEntry[] {
  if (filter === "content") return list.filter((e) => e.event.kind === "content");
  if (filter === "launches") return list.filter((e) => e.event.kind === "launch");
  return list;
}

const dayOf = (ms: number) => {
  const d = new Date(ms);
  return `${d.getFullYear()}-${d.getMonth()}-${d.getDate()}`;
};

/** Groups in the journal's own order; a new group starts whenever the local day changes. */
export function groupByDay(list: JournalEntry[]): { day: number; entries: JournalEntry[] }[] {
  const groups: { day: number; entries: JournalEntry[] }[] = [];
  for (const e of list) {
    const last = groups.at(-1);
    if (last && dayOf(last.day) === dayOf(e.at_unix_ms)) last.entries.push(e);
    else groups.push({ day: e.at_unix_ms, entries: [e] });
  }
  return groups;
}

/** The local time of an entry in two-digit hours and minutes. */
export function clockTime(ms: number): string {
  const d = new Date(ms);
  return `${String(d.getHours()).padStart(2, "0")}:${String(d.getMinutes()).padStart(2, "0")}`;
}
