import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { get } from "svelte/store";
import { setTransport, type Transport } from "../ipc";
import { locale, setLanguagePreference, translate } from "../i18n";
import { toasts } from "../widgets/toasts";
import { readable } from "svelte/store";
import { activeInstanceId, checkUpdates, explanationLevel, instances } from "./state";
import { crossGeneration, graphs, reports } from "../deps/store";
import { activateInstance, followIntents, installNavigationHook, loadSettingsAtStart, refreshInstances, subscribeGlobalEvents, syncExitLines } from "./root";
import { navigation, rorodozuMode } from "./navigation";
import { openInstanceSettings } from "../instancePage/state";
import { sweepAtStart } from "../modpacks/packChecks";

// The page root touches the document only to force the dark theme and set the language.
(globalThis as any).document ??= { documentElement: { classList: { add() {} }, lang: "" } };

type Answer = (args: Record<string, unknown>) => unknown;

function backendWith(answers: Record<string, Answer | Answer[]>) {
  const calls: string[] = [];
  let deliver: (event: string, payload: unknown) => void = () => undefined;
  const t: Transport = {
    async invoke(cmd, args) {
      calls.push(cmd);
      let answer = answers[cmd];
      if (Array.isArray(answer)) answer = answer.length > 1 ? answer.shift()! : answer[0];
      if (!answer) throw { kind: "io", path: cmd, details: "not in this test" };
      return answer(args);
    },
    connect: (d) => (deliver = d),
  };
  setTransport(t);
  return { calls, emit: (event: string, payload: unknown) => deliver(event, payload) };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  for (const t of get(toasts)) toasts.dismiss(t.id);
  setLanguagePreference("en");
});
afterEach(() => setTransport(undefined));

describe("settings at start", () => {
  it("keeps the defaults when the load fails, and the retry applies the settings", async () => {
    const b = backendWith({
      app_settings_get: [
        () => {
          throw { kind: "io", path: "/data/app.json", details: "locked" };
        },
        () => ({ general: { language: "ru", compact_mode: true, explanation_level: "advanced" } }),
      ],
    });
    const compact = vi.fn(async (_on: boolean) => undefined);
    expect(await loadSettingsAtStart(compact)).toBe(false);
    const [warning] = get(toasts);
    expect(warning.title).toBe("Couldn't read your settings");
    expect(warning.lines[1]).toBe("IO error at /data/app.json: locked");
    expect(compact).not.toHaveBeenCalled();
    expect(get(locale)).toBe("en");

    warning.action!.run();
    await flush();
    expect(compact).toHaveBeenCalledWith(true);
    expect(get(locale)).toBe("ru");
    expect(get(explanationLevel)).toBe("advanced");
    expect(b.calls.filter((c) => c !== "app_settings_get")).toEqual([]);
  });
});

describe("global events", () => {
  it("refreshes the instances once, after the last of a burst of mod events", async () => {
    vi.useFakeTimers();
    try {
      const b = backendWith({ list_instances: () => [], get_active_instance: () => null });
      const stop = subscribeGlobalEvents();
      await vi.advanceTimersByTimeAsync(0);
      for (let i = 0; i < 10; i++) {
        b.emit("mod-installed", { instance_id: "a", sha1: String(i), filename: "m.jar", name: "M" });
        await vi.advanceTimersByTimeAsync(10);
      }
      expect(b.calls).toEqual([]);
      await vi.advanceTimersByTimeAsync(150);
      expect(b.calls).toEqual(["list_instances", "get_active_instance"]);
      stop();
    } finally {
      vi.useRealTimers();
    }
  });

  it("reads a kept dependency graph again once a cross-catalogue link was learned", async () => {
    let answer = 0;
    const b = backendWith({ mods_dependency_graph: () => ({ roots: [], answer: ++answer }) });
    const stop = subscribeGlobalEvents();
    await flush();
    await graphs.load("pack");
    expect((get(graphs).pack.value as any).answer).toBe(1);
    const before = get(crossGeneration).pack ?? 0;
    b.emit("mods-cross-ids-learned", { instance_id: "pack", learned: 2 });
    await flush();
    expect((get(graphs).pack.value as any).answer).toBe(2);
    expect(get(crossGeneration).pack).toBe(before + 1);
    // An instance with no kept graph is not read on its behalf.
    b.emit("mods-cross-ids-learned", { instance_id: "other", learned: 1 });
    await flush();
    expect(b.calls.filter((c) => c === "mods_dependency_graph")).toHaveLength(2);
    stop();
  });

  // The tray's Quit refused: one warning that says what holds it, in the player's language.
  it.each([
    ["en", "running", "Minecraft is still running. Close the game first — quitting Quarnel would close it too."],
    ["en", "busy", "An operation is still running — an install, an import, a backup, an upload or a translation. Wait for it to finish."],
    ["en", "unknown", "Quarnel couldn't check whether a game or a server is running, so it didn't quit. Close them if any are open, then try again."],
    ["ru", "running", "Minecraft ещё запущен. Сначала закройте игру — выход из Quarnel закрыл бы и её."],
    ["ru", "something new", undefined],
    ["en", "none", null],
  ] as const)("a refused tray Quit (%s, %s)", async (language, block, text) => {
    const b = backendWith({});
    setLanguagePreference(language);
    const stop = subscribeGlobalEvents();
    try {
      await flush();
      b.emit("tray-quit-refused", { block });
      await flush();
      const shown = get(toasts);
      if (text === null) expect(shown).toEqual([]);
      else {
        expect(shown).toHaveLength(1);
        expect(shown[0].kind).toBe("warning");
        // A block this page doesn't know is worded as "couldn't check".
        expect(shown[0].title).toBe(text ?? translate("tray.blocked.unknown"));
      }
    } finally {
      stop();
    }
  });

  describe("the active instance after mod events, with no screen open", () => {
    const pack = { id: "a", name: "Pack", mc_version: "1.21.1", loader: "fabric", mrpack_name: "Sky" };
    const mod = (n: number) => ({ instance_id: "a", sha1: String(n), filename: "m.jar", name: "M" });
    const listing = ["list_instances", "get_active_instance"];
    const reportAndScan = ["instance_dependency_preflight", "scan_instance_mod_compat"];
    it.each<[string, string, object, string[]]>([
      ["installed", "mod-installed", mod(1), [...listing, ...reportAndScan, "mods_list_installed", "modpack_status", "mods_last_update_check"]],
      ["removed", "mod-uninstalled", { instance_id: "a", sha1: "1" }, [...listing, ...reportAndScan, "mods_list_installed", "modpack_status", "mods_last_update_check"]],
      ["toggled", "mod-toggle", { instance_id: "a", sha1: "1", enabled: false }, [...listing, ...reportAndScan, "mods_list_installed"]],
      ["reconciled", "mods-reconciled", { instance_id: "a" }, reportAndScan],
      ["reconciled elsewhere", "mods-reconciled", { instance_id: "b" }, []],
    ])("%s: the graph is out of date at once, the rest is read once after a quiet 150 ms", async (_, event, payload, expected) => {
      vi.useFakeTimers();
      try {
        const b = backendWith({
          list_instances: () => [pack], get_active_instance: () => pack, mods_dependency_graph: () => ({ roots: [] }),
          instance_dependency_preflight: () => ({ violations: [] }), scan_instance_mod_compat: () => [], mods_list_installed: () => [],
          modpack_status: () => null, mods_last_update_check: () => null, modpacks_check_updates: () => [],
        });
        instances.set([pack as any]);
        activeInstanceId.set("a");
        const stop = subscribeGlobalEvents();
        await vi.advanceTimersByTimeAsync(0);
        await graphs.load("a");
        await reports.load("a");
        b.calls.length = 0;
        for (let i = 0; i < 3; i++) {
          b.emit(event, payload);
          await vi.advanceTimersByTimeAsync(40);
        }
        const touched = (payload as { instance_id: string }).instance_id === "a";
        expect(!!get(graphs).a.stale).toBe(touched);
        expect(b.calls).toEqual([]);
        await vi.advanceTimersByTimeAsync(150);
        expect([...b.calls].sort()).toEqual([...expected].sort());
        // The graph is read again by the screen that shows it, not here.
        expect(b.calls).not.toContain("mods_dependency_graph");
        if (touched) expect(get(reports).a.stale).toBeFalsy();
        stop();
      } finally {
        vi.useRealTimers();
        activeInstanceId.set(undefined);
        instances.set([]);
      }
    });

    it("reads a report that went out of date while another instance was shown on return", async () => {
      const b = backendWith({ instance_dependency_preflight: () => ({ violations: [] }) });
      const stop = subscribeGlobalEvents();
      await flush();
      activeInstanceId.set("b");
      await reports.load("c");
      b.emit("mods-reconciled", { instance_id: "c" });
      expect(get(reports).c.stale).toBe(true);
      b.calls.length = 0;
      activeInstanceId.set("c");
      await flush();
      expect(b.calls).toEqual(["instance_dependency_preflight"]);
      expect(get(reports).c.stale).toBeFalsy();
      stop();
      activeInstanceId.set(undefined);
    });
  });

  it("words settings that did not sync after the game closed", async () => {
    const b = backendWith({});
    instances.set([{ id: "pack", name: "My Pack" } as any]);
    const stop = subscribeGlobalEvents();
    await flush();
    b.emit("settings-sync-exit-failed", { instance_id: "pack", failure: { kind: "servers", file: "shared", reason: "no_access" } });
    const [warning] = get(toasts);
    expect(warning.title).toBe("Game settings didn't sync after the game closed");
    expect(warning.lines).toEqual([
      "My Pack: couldn't sync the server list. File: the shared server list. Reason: no access to the file (another program may have it open). Nothing is lost: the next launch tries again.",
    ]);
    stop();
  });

  it("takes the pending intent at once and on every announcement", async () => {
    const b = backendWith({ take_pending_intent: () => null });
    const stop = followIntents();
    await flush();
    b.emit("intent-pending", null);
    b.emit("intent-pending", null);
    expect(b.calls).toEqual(["take_pending_intent", "take_pending_intent", "take_pending_intent"]);
    stop();
    b.emit("intent-pending", null);
    expect(b.calls.length).toBe(3);
  });
});

describe("settings sync notice after a game", () => {
  const fix = " The fix is in the instance's Settings tab, under Shared game settings.";
  it.each<[string, object, string | undefined, string[]]>([
    [
      "a damaged own options file",
      { kind: "options", file: "game", reason: "damaged" },
      "Survival",
      [
        "Survival: couldn't sync the game options. File: this instance's options.txt. Reason: the file is damaged or cut short. Replacing it puts the damaged file in the Recycle Bin; the shared options then apply after the next launch, once the game has written a new options.txt." + fix,
      ],
    ],
    [
      "nothing known, instance unknown",
      { kind: null, file: null, reason: "other" },
      undefined,
      ["gone-id: couldn't sync the sync settings. Reason: another error, details in the launcher log. Nothing is lost: the next launch tries again."],
    ],
    [
      "damaged records",
      { kind: null, file: "records", reason: "damaged" },
      "Survival",
      [
        "Survival: couldn't sync the sync settings. File: this instance's sync records. Reason: the file is damaged or cut short. Starting this instance's records afresh joins it again, as when turning it on; its file is kept." + fix,
      ],
    ],
  ])("%s", (_, failure, name, lines) => {
    expect(syncExitLines(translate, { instance_id: "gone-id", failure } as any, name)).toEqual(lines);
  });

  it("says where the fix is at the end of the same line, in Russian too", () => {
    setLanguagePreference("ru");
    try {
      const [line, ...more] = syncExitLines(translate, { instance_id: "x", failure: { kind: "servers", file: "shared", reason: "damaged" } } as any, "Выживание");
      expect(more).toEqual([]);
      expect(line.startsWith("Выживание: ")).toBe(true);
      expect(line.endsWith(" Исправить это можно на вкладке «Настройки» сборки, в разделе «Общие настройки игры».")).toBe(true);
    } finally {
      setLanguagePreference("en");
    }
  });
});

describe("modpack update checks", () => {
  it("wait for the start-up gate: never in a recovery session or with the setting off", async () => {
    vi.useFakeTimers();
    try {
      const pack = { id: "p", name: "Pack", mc_version: "1.21.1", loader: "fabric", mrpack_name: "Sky" };
      const b = backendWith({ list_instances: () => [pack], get_active_instance: () => null, modpacks_check_updates: () => [] });
      const location = (fellBack: boolean) => ({ firstLoad: async () => undefined, loaded: readable(true), fellBack: readable(fellBack) });
      const checks = () => b.calls.filter((c) => c === "modpacks_check_updates").length;
      await refreshInstances();
      expect(checks()).toBe(0);

      await sweepAtStart(location(true));
      await refreshInstances();
      expect(checks()).toBe(0);
      checkUpdates.set(false);
      await sweepAtStart(location(false));
      expect(checks()).toBe(0);

      checkUpdates.set(true);
      await sweepAtStart(location(false));
      expect(checks()).toBe(1);
      // Later reads check again, once the sweep's interval has passed.
      await refreshInstances();
      expect(checks()).toBe(1);
      vi.setSystemTime(Date.now() + 7 * 3_600_000);
      await refreshInstances();
      expect(checks()).toBe(2);
    } finally {
      vi.useRealTimers();
      instances.set([]);
    }
  });
});

describe("activating an instance", () => {
  const row = (id: string) => ({ id, name: id === "a" ? "Alpha" : "Beta" });
  it.each<[string, string | undefined, boolean, string | undefined, boolean]>([
    // case, request's instance, switch succeeds, instance active after, request kept
    ["for the instance chosen", "a", true, "a", true],
    ["for another instance", "b", true, "a", false],
    ["for any instance", undefined, true, "a", true],
    ["for the instance that failed", "a", false, undefined, false],
  ])("keeps or drops a pending settings request %s", async (_, target, succeeds, activeAfter, kept) => {
    backendWith({
      set_active_instance: () => {
        if (!succeeds) throw { kind: "io", path: "active.json", details: "locked" };
        return null;
      },
      list_instances: () => [row("a"), row("b")],
      get_active_instance: () => (activeAfter ? row(activeAfter) : null),
    });
    instances.set([row("a"), row("b")] as any);
    const request = { instanceId: target, field: "java" as const };
    openInstanceSettings.set(request);
    await activateInstance("a");
    expect(get(openInstanceSettings)).toEqual(kept ? request : undefined);
    if (!succeeds) expect(get(toasts).at(-1)?.title).toBe("Couldn't switch to Alpha");
    openInstanceSettings.set(undefined);
  });
});

describe("switching the active instance", () => {
  it("keeps a refusal for the overview in the current language, and a success drops another instance's settings request", async () => {
    const { activateError, activeInstanceId } = await import("./state");
    const { openInstanceSettings } = await import("../instancePage/state");
    const { activateInstance } = await import("./root");
    const list = [{ id: "a", name: "Alpha" }, { id: "b", name: "Beta" }];
    backendWith({
      set_active_instance: [
        () => {
          throw { kind: "io", path: "/data/active", details: "locked" };
        },
        () => null,
      ],
      list_instances: () => list,
      get_active_instance: () => list[1],
    });
    await activateInstance("b");
    expect(get(activateError)).toBe("IO error at /data/active: locked");
    setLanguagePreference("ru");
    expect(get(activateError)).toBe(translate("errors.io", { path: "/data/active" }) + ": locked");

    openInstanceSettings.set({ instanceId: "a", field: "name" });
    await activateInstance("b");
    expect(get(activateError)).toBeUndefined();
    expect(get(openInstanceSettings)).toBeUndefined();
    expect(get(activeInstanceId)).toBe("b");
  });
});

describe("the navigation hook", () => {
  // A request for an instance's settings takes the page out of the servers mode by itself, in
  // either layout, and so off the hosting tab to the active instance's page.
  it("an instance-settings request on the hosting tab switches to the client mode", () => {
    backendWith({ set_active_instance: () => null, list_instances: () => [], get_active_instance: () => null });
    activeInstanceId.set("a");
    const stop = installNavigationHook();
    rorodozuMode.setMode("servers");
    expect(get(navigation).current).toEqual({ view: "servers", serversTab: "hosting" });
    openInstanceSettings.set({ instanceId: "a", field: "java" });
    expect(get(rorodozuMode.mode)).toBe("client");
    expect(get(navigation).current).toEqual({ view: "instance", instanceId: "a" });
    openInstanceSettings.set(undefined);
    stop();
    activeInstanceId.set(undefined);
  });
});
