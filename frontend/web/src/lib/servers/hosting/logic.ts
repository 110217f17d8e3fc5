// Pure rules of the dedicated-server screens: core labels, the derived status, console levels,
// console search and the console's line buffer.
import type { ServerCore, ServerWithStatus } from "../../bindings";

export const CORES: ServerCore[] = ["vanilla", "fabric", "quilt", "forge", "neoforge", "paper", "purpur"];
const LABELS: Record<ServerCore, string> = {
  vanilla: "Vanilla", fabric: "Fabric", quilt: "Quilt", forge: "Forge", neoforge: "NeoForge", paper: "Paper", purpur: "Purpur",
};
export const coreLabel = (core: ServerCore) => LABELS[core] ?? core;
export const isPluginCore = (core: ServerCore) => core === "paper" || core === "purpur";
export const isModCore = (core: ServerCore) => core === "fabric" || core === "quilt" || core === "forge" || core === "neoforge";

export type ServerStatus = "fixable" | "crashed" | "running" | "idle";

/** Stopped by a crash: a non-zero exit that was not the launcher's own kill (-1). */
export function crashedLastTime(row: Pick<ServerWithStatus, "running" | "last_exit_code">): boolean {
  const code = row.last_exit_code;
  return !row.running && code !== null && code !== 0 && code !== -1;
}

export function serverStatus(row: Pick<ServerWithStatus, "diagnosis_status" | "running" | "last_exit_code">): ServerStatus {
  if (row.diagnosis_status === "actionable") return "fixable";
  if (crashedLastTime(row)) return "crashed";
  return row.running ? "running" : "idle";
}

export function listStatus(rows: Parameters<typeof serverStatus>[0][]): ServerStatus {
  const all = rows.map(serverStatus);
  for (const s of ["fixable", "crashed", "running"] as const) if (all.includes(s)) return s;
  return "idle";
}

/** "name · version · core", empty parts left out. */
export function serverOptionLabel(row: Pick<ServerWithStatus, "name" | "mc_version" | "loader">): string {
  return [row.name, row.mc_version.trim(), coreLabel(row.loader)].filter((p) => p).join(" · ");
}

export type Level = "fatal" | "error" | "warn" | "info" | "debug" | "trace" | "other";
export const LEVEL_ORDER: Level[] = ["fatal", "error", "warn", "info", "debug", "trace", "other"];
const LEVEL_TAG = /\[[^/\]]+\/(INFO|WARN|ERROR|DEBUG|TRACE|FATAL)\]/;

/** The level of each line: its first level tag, else the level of the line before. */
export function lineLevels(lines: string[]): Level[] {
  let last: Level = "other";
  return lines.map((line) => {
    const m = LEVEL_TAG.exec(line);
    if (m) last = m[1].toLowerCase() as Level;
    return last;
  });
}

export interface Match {
  line: number;
  start: number;
  end: number;
}

/** Every non-overlapping, case-insensitive occurrence of `term` in the lines. */
export function findMatches(lines: string[], term: string): Match[] {
  if (!term) return [];
  const needle = term.toLowerCase();
  const out: Match[] = [];
  lines.forEach((text, line) => {
    const hay = text.toLowerCase();
    for (let at = hay.indexOf(needle); at >= 0; at = hay.indexOf(needle, at + needle.length)) out.push({ line, start: at, end: at + needle.length });
  });
  return out;
}

const escapeHtml = (s: string) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");

/** One line as HTML: escaped text with its matches marked, the active one apart. */
export function markLine(text: string, matches: Match[], active: Match | undefined): string {
  let html = "";
  let at = 0;
  for (const m of matches) {
    html += escapeHtml(text.slice(at, m.start));
    const cls = m === active ? "hit active" : "hit";
    html += `<mark class="${cls}">${escapeHtml(text.slice(m.start, m.end))}</mark>`;
    at = m.end;
  }
  return html + escapeHtml(text.slice(at));
}

export const CONSOLE_LIMIT = 500;
export const CONSOLE_FLUSH_MS = 50;

type Timers = { set: (f: () => void, ms: number) => unknown; clear: (h: unknown) => void };
const browserTimers: Timers = { set: (f, ms) => setTimeout(f, ms), clear: (h) => clearTimeout(h as ReturnType<typeof setTimeout>) };

/**
 * Console lines per server: arrivals are queued and appended together 50 ms after the first,
 * each server keeping its newest 500. `onFlush` gets a new map whenever lines were appended.
 */
export function createConsoleBuffer(onFlush: (lines: Record<string, string[]>) => void, timers: Timers = browserTimers) {
  let lines: Record<string, string[]> = {};
  let queues: Record<string, string[]> = {};
  let timer: unknown;
  function flush() {
    timer = undefined;
    const next = { ...lines };
    for (const [id, queued] of Object.entries(queues)) next[id] = [...(next[id] ?? []), ...queued].slice(-CONSOLE_LIMIT);
    queues = {};
    lines = next;
    onFlush(lines);
  }
  return {
    push(id: string, line: string) {
      (queues[id] ??= []).push(line);
      if (timer === undefined) timer = timers.set(flush, CONSOLE_FLUSH_MS);
    },
    clear(id: string) {
      delete queues[id];
      if (!(id in lines)) return;
      lines = { ...lines };
      delete lines[id];
      onFlush(lines);
    },
  };
}

/** The cores a server can switch to: the Paper family converts a vanilla world; mod cores switch to nothing. */
export function switchTargets(core: ServerCore): ServerCore[] {
  if (core === "vanilla") return ["paper", "purpur"];
  if (core === "paper") return ["purpur"];
  if (core === "purpur") return ["paper"];
  return [];
}
