import { beforeEach, describe, expect, it } from "vitest";
import { get } from "svelte/store";
import type { JournalEntry, LogFileMeta } from "../bindings";
import { KNOWN_PATTERNS, patternName, patternText } from "./patterns";
import { dismissals, isDismissed, logDismissKey } from "./dismissals";
import {
  DEFAULT_CAP, buildUnits, changesBefore, crashSections, fileToOpen, findMatches, groupFiles, isCrashReport, isTruncated, levelCounts, markPieces, oldLogs,
  opensAtFirst, readCap, splitLines, type Unit,
} from "./view";

const file = (name: string, source: LogFileMeta["source"], over: Partial<LogFileMeta> = {}): LogFileMeta =>
  ({ path: `/i/${source}/${name}`, name, source, size_bytes: 10, modified_unix_ms: 0, ...over });
const on = { fold: true, compact: true, hidden: new Set<never>() };
const shape = (units: Unit[]) => units.map((u) => (u.kind === "line" ? u.line.index : `${u.kind}@${u.line.index}+${u.rest.length}`));
const store = new Map<string, string>();
beforeEach(() => {
  store.clear();
  (globalThis as any).localStorage = { getItem: (k: string) => store.get(k) ?? null, setItem: (k: string, v: string) => store.set(k, v), removeItem: (k: string) => store.delete(k) };
});

describe("log files", () => {
  it("groups by source in the sidebar's order, leaving out empty groups", () => {
    const groups = groupFiles([file("a.log", "rorodozu"), file("latest.log", "game"), file("crash-1.txt", "crash"), file("2.log.gz", "game")]);
    expect(groups.map((g) => [g.source, g.files.map((f) => f.name), g.hint])).toEqual([
      ["game", ["latest.log", "2.log.gz"], undefined],
      ["crash", ["crash-1.txt"], undefined],
      ["rorodozu", ["a.log"], "logs.sourceHint.launcher"],
    ]);
  });

  it("opens the asked file when listed, else the newest game log even when the launcher's is newer", () => {
    // The list comes newest first across sources; the launcher writes its own log all the time.
    const files = [file("quarnel.log", "rorodozu"), file("launch-1-1.log", "game_console"), file("latest.log", "game"), file("2.log.gz", "game")];
    expect(fileToOpen(files)?.name).toBe("latest.log");
    expect(fileToOpen(files, files[3].path)?.name).toBe("2.log.gz");
    expect(fileToOpen(files, "/gone.log")?.name).toBe("latest.log");
    expect(fileToOpen([file("quarnel.log", "rorodozu")])?.name).toBe("quarnel.log");
    expect(fileToOpen([])).toBeUndefined();
  });

  it("clears every file but latest.log, debug.log and Quarnel's own logs", () => {
    expect(oldLogs([file("latest.log", "game"), file("debug.log", "crash"), file("quarnel.prev.log", "rorodozu")])).toEqual([]);
    expect(oldLogs([file("latest.log", "game"), file("2026-01-01-1.log.gz", "game"), file("launch-1-1.log", "game_console")]).map((f) => f.name))
      .toEqual(["2026-01-01-1.log.gz", "launch-1-1.log"]);
  });

  it.each([["missing", undefined], ["not a number", "lots"], ["zero", "0"], ["negative", "-5"]])("reads a %s cap as 5 MB", (_, v) => {
    if (v !== undefined) store.set("quarnel.logs.cap_bytes", v);
    expect(readCap()).toBe(DEFAULT_CAP);
  });

  it("calls a text truncated when the file is larger than the cap or the text fills it exactly", () => {
    expect(isTruncated(2_000_000, "x", 1_048_576)).toBe(true);
    expect(isTruncated(4, "ab", 4)).toBe(false);
    // Bytes, not characters: "é" is two.
    expect(isTruncated(4, "éé", 4)).toBe(true);
  });
});

describe("display units", () => {
  it("takes the level from the first thread/level tag; untagged lines inherit, earlier ones are other", () => {
    const lines = splitLines("boot\r\n[12:00:00] [main/WARN]: slow\n\tat a.b\n[12:00:01] [Render thread/ERROR] [x/INFO]: bad\n");
    expect(lines.map((l) => [l.index, l.level, l.text])).toEqual([
      [0, "other", "boot"], [1, "warn", "[12:00:00] [main/WARN]: slow"], [2, "warn", "\tat a.b"], [3, "error", "[12:00:01] [Render thread/ERROR] [x/INFO]: bad"],
    ]);
    expect(levelCounts(lines)).toEqual([{ level: "error", count: 1 }, { level: "warn", count: 2 }, { level: "other", count: 1 }]);
  });

  it("folds five stack frames but not four, counting the hidden ones", () => {
    const frames = (n: number) => Array.from({ length: n }, (_, i) => `    at net.minecraft.X${i}.run(X.java:${i})`);
    expect(shape(buildUnits(splitLines(["Exception", ...frames(4)].join("\n")), on))).toEqual([0, 1, 2, 3, 4]);
    const five = buildUnits(splitLines(["Exception", ...frames(5), "done"].join("\n")), on);
    expect(shape(five)).toEqual([0, "fold@1+4", 6]);
    expect(shape(buildUnits(splitLines(["Exception", ...frames(5)].join("\n")), { ...on, fold: false }))).toEqual([0, 1, 2, 3, 4, 5]);
    // "at" must be followed by a blank and a name character.
    expect(shape(buildUnits(splitLines(Array(5).fill("at  x").join("\n")), { ...on, compact: false }))).toEqual([0, 1, 2, 3, 4]);
  });

  it("collapses three lines equal but for their time stamp, and not two", () => {
    const text = "[10:00:01] Can't keep up\n[10:00:02.5] Can't keep up\n[9:00:03,123]   Can't keep up\nother\nx\nx\n";
    expect(shape(buildUnits(splitLines(text), on))).toEqual(["repeat@0+2", 3, 4, 5]);
    expect(shape(buildUnits(splitLines(text), { ...on, compact: false }))).toEqual([0, 1, 2, 3, 4, 5]);
  });

  it("drops units of hidden levels; with every level hidden nothing is shown or found", () => {
    const lines = splitLines("[a/INFO] one\n[a/ERROR] two\n");
    expect(shape(buildUnits(lines, { ...on, hidden: new Set(["info"]) }))).toEqual([1]);
    const none = buildUnits(lines, { ...on, hidden: new Set(["info", "error"]) });
    expect(none).toEqual([]);
    expect(findMatches(none, "one")).toEqual([]);
  });
});

describe("crash reports", () => {
  const report = ["---- Minecraft Crash Report ----", "// Oops", "", "-- Head --", "Thread: main", "-- System Details --  ", "Java: 21", "--no section--"].join("\n");

  it("splits at section lines, keeping the text before the first as Head", () => {
    const lines = splitLines(report);
    expect(isCrashReport(lines)).toBe(true);
    expect(isCrashReport(splitLines("-- Head --\nx"))).toBe(false);
    const sections = crashSections(lines);
    expect(sections.map((s) => [s.title, s.first, s.lines.length])).toEqual([["Head", 0, 3], ["Head", 3, 2], ["System Details", 5, 3]]);
    expect(sections.map(opensAtFirst)).toEqual([true, true, false]);
    expect(opensAtFirst({ title: "Affected level", first: 9, lines: splitLines("java.lang.NullPointerException") })).toBe(true);
  });
});

describe("search", () => {
  it("finds case-insensitive, non-overlapping matches in the shown lines only", () => {
    const frames = Array.from({ length: 5 }, () => "\tat Foo.foo");
    const units = buildUnits(splitLines(["aaaa AA", ...frames].join("\n")), on);
    expect(findMatches(units, "aa").map((m) => [m.line, m.start])).toEqual([[0, 0], [0, 2], [0, 5]]);
    // A fold counts its first frame.
    expect(findMatches(units, "FOO").map((m) => [m.line, m.start])).toEqual([[1, 4], [1, 8]]);
    expect(findMatches(units, "")).toEqual([]);
  });

  it("cuts a line into plain and marked pieces with the active one told apart", () => {
    const units = buildUnits(splitLines("a-b-a"), on);
    const ms = findMatches(units, "A");
    expect(markPieces("a-b-a", ms, ms[1])).toEqual([{ text: "a", mark: "hit" }, { text: "-b-" }, { text: "a", mark: "active" }]);
    expect(markPieces("plain", [], undefined)).toEqual([{ text: "plain" }]);
  });
});

describe("changes before a log", () => {
  const content = (at: number, subject: string): JournalEntry =>
    ({ at_unix_ms: at, event: { kind: "content", action: "mod_installed", subject, from_version: null, to_version: "1", affected: 1, report_id: null } }) as JournalEntry;
  const launch = (at: number): JournalEntry => ({ at_unix_ms: at, event: { kind: "launch", outcome: "crashed", exit_code: 1, duration_seconds: 5, log_path: null } }) as JournalEntry;
  it("takes content changes of the day before the log, newest first, at most three", () => {
    const log = 100 * 3_600_000;
    const journal = [content(log + 1, "after"), content(log - 25 * 3_600_000, "too old"), launch(log - 1), content(log - 1000, "a"), content(log, "same"),
      content(log - 5000, "b"), content(log - 9000, "c")];
    expect(changesBefore(journal, log).map((e) => (e.event as { subject: string }).subject)).toEqual(["same", "a", "b"]);
  });
});

describe("patterns", () => {
  it("names the 44 known ids for the catalogue and falls back to the copy for others", () => {
    expect(KNOWN_PATTERNS).toHaveLength(44);
    expect(patternName("out-of-memory")).toBe("outOfMemory");
    expect(patternName("oom-gc-overhead")).toBe("oomGcOverhead");
    const tr = (k: string) => `T:${k}`;
    const copy = { title: "t", explanation: "e", recommendation: "r" };
    expect(patternText(tr, "disk-full", copy).title).toBe("T:logs.diagnosis.patterns.diskFull.title");
    expect(patternText(tr, "something-new", copy)).toEqual(copy);
  });
});

describe("dismissals", () => {
  it("keeps one key per scope in local storage, and a new key shows again", () => {
    const key = logDismissKey({ signature: "/l|1|2", diagnosis: { pattern_id: "out-of-memory" } });
    dismissals.dismiss("log:a", key);
    expect(JSON.parse(store.get("quarnel.diagnosisDismissed")!)).toEqual({ "log:a": "/l|1|2" });
    expect(isDismissed(get(dismissals), "log:a", key)).toBe(true);
    expect(isDismissed(get(dismissals), "log:a", "/l|1|3")).toBe(false);
    expect(logDismissKey({ signature: null, diagnosis: { pattern_id: "disk-full" } })).toBe("disk-full");
    dismissals.restore("log:a");
    expect(isDismissed(get(dismissals), "log:a", key)).toBe(false);
  });
});
