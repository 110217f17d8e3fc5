// The translations dialog's pure rules: percentages, the mod list's order, key filters, AI
// readiness and the apply targets' rows and badge.
import type { AiProvider, ApplyGate, ApplyTarget, KeyRow, NamespaceCoverage } from "../bindings";

/** 100 for a namespace without keys, else the covered share rounded down. */
export function namespacePercent(ns: NamespaceCoverage): number {
  if (ns.totalKeys <= 0) return 100;
  return Math.floor(((ns.fromMod + ns.overridden) * 100) / ns.totalKeys);
}

export const percentTone = (p: number) => (p >= 100 ? "green" : p <= 0 ? "grey" : "amber");

export function coverageTotals(list: NamespaceCoverage[]) {
  let total = 0;
  let covered = 0;
  for (const ns of list) {
    total += ns.totalKeys;
    covered += ns.fromMod + ns.overridden;
  }
  return { total, covered };
}

export type NsSort = "leastCovered" | "mostCovered" | "name" | "mostKeys" | "mine";
export const NS_SORTS: NsSort[] = ["leastCovered", "mostCovered", "name", "mostKeys", "mine"];

const byName = (a: NamespaceCoverage, b: NamespaceCoverage) => (a.namespace < b.namespace ? -1 : a.namespace > b.namespace ? 1 : 0);
const COMPARE: Record<NsSort, (a: NamespaceCoverage, b: NamespaceCoverage) => number> = {
  leastCovered: (a, b) => namespacePercent(a) - namespacePercent(b) || b.totalKeys - a.totalKeys || byName(a, b),
  mostCovered: (a, b) => namespacePercent(b) - namespacePercent(a) || b.totalKeys - a.totalKeys || byName(a, b),
  name: byName,
  mostKeys: (a, b) => b.totalKeys - a.totalKeys || byName(a, b),
  mine: (a, b) => b.overridden - a.overridden || byName(a, b),
};

export const sortNamespaces = (list: NamespaceCoverage[], sort: NsSort) => [...list].sort(COMPARE[sort]).map((n) => n.namespace);

/**
 * The list's order after a reload: the names already shown keep their places (those gone are
 * dropped), new ones follow in sort order, so saving never moves the row being worked on.
 */
export function keepOrder(previous: string[], fresh: NamespaceCoverage[], sort: NsSort): string[] {
  const present = new Set(fresh.map((n) => n.namespace));
  const kept = previous.filter((n) => present.has(n));
  const seen = new Set(kept);
  return [...kept, ...sortNamespaces(fresh.filter((n) => !seen.has(n.namespace)), sort)];
}

/** Filters the list by a case-insensitive part of the name, always keeping the selected one. */
export function filterNamespaces(order: string[], text: string, selected: string | undefined): string[] {
  const needle = text.trim().toLowerCase();
  if (!needle) return order;
  return order.filter((n) => n === selected || n.toLowerCase().includes(needle));
}

export const LIST_WIDTH = { start: 280, min: 220, unmeasured: 420, detailRoom: 520 };
/** The mod list's width between 220 px and the container's width less room for the detail. */
export function clampListWidth(width: number, container: number | undefined): number {
  const max = Math.max(LIST_WIDTH.min, container === undefined || container <= 0 ? LIST_WIDTH.unmeasured : container - LIST_WIDTH.detailRoom);
  return Math.min(Math.max(width, LIST_WIDTH.min), max);
}

// ---- keys ----------------------------------------------------------------------------------

export type KeyFilter = "all" | "translated" | "missing" | "stale" | "orphan" | "manual" | "machine";
export type KeySort = "key" | "english" | "missingFirst";

const translated = (r: KeyRow) => r.state === "from_mod" || r.state === "ok";
const MATCH: Record<KeyFilter, (r: KeyRow) => boolean> = {
  all: () => true,
  translated,
  missing: (r) => r.state === "missing",
  stale: (r) => r.state === "stale",
  orphan: (r) => r.state === "orphan",
  manual: (r) => r.origin === "manual",
  machine: (r) => r.origin === "machine",
};
export const keyMatchesFilter = (r: KeyRow, f: KeyFilter) => MATCH[f](r);

export function keySummary(rows: KeyRow[]) {
  return { total: rows.length, translated: rows.filter(translated).length };
}

/** The chips with their counts: All, Translated and Untranslated always, the rest when used or chosen. */
export function filterChips(rows: KeyRow[], chosen: KeyFilter): { value: KeyFilter; count: number }[] {
  const all: KeyFilter[] = ["all", "translated", "missing", "stale", "orphan", "manual", "machine"];
  return all
    .map((value) => ({ value, count: rows.filter(MATCH[value]).length }))
    .filter((c) => c.value === "all" || c.value === "translated" || c.value === "missing" || c.count > 0 || c.value === chosen);
}

export function keyMatchesSearch(r: KeyRow, text: string): boolean {
  const needle = text.trim().toLowerCase();
  if (!needle) return true;
  return [r.key, r.sourceEn, r.overrideValue ?? ""].some((s) => s.toLowerCase().includes(needle));
}

const cmp = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);
const KEY_COMPARE: Record<KeySort, (a: KeyRow, b: KeyRow) => number> = {
  key: (a, b) => cmp(a.key, b.key),
  english: (a, b) => cmp(a.sourceEn, b.sourceEn) || cmp(a.key, b.key),
  missingFirst: (a, b) => Number(b.state === "missing") - Number(a.state === "missing") || cmp(a.key, b.key),
};

/**
 * The rows shown: those the user saved or cleared (`kept`, in the order they were kept) first
 * whatever the filter, then the rest that match search and filter in the chosen order.
 */
export function visibleKeys(rows: KeyRow[], opts: { search: string; filter: KeyFilter; sort: KeySort; kept: string[] }) {
  const byKey = new Map(rows.map((r) => [r.key, r]));
  const keptRows = opts.kept.map((k) => byKey.get(k)).filter((r): r is KeyRow => !!r && keyMatchesSearch(r, opts.search));
  const keptSet = new Set(keptRows.map((r) => r.key));
  const rest = rows.filter((r) => !keptSet.has(r.key) && keyMatchesSearch(r, opts.search) && MATCH[opts.filter](r)).sort(KEY_COMPARE[opts.sort]);
  const outside = keptRows.filter((r) => !MATCH[opts.filter](r)).length;
  return { rows: [...keptRows, ...rest], keptOutside: outside };
}

export const PAGE_SIZES = [20, 50, 100];
export function pageOf(count: number, size: number, page: number) {
  const pages = Math.max(1, Math.ceil(count / size));
  const at = Math.min(Math.max(0, page), pages - 1);
  return { pages, page: at, start: at * size, end: Math.min(count, (at + 1) * size) };
}

/** The row after a save: manual and translated (an orphan stays an orphan). */
export function afterSave(row: KeyRow, value: string): KeyRow {
  return { ...row, overrideValue: value, origin: "manual", state: row.state === "orphan" ? "orphan" : "ok" };
}
/** The row after removing the own translation, or none when an orphan leaves the table. */
export function afterRemove(row: KeyRow): KeyRow | undefined {
  if (row.state === "orphan") return undefined;
  return { ...row, overrideValue: null, origin: null, state: row.modValue != null ? "from_mod" : "missing" };
}
export const startText = (row: KeyRow) => row.overrideValue ?? row.modValue ?? "";

// ---- AI readiness ---------------------------------------------------------------------------

export type AiReadiness = "no_consent" | "no_key" | "key_unknown" | "ready";
export const needsKey = (p: AiProvider) => p !== "local";

export function aiReadiness(consent: boolean | undefined, provider: AiProvider, keyStored: boolean | undefined): AiReadiness {
  if (!consent) return "no_consent";
  if (!needsKey(provider)) return "ready";
  if (keyStored === undefined) return "key_unknown";
  return keyStored ? "ready" : "no_key";
}

/** The message key of why AI cannot start, first that applies; none when it can. */
export function aiReasonKey(readiness: AiReadiness, coverageKnown: boolean, gate: ApplyGate | undefined): string | undefined {
  if (readiness === "no_consent") return "instance.l10n.prefill.disabledNoConsent";
  if (readiness === "no_key") return "instance.l10n.prefill.disabledNoKey";
  if (readiness === "key_unknown") return "instance.l10n.prefill.disabledKeyUnknown";
  if (!coverageKnown) return "instance.l10n.loading";
  return gateReasonKey(gate);
}

export function gateReasonKey(gate: ApplyGate | undefined): string | undefined {
  if (gate === "unknown_format") return "instance.l10n.apply.reasonUnknownFormat";
  if (gate === "too_old") return "instance.l10n.apply.reasonTooOld";
  return undefined;
}

// ---- apply targets --------------------------------------------------------------------------

/** The Overview's badge for one instance: outdated, not applied when it is a candidate, else none. */
export function overviewBadge(targets: ApplyTarget[] | undefined, instanceId: string): "stateOutdated" | "stateNotApplied" | undefined {
  const row = targets?.find((t) => t.instanceId === instanceId);
  if (!row) return undefined;
  if (row.state === "outdated") return "stateOutdated";
  return row.candidate ? "stateNotApplied" : undefined;
}

/** The rows of the apply-elsewhere dialog: the candidates other than the excluded instance. */
export const targetRows = (targets: ApplyTarget[], exclude: string | undefined) => targets.filter((t) => t.candidate && t.instanceId !== exclude);

export function exportFileName(lang: string, now: Date): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `quarnel-translations-${lang}-${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}.zip`;
}

/** The interface language; the back end turns it into the game's code ("ru" ru_ru). */
export const initialLang = (locale: string | undefined) => locale || "en";

/** A language code with its name in the interface language ("ru_ru · Russian"). */
export function langLabel(code: string, uiLocale: string): string {
  try {
    const name = new Intl.DisplayNames([uiLocale], { type: "language" }).of(code.replace("_", "-"));
    return name && name.toLowerCase() !== code.toLowerCase() ? `${code} · ${name}` : code;
  } catch {
    return code;
  }
}
