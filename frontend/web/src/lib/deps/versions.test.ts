import { describe, expect, it, vi } from "vitest";
import type { DepViolation, Error as AppError, InstallSummary, ModVersion, VersionFixPlan, ViolationKind } from "../bindings";
import type { InstanceFacts } from "../catalogue/install";
import { installChild, installPick, installPlanned, installRoute, markVersions, pickerProject, searchFallback, unreachable, type InstallDeps } from "./versions";

function v(kind: ViolationKind, extra: Partial<DepViolation> = {}): DepViolation {
  return {
    kind,
    dep_id: "corelib",
    dependent_sha1: "aa".repeat(20),
    dependent_name: "Epsilon",
    installed_version: "2.0.0",
    needed: ">=3.0.0 <4.0.0",
    needed_desc: { raw: ">=3.0.0 <4.0.0", family: "fabric_predicate", unparseable: false, soft: false, alternatives: [] },
    provider_project: { source: "modrinth", project_id: "corelib", version_id: null },
    provider_sha1: "bb".repeat(20),
    provider_name: "Core Lib",
    family: "fabric_predicate",
    ...extra,
  };
}

const build = (number: string, project = "corelib"): ModVersion => ({
  source: "modrinth", project_id: project, version_id: `${project}-${number}`, name: number, version_number: number, mc_versions: ["1.21.1"], loaders: ["fabric"],
  primary_file: { filename: `${project}-${number}.jar`, url: "", sha1: null, size: 1, distribution_allowed: true }, deps: [], published_at: null,
});
const builds = ["4.0.0", "3.1.0", "2.0.0"].map((n) => build(n));
const instance: InstanceFacts = { id: "deps", name: "Deps Pack", mc_version: "1.21.1", loader: "fabric" };
const summary = (name: string): InstallSummary => ({ primary_name: name, installed_dependencies: [], details: [] });
const refusal: AppError = { kind: "mod_version_not_for_instance" } as AppError;

describe("the version picker", () => {
  it("marks the builds inside the range as fitting, and for an incompatibility those outside it", async () => {
    const satisfying = vi.fn(async () => [1]);
    const cases: [ViolationKind, boolean[]][] = [
      ["version_out_of_range", [false, true, false]],
      ["optional_out_of_range", [false, true, false]],
      ["incompatible_installed", [true, false, true]],
    ];
    for (const [kind, fits] of cases) {
      const marked = await markVersions(v(kind), builds, satisfying);
      expect(marked.map((e) => e.fits), kind).toEqual(fits);
      expect(marked.map((e) => e.version.version_number)).toEqual(["4.0.0", "3.1.0", "2.0.0"]);
    }
    expect(satisfying).toHaveBeenCalledWith(["4.0.0", "3.1.0", "2.0.0"], ">=3.0.0 <4.0.0", "fabric_predicate");
  });

  it("judges by the range's own family when the row names none, and marks nothing when the range can't be read", async () => {
    const satisfying = vi.fn(async () => [0]);
    await markVersions(v("version_out_of_range", { family: null, needed_desc: { ...v("version_out_of_range").needed_desc, family: "maven" } }), builds, satisfying);
    expect(satisfying).toHaveBeenLastCalledWith(expect.anything(), expect.anything(), "maven");
    const broken = await markVersions(v("version_out_of_range"), builds, async () => Promise.reject(new Error("bad range")));
    expect(broken.map((e) => e.fits)).toEqual([undefined, undefined, undefined]);
  });

  it("lists the provider's catalogue project only for range rows that know it", () => {
    expect(pickerProject(v("version_out_of_range"))).toEqual({ source: "modrinth", projectId: "corelib" });
    expect(pickerProject(v("incompatible_installed", { provider_project: { source: "curseforge", mod_id: 238222, file_id: null } }))).toEqual({ source: "curseforge", projectId: "238222" });
    expect(pickerProject(v("version_out_of_range", { provider_project: null }))).toBeUndefined();
    for (const kind of ["missing_required", "required_disabled", "platform_mismatch"] as ViolationKind[]) expect(pickerProject(v(kind)), kind).toBeUndefined();
  });
});

describe("an automatic install that can't find the mod", () => {
  it("routes each answer: installed, already there, busy, or off to search", () => {
    const cases: [{ ok: boolean; kind?: string; offline?: boolean }, string][] = [
      [{ ok: true }, "installed"],
      [{ ok: false, kind: "network", offline: true }, "offline"],
      [{ ok: false, kind: "mods_already_installed" }, "already"],
      [{ ok: false, kind: "instance_busy" }, "busy"],
      [{ ok: false }, "search"],
      [{ ok: false, kind: "mods_platform_unreachable" }, "search"],
    ];
    for (const [answer, route] of cases) expect(installRoute(answer), JSON.stringify(answer)).toBe(route);
  });

  it("tells a catalogue that could not be reached from one that answered", () => {
    const cases: [unknown, boolean][] = [
      [{ kind: "mods_platform_unreachable", url: "https://api.modrinth.com" }, true],
      [{ kind: "mods_network", url: "u", failure: { kind: "unreachable" }, details: "" }, true],
      [{ kind: "network", url: "u", failure: { kind: "timeout" }, details: "" }, true],
      [{ kind: "mods_network", url: "u", failure: { kind: "http_status", status: 404 }, details: "" }, false],
      [{ kind: "mods_network", url: "u", failure: { kind: "bad_response" }, details: "" }, false],
      [{ kind: "mods_not_found", source: "modrinth" }, false],
      ["a text", false],
      [undefined, false],
    ];
    for (const [error, want] of cases) expect(unreachable(error), JSON.stringify(error)).toBe(want);
  });

  it("searches for the query the back end suggests, else for the dependency id", () => {
    expect(searchFallback(v("missing_required"), { kind: "open_search", query: "Core Lib" })).toBe("Core Lib");
    expect(searchFallback(v("missing_required"), { kind: "open_search", query: "  " })).toBe("corelib");
    expect(searchFallback(v("missing_required"), undefined)).toBe("corelib");
  });
});

function fakeDeps(answers: { install?: AppError[]; versions?: ModVersion[]; offPlatform?: boolean } = {}) {
  const failures = [...(answers.install ?? [])];
  const runs: { kind: string; title: string }[] = [];
  const deps = {
    versions: vi.fn(async () => ({ status: "ok" as const, data: answers.versions ?? builds })),
    install: vi.fn(async (_id: string, version: ModVersion, _allow: boolean) => (failures.length ? { status: "error" as const, error: failures.shift()! } : { status: "ok" as const, data: summary(version.name) })),
    update: vi.fn(async (_id: string, _old: string, version: ModVersion, _allow: boolean) => (failures.length ? { status: "error" as const, error: failures.shift()! } : { status: "ok" as const, data: summary(version.name) })),
    run: vi.fn(async (req) => (runs.push({ kind: req.kind, title: req.title }), req.run())),
    askOffPlatform: vi.fn(async () => answers.offPlatform ?? false),
  } satisfies InstallDeps;
  return { deps, runs };
}

describe("installing a build by hand", () => {
  it("replaces the installed provider with the pick, or adds it when there is none", async () => {
    const replace = fakeDeps();
    expect((await installPick(replace.deps, instance, v("version_out_of_range"), builds[1])).status).toBe("ok");
    expect(replace.deps.update).toHaveBeenCalledWith("deps", "bb".repeat(20), builds[1], false);
    expect(replace.runs).toEqual([{ kind: "mod-update", title: "Core Lib" }]);

    const add = fakeDeps();
    await installPick(add.deps, instance, v("optional_out_of_range", { provider_sha1: null, provider_name: null }), builds[1]);
    expect(add.deps.install).toHaveBeenCalledWith("deps", builds[1], false);
    expect(add.runs).toEqual([{ kind: "mod-install", title: "corelib" }]);
  });

  it("asks once about a build not made for the instance and retries only with consent", async () => {
    const yes = fakeDeps({ install: [refusal], offPlatform: true });
    expect((await installPick(yes.deps, instance, v("version_out_of_range"), builds[0])).status).toBe("ok");
    expect(yes.deps.update.mock.calls.map((c) => c[3])).toEqual([false, true]);

    const no = fakeDeps({ install: [refusal], offPlatform: false });
    expect((await installPick(no.deps, instance, v("version_out_of_range"), builds[0])).status).toBe("declined");
    expect(no.deps.update).toHaveBeenCalledTimes(1);

    // A second refusal after consent is a failure, not another question.
    const twice = fakeDeps({ install: [refusal, refusal], offPlatform: true });
    expect(await installPick(twice.deps, instance, v("version_out_of_range"), builds[0])).toEqual({ status: "error", error: refusal });
    expect(twice.deps.askOffPlatform).toHaveBeenCalledTimes(1);

    const other = fakeDeps({ install: [{ kind: "instance_busy" } as AppError] });
    expect((await installPick(other.deps, instance, v("version_out_of_range"), builds[0])).status).toBe("error");
    expect(other.deps.askOffPlatform).not.toHaveBeenCalled();
  });

  it("applies a fix plan's side through the runner, replacing the file it changes", async () => {
    const plan: VersionFixPlan = { update_dependent: { version: build("1.1.0", "epsilon"), breaks: [] }, change_provider: { version: builds[1], direction: "upgrade", breaks: [] } };
    const cases: [string, Partial<DepViolation>, "dependent" | "provider", string, string | undefined][] = [
      ["dependent", {}, "dependent", "Epsilon", "aa".repeat(20)],
      ["installed provider", {}, "provider", "Core Lib", "bb".repeat(20)],
      ["provider without a file", { provider_sha1: null }, "provider", "Core Lib", undefined],
    ];
    for (const [label, extra, side, title, replaces] of cases) {
      const f = fakeDeps({ install: [refusal], offPlatform: true });
      expect((await installPlanned(f.deps, instance, v("version_out_of_range", extra), plan, side)).status, label).toBe("ok");
      const chosen = side === "dependent" ? plan.update_dependent!.version : builds[1];
      if (replaces) expect(f.deps.update.mock.calls, label).toEqual([["deps", replaces, chosen, false], ["deps", replaces, chosen, true]]);
      else expect(f.deps.install.mock.calls, label).toEqual([["deps", chosen, false], ["deps", chosen, true]]);
      expect(f.runs, label).toEqual([{ kind: replaces ? "mod-update" : "mod-install", title }, { kind: replaces ? "mod-update" : "mod-install", title }]);
      expect(f.deps.askOffPlatform, label).toHaveBeenCalledTimes(1);
    }

    const empty = fakeDeps();
    expect((await installPlanned(empty.deps, instance, v("version_out_of_range"), { update_dependent: null, change_provider: null }, "provider")).status).toBe("none");
    expect(empty.deps.run).not.toHaveBeenCalled();
  });

  it("gives a missing tree child its newest build for the instance, or says there is none", async () => {
    const node = { source: "modrinth" as const, project_id: "copper", name: "Copper Lib" };
    const found = fakeDeps({ versions: [build("1.2.0", "copper"), build("1.1.0", "copper")] });
    expect((await installChild(found.deps, instance, node)).status).toBe("ok");
    expect(found.deps.versions).toHaveBeenCalledWith("modrinth", "copper", "1.21.1", "fabric");
    expect(found.deps.install).toHaveBeenCalledWith("deps", expect.objectContaining({ version_number: "1.2.0" }), false);

    const none = fakeDeps({ versions: [] });
    expect((await installChild(none.deps, instance, node)).status).toBe("none");
    expect(none.deps.run).not.toHaveBeenCalled();
  });
});
