import { describe, expect, it, vi } from "vitest";
import { get } from "svelte/store";
import { Catalogue, type Dict } from "../i18n/catalogue";
import en from "../i18n/locales/en.json";
import ru from "../i18n/locales/ru.json";
import { createLaunchFlow, warningLines, type FlowDeps } from "./flow";
import type { InstallProgress, PreLaunchCheck } from "../bindings";
import { operations } from "../ops/store";

const catalogue = (code: string) => {
  const c = new Catalogue({ "en.json": en as Dict, "ru.json": ru as Dict });
  c.current = code;
  return c.translate.bind(c) as (k: string, v?: Record<string, unknown>) => string;
};
const tr = catalogue("en");

const ok = <T>(data: T) => ({ status: "ok" as const, data });
const fail = (error: object) => ({ status: "error" as const, error: error as never });
// The memory and account question, whose answer is a yes or no.
const warnings = (p: unknown) => p as { lines: string[]; answer: (go: boolean) => void };
const noWarnings: PreLaunchCheck = { resource_warning: null, account_conflict: null };

function setup(over: Partial<FlowDeps> = {}) {
  const calls: string[] = [];
  const deps: FlowDeps = {
    instance: (id) => (id === "a" ? { id: "a", name: "Alpha", mc_version: "1.20.4", ready: true } : undefined),
    hasAccount: () => true,
    recovery: () => false,
    accountMissing: () => calls.push("account missing"),
    modCheck: async () => "launch",
    preLaunchCheck: async () => ok(noWarnings),
    launch: async (id, qp) => (calls.push(`launch ${id} ${JSON.stringify(qp)}`), ok(4242)),
    stopSync: async (id, kind) => (calls.push(`stop ${id} ${kind}`), ok(null)),
    repairSync: async (id, kind, repair, confirmed) => (calls.push(`repair ${id} ${kind} ${repair} ${confirmed}`), ok(null)),
    install: async (id) => (calls.push(`install ${id}`), ok([])),
    installProgress: () => () => void calls.push("progress stopped"),
    reload: async () => void calls.push("reload"),
    describe: (e) => `described ${(e as { kind: string }).kind}`,
    t: tr,
    ...over,
  };
  return { flow: createLaunchFlow(deps), calls };
}

describe("warning lines", () => {
  it("word memory with one decimal and the account clash by its kind, in both languages", () => {
    const check: PreLaunchCheck = {
      resource_warning: { reserved_mb: 12800, total_mb: 16384 },
      account_conflict: { account_name: "Steve", running_instance_id: "b", account_kind: "microsoft" },
    };
    expect(warningLines(check, tr)).toEqual([
      "Running instances reserve ~12.5 GB of 16.0 GB.",
      "Account Steve is already in use by a running instance; joining an online server may drop that session.",
    ]);
    const ruLines = warningLines({ ...check, account_conflict: { ...check.account_conflict!, account_kind: "offline" } }, catalogue("ru"));
    expect(ruLines[0]).toBe("Запущенные сборки займут ~12,5 ГБ из 16,0 ГБ.");
    expect(ruLines[1]).toContain("тем же ником");
    expect(warningLines(noWarnings, tr)).toEqual([]);
  });
});

describe("play", () => {
  it("launches at once without warnings, with the quick-play target", async () => {
    const { flow, calls } = setup();
    await flow.play("a", { kind: "multiplayer", address: "mc.example.org" });
    expect(calls).toEqual(['launch a {"kind":"multiplayer","address":"mc.example.org"}']);
    expect(get(flow.problems)).toEqual({});
    expect(get(flow.busy)).toEqual({});
  });

  it("does nothing for what may not launch, and hands a missing account to the sign-in step", async () => {
    const cases: [string, Partial<FlowDeps>, string[]][] = [
      ["unknown instance", { instance: () => undefined }, []],
      ["no account", { hasAccount: () => false }, ["account missing"]],
      ["not installed", { instance: () => ({ id: "a", name: "A", mc_version: "1.20.4", ready: false }) }, []],
      ["no version", { instance: () => ({ id: "a", name: "A", mc_version: "", ready: true }) }, []],
      ["recovery session", { recovery: () => true }, []],
    ];
    for (const [name, over, expected] of cases) {
      const { flow, calls } = setup(over);
      await flow.play("a");
      expect(calls, name).toEqual(expected);
    }
  });

  it("asks before launching when the check warns; cancel launches nothing", async () => {
    const check = { resource_warning: { reserved_mb: 14000, total_mb: 16384 }, account_conflict: null };
    const { flow, calls } = setup({ preLaunchCheck: async () => ok(check) });
    const first = flow.play("a");
    await vi.waitFor(() => expect(get(flow.prompt)).toBeDefined());
    expect(warnings(get(flow.prompt)).lines).toEqual(["Running instances reserve ~13.7 GB of 16.0 GB."]);
    // Only one question at a time: a question raised meanwhile is cancelled at once.
    await flow.play("a");
    expect(calls).toEqual([]);
    warnings(get(flow.prompt)).answer(false);
    await first;
    expect(calls).toEqual([]);
    const second = flow.play("a");
    await vi.waitFor(() => expect(get(flow.prompt)).toBeDefined());
    warnings(get(flow.prompt)).answer(true);
    await second;
    expect(calls).toEqual(["launch a null"]);
    expect(get(flow.prompt)).toBeUndefined();
  });

  it("launches when the check itself fails, and shows the launch's error until the next try", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    let answer: ReturnType<typeof ok<number>> | ReturnType<typeof fail> = fail({ kind: "managed_java_missing", component: "java-runtime-gamma" });
    const { flow, calls } = setup({
      preLaunchCheck: async () => fail({ kind: "io" }),
      launch: async (id) => (calls.push(`launch ${id}`), answer),
    });
    await flow.play("a");
    expect(warn).toHaveBeenCalled();
    expect(get(flow.problems)).toEqual({ a: { message: "described managed_java_missing", error: { kind: "managed_java_missing", component: "java-runtime-gamma" } } });
    answer = ok(1);
    await flow.play("a");
    expect(calls).toEqual(["launch a", "launch a"]);
    expect(get(flow.problems)).toEqual({});
    warn.mockRestore();
  });

  it("waits for the mod check gate's dialog and remembers a check that could not run", async () => {
    let proceed: (() => void) | undefined;
    const gated = setup({ modCheck: async (_id, go) => ((proceed = go), "gate") });
    await gated.flow.play("a");
    expect(gated.calls).toEqual([]);
    proceed!();
    await vi.waitFor(() => expect(gated.calls).toEqual(["launch a null"]));

    const unknown = setup({ modCheck: async () => "unknown" });
    await unknown.flow.play("a");
    expect(get(unknown.flow.modCheckUnknown)).toEqual({ a: true });
    expect(unknown.calls).toEqual(["launch a null"]);
  });

  it("ignores a second press while the first launch is still on its way", async () => {
    let release!: () => void;
    const { flow, calls } = setup({
      launch: (id) => (calls.push(`launch ${id}`), new Promise((r) => (release = () => r(ok(1))))),
    });
    const first = flow.play("a");
    await vi.waitFor(() => expect(get(flow.busy)).toEqual({ a: "launching" }));
    await flow.play("a");
    release();
    await first;
    expect(calls).toEqual(["launch a"]);
  });
});

describe("install", () => {
  it("reloads the instances on success and words a failure with the instance's name", async () => {
    const good = setup();
    expect(await good.flow.install("a")).toBe(true);
    expect(good.calls).toEqual(["install a", "progress stopped", "reload"]);

    const bad = setup({ install: async () => fail({ kind: "jre_unavailable", major: 17 }) });
    await bad.flow.install("a");
    expect(get(bad.flow.problems).a.message).toBe("Couldn't install the game for “Alpha”. described jre_unavailable");
    // Its operation ends failed and keeps the reason, so the panel can say why.
    const op = get(operations).filter((o) => o.kind === "game-install").at(-1)!;
    expect([op.state, op.error]).toEqual(["failed", { kind: "jre_unavailable", major: 17 }]);
    bad.flow.dismiss("a");
    expect(get(bad.flow.problems)).toEqual({});
  });

  it("shows the install's progress on its operation and installs an instance once at a time", async () => {
    let report: ((p: InstallProgress) => void) | undefined;
    let finish: (r: unknown) => void = () => undefined;
    const { flow, calls } = setup({
      installProgress: (listener) => ((report = listener), () => void calls.push("progress stopped")),
      install: () => new Promise((r) => (finish = r as never)),
    });
    const first = flow.install("a");
    await Promise.resolve();
    expect(get(flow.busy)).toEqual({ a: "installing" });
    expect(await flow.install("a")).toBe(false);
    report?.({ version_id: "1.20.4", phase: "libraries", files_done: 3, files_total: 10, bytes_done: 0, current_step: null });
    const op = get(operations).find((o) => o.kind === "game-install" && o.state === "running");
    expect([op?.phase, op?.progress]).toEqual(["libraries", { current: 3, total: 10, unit: "files" }]);
    finish(ok([]));
    expect(await first).toBe(true);
    expect(calls).toEqual(["progress stopped", "reload"]);
    expect(get(flow.busy)).toEqual({});
  });
});

describe("install beside other work", () => {
  it("runs at once while an import holds the serial lane, so it has no Move or Cancel", async () => {
    operations.register("pack-import-busy", "pack-import", {}, "Pack", "serial");
    let finish: (r: unknown) => void = () => undefined;
    const { flow, calls } = setup({ install: (id) => (calls.push(`install ${id}`), new Promise((r) => (finish = r as never))) });
    const done = flow.install("a");
    await Promise.resolve();
    const op = get(operations).filter((o) => o.kind === "game-install").at(-1)!;
    expect([op.lane, op.state, op.caps]).toEqual(["concurrent", "running", { cancellable: false, reorderable: false }]);
    expect(calls).toEqual(["install a"]);
    finish(ok([]));
    expect(await done).toBe(true);
    // The import kept the serial lane throughout.
    expect(get(operations).find((o) => o.id === "pack-import-busy")?.state).toBe("running");
    operations.finish("pack-import-busy", "ok");
  });
});

describe("settings-sync questions", () => {
  const syncFailed = (sync_kind: string | null, file: string | null, reason: string) =>
    fail({ kind: "settings_sync_failed", sync_kind, file, reason });

  // Launch answers in turn; each call records the options it was given.
  function scripted(answers: ReturnType<typeof fail | typeof ok<number>>[]) {
    const seen: unknown[] = [];
    const env = setup({
      launch: async (_id, _qp, options) => (seen.push(options), answers.shift() ?? ok(1)),
    });
    return { ...env, seen };
  }

  it("asks whether the game is closed and launches again with the confirmation", async () => {
    const { flow, seen } = scripted([fail({ kind: "settings_sync_ask_game_closed" })]);
    const done = flow.play("a");
    await vi.waitFor(() => expect(get(flow.prompt)?.kind).toBe("gameClosed"));
    const p = get(flow.prompt)!;
    if (p.kind === "gameClosed") p.answer(true);
    await done;
    expect(seen).toEqual([null, { game_closed_confirmed: true }]);
    expect(get(flow.problems)).toEqual({});
  });

  it("offers three ways out of a refused sync: the repair, launching without sync, or stopping the kind", async () => {
    const cases = [
      { error: syncFailed("hotbars", "shared", "damaged"), answer: "repair", repair: "replace_shared", calls: ["repair a hotbars replace_shared false"], last: null },
      { error: syncFailed("options", "shared", "no_access"), answer: "skip", repair: undefined, calls: [], last: { skip_settings_sync: true } },
      { error: syncFailed("servers", "game", "other"), answer: "stop", repair: undefined, calls: ["stop a servers"], last: null },
      { error: syncFailed(null, "settings", "damaged"), answer: "stop", repair: undefined, calls: ["stop a null"], last: null },
      // Damaged records named with no kind: no repair is offered that would turn sync off instead.
      { error: syncFailed(null, "records", "damaged"), answer: "skip", repair: undefined, calls: [], last: { skip_settings_sync: true } },
    ] as const;
    for (const c of cases) {
      const { flow, calls, seen } = scripted([c.error]);
      const done = flow.play("a");
      await vi.waitFor(() => expect(get(flow.prompt)?.kind).toBe("syncFailed"));
      const p = get(flow.prompt)!;
      if (p.kind !== "syncFailed") throw new Error("no sync question");
      expect(p.repair).toBe(c.repair);
      p.answer(c.answer);
      await done;
      expect(calls.filter((l) => !l.startsWith("launch"))).toEqual(c.calls);
      expect(seen.at(-1)).toEqual(c.last);
      expect(seen).toHaveLength(2);
    }
  });

  it("a kind refused again after its repair ends the launch with the error; cancel launches nothing", async () => {
    const again = syncFailed("hotbars", "shared", "damaged");
    const { flow, seen } = scripted([again, again]);
    const done = flow.play("a");
    await vi.waitFor(() => expect(get(flow.prompt)?.kind).toBe("syncFailed"));
    const p = get(flow.prompt)!;
    if (p.kind === "syncFailed") p.answer("repair");
    await done;
    expect(seen).toHaveLength(2);
    expect(get(flow.problems).a?.message).toBe("described settings_sync_failed");

    const cancelled = scripted([syncFailed("options", "game", "other")]);
    const run = cancelled.flow.play("a");
    await vi.waitFor(() => expect(get(cancelled.flow.prompt)?.kind).toBe("syncFailed"));
    const q = get(cancelled.flow.prompt)!;
    if (q.kind === "syncFailed") q.answer("cancel");
    await run;
    expect(cancelled.seen).toHaveLength(1);
    expect(get(cancelled.flow.problems)).toEqual({});
  });
});
