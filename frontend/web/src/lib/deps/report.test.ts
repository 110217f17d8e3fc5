import { describe, expect, it } from "vitest";
import { Catalogue, type Dict } from "../i18n/catalogue";
import en from "../i18n/locales/en.json";
import ru from "../i18n/locales/ru.json";
import type { DependencyGraph, DepTreeNode, DepViolation, PreflightReport, ViolationKind } from "../bindings";
import { childState, conflictOf, fixedCount, gates, graphFacts, orderViolations, planFixAll, violationText } from "./report";

const tr = (code: string) => {
  const c = new Catalogue({ "en.json": en as Dict, "ru.json": ru as Dict });
  c.current = code;
  return (key: string, values?: Record<string, unknown>) => c.translate(key, values);
};

function v(kind: ViolationKind, dep: string, extra: Partial<DepViolation> = {}): DepViolation {
  return {
    kind,
    dep_id: dep,
    dependent_sha1: "AA".repeat(20),
    dependent_name: "Alpha",
    installed_version: "2.0.0",
    needed: ">=3.0 <4.0",
    needed_desc: { raw: ">=3.0 <4.0", family: "maven", unparseable: false, soft: false, alternatives: [[{ kind: "at_least", version: "3.0" }, { kind: "below", version: "4.0" }]] },
    provider_project: null,
    provider_sha1: null,
    provider_name: null,
    family: null,
    ...extra,
  };
}
const report = (violations: DepViolation[], outstanding = 0): PreflightReport => ({
  violations,
  pack_completion: { total: outstanding, outstanding: Array.from({ length: outstanding }, () => ({ display_name: "x", pattern: "x", url: null, destination: "mods" })) },
});

describe("violations", () => {
  it("sort by kind, then by dependency id", () => {
    const list = [v("incompatible_installed", "a"), v("missing_required", "b"), v("platform_mismatch", "z"), v("missing_required", "a"), v("required_disabled", "c")];
    expect(orderViolations(list).map((x) => `${x.kind}:${x.dep_id}`)).toEqual([
      "platform_mismatch:z",
      "missing_required:a",
      "missing_required:b",
      "required_disabled:c",
      "incompatible_installed:a",
    ]);
  });

  it.each<[string, DepViolation, string, string]>([
    ["missing", v("missing_required", "corelib"), "Alpha needs corelib, which is not installed", "Alpha требует corelib, а он не установлен"],
    ["disabled, by the provider's name", v("required_disabled", "helper", { provider_name: "Helper", provider_sha1: "bb" }), "Alpha won't load: Helper is disabled", "Alpha не загрузится: Helper выключен"],
    ["range in words", v("version_out_of_range", "corelib", { provider_name: "Core Lib" }), "Alpha needs Core Lib from 3.0, but older than 4.0 — installed: 2.0.0", "Alpha требует Core Lib от 3.0, но ниже 4.0 — установлена версия 2.0.0"],
    ["incompatible without a range", v("incompatible_installed", "bad", { needed: "*", needed_desc: { raw: "*", family: "maven", unparseable: false, soft: true, alternatives: [[{ kind: "any" }]] } }), "Alpha is incompatible with bad — installed: 2.0.0", "Alpha несовместим с bad — установлена версия 2.0.0"],
  ])("word %s in both languages", (_, violation, english, russian) => {
    expect(violationText(violation, tr("en"))).toBe(english);
    expect(violationText(violation, tr("ru"))).toBe(russian);
  });

  it("gate a launch only with violations and no outstanding pack files", () => {
    expect(gates(undefined)).toBe(false);
    expect(gates(report([]))).toBe(false);
    expect(gates(report([v("missing_required", "a")]))).toBe(true);
    expect(gates(report([v("missing_required", "a")], 2))).toBe(false);
  });
});

describe("Fix all", () => {
  it("enables each provider once, installs each missing id once and plans the range kinds", () => {
    const r = report([
      v("required_disabled", "helper", { provider_sha1: "BB", dependent_sha1: "c1" }),
      v("required_disabled", "helper", { provider_sha1: "bb", dependent_sha1: "c2" }),
      v("missing_required", "lib", { dependent_sha1: "c1" }),
      v("missing_required", "lib", { dependent_sha1: "c2" }),
      v("required_disabled", "gone"),
      v("platform_mismatch", "minecraft"),
      v("version_out_of_range", "corelib"),
    ]);
    const plan = planFixAll(r);
    expect(plan.enable.map((x) => x.sha1)).toEqual(["BB"]);
    expect(plan.install.map((x) => x.dep_id)).toEqual(["lib"]);
    expect(plan.plan.map((x) => x.dep_id)).toEqual(["corelib"]);
    // A disabled provider without a file and a platform mismatch have no automatic fix.
    expect(plan.attempted).toHaveLength(5);
  });

  it("counts as fixed what the new report no longer holds, by key and by pair", () => {
    const a = v("required_disabled", "helper", { dependent_sha1: "c1" });
    const b = v("missing_required", "lib", { dependent_sha1: "c2" });
    const c = v("version_out_of_range", "corelib", { dependent_sha1: "c3" });
    // The pair c2/lib still fails, as another kind: not fixed.
    const after = report([v("version_out_of_range", "lib", { dependent_sha1: "C2" })]);
    expect(fixedCount([a, b, c], after)).toBe(2);
  });
});

describe("graph facts", () => {
  const node = (project_id: string, extra: Partial<DepTreeNode> = {}): DepTreeNode => ({ source: "modrinth", project_id, name: project_id, installed: true, declared: "required", cycle: false, children: [], ...extra });
  const graph: DependencyGraph = {
    roots: [
      { sha1: "A1", source: "modrinth", project_id: "alpha", name: "Alpha", required: [node("lib", { children: [node("base")] }), node("alpha", { cycle: true })], optional: [node("extra", { declared: "optional" })] },
      { sha1: "b1", source: "modrinth", project_id: "beta", name: "Beta", required: [node("lib"), node("lib")], optional: [] },
      { sha1: "c1", source: "modrinth", project_id: "gamma", name: "Gamma", required: [node("lib")], optional: [] },
    ],
  };

  it("count distinct required projects without the root, and who requires what among enabled mods", () => {
    const facts = graphFacts(graph, (sha) => sha !== "c1");
    expect(facts.depCount).toEqual({ a1: 2, b1: 1, c1: 1 });
    expect(facts.optionalCount.a1).toBe(1);
    expect(facts.requiredBy.lib).toEqual(["Alpha", "Beta"]);
    expect(facts.requiredBy.base).toEqual(["Alpha"]);
  });

  it.each<[string, DepTreeNode, PreflightReport | undefined, string]>([
    ["a cycle back to the root", node("alpha", { cycle: true }), undefined, "cycleSelf"],
    ["a cycle higher up", node("lib", { cycle: true }), undefined, "cycleAbove"],
    ["switched off", node("lib", { disabled: true }), undefined, "disabled"],
    ["out of range", node("corelib"), report([v("version_out_of_range", "corelib", { dependent_sha1: "a1" })]), "mismatch"],
    ["another mod's violation", node("corelib"), report([v("version_out_of_range", "corelib", { dependent_sha1: "zz" })]), "installed"],
    ["missing, the loader insists", node("lib", { installed: false }), report([v("missing_required", "lib", { dependent_sha1: "A1" })]), "loaderRequired"],
    ["missing, only the platform says so", node("lib", { installed: false }), report([]), "platformOnly"],
    ["missing, no report", node("lib", { installed: false }), undefined, "unknown"],
    ["optional", node("extra", { installed: false, declared: "optional" }), report([]), "optional"],
  ])("read a child: %s", (_, child, r, state) => {
    expect(childState("a1", "alpha", child, r)).toBe(state);
  });

  it("offer a version fix only on a child whose range the report says this mod misses", () => {
    const out = v("version_out_of_range", "corelib", { dependent_sha1: "A1" });
    const r = report([v("missing_required", "corelib", { dependent_sha1: "A1" }), out, v("version_out_of_range", "corelib", { dependent_sha1: "zz" })]);
    expect(conflictOf("a1", node("corelib"), r)).toBe(out);
    expect(conflictOf("a1", node("corelib", { disabled: true }), r)).toBeUndefined();
    expect(conflictOf("a1", node("corelib", { installed: false }), r)).toBeUndefined();
    expect(conflictOf("b1", node("corelib"), r)).toBeUndefined();
    expect(conflictOf("a1", node("corelib"), undefined)).toBeUndefined();
  });
});
