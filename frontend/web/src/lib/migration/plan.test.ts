import { describe, expect, it } from "vitest";
import type { ModVersion } from "../bindings";
import type { McMigrationPlan } from "./api";
import { canApply, depForced, depKey, depTicked, hasWork, noChoices, reasonText, selections, succeeded } from "./plan";

const version = (project_id: string, name: string): ModVersion => ({
  source: "modrinth", project_id, version_id: `${project_id}-v2`, name, version_number: "2.0", mc_versions: ["1.21.1"], loaders: ["fabric"],
  primary_file: { url: "", filename: `${project_id}.jar`, size: 1, sha1: null, distribution_allowed: true }, deps: [], published_at: null,
});

const plan: McMigrationPlan = {
  fits: [{ sha1: "f1", name: "Fits" }],
  replaceable: [
    { sha1: "r1", name: "Sodium", source: "modrinth", project_id: "sod", target: version("sod", "Sodium") },
    { sha1: "r2", name: "Iris", source: "modrinth", project_id: "iris", target: version("iris", "Iris") },
  ],
  new_dependencies: [{ source: "modrinth", project_id: "api", target: version("api", "Fabric API"), needed_by: ["Iris"] }],
  stranded: [{ sha1: "s1", name: "Old", reason: { kind: "no_build_for_target" } }],
  no_platform_build: [{ sha1: "n1", name: "Quiet" }],
  unjudged: [],
};
const dep = plan.new_dependencies[0];

describe("migration choices", () => {
  it("tick and lock a dependency while a replacement needing it is ticked, and release it after", () => {
    const c = noChoices();
    expect([depTicked(plan, c, dep), depForced(plan, c, dep)]).toEqual([false, false]);
    c.replace.add("r1");
    expect(depTicked(plan, c, dep)).toBe(false);
    c.replace.add("r2");
    expect([depTicked(plan, c, dep), depForced(plan, c, dep)]).toEqual([true, true]);
    c.replace.delete("r2");
    expect(depTicked(plan, c, dep)).toBe(false);
    // Ticked by the user, it stays ticked once its dependant is unticked.
    c.deps.add(depKey(dep));
    c.replace.add("r2");
    c.replace.delete("r2");
    expect([depTicked(plan, c, dep), depForced(plan, c, dep)]).toEqual([true, false]);
  });

  it.each([
    ["nothing chosen", () => noChoices(), false],
    ["a replacement", () => ({ ...noChoices(), replace: new Set(["r1"]) }), true],
    ["a dependency", () => ({ ...noChoices(), deps: new Set(["modrinth:api"]) }), true],
    ["only Keep", () => ({ ...noChoices(), dispositions: new Map([["s1", "keep" as const]]) }), true],
  ])("enable Apply with %s: %s", (_, choices, expected) => {
    expect(canApply(plan, choices())).toBe(expected);
  });

  it("send ticked and forced rows, and every stranded and no-release row with keep unless chosen", () => {
    const c = { ...noChoices(), replace: new Set(["r2"]), dispositions: new Map([["n1", "remove" as const]]) };
    const s = selections(plan, c);
    expect(s.replace).toEqual([{ old_sha1: "r2", target: plan.replaceable[1].target }]);
    expect(s.new_dependencies.map((v) => v.project_id)).toEqual(["api"]);
    expect(s.stranded).toEqual([{ sha1: "s1", disposition: "keep" }, { sha1: "n1", disposition: "remove" }]);
  });

  it("find nothing to do in a plan of fitting and unjudged mods only", () => {
    expect(hasWork({ ...plan, replaceable: [], new_dependencies: [], stranded: [], no_platform_build: [], unjudged: [{ sha1: "u", name: "U", reason: "unreadable" }] })).toBe(false);
    expect(hasWork(plan)).toBe(true);
  });

  it("word a too-old loader with the game version only when it is known, and count failures apart", () => {
    expect(reasonText({ kind: "loader_too_old", built_for_mc: "1.20.1" })).toEqual({ key: "mods.migration.reason.loaderTooOldFor", values: { mc: "1.20.1" } });
    expect(reasonText({ kind: "loader_too_old", built_for_mc: null }).key).toBe("mods.migration.reason.loaderTooOld");
    expect(succeeded([{ kind: "removed", sha1: "a", name: "A" }, { kind: "failed", name: "B", error: { kind: "instance_busy" } }])).toBe(1);
  });
});
