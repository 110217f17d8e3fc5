import { describe, expect, it } from "vitest";
import { Catalogue, type Dict } from "../../i18n/catalogue";
import en from "../../i18n/locales/en.json";
import ru from "../../i18n/locales/ru.json";
import type { ServerDiagnosis } from "../../bindings";
import { bannerText, exitCodeText, hasFinding, initialTicks, repairFix, serverDismissKey } from "./diagnosis";
import {
  emptyEstimate, endPhase, formatEta, formProblems, nextEstimate, passwordMissing, secretToSend, secretToStore, storedInterval, uploadLabel, uploadPercent, validPort,
  type TargetForm, type UploadState,
} from "./upload";
import { clientAddress, importBlockedBy, importLoaderVersion } from "./wizard";

const c = new Catalogue({ "en.json": en as Dict, "ru.json": ru as Dict });
c.current = "en";
const tr = c.translate.bind(c);

const form = (over: Partial<TargetForm> = {}): TargetForm => ({ host: "mc.example.com", port: 22, user: "mc", remotePath: "/srv", method: "password", keyPath: "", ...over });

describe("the target form", () => {
  it("checks host, port, user and key path", () => {
    const cases: [Partial<TargetForm>, string[]][] = [
      [{}, []],
      [{ host: "  " }, ["host"]],
      [{ user: "" }, ["user"]],
      [{ port: 0 }, ["port"]],
      [{ port: 65536 }, ["port"]],
      [{ port: 65535 }, []],
      [{ port: "22.5" }, ["port"]],
      [{ port: "" }, ["port"]],
      [{ port: "2222" }, []],
      [{ method: "key", keyPath: " " }, ["keyPath"]],
      [{ method: "key", keyPath: "/k/id" }, []],
      // A key path left over from the key method does not count for a password.
      [{ method: "password", keyPath: "" }, []],
      [{ host: "", port: -1, user: "", method: "key" }, ["host", "port", "user", "keyPath"]],
    ];
    for (const [over, want] of cases) expect(formProblems(form(over)), JSON.stringify(over)).toEqual(want);
    expect([1, 80, 65535].every(validPort)).toBe(true);
    expect([0, 65536, 1.5, Number.NaN].some(validPort)).toBe(false);
  });

  it("lets the secret leave only in Save when stored, only in the upload when not", () => {
    const cases: [string, boolean, string | null, string | null][] = [
      // field, save box, sent with Save, sent with the upload
      ["pw", true, "pw", null],
      ["pw", false, null, "pw"],
      ["", true, null, null],
      ["", false, null, null],
    ];
    for (const [field, save, store, send] of cases) {
      expect(secretToStore(field, save), `store ${field} ${save}`).toBe(store);
      expect(secretToSend(field, save), `send ${field} ${save}`).toBe(send);
    }
  });

  it("needs a typed password only for the password method with nothing stored", () => {
    expect(passwordMissing("password", "", false)).toBe(true);
    expect(passwordMissing("password", "", null)).toBe(true);
    expect(passwordMissing("password", "x", false)).toBe(false);
    expect(passwordMissing("password", "", true)).toBe(false);
    expect(passwordMissing("key", "", false)).toBe(false);
  });

  it("stores a whole interval of at least a minute", () => {
    expect([0.4, 0, -3, 1.5, 60, 1440].map(storedInterval)).toEqual([1, 1, 1, 2, 60, 1440]);
  });

  it("ends a cancelled upload and an untrusted key without an error", () => {
    expect(endPhase("upload_cancelled")).toBe("cancelled");
    expect(endPhase("sftp_host_key_mismatch")).toBe("cancelled");
    expect(endPhase("sftp_auth_failed")).toBe("error");
    expect(endPhase(undefined)).toBe("error");
  });
});

describe("the upload rate estimate", () => {
  it("samples at most once a second, only moved bytes, and averages with weight 0.3", () => {
    let e = emptyEstimate();
    e = nextEstimate(e, 0, 10_000, 0);
    expect(e.speed).toBe(0);
    expect(e.remaining).toBeNull();
    // Within the second: unchanged.
    expect(nextEstimate(e, 500, 10_000, 400)).toBe(e);
    e = nextEstimate(e, 1000, 10_000, 1000);
    expect(e.speed).toBeCloseTo(1000);
    expect(e.remaining).toBeCloseTo(9);
    // The bytes did not move: no new sample.
    expect(nextEstimate(e, 1000, 10_000, 3000)).toBe(e);
    e = nextEstimate(e, 4000, 10_000, 2000);
    // 0.3 * 3000 + 0.7 * 1000
    expect(e.speed).toBeCloseTo(1600);
    expect(e.samples).toHaveLength(3);
  });

  it("keeps the newest 30 samples", () => {
    let e = emptyEstimate();
    for (let i = 0; i < 40; i++) e = nextEstimate(e, i * 100, 1e6, i * 1000);
    expect(e.samples).toHaveLength(30);
    expect(e.samples[0].bytes).toBe(1000);
  });

  it("reads the remaining time as m:ss and the label by what is known", () => {
    expect([null, 0, 59.6, 61, 600, Infinity].map(formatEta)).toEqual(["--:--", "0:00", "1:00", "1:01", "10:00", "--:--"]);
    const u = (over: Partial<UploadState>): UploadState => ({ phase: "uploading", filesDone: 2, filesTotal: 5, bytesDone: 0, bytesTotal: 0, currentFile: "", startedMs: 0, ...over });
    expect(uploadLabel(tr, undefined, emptyEstimate())).toBe("Upload to host");
    expect(uploadLabel(tr, u({ phase: "done" }), emptyEstimate())).toBe("Upload to host");
    expect(uploadLabel(tr, u({}), emptyEstimate())).toBe("Uploading 2/5…");
    const e = { ...emptyEstimate(), speed: 2048, remaining: 75 };
    expect(uploadLabel(tr, u({ bytesDone: 1024 * 1024, bytesTotal: 4 * 1024 * 1024 }), e)).toBe("1.0 MB / 4.0 MB · 2.0 KB/s · ~1:15");
    expect(uploadPercent({ bytesDone: 1, bytesTotal: 3 })).toBe(33);
    expect(uploadPercent({ bytesDone: 5, bytesTotal: 0 })).toBe(0);
  });
});

const diag = (over: Partial<ServerDiagnosis> = {}): ServerDiagnosis => ({
  status: "actionable", diagnosis: { pattern_id: "server-eula-not-accepted", title: "t", explanation: "e", recommendation: "r", matched_excerpt: "", repair: null },
  client_mods: [], forge_skip_count: null, log_signature: "sig", server_repair: "accept_eula", port_in_use: null, orphan_pid: null, corrupt_jar: null,
  suggested_heap_mb: null, conflict_mods: [], suggested_port: null, exit_code: null, ...over,
});

describe("the diagnosis banner", () => {
  it("shows only a finding that is neither none nor handled, on a stopped server", () => {
    expect(hasFinding(diag(), false)).toBe(true);
    expect(hasFinding(diag({ status: "advisory" }), false)).toBe(true);
    expect(hasFinding(diag(), true)).toBe(false);
    expect(hasFinding(diag({ status: "handled" }), false)).toBe(false);
    expect(hasFinding(diag({ status: "none" }), false)).toBe(false);
    expect(hasFinding(diag({ diagnosis: null }), false)).toBe(false);
    expect(hasFinding(null, false)).toBe(false);
  });

  it("keys a dismissal by pattern and log, so another log shows again", () => {
    expect(serverDismissKey(diag())).toBe("server-eula-not-accepted|sig");
    expect(serverDismissKey(diag({ log_signature: null }))).toBe("server-eula-not-accepted|");
    expect(serverDismissKey(diag({ log_signature: "other" }))).not.toBe(serverDismissKey(diag()));
  });

  it("writes exit codes in decimal, negative ones as 32-bit hex", () => {
    const cases: [number | null, string][] = [[null, "?"], [0, "0"], [137, "137"], [-1073741819, "0xC0000005"], [-1, "0xFFFFFFFF"]];
    for (const [code, want] of cases) expect(exitCodeText(code)).toBe(want);
    const crash = diag({ diagnosis: { ...diag().diagnosis!, pattern_id: "server-crash-unknown" }, exit_code: -1073741819 });
    expect(bannerText(tr, crash).explanation).toContain("exited with code 0xC0000005 before");
  });

  it("words known patterns itself and unknown ones as the back end does", () => {
    expect(bannerText(tr, diag()).title).toBe("The Minecraft EULA is not accepted");
    const other = diag({ diagnosis: { pattern_id: "server-new-thing", title: "Own title", explanation: "Own why", recommendation: "Own fix", matched_excerpt: "", repair: null } });
    expect(bannerText(tr, other)).toEqual({ title: "Own title", explanation: "Own why", recommendation: "Own fix" });
  });

  it("offers each repair with its value and fallback", () => {
    const cases: [Partial<ServerDiagnosis>, string | undefined, number | undefined][] = [
      [{ server_repair: "accept_eula" }, "Accept EULA & start", undefined],
      [{ server_repair: "change_port" }, "Use port 25566", 25566],
      [{ server_repair: "change_port", port_in_use: 25570 }, "Use port 25571", 25571],
      [{ server_repair: "change_port", port_in_use: 25570, suggested_port: 30000 }, "Use port 30000", 30000],
      [{ server_repair: "raise_heap" }, "Raise memory to 4096 MB & retry", 4096],
      [{ server_repair: "raise_heap", suggested_heap_mb: 6144 }, "Raise memory to 6144 MB & retry", 6144],
      [{ server_repair: "lower_heap" }, "Lower memory to 2048 MB & retry", 2048],
      [{ server_repair: "stop_orphan_and_retry" }, "Stop leftover & retry", 0],
      [{ server_repair: "stop_orphan_and_retry", orphan_pid: 4242 }, "Stop leftover & retry", 4242],
      [{ server_repair: "disable_mods" }, undefined, undefined],
      [{ server_repair: null }, undefined, undefined],
    ];
    for (const [over, label, value] of cases) {
      const fix = repairFix(tr, diag(over));
      expect(fix?.label, JSON.stringify(over)).toBe(label);
      expect(fix?.value, JSON.stringify(over)).toBe(value);
    }
  });

  it("ticks exactly the likely client-only mods at first", () => {
    const mods = [{ filename: "a.jar", reason: "manifest_client", confidence: "high" as const }, { filename: "b.jar", reason: "crash", confidence: "medium" as const }];
    expect(initialTicks({ client_mods: mods })).toEqual({ "a.jar": true, "b.jar": false });
    expect(Object.values(initialTicks({ client_mods: [mods[1]] })).some((v) => v)).toBe(false);
  });

  it("has every banner text in Russian too", () => {
    c.current = "ru";
    try {
      for (const id of ["server-eula-not-accepted", "server-out-of-memory", "server-crash-unknown", "server-port-in-use"]) {
        const t = bannerText(tr, diag({ diagnosis: { ...diag().diagnosis!, pattern_id: id }, exit_code: 3 }));
        for (const s of Object.values(t)) expect(s, id).toMatch(/[а-яё]/i);
      }
      expect(repairFix(tr, diag({ server_repair: "raise_heap" }))?.label).toContain("4096");
    } finally {
      c.current = "en";
    }
  });
});

describe("the import confirm step and the client instance", () => {
  it("names the first unmet condition of an import", () => {
    const cases: [{ name: string; version: string; eula: boolean }, string | undefined][] = [
      [{ name: " ", version: "", eula: false }, "servers.wizard.disabledReason.name"],
      // A preview without a version keeps Import disabled until one is typed.
      [{ name: "Lobby", version: "  ", eula: true }, "servers.import.disabledReason.version"],
      [{ name: "Lobby", version: "1.20.4", eula: false }, "servers.wizard.disabledReason.eula"],
      [{ name: "Lobby", version: "1.20.4", eula: true }, undefined],
    ];
    for (const [f, want] of cases) expect(importBlockedBy(f), JSON.stringify(f)).toBe(want);
  });

  it("passes a loader build only for the cores that have one, and the local address", () => {
    expect(["vanilla", "paper", "purpur", "fabric", "forge"].map((c) => importLoaderVersion(c as never, "0.15.0"))).toEqual([null, null, null, "0.15.0", "0.15.0"]);
    expect(clientAddress(null)).toBe("localhost:25565");
    expect(clientAddress(25570)).toBe("localhost:25570");
  });
});
