// What the Logs viewer makes of a log: its file groups, the display units (levels, folded stack
// traces, collapsed repeats), crash-report sections, search matches, and its stored preferences.
import { KEYS, readString, writeString } from "../storage/local";
import type { JournalEntry, LogFileMeta, LogSource } from "../bindings";

export const CAPS = [1_048_576, 5_242_880, 26_214_400, 104_857_600] as const;
export const DEFAULT_CAP = 5_242_880;

/** The sidebar's groups in their order, each only when it has files. */
const GROUPS: { source: LogSource; key: string; hint?: string }[] = [
  { source: "game", key: "logs.severity.game" },
  { source: "game_console", key: "logs.severity.gameConsole", hint: "logs.sourceHint.gameConsole" },
  { source: "crash", key: "logs.severity.crash" },
  { source: "rorodozu", key: "logs.severity.launcher", hint: "logs.sourceHint.launcher" },
];
export function groupFiles(files: LogFileMeta[]): { source: LogSource; key: string; hint?: string; files: LogFileMeta[] }[] {
  return GROUPS.map((g) => ({ ...g, files: files.filter((f) => f.source === g.source) })).filter((g) => g.files.length > 0);
}

/** The file the viewer opens: the asked one when listed, else the top one as the list shows them
 * (the newest game log before the launcher's own). */
export function fileToOpen(files: LogFileMeta[], asked?: string): LogFileMeta | undefined {
  return files.find((f) => f.path === asked) ?? groupFiles(files)[0]?.files[0];
}

const KEPT = new Set(["latest.log", "debug.log"]);
/** What "Clear old" deletes: every listed file but the two the game writes into and Quarnel's own logs, which it keeps. */
export const oldLogs = (files: LogFileMeta[]) => files.filter((f) => !KEPT.has(f.name) && f.source !== "rorodozu");

export function readCap(): number {
  const n = Number(readString(KEYS.logsCapBytes));
  return Number.isFinite(n) && n > 0 ? n : DEFAULT_CAP;
}
export const storeCap = (bytes: number) => writeString(KEYS.logsCapBytes, String(bytes));
export const readFlag = (key: string) => readString(key) !== "0";
export const storeFlag = (key: string, on: boolean) => writeString(key, on ? "1" : "0");
export const readHiddenLevels = (): Set<Level> => new Set((readString(KEYS.logsLevels) ?? "").split(",").filter(isLevel));
export const storeHiddenLevels = (hidden: Set<Level>) => writeString(KEYS.logsLevels, [...hidden].join(","));

const utf8 = new TextEncoder();
/** The read shows only the last `cap` bytes when the file is larger, or the text fills the cap exactly. */
export const isTruncated = (sizeBytes: number, text: string, cap: number) => sizeBytes > cap || utf8.encode(text).length === cap;

export const LEVELS = ["error", "warn", "info", "debug", "trace", "fatal", "other"] as const;
export type Level = (typeof LEVELS)[number];
/** A level chip's label: the tag as the log writes it, upper-cased; lines before any tag have
 * no tag of their own, so theirs is worded in the interface language. */
export const levelLabel = (tr: (key: string) => string, level: string) => (level === "other" ? tr("logs.toolbar.levelOther") : level.toUpperCase());
const isLevel = (s: string): s is Level => (LEVELS as readonly string[]).includes(s);

const LEVEL_TAG = /\[[^/\]]+\/(INFO|WARN|ERROR|DEBUG|TRACE|FATAL)\]/;
const FRAME = /^[ \t]*at[ \t][\p{L}\p{Nd}_.$<>[\]]/u;
const STAMP = /^[ \t]*\[\d{1,2}:\d{2}:\d{2}(?:[.,]\d{1,3})?\][ \t]*/;

export interface LogLine {
  /** 0-based, as the annotations count. */
  index: number;
  text: string;
  level: Level;
}
export type Unit =
  | { kind: "line"; line: LogLine }
  | { kind: "fold"; line: LogLine; rest: LogLine[] }
  | { kind: "repeat"; line: LogLine; rest: LogLine[] };

/** Lines split at "\n" (a "\r" before it dropped), each with its level; untagged lines inherit. */
export function splitLines(text: string): LogLine[] {
  if (text === "") return [];
  const parts = text.split("\n");
  if (parts.at(-1) === "") parts.pop();
  let level: Level = "other";
  return parts.map((raw, index) => {
    const t = raw.endsWith("\r") ? raw.slice(0, -1) : raw;
    const m = LEVEL_TAG.exec(t);
    if (m) level = m[1].toLowerCase() as Level;
    return { index, text: t, level };
  });
}

export const isFrame = (text: string) => FRAME.test(text);
export const withoutStamp = (text: string) => text.replace(STAMP, "");

/** Runs of at least `min` neighbours that `same` pairs up, each replaced by `make(run)`. */
function collapseRuns<T>(items: T[], min: number, same: (a: T, b: T) => boolean, make: (run: T[]) => T): T[] {
  const out: T[] = [];
  for (let i = 0; i < items.length; ) {
    let j = i + 1;
    while (j < items.length && same(items[i], items[j])) j++;
    if (j - i >= min) out.push(make(items.slice(i, j)));
    else out.push(...items.slice(i, j));
    i = j;
  }
  return out;
}

export function buildUnits(lines: LogLine[], o: { fold: boolean; compact: boolean; hidden: Set<Level> }): Unit[] {
  let units: Unit[] = lines.map((line) => ({ kind: "line", line }));
  const plain = (u: Unit) => u.kind === "line";
  if (o.fold) {
    units = collapseRuns(units, 5, (a, b) => plain(a) && plain(b) && isFrame(a.line.text) && isFrame(b.line.text),
      (run) => ({ kind: "fold", line: run[0].line, rest: run.slice(1).map((u) => u.line) }));
  }
  if (o.compact) {
    units = collapseRuns(units, 3, (a, b) => plain(a) && plain(b) && withoutStamp(a.line.text) === withoutStamp(b.line.text),
      (run) => ({ kind: "repeat", line: run[0].line, rest: run.slice(1).map((u) => u.line) }));
  }
  return units.filter((u) => !o.hidden.has(u.line.level));
}

/** Level counts in chip order, only levels present. */
export function levelCounts(lines: LogLine[]): { level: Level; count: number }[] {
  const counts = new Map<Level, number>();
  for (const l of lines) counts.set(l.level, (counts.get(l.level) ?? 0) + 1);
  return LEVELS.filter((l) => counts.has(l)).map((level) => ({ level, count: counts.get(level)! }));
}

const CRASH_HEAD = /^----[ \t]*Minecraft Crash Report[ \t]*----/;
const SECTION = /^-- (.+) --[ \t]*$/;
export interface Section {
  title: string;
  /** The text before the first section line; its title is worded by the page. */
  lead?: boolean;
  /** 0-based index of its first line. */
  first: number;
  lines: LogLine[];
}
export const isCrashReport = (lines: LogLine[]) => lines.some((l) => CRASH_HEAD.test(l.text));

/** The report's sections; what comes before the first section line is "Head". */
export function crashSections(lines: LogLine[]): Section[] {
  const out: Section[] = [{ title: "Head", first: 0, lines: [], lead: true }];
  for (const l of lines) {
    const m = SECTION.exec(l.text);
    if (m) out.push({ title: m[1], first: l.index, lines: [l] });
    else out.at(-1)!.lines.push(l);
  }
  return out.filter((s, i) => i > 0 || s.lines.length > 0);
}
export const opensAtFirst = (s: Section) => s.title === "Head" || s.lines.some((l) => l.text.includes("Exception") || l.text.includes("Error"));

export interface Match {
  /** Line index of the unit's shown line. */
  line: number;
  start: number;
  end: number;
}
/** Case-insensitive, non-overlapping matches in the units' shown lines (a fold's first frame only). */
export function findMatches(units: Unit[], term: string): Match[] {
  if (!term) return [];
  const needle = term.toLowerCase();
  const out: Match[] = [];
  for (const u of units) {
    const hay = u.line.text.toLowerCase();
    for (let at = hay.indexOf(needle); at >= 0; at = hay.indexOf(needle, at + needle.length)) out.push({ line: u.line.index, start: at, end: at + needle.length });
  }
  return out;
}

/** A line's text cut into plain and marked pieces; `active` is the index of the active match among `matches`. */
export function markPieces(text: string, matches: Match[], active: Match | undefined): { text: string; mark?: "hit" | "active" }[] {
  const pieces: { text: string; mark?: "hit" | "active" }[] = [];
  let at = 0;
  for (const m of matches) {
    if (m.start > at) pieces.push({ text: text.slice(at, m.start) });
    pieces.push({ text: text.slice(m.start, m.end), mark: m === active ? "active" : "hit" });
    at = m.end;
  }
  if (at < text.length || pieces.length === 0) pieces.push({ text: text.slice(at) });
  return pieces;
}

const DAY_MS = 86_400_000;
/** Content changes at or before the log's time and at most a day older, newest first, at most three. */
export function changesBefore(journal: JournalEntry[], logMs: number): JournalEntry[] {
  return journal
    .filter((e) => e.event.kind === "content" && e.at_unix_ms <= logMs && logMs - e.at_unix_ms <= DAY_MS)
    .sort((a, b) => b.at_unix_ms - a.at_unix_ms)
    .slice(0, 3);
}
