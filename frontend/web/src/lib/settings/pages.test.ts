import { describe, expect, it, vi } from "vitest";
import { get } from "svelte/store";
import type { BuildInfo, DataLocationStatus, DetectedJava, RelocationStatus } from "../bindings";
import { Catalogue, type Dict } from "../i18n/catalogue";
import en from "../i18n/locales/en.json";
import ru from "../i18n/locales/ru.json";
import { copyPercent, createDataLocationStore, createRestartBlockProbe, lowSpace, usableBytes } from "./dataLocation";
import { wholeNumber } from "./fields";
import { javaRows, orderDetected, detectedLabel } from "./java";
import { buildLine, versionInfoText } from "./about";
import { privacyState, PRIVACY_ROWS } from "./privacy";
import { AREAS, CONCEPTS } from "../tours/contextual";
import { TOUR_STEPS } from "../tours/steps";

const GiB = 1024 ** 3;
const MiB = 1024 ** 2;

describe("data move numbers", () => {
  it.each([
    [10 * GiB, 10.1 * GiB, true],
    [100 * MiB, 170 * MiB, false],
    [100 * MiB, 160 * MiB, true],
    [0, 0, false],
    [undefined, 1, false],
  ])("required %s with %s free is low: %s", (required, free, low) => expect(lowSpace(required, free)).toBe(low));

  it("takes only finite, non-negative byte counts", () => {
    expect([usableBytes(5), usableBytes(-1), usableBytes(NaN), usableBytes(Infinity), usableBytes(null), usableBytes(0)]).toEqual([5, undefined, undefined, undefined, undefined, 0]);
  });

  it("rounds and caps the copy percent, and has none without a total", () => {
    expect(copyPercent({ phase: "copying", copied_bytes: 1, total_bytes: 3 })).toBe(33);
    expect(copyPercent({ phase: "copying", copied_bytes: 5, total_bytes: 3 })).toBe(100);
    expect(copyPercent({ phase: "copying", copied_bytes: 0, total_bytes: 0 })).toBeUndefined();
    expect(copyPercent({ phase: "verifying", copied_bytes: 3, total_bytes: 3 })).toBeUndefined();
  });
});

const status = (relocation: RelocationStatus, fell_back = false): DataLocationStatus => ({
  effective: "/data", configured: null, fell_back, fallback: null, default_dir: "/data", relocation,
});

describe("data location store", () => {
  it("shares the first load, and notices a watched move that ended without a switch", async () => {
    const answers = [status({ kind: "running", phase: "copying" }), status({ kind: "idle" })];
    const get_ = vi.fn(async () => ({ status: "ok" as const, data: answers.shift()! }));
    const store = createDataLocationStore({ get: get_ }, String);
    await Promise.all([store.firstLoad(), store.firstLoad()]);
    expect(get_).toHaveBeenCalledTimes(1);
    expect(get(store.view)).toEqual({ kind: "running", phase: "copying", progress: undefined });
    expect(store.usable()).toBe(false);
    await store.refresh();
    expect(get(store).watchedEnded).toBe(true);
    expect(get(store.view).kind).toBe("idle");
    expect(store.usable()).toBe(true);
  });

  it("keeps a restart question when the move said so but the status does not, and reads a recovery session", async () => {
    const store = createDataLocationStore({ get: async () => ({ status: "ok" as const, data: status({ kind: "idle" }, true) }) }, String);
    store.markStarted();
    expect(get(store.view).kind).toBe("running");
    await store.settle("restart_required");
    expect(get(store.view)).toEqual({ kind: "restart_required", details: undefined });
    expect(get(store.fellBack)).toBe(true);
    expect(get(store.fallback)).toEqual({ kind: "root_missing" });
  });

  it("lets a newer restart-block check win over an older one", async () => {
    const resolvers: ((v: "none" | "running") => void)[] = [];
    const probe = createRestartBlockProbe(() => new Promise((r) => resolvers.push(r)));
    const first = probe.check();
    const second = probe.check();
    resolvers[1]("none");
    await second;
    resolvers[0]("running");
    await first;
    expect(get(probe)).toBe("none");
  });
});

describe("settings rules", () => {
  it.each([
    ["7", 0, undefined, 7],
    [" 0 ", 0, undefined, 0],
    ["0", 1, undefined, undefined],
    ["1.5", 0, undefined, undefined],
    ["abc", 0, undefined, undefined],
    ["70000", 1, 65535, undefined],
    ["65535", 1, 65535, 65535],
  ])("reads %j with min %s and max %s as %s", (text, min, max, want) => expect(wholeNumber(text, min, max)).toBe(want));

  it("lists Java rows for needed and saved majors, highest first", () => {
    expect(javaRows([17, 21], [{ major: 8, path: "/j8" }, { major: 17, path: "/j17" }])).toEqual([21, 17, 8]);
  });

  it("orders detected Java by fit, then major, and marks a too-old one", () => {
    const j = (major: number | null, version: string | null = null): DetectedJava => ({
      path: `/j${major}`, home: `/usr/lib/jvm/java-${major}`, major, version, vendor: null, arch: null, source: "path" as never,
    });
    expect(orderDetected([j(11), j(21), j(17), j(8)], 17).map((x) => x.major)).toEqual([17, 21, 11, 8]);
    const c = new Catalogue({ "en.json": en as Dict });
    c.current = "en";
    const tr = (k: string, v?: Record<string, unknown>) => c.translate(k, v);
    expect(detectedLabel(tr, j(11, "11.0.2"), 17)).toBe("Java 11.0.2 (java-11): too old for this version");
    expect(detectedLabel(tr, j(null), null)).toBe("Java, version unknown (java-null)");
  });

  it("words the build and the copied version info", () => {
    const info: BuildInfo = { version: "1.2.3", build: { kind: "tagged", tag: "v1.2.3" }, commit: "abc1234", os: "linux", arch: "x86_64", fork: null };
    expect(versionInfoText(info, "1.2.3")).toBe("Quarnel 1.2.3\nBuild: v1.2.3 (abc1234)\nOS: linux x86_64");
    const local: BuildInfo = { ...info, build: { kind: "local" }, commit: null, fork: "me/quarnel" };
    expect(versionInfoText(local, "1.2.3")).toBe("Quarnel 1.2.3\nBuild: local\nFork: me/quarnel\nOS: linux x86_64");
    expect(versionInfoText(undefined, "0.9.0")).toBe("Quarnel 0.9.0\nBuild: unknown\nOS: unknown");
    const c = new Catalogue({ "en.json": en as Dict });
    c.current = "en";
    expect(buildLine((k, v) => c.translate(k, v), local)).toBe("Local build · linux x86_64 · fork: me/quarnel");
  });

  it("reads a privacy row as checking, its state, or unreadable", () => {
    const row = PRIVACY_ROWS[0];
    expect(privacyState("pending", undefined, row).word).toBe("checking");
    expect(privacyState("ok", { allow_server_ping: true }, row).word).toBe("allowed");
    expect(privacyState("ok", {}, row).word).toBe("unknown");
    expect(privacyState("failed", undefined, row).word).toBe("unknown");
  });
});

describe("tour texts", () => {
  const keys: string[] = [];
  for (const step of TOUR_STEPS.slice(1)) for (const p of ["title", "body", "titleBasic", "bodyBasic"]) keys.push(`onboarding.tour.${step.id}.${p}`);
  for (const [area, def] of Object.entries(AREAS))
    for (const step of def.steps) for (const p of ["title", "body", "titleBasic", "bodyBasic"]) keys.push(`onboarding.contextual.${area}.${step.id}.${p}`);
  for (const [ns, def] of Object.entries(CONCEPTS)) {
    for (const p of ["triggerAriaLabel", "triggerTitle", "closeAriaLabel"]) keys.push(`onboarding.${ns}.${p}`);
    for (const p of def.paragraphs) keys.push(`onboarding.${ns}.${p}`, `onboarding.${ns}.${p}Basic`);
  }

  it.each([["en", en], ["ru", ru]])("has every tour, step and explanation text in %s", (code, dict) => {
    const c = new Catalogue({ [`${code}.json`]: dict as Dict });
    c.current = code;
    expect(keys.filter((k) => !c.message(k))).toEqual([]);
  });

  it("words the leftovers in every Russian plural form", () => {
    const c = new Catalogue({ "ru.json": ru as Dict });
    c.current = "ru";
    const line = (count: number) => c.translate("settings.storage.dataLocation.final.leftoversIntro", { count, path: "/x" });
    expect([1, 3, 5, 21, 1.5].map(line)).toEqual([
      "Quarnel не смог удалить из старой папки «/x» 1 элемент:",
      "Quarnel не смог удалить из старой папки «/x» 3 элемента:",
      "Quarnel не смог удалить из старой папки «/x» 5 элементов:",
      "Quarnel не смог удалить из старой папки «/x» 21 элемент:",
      "Quarnel не смог удалить из старой папки «/x» 1,5 элемента:",
    ]);
  });
});
