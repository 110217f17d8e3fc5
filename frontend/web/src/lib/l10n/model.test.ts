import { describe, expect, it } from "vitest";
import type { ApplyTarget, KeyRow, NamespaceCoverage, RunSummary } from "../bindings";
import {
  afterRemove, afterSave, aiReadiness, aiReasonKey, clampListWidth, exportFileName, filterChips, filterNamespaces, keepOrder, namespacePercent,
  overviewBadge, pageOf, sortNamespaces, startText, targetRows, visibleKeys,
} from "./model";
import { phaseKey, summaryView } from "./prefill";

const ns = (namespace: string, totalKeys: number, fromMod: number, overridden = 0): NamespaceCoverage => ({ namespace, totalKeys, fromMod, overridden });
const row = (key: string, state: KeyRow["state"], over: Partial<KeyRow> = {}): KeyRow =>
  ({ key, sourceEn: `${key} en`, modValue: null, overrideValue: null, state, origin: null, ...over });

describe("coverage", () => {
  it.each([
    [ns("empty", 0, 0), 100],
    [ns("half", 3, 1, 0), 33],
    [ns("mine", 4, 1, 2), 75],
    [ns("none", 5, 0, 0), 0],
    [ns("all", 7, 5, 2), 100],
  ])("counts %o as %i %%, rounding down", (n, pct) => {
    expect(namespacePercent(n)).toBe(pct);
  });

  const list = [ns("b", 10, 5), ns("a", 20, 10), ns("c", 4, 4), ns("d", 0, 0), ns("e", 10, 0, 6)];
  it.each([
    ["leastCovered", ["a", "b", "e", "c", "d"]],
    ["mostCovered", ["c", "d", "e", "a", "b"]],
    ["name", ["a", "b", "c", "d", "e"]],
    ["mostKeys", ["a", "b", "e", "c", "d"]],
    ["mine", ["e", "a", "b", "c", "d"]],
  ] as const)("sorts by %s", (sort, names) => {
    expect(sortNamespaces(list, sort)).toEqual(names);
  });

  it("keeps shown mods in place after a reload, drops gone ones and adds new ones at the end in sort order", () => {
    const before = ["b", "a", "c"];
    const after = [ns("a", 20, 20), ns("c", 4, 0), ns("z", 9, 0), ns("y", 30, 0)];
    expect(keepOrder(before, after, "leastCovered")).toEqual(["a", "c", "y", "z"]);
  });

  it("filters mods case-insensitively but always keeps the selected one", () => {
    expect(filterNamespaces(["Create", "jei", "botania"], "CRE", undefined)).toEqual(["Create"]);
    expect(filterNamespaces(["Create", "jei", "botania"], "cre", "jei")).toEqual(["Create", "jei"]);
    expect(filterNamespaces(["a", "b"], "  ", undefined)).toEqual(["a", "b"]);
  });

  it.each([
    [100, 1200, 220],
    [5000, 1200, 680],
    [5000, undefined, 420],
    [300, 600, 220],
    [300, 0, 300],
  ])("clamps a list width of %i in a container of %s to %i", (w, c, out) => {
    expect(clampListWidth(w, c)).toBe(out);
  });
});

describe("key table", () => {
  const rows = [
    row("k.b", "missing"),
    row("k.a", "ok", { overrideValue: "A", origin: "manual" }),
    row("k.c", "from_mod", { modValue: "C" }),
    row("k.d", "stale", { overrideValue: "D", origin: "machine" }),
  ];

  it("always shows All, Translated and Untranslated, the others only when used or chosen", () => {
    expect(filterChips(rows, "all").map((c) => [c.value, c.count])).toEqual([["all", 4], ["translated", 2], ["missing", 1], ["stale", 1], ["manual", 1], ["machine", 1]]);
    expect(filterChips(rows, "orphan").map((c) => c.value)).toContain("orphan");
    expect(filterChips([], "all").map((c) => c.value)).toEqual(["all", "translated", "missing"]);
  });

  it("searches key, English and own translation, and sorts untranslated first", () => {
    expect(visibleKeys(rows, { search: "K.C", filter: "all", sort: "key", kept: [] }).rows.map((r) => r.key)).toEqual(["k.c"]);
    expect(visibleKeys(rows, { search: "d", filter: "all", sort: "key", kept: [] }).rows.map((r) => r.key)).toEqual(["k.d"]);
    expect(visibleKeys(rows, { search: "", filter: "all", sort: "missingFirst", kept: [] }).rows.map((r) => r.key)).toEqual(["k.b", "k.a", "k.c", "k.d"]);
  });

  it("keeps a row saved under the Untranslated filter visible, first, until released", () => {
    const saved = rows.map((r) => (r.key === "k.b" ? afterSave(r, "B") : r));
    const held = visibleKeys(saved, { search: "", filter: "missing", sort: "key", kept: ["k.b"] });
    expect(held.rows.map((r) => [r.key, r.state])).toEqual([["k.b", "ok"]]);
    expect(held.keptOutside).toBe(1);
    expect(visibleKeys(saved, { search: "", filter: "missing", sort: "key", kept: [] }).rows).toEqual([]);
  });

  it.each([
    ["a missing key", row("x", "missing"), "ok"],
    ["an orphan", row("x", "orphan", { overrideValue: "old" }), "orphan"],
    ["a stale key", row("x", "stale", { overrideValue: "old" }), "ok"],
  ])("turns %s into a manual translation", (_, r, state) => {
    expect(afterSave(r, "new")).toMatchObject({ overrideValue: "new", origin: "manual", state });
  });

  it("falls back to the mod's text on removal, and drops a removed orphan", () => {
    expect(afterRemove(row("x", "ok", { modValue: "M", overrideValue: "O", origin: "machine" }))).toMatchObject({ state: "from_mod", overrideValue: null, origin: null });
    expect(afterRemove(row("x", "ok", { overrideValue: "O", origin: "manual" }))).toMatchObject({ state: "missing" });
    expect(afterRemove(row("x", "orphan", { overrideValue: "O" }))).toBeUndefined();
    expect(startText(row("x", "from_mod", { modValue: "M" }))).toBe("M");
  });

  it.each([
    [0, 50, 3, { pages: 1, page: 0, start: 0, end: 0 }],
    [120, 50, 7, { pages: 3, page: 2, start: 100, end: 120 }],
    [100, 20, 1, { pages: 5, page: 1, start: 20, end: 40 }],
  ])("pages %i rows by %i at page %i", (count, size, page, out) => {
    expect(pageOf(count, size, page)).toEqual(out);
  });
});

describe("AI readiness", () => {
  it.each([
    [false, "anthropic", true, "no_consent"],
    [undefined, "local", undefined, "no_consent"],
    [true, "local", undefined, "ready"],
    [true, "groq", false, "no_key"],
    [true, "gemini", undefined, "key_unknown"],
    [true, "anthropic", true, "ready"],
  ] as const)("consent %s with %s and key %s is %s", (consent, provider, key, out) => {
    expect(aiReadiness(consent, provider, key)).toBe(out);
  });

  it("gives the first reason that applies", () => {
    expect(aiReasonKey("no_consent", false, "too_old")).toBe("instance.l10n.prefill.disabledNoConsent");
    expect(aiReasonKey("ready", false, undefined)).toBe("instance.l10n.loading");
    expect(aiReasonKey("ready", true, "unknown_format")).toBe("instance.l10n.apply.reasonUnknownFormat");
    expect(aiReasonKey("ready", true, "ready")).toBeUndefined();
  });
});

describe("apply targets", () => {
  const target = (instanceId: string, over: Partial<ApplyTarget>): ApplyTarget => ({
    instanceId, name: instanceId, covered: true, state: "current", appliedOtherLang: null, isRunning: false, prefillActive: false, candidate: false, actionable: false, ...over,
  });
  const list = [
    target("a", { state: "outdated", candidate: true, actionable: true }),
    target("b", { state: "not_applied", candidate: true }),
    target("c", { state: "current" }),
    target("d", { state: "outdated", candidate: false }),
  ];
  it.each([["a", "stateOutdated"], ["b", "stateNotApplied"], ["c", undefined], ["d", "stateOutdated"], ["zz", undefined]])("badges %s as %s", (id, out) => {
    expect(overviewBadge(list, id)).toBe(out);
  });
  it("offers the candidates other than the excluded instance", () => {
    expect(targetRows(list, "a").map((t) => t.instanceId)).toEqual(["b"]);
  });
  it("proposes a dated file name", () => {
    expect(exportFileName("ru_ru", new Date(2026, 0, 5))).toBe("quarnel-translations-ru_ru-2026-01-05.zip");
  });
});

describe("pre-fill summary", () => {
  const base: RunSummary = {
    written: 5, fromCache: 1, fromGlossary: 2, rejected: 0, unusableBatches: 0, cancelled: false, promptTokens: 10, completionTokens: 20,
    usageKnown: true, packRebuilt: true, packActivated: true, packRebuildError: null, failed: null,
  };
  it.each([
    ["a clean run", {}, "success", "instance.l10n.prefill.summaryTitle"],
    ["a cancelled run", { cancelled: true }, "success", "instance.l10n.prefill.summaryCancelledTitle"],
    ["a failed pack", { packRebuilt: false, packActivated: false, packRebuildError: "disk full" }, "warning", "instance.l10n.prefill.summaryTitle"],
    ["unusable batches", { unusableBatches: 2 }, "warning", "instance.l10n.prefill.summaryTitle"],
    ["a pack not yet on", { packActivated: false }, "warning", "instance.l10n.prefill.summaryTitle"],
    ["a run that stopped early", { failed: { kind: "l10n_prefill_busy" } }, "warning", "instance.l10n.prefill.summaryTitle"],
  ] as const)("words %s", (_, over, tone, title) => {
    const v = summaryView({ ...base, ...over } as RunSummary);
    expect([v.tone, v.titleKey]).toEqual([tone, title]);
  });
  it("keeps a pack failure without a message", () => {
    expect(summaryView({ ...base, packRebuilt: false, packRebuildError: null } as RunSummary).packFailed).toEqual({ error: null });
  });
  it.each([["prose", "instance.l10n.prefill.phaseProse"], ["later", "instance.l10n.prefill.phaseWorking"], [undefined, "instance.l10n.prefill.phaseWorking"]])("words phase %s", (p, k) => {
    expect(phaseKey(p)).toBe(k);
  });
});
