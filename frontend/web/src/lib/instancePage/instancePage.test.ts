import { describe, expect, it } from "vitest";
import type { CategoryReport, DepViolation, IntegrityStatus, JournalEntry, PreflightReport, VerifyReport } from "../bindings";
import { categoryLine, integrityState, outcomeToast, shownResult } from "./integrity";
import { describeEvent, filterJournal, groupByDay, versionChange } from "./journal";
import { attentionItems, modProblems, problemTone, serverFixAvailable, statusPill } from "./overview";

const cat = (over: Partial<CategoryReport> = {}): CategoryReport => ({ category: "libraries", total: 10, ok: 10, missing: 0, corrupt: 0, ...over });
const status = (over: Partial<IntegrityStatus> = {}): IntegrityStatus =>
  ({ healthy: false, checked_unix_ms: 1000, categories: [cat()], problem_count: 0, forge_installer: null, manifest_recoverable: false, ...over });
const report = (over: Partial<VerifyReport> = {}): VerifyReport =>
  ({ instance_id: "a", effective_version_id: "1.21.1", categories: [cat()], problems: [], healthy: false, manifest_recoverable: false, forge_installer: null, ...over });

describe("integrity", () => {
  it.each([
    ["healthy", status({ healthy: true }), { kind: "ok" }],
    ["only files built differently", status({ categories: [cat({ built_differently: 2 })], problem_count: 2 }), { kind: "notes", forgeUnchecked: false }],
    ["forge installer not checked", status({ forge_installer: "not_saved", problem_count: 1 }), { kind: "notes", forgeUnchecked: true }],
    ["real damage beside notes", status({ categories: [cat({ built_differently: 1, missing: 2 })], problem_count: 3 }), { kind: "damaged", problems: 3 }],
    ["recoverable manifest", status({ categories: [cat({ built_differently: 1 })], problem_count: 1, manifest_recoverable: true }), { kind: "damaged", problems: 1 }],
  ])("reads %s", (_, r, want) => expect(integrityState(r)).toEqual(want));

  it("forgets a healthy result from before the page started but keeps damage", () => {
    expect(shownResult(status({ healthy: true, checked_unix_ms: 5 }), 10)).toBeUndefined();
    expect(shownResult(status({ healthy: true, checked_unix_ms: 15 }), 10)).toBeDefined();
    expect(shownResult(status({ problem_count: 2, categories: [cat({ corrupt: 2 })], checked_unix_ms: 5 }), 10)).toBeDefined();
    expect(shownResult(null)).toBeUndefined();
  });

  it("words a category by damage first, then files built differently", () => {
    expect(categoryLine(cat({ corrupt: 1, missing: 2, built_differently: 3 }))).toMatchObject({ tone: "warning", values: { corrupt: 1, missing: 2 } });
    expect(categoryLine(cat({ built_differently: 3 })).tone).toBe("info");
    expect(categoryLine(cat({ ok: 9, total: 10 }))).toMatchObject({ tone: "ok", values: { ok: 9, total: 10 } });
  });

  it("chooses the toast of a verify or a repair", () => {
    const problems = [{}, {}] as VerifyReport["problems"];
    expect(outcomeToast("verify", "A", report({ healthy: true }))).toMatchObject({ success: true, key: "instance.integrity.toastVerifyOk" });
    expect(outcomeToast("verify", "A", report({ problems, categories: [cat({ corrupt: 2 })] }))).toMatchObject({ success: false, values: { count: 2 } });
    expect(outcomeToast("verify", "A", report({ problems: [{}] as VerifyReport["problems"], forge_installer: "not_saved" })).key).toBe("instance.integrity.toastVerifyForgeUnchecked");
    expect(outcomeToast("repair", "A", report({ problems }))).toMatchObject({ success: false, key: "instance.integrity.toastRepairPartial", values: { count: 2 } });
    expect(outcomeToast("repair", "A", report({ healthy: true })).key).toBe("instance.integrity.toastRepaired");
  });
});

describe("history", () => {
  const at = (h: number, m: number, day = 10) => new Date(2026, 0, day, h, m).getTime();
  const launch = (ms: number, outcome: "ok" | "crashed" | "stopped" = "ok"): JournalEntry =>
    ({ at_unix_ms: ms, event: { kind: "launch", outcome, exit_code: null, duration_seconds: 5, log_path: null } });
  const content = (ms: number): JournalEntry =>
    ({ at_unix_ms: ms, event: { kind: "content", action: "mod_removed", subject: "Sodium", from_version: "1", to_version: null, affected: 1 } });

  it("starts a new day group when the local day changes, in the journal's order", () => {
    const groups = groupByDay([launch(at(0, 1, 11)), content(at(23, 59)), launch(at(12, 0))]);
    expect(groups.map((g) => g.entries.length)).toEqual([1, 2]);
  });

  it("filters content and launches", () => {
    const list = [launch(1), content(2), launch(3)];
    expect(filterJournal(list, "content")).toHaveLength(1);
    expect(filterJournal(list, "launches")).toHaveLength(2);
    expect(filterJournal(list, "all")).toHaveLength(3);
  });

  it("labels events with their tone and joins versions", () => {
    expect(describeEvent(launch(1, "crashed").event)).toMatchObject({ key: "logs.journal.outcome.crashed", tone: "danger" });
    expect(describeEvent(content(1).event)).toMatchObject({ key: "logs.journal.action.modRemoved", tone: "danger" });
    expect(versionChange("1.0", "2.0")).toBe("1.0 → 2.0");
    expect(versionChange(null, "2.0")).toBe("2.0");
    expect(versionChange(null, null)).toBe("");
  });
});

describe("status pill", () => {
  it.each([
    [{ running: true, hasVersion: false, installing: true, ready: false }, "running"],
    [{ running: false, hasVersion: false, installing: false, ready: false }, "pickVersion"],
    [{ running: false, hasVersion: true, installing: true, ready: true }, "installing"],
    [{ running: false, hasVersion: true, installing: false, ready: true }, "installed"],
    [{ running: false, hasVersion: true, installing: false, ready: true, blocking: 2 }, "wontStart"],
    [{ running: false, hasVersion: true, installing: false, ready: true, blocking: 0 }, "ready"],
    [{ running: false, hasVersion: true, installing: false, ready: false }, "installRequired"],
  ])("%o reads %s", (s, key) => expect(statusPill(s).key).toBe(key));
});

describe("mod problems", () => {
  const violation = (sha: string, dep: string): DepViolation =>
    ({ dependent_sha1: sha, dependent_name: sha, dep_id: dep, kind: "missing_required", installed_version: null, needed: "*", needed_desc: {} as DepViolation["needed_desc"], provider_project: null, provider_sha1: null, family: null });
  const rep = (violations: DepViolation[], outstanding = 0): PreflightReport =>
    ({ violations, pack_completion: outstanding ? ({ outstanding: Array(outstanding).fill({}) } as PreflightReport["pack_completion"]) : null });

  it.each([
    ["unknown before the report is read", undefined, undefined, "muted"],
    ["a clean report", rep([]), { blocking: 0, warnings: 0 }, "muted"],
    // One mod missing two libraries is one mod that stops the game; case differs between reads.
    ["per mod, not per violation", rep([violation("AA", "x"), violation("aa", "y"), violation("bb", "x")]), { blocking: 2, warnings: 0 }, "danger"],
    ["warnings while a modpack still misses files", rep([violation("aa", "x")], 1), { blocking: 0, warnings: 1 }, "warning"],
  ])("counts %s", (_, report, want, tone) => {
    const p = modProblems(report);
    expect(p).toEqual(want);
    expect(problemTone(p)).toBe(tone);
  });

  it("feeds the pill: unknown reads Installed, blocking reads The game won't start", () => {
    const s = { running: false, hasVersion: true, installing: false, ready: true };
    expect(statusPill({ ...s, blocking: modProblems(undefined)?.blocking }).key).toBe("installed");
    expect(statusPill({ ...s, blocking: modProblems(rep([violation("aa", "x")]))?.blocking })).toEqual({ key: "wontStart", tone: "danger" });
    expect(statusPill({ ...s, blocking: modProblems(rep([violation("aa", "x")], 2))?.blocking }).key).toBe("ready");
  });
});

describe("attention list", () => {
  const keys = (s: Parameters<typeof attentionItems>[0]) => attentionItems(s).map((i) => i.key);

  it("keeps its order and shows mods that may not work only when nothing blocks", () => {
    expect(keys({ hasVersion: false, problems: { blocking: 2, warnings: 3 }, integrityProblems: 4, depsCheckFailed: true }))
      .toEqual(["blocking", "versionMissing", "integrity", "depsCheckFailed"]);
    expect(keys({ hasVersion: false, problems: { blocking: 0, warnings: 3 }, integrityProblems: 4, depsCheckFailed: false }))
      .toEqual(["versionMissing", "mayNotWork", "integrity"]);
    expect(keys({ hasVersion: true, depsCheckFailed: false })).toEqual([]);
  });

  it("places the pack items: missing pack mods after the version, the pack update after integrity", () => {
    const items = attentionItems({ hasVersion: false, problems: { blocking: 0, warnings: 1 }, integrityProblems: 2, depsCheckFailed: true, packMissing: 3, packUpdate: true });
    expect(items.map((i) => i.key)).toEqual(["versionMissing", "packMissing", "mayNotWork", "integrity", "packUpdate", "depsCheckFailed"]);
    expect(items.filter((i) => i.action.kind === "pack").map((i) => i.count)).toEqual([3, undefined]);
    expect(keys({ hasVersion: true, depsCheckFailed: false, packMissing: 0, packUpdate: false })).toEqual([]);
  });

  it("puts a recent launch problem after blocking mods: a fix when one can be built, else the problem", () => {
    expect(keys({ hasVersion: false, problems: { blocking: 1, warnings: 0 }, launch: "actionable", depsCheckFailed: false })).toEqual(["blocking", "launchFix", "versionMissing"]);
    expect(keys({ hasVersion: true, launch: "advisory", depsCheckFailed: false })).toEqual(["launchProblem"]);
    for (const launch of ["none", "handled", undefined] as const) expect(keys({ hasVersion: true, launch, depsCheckFailed: false })).toEqual([]);
  });

  it("ends with a server that has a one-click repair, which View takes to the servers", () => {
    const items = attentionItems({ hasVersion: false, depsCheckFailed: true, packUpdate: true, serverFix: true });
    expect(items.map((i) => i.key)).toEqual(["versionMissing", "packUpdate", "depsCheckFailed", "serverFix"]);
    expect(items.at(-1)!.action).toEqual({ kind: "servers" });
    // Only a diagnosis that offers a repair counts; advisory or handled ones do not.
    const d = (status: string, server_repair: string | null) => ({ status, server_repair });
    expect(serverFixAvailable({})).toBe(false);
    expect(serverFixAvailable({ a: null, b: d("advisory", null), c: d("handled", "accept_eula") })).toBe(false);
    expect(serverFixAvailable({ a: d("advisory", null), b: d("actionable", "accept_eula") })).toBe(true);
  });

  it("carries counts and where View goes", () => {
    const items = attentionItems({ hasVersion: false, problems: { blocking: 2, warnings: 0 }, integrityProblems: 1, depsCheckFailed: true });
    expect(items).toEqual([
      { key: "blocking", count: 2, action: { kind: "installed", issues: true } },
      { key: "versionMissing", action: { kind: "settings", field: "mc" } },
      { key: "integrity", count: 1, action: { kind: "settings", field: "integrity" } },
      { key: "depsCheckFailed", action: { kind: "installed", issues: false } },
    ]);
  });
});
