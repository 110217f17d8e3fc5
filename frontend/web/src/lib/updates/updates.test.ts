import { describe, expect, it, vi } from "vitest";
import { get } from "svelte/store";
import type { Error as AppError, InstallSummary, ModVersion } from "../bindings";
import type { CommandResult } from "../ipc";
import type { ModUpdateCheck } from "./api";
import { candidates, compatHints, createUpdateStore, incompatibleCount, needsKeyBanner, summarise, type Available } from "./updates";
import { updateMods } from "./run";

const target = (id: string): ModVersion => ({
  source: "modrinth", project_id: id, version_id: `${id}-2`, name: id, version_number: "2.0", mc_versions: [], loaders: [],
  primary_file: { filename: `${id}.jar`, url: "", sha1: null, size: 1, distribution_allowed: true }, deps: [], published_at: null,
});
const row = (sha1: string, name: string, state: ModUpdateCheck["state"], source: ModUpdateCheck["source"] = "modrinth"): ModUpdateCheck => ({
  sha1, name, source, project_id: sha1, current_version_id: `${sha1}-1`, current_version_number: "1.0", state,
});
const ok = <T,>(data: T): CommandResult<T, AppError> => ({ status: "ok", data });

describe("the update store", () => {
  it("shares a running check and keeps a check run here over an older stored one", async () => {
    let answer!: (r: CommandResult<ModUpdateCheck[], AppError>) => void;
    const check = vi.fn(() => new Promise<CommandResult<ModUpdateCheck[], AppError>>((r) => (answer = r)));
    const last = vi.fn(async () => ok({ checked_at_secs: 100, results: [row("old", "Old", { kind: "up_to_date" })] }));
    const store = createUpdateStore({ check, last, now: () => 50_000 });
    const a = store.check("i");
    const b = store.check("i");
    expect(check).toHaveBeenCalledTimes(1);
    expect(get(store).i.checking).toBe(true);
    answer(ok([row("a", "A", { kind: "update_available", target: target("a") })]));
    await Promise.all([a, b]);
    await store.shown("i");
    expect(get(store).i.check).toMatchObject({ checkedAtMs: 50_000, live: true });
    expect(get(store).i.check!.results.map((r) => r.sha1)).toEqual(["a"]);
    store.drop("i", (r) => r.sha1 !== "a");
    expect(get(store).i.check!.results).toEqual([]);
  });

  it("takes the stored check in milliseconds and keeps a failure for the error line", async () => {
    const store = createUpdateStore({ check: async () => ({ status: "error", error: { kind: "instance_busy" } }), last: async () => ok({ checked_at_secs: 7, results: [] }) });
    await store.shown("i");
    expect(get(store).i.check).toMatchObject({ checkedAtMs: 7000, live: false });
    await store.check("i");
    expect(get(store).i).toMatchObject({ checking: false, error: { kind: "instance_busy" }, check: { checkedAtMs: 7000 } });
  });
});

describe("update rules", () => {
  it("offer only rows with an update, by name", () => {
    const rows = [row("z", "zinc", { kind: "update_available", target: target("z") }), row("u", "Up", { kind: "up_to_date" }), row("a", "Anvil", { kind: "update_available", target: target("a") })];
    expect(candidates(rows).map((r) => r.name)).toEqual(["Anvil", "zinc"]);
  });

  it.each([
    ["failed CurseForge row, no key", "curseforge", "missing", true],
    ["failed CurseForge row, key unknown", "curseforge", "unknown", true],
    ["failed CurseForge row, key stored", "curseforge", "set", false],
    ["failed Modrinth row, no key", "modrinth", "missing", false],
  ] as const)("show the CurseForge banner for a %s: %s", (_, source, key, expected) => {
    expect(needsKeyBanner([row("x", "X", { kind: "check_failed", reason: "401" }, source)], key)).toBe(expected);
  });

  it("sum several updates up, with the kept-version line only when every failure kept it", () => {
    const tr = (k: string, v?: Record<string, unknown>) => `${k}${v ? JSON.stringify(v) : ""}`;
    expect(summarise([{ sha1: "a", name: "A", ok: true, installed: ["Lib"] }], tr)).toEqual({ kind: "success", title: 'mods.installed.toastUpdated{"count":1}', lines: ['mods.updates.installedDeps{"names":"Lib"}'] });
    const failed = summarise([
      { sha1: "a", name: "A", ok: true, installed: [] },
      { sha1: "b", name: "B", ok: false, reason: "offline", kept: true },
      { sha1: "c", name: "C", ok: false, reason: "offline", kept: true },
    ], tr);
    expect(failed).toEqual({ kind: "warning", title: 'mods.installed.toastUpdatedFailed{"count":1,"failed":2}', lines: ["offline", "mods.updates.previousKept"] });
    expect(summarise([{ sha1: "b", name: "B", ok: false, reason: "x", kept: false }, { sha1: "c", name: "C", ok: false, reason: "y", kept: true }], tr).lines).toEqual(["x", "y"]);
  });

  it("hint a loader mismatch first and count the other reasons", () => {
    const local = { sha1: "a", loader_mismatch: true, detected_loader: "Forge", live_checkable: true, platform_mismatch: true, platform_axis: "minecraft" as const, platform_declared: "1.20" };
    const hints = compatHints(local, undefined, { loader: "Fabric", mc: "1.21.1" });
    expect(hints.map((h) => [h.key, h.values])).toEqual([["mods.installed.reasonLoaderMismatch", { loader: "Forge" }], ["mods.installed.reasonNoRelease", { loader: "Fabric", mc: "1.21.1" }]]);
    expect(compatHints(undefined, { sha1: "a", name: "A", status: { status: "incompatible" } }, { loader: "Fabric", mc: "1.21.1" }).map((h) => h.key)).toEqual(["mods.installed.reasonNoRelease"]);
    expect(incompatibleCount([local, { ...local, sha1: "b", loader_mismatch: false, platform_mismatch: false }], [{ sha1: "c", name: "C", status: { status: "incompatible" } }])).toBe(2);
  });
});

describe("updating", () => {
  const instance = { id: "i", name: "I", mc_version: "1.21.1", loader: "fabric" as const };
  const item = (sha1: string) => row(sha1, sha1.toUpperCase(), { kind: "update_available", target: target(sha1) }) as Available;
  const summary: InstallSummary = { primary_name: "A", installed_dependencies: ["Lib"], details: [] };

  it("asks once about a build not listed for the instance and retries with leave, one mod after another", async () => {
    const calls: string[] = [];
    const updateOne = vi.fn(async (_: string, sha1: string, __: ModVersion, allow: boolean): Promise<CommandResult<InstallSummary, AppError>> => {
      calls.push(`${sha1}:${allow}`);
      if (sha1 === "a" && !allow) return { status: "error", error: { kind: "mod_version_not_for_instance", version_mc: [], version_loaders: [], instance_mc: "1.21.1", instance_loader: "fabric" } };
      if (sha1 === "b") return { status: "error", error: { kind: "content_update_rollback_incomplete", folder: "mods", cause: { kind: "instance_busy" }, stuck: [] } };
      return ok(summary);
    });
    const ask = vi.fn(async () => true);
    const out = await updateMods({ updateOne, run: (req) => req.run(), askOffPlatform: ask, describe: (e) => e.kind }, instance, [item("a"), item("b")]);
    expect(calls).toEqual(["a:false", "a:true", "b:false"]);
    expect(ask).toHaveBeenCalledTimes(1);
    expect(out).toEqual([
      { sha1: "a", name: "A", ok: true, installed: ["Lib"] },
      { sha1: "b", name: "B", ok: false, reason: "content_update_rollback_incomplete", kept: false },
    ]);
  });

  it("stops at a declined question with the refusal as the reason", async () => {
    const updateOne = async (): Promise<CommandResult<InstallSummary, AppError>> => ({ status: "error", error: { kind: "mod_version_not_for_instance", version_mc: [], version_loaders: [], instance_mc: "", instance_loader: "fabric" } });
    const out = await updateMods({ updateOne, run: (req) => req.run(), askOffPlatform: async () => false, describe: (e) => e.kind }, instance, [item("a")]);
    expect(out).toEqual([{ sha1: "a", name: "A", ok: false, reason: "mod_version_not_for_instance", kept: true }]);
  });
});
