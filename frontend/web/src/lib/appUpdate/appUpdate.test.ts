import { readFileSync } from "node:fs";
import { describe, expect, it, vi } from "vitest";
import type { UpdateInfo } from "../bindings";
import { englishChangelog, inlineRuns, loadTranslation, localise, newsCard, parseChangelog, pickWhatsNew } from "./changelog";
import { createUpdateState, isNewer, runInstall, type Block, type InstallOutcome } from "./install";
import { createAutoUpdateScheduler, CHECK_EVERY_MS, POSTPONE_MS, RETRY_AFTER_MS, TICK_MS } from "./scheduler";
import { whatsNewCheck } from "./start";

const flush = () => new Promise((r) => setImmediate(r));

/** A clock that moves only when told, running due timers in order and letting their promises settle. */
function fakeClock() {
  let now = 1_000_000;
  const timers = new Set<{ next: number; ms: number; fn: () => void }>();
  return {
    now: () => now,
    every(ms: number, fn: () => void) {
      const t = { next: now + ms, ms, fn };
      timers.add(t);
      return () => void timers.delete(t);
    },
    async advance(ms: number) {
      await flush();
      const end = now + ms;
      for (;;) {
        const due = [...timers].filter((t) => t.next <= end).sort((a, b) => a.next - b.next)[0];
        if (!due) break;
        now = due.next;
        due.next += due.ms;
        due.fn();
        await flush();
      }
      now = end;
      await flush();
    },
  };
}

function fakeNotices() {
  const shown: { id: number; kind: string; title: string; lines: unknown[]; action?: { label: string; run: () => void }; secondary?: { label: string; run: () => void } }[] = [];
  const titles: string[] = [];
  let next = 1;
  const add = (kind: string, title: string, lines: unknown[] = [], action?: { label: string; run: () => void }, secondary?: { label: string; run: () => void }) => {
    shown.push({ id: next, kind, title, lines, action, secondary });
    titles.push(title);
    return next++;
  };
  return {
    shown,
    titles,
    info: (title: string, lines?: unknown[]) => add("info", title, lines),
    warning: (title: string, lines?: unknown[]) => add("warning", title, lines),
    progressToast: (title: string) => add("progress", title),
    setProgress: vi.fn(),
    update(id: number, fields: { title?: string }) {
      const t = shown.find((x) => x.id === id);
      if (t && fields.title) (t.title = fields.title), titles.push(fields.title);
    },
    actionToast: (kind: string, title: string, action: { label: string; run: () => void }, lines?: unknown[], opts?: { secondary?: { label: string; run: () => void } }) =>
      add(kind, title, lines, action, opts?.secondary),
    dismiss(id: number) {
      const i = shown.findIndex((x) => x.id === id);
      if (i >= 0) shown.splice(i, 1);
    },
    list: () => shown,
  };
}

const tr = (key: string, values?: Record<string, unknown>) => (values ? `${key} ${JSON.stringify(values)}` : key);
const asset = (name: string) => ({ name, url: `http://r/${name}`, size: 1 });
const info = (latest: string, extra: Partial<UpdateInfo> = {}): UpdateInfo => ({
  current: "1.9.3",
  latest,
  available: true,
  release_url: "https://r/page",
  installer: asset(`quarnel-${latest}-linux-x86_64.tar.gz`),
  sha256sums: asset("SHA256SUMS"),
  cosign_bundle: asset("b"),
  ...extra,
});

function scheduler(opts: { answer?: UpdateInfo | "fail"; skipped?: string | null; block?: () => Block; install?: () => InstallOutcome; auto?: boolean } = {}) {
  const clock = fakeClock();
  const notices = fakeNotices();
  const state = createUpdateState();
  const settings = { startup: true, auto: opts.auto ?? true };
  let answer = opts.answer ?? info("1.10.0");
  const check = vi.fn(async () => (answer === "fail" ? { status: "error" as const, error: { kind: "network" } as never } : { status: "ok" as const, data: answer }));
  const install = vi.fn(async () => opts.install?.() ?? ("current" as InstallOutcome));
  let block: () => Block = opts.block ?? (() => "none");
  const s = createAutoUpdateScheduler({
    clock,
    enabled: () => settings,
    state,
    check,
    skipped: async () => ({ status: "ok", data: opts.skipped ?? null }),
    block: async () => block(),
    install,
    notices,
    tr,
  });
  const countdowns = () => notices.shown.filter((t) => t.title.startsWith("page.update.auto.countdown"));
  return {
    s, clock, notices, state, settings, check, install, countdowns,
    setAnswer: (a: UpdateInfo | "fail") => (answer = a),
    setBlock: (b: () => Block) => (block = b),
  };
}

describe("the automatic-update scheduler", () => {
  it("counts down from 10 for a newer installable release, installs at 0 and checks again 4 hours later", async () => {
    const t = scheduler();
    t.s.start();
    await flush();
    expect(t.check).toHaveBeenCalledTimes(1);
    expect(t.countdowns()).toHaveLength(1);
    await t.clock.advance(9000);
    expect(t.notices.titles.filter((x) => x.startsWith("page.update.auto.countdown")).map((x) => JSON.parse(x.slice(x.indexOf("{"))).seconds)).toEqual([10, 9, 8, 7, 6, 5, 4, 3, 2, 1]);
    expect(t.install).not.toHaveBeenCalled();
    await t.clock.advance(1000);
    expect(t.install).toHaveBeenCalledTimes(1);
    expect(t.countdowns()).toHaveLength(0);
    await t.clock.advance(CHECK_EVERY_MS - 11_000);
    expect(t.check).toHaveBeenCalledTimes(1);
    await t.clock.advance(TICK_MS);
    expect(t.check).toHaveBeenCalledTimes(2);
  });

  it("waits without a countdown while a game runs and starts it on the first tick after it closes", async () => {
    let game = true;
    const t = scheduler({ block: () => (game ? "running" : "none") });
    t.s.start();
    await t.clock.advance(3 * TICK_MS);
    expect(t.countdowns()).toHaveLength(0);
    game = false;
    await t.clock.advance(TICK_MS);
    expect(t.countdowns()).toHaveLength(1);
  });

  it("postponed at 3 seconds left shows no countdown for 4 hours while checks go on", async () => {
    const t = scheduler();
    t.s.start();
    await t.clock.advance(7000);
    t.countdowns()[0].action!.run();
    await flush();
    expect(t.countdowns()).toHaveLength(0);
    await t.clock.advance(POSTPONE_MS - 8000 - TICK_MS);
    expect(t.countdowns()).toHaveLength(0);
    expect(t.install).not.toHaveBeenCalled();
    await t.clock.advance(2 * TICK_MS);
    expect(t.check).toHaveBeenCalledTimes(2);
    expect(t.countdowns()).toHaveLength(0);
    // Past the postponement the next tick counts down again, and the install runs at 0.
    await t.clock.advance(TICK_MS);
    expect(t.install).toHaveBeenCalledTimes(1);
  });

  it("a countdown closed by hand or with automatic updates switched off meanwhile installs nothing", async () => {
    const closed = scheduler();
    closed.s.start();
    await closed.clock.advance(2000);
    closed.notices.dismiss(closed.countdowns()[0].id);
    await closed.clock.advance(20_000);
    expect(closed.install).not.toHaveBeenCalled();

    const off = scheduler();
    off.s.start();
    await off.clock.advance(2000);
    off.settings.auto = false;
    await off.clock.advance(20_000);
    expect(off.install).not.toHaveBeenCalled();
  });

  it.each([
    ["a newer minor of two digits", info("1.10.0"), null, true],
    ["a suffix after the third number", info("1.10.0-rc.1"), null, false],
    ["the same version", info("1.9.3"), null, false],
    ["an older version", info("1.9.2"), null, false],
    ["the skipped version", info("1.10.0"), "1.10.0", false],
    ["no installer", info("1.10.0", { installer: null }), null, false],
    ["not available", info("1.10.0", { available: false }), null, false],
  ])("decides on %s", async (_name, answer, skipped, shows) => {
    const t = scheduler({ answer, skipped });
    t.s.start();
    await flush();
    expect(t.countdowns()).toHaveLength(shows ? 1 : 0);
  });

  it("does nothing unless both the startup check and automatic updates are on", async () => {
    const t = scheduler({ auto: false });
    t.s.start();
    await t.clock.advance(TICK_MS);
    expect(t.check).not.toHaveBeenCalled();
  });

  it("retries a failed check after 15 minutes and never retries a failed install in this run", async () => {
    const t = scheduler({ answer: "fail", install: () => "failed" });
    t.s.start();
    await t.clock.advance(RETRY_AFTER_MS - TICK_MS);
    expect(t.check).toHaveBeenCalledTimes(1);
    t.setAnswer(info("1.10.0"));
    await t.clock.advance(TICK_MS);
    expect(t.check).toHaveBeenCalledTimes(2);
    await t.clock.advance(10_000);
    expect(t.install).toHaveBeenCalledTimes(1);
    await t.clock.advance(CHECK_EVERY_MS + TICK_MS);
    expect(t.countdowns()).toHaveLength(0);
    expect(t.install).toHaveBeenCalledTimes(1);
  });
});

describe("isNewer", () => {
  it.each([
    ["1.10.0", "1.9.3", true],
    ["0.28.10", "0.28.9", true],
    ["0.28.0", "0.28.0", false],
    ["0.27.9", "0.28.0", false],
    ["0.29.0-rc.1", "0.28.0", false],
    ["v0.29.0", "0.28.0", false],
    ["0.29", "0.28.0", false],
    ["99999999999999999999.0.0", "99999999999999999998.0.0", true],
  ])("%s against %s", (latest, current, newer) => expect(isNewer(latest, current)).toBe(newer));
});

describe("the install", () => {
  it("words a refusal, a verification failure and an answer of already current", async () => {
    const run = async (answer: { status: "ok"; data: null } | { status: "error"; error: unknown }, block: Block = "none") => {
      const notices = fakeNotices();
      const state = createUpdateState();
      state.patch({ known: info("1.10.0") });
      const outcome = await runInstall({
        state, block: async () => block, install: async () => answer as never, onProgress: async () => () => {}, onPhase: async () => () => {},
        openLink: vi.fn(), notices, tr, word: (e) => JSON.stringify(e),
      });
      return { outcome, titles: notices.titles, left: notices.shown.map((t) => t.title), state: state.get() };
    };
    expect(await run({ status: "ok", data: null }, "running")).toMatchObject({ outcome: "blocked", left: ["errors.updateBlocked.running"] });
    expect(await run({ status: "ok", data: null })).toMatchObject({ outcome: "current", left: ["page.update.alreadyCurrent"], state: { installing: false, known: undefined } });
    const failed = await run({ status: "error", error: { kind: "update_verification_failed", details: "sha256 mismatch" } });
    expect(failed).toMatchObject({ outcome: "failed", left: ["page.update.verifyFailed"], state: { installing: false } });
    expect(failed.state.known?.latest).toBe("1.10.0");
    expect(await run({ status: "error", error: { kind: "update_blocked", block: "weird" } })).toMatchObject({ outcome: "blocked", left: ["errors.updateBlocked.unknown"] });
  });
});

const SAMPLE = `# Changelog
- an item before any entry is ignored

## [Unreleased]

## [1.2.0] — 2026-05-01
### Added
- First **bold with \`code\`** item
  continued here
* Second item

ignored after a blank line
### Odd heading
- other kind
[1.2.0]: https://example.test/1.2.0
## [1.1.0] - 2026-04-01
### FIXED
- a fix
## [1.0.0] – 2026-03-01
`;

describe("the changelog reader", () => {
  it("reads entries, dates, kinds, continued items and link lines", () => {
    expect(parseChangelog(SAMPLE)).toEqual([
      { version: "Unreleased", sections: [] },
      {
        version: "1.2.0",
        date: "2026-05-01",
        url: "https://example.test/1.2.0",
        sections: [
          { kind: "added", heading: "Added", items: ["First **bold with `code`** item continued here", "Second item"] },
          { kind: "other", heading: "Odd heading", items: ["other kind"] },
        ],
      },
      { version: "1.1.0", date: "2026-04-01", sections: [{ kind: "fixed", heading: "FIXED", items: ["a fix"] }] },
      { version: "1.0.0", date: "2026-03-01", sections: [] },
    ]);
    expect(inlineRuns("First **bold with `code`** item")).toEqual([
      { text: "First ", bold: false, code: false },
      { text: "bold with ", bold: true, code: false },
      { text: "code", bold: true, code: true },
      { text: " item", bold: false, code: false },
    ]);
  });

  it("matches a translation entry by shape and says how much of it is translated", () => {
    const english = parseChangelog(SAMPLE);
    const ru = parseChangelog(`## [1.2.0]\n### Добавлено\n- Первый\n- Second item\n### Другое\n- другое\n## [1.1.0]\n### Исправлено\n- исправление\n- лишнее\n`);
    const shown = localise(english, "ru", ru);
    expect(shown.note).toBeUndefined();
    expect(shown.entries.map((e) => [e.entry.version, e.state])).toEqual([["Unreleased", "none"], ["1.2.0", "partial"], ["1.1.0", "none"], ["1.0.0", "none"]]);
    expect(shown.entries[1].entry.sections[0]).toEqual({ kind: "added", heading: "Добавлено", items: ["Первый", "Second item"] });
    // One item more than the English entry: shown in English.
    expect(shown.entries[2].entry.sections[0].items).toEqual(["a fix"]);
    expect(localise(english, "de", "missing").note).toBe("noTranslation");
    expect(localise(english, "en-GB", "failed").note).toBeUndefined();
  });

  it("loads a translation on demand; one without entries or unreadable counts as failed", async () => {
    const files = { "./changelog/ru.md": async () => "## [1.0.0]\n", "./changelog/uk.md": async () => "no entries", "./changelog/de.md": () => Promise.reject(new Error("gone")) };
    expect(await loadTranslation("ru-RU", files)).toEqual([{ version: "1.0.0", sections: [] }]);
    expect(await loadTranslation("uk", files)).toBe("failed");
    expect(await loadTranslation("de", files)).toBe("failed");
    expect(await loadTranslation("fr", files)).toBe("missing");
  });

  it("ships a Russian changelog that translates every English entry in full", async () => {
    const ru = parseChangelog(readFileSync(new URL("./changelog/ru.md", import.meta.url), "utf8"));
    const shown = localise(englishChangelog, "ru", ru);
    expect(englishChangelog.filter((e) => e.sections.length > 0).length).toBeGreaterThan(0);
    expect(shown.entries.filter((e) => e.entry.sections.length > 0).every((e) => e.state === "full")).toBe(true);
  });

  it.each([
    ["a first start", undefined, []],
    ["the running version seen", "1.2.0", []],
    ["an older seen version", "1.0.0", ["1.2.0", "1.1.0"]],
    ["a seen version not listed", "0.9.0", ["1.2.0"]],
    ["a newer seen version", "Unreleased", []],
  ])("picks What's new after %s", (_name, seen, versions) => {
    expect(pickWhatsNew(parseChangelog(SAMPLE), "1.2.0", seen).map((e) => e.version)).toEqual(versions);
  });

  it("names an unreleased Home entry after the running version and takes the excerpt from the translation", () => {
    const entries = parseChangelog("## [Unreleased]\n### Fixed\n- A **big** fix\n## [1.0.0]\n### Added\n- x\n");
    const ru = parseChangelog("## [Unreleased]\n### Исправлено\n- Большое `исправление`\n");
    expect(newsCard(entries, "1.1.0", "ru", ru)).toMatchObject({ entry: { version: "1.1.0" }, unreleased: true, excerpt: "Большое исправление" });
    expect(newsCard(entries, undefined, "en", undefined)).toBeUndefined();
    expect(newsCard(parseChangelog(SAMPLE), undefined, "en", undefined)).toMatchObject({ entry: { version: "1.2.0", date: "2026-05-01" }, unreleased: false, excerpt: "First bold with code item continued here" });
  });
});

describe("the What's new check", () => {
  const run = async (seen: string | undefined, running = "1.2.0") => {
    const notices = fakeNotices();
    const markSeen = vi.fn(async () => undefined);
    const open = vi.fn();
    await whatsNewCheck({ usable: async () => true, version: async () => running, seen, entries: parseChangelog(SAMPLE), markSeen, loadTranslation: () => {}, open, notices, tr });
    return { notices, markSeen, open };
  };

  it("records a first start silently and offers every entry since the seen version after an update", async () => {
    const first = await run(undefined);
    expect(first.markSeen).toHaveBeenCalledWith("1.2.0");
    expect(first.notices.shown).toHaveLength(0);

    const updated = await run("1.0.0");
    expect(updated.markSeen).toHaveBeenCalledWith("1.2.0");
    expect(updated.notices.shown.map((t) => t.title)).toEqual(['page.whatsNew.toast {"version":"1.2.0"}']);
    updated.notices.shown[0].action!.run();
    expect(updated.open.mock.calls[0][0].map((e: { version: string }) => e.version)).toEqual(["1.2.0", "1.1.0"]);

    const same = await run("1.2.0");
    expect(same.markSeen).not.toHaveBeenCalled();
  });
});
