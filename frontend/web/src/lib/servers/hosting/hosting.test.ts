import { describe, expect, it } from "vitest";
import { CONSOLE_LIMIT, createConsoleBuffer, findMatches, lineLevels, listStatus, markLine, serverOptionLabel, serverStatus } from "./logic";
import { blockedBy, type WizardForm } from "./wizard";

const row = (running: boolean, last_exit_code: number | null, diagnosis_status: "none" | "actionable" | "advisory" | "handled" = "none") => ({ running, last_exit_code, diagnosis_status });

describe("server status", () => {
  it("tells crashed from stopped and lets a fix win", () => {
    const cases: [ReturnType<typeof row>, string][] = [
      [row(false, null), "idle"],
      [row(false, 0), "idle"],
      [row(false, -1), "idle"],
      [row(false, 1), "crashed"],
      [row(true, 1), "running"],
      [row(true, null, "actionable"), "fixable"],
      [row(false, 1, "advisory"), "crashed"],
    ];
    for (const [r, want] of cases) expect(serverStatus(r), JSON.stringify(r)).toBe(want);
    expect(listStatus([row(true, null), row(false, 1)])).toBe("crashed");
    expect(listStatus([row(true, null), row(false, -1)])).toBe("running");
    expect(listStatus([row(true, null), row(false, 3, "actionable")])).toBe("fixable");
    expect(listStatus([])).toBe("idle");
  });

  it("labels an option without its empty parts", () => {
    expect(serverOptionLabel({ name: "Lobby", mc_version: " 1.20.4 ", loader: "paper" })).toBe("Lobby · 1.20.4 · Paper");
    expect(serverOptionLabel({ name: "Old", mc_version: "", loader: "neoforge" })).toBe("Old · NeoForge");
  });
});

describe("console lines", () => {
  it("gives untagged lines the level before them, and other before any tag", () => {
    const lines = [
      "Starting net.minecraft.server.Main",
      "[12:00:00] [Server thread/INFO]: Done",
      "[12:00:01] [Server thread/ERROR]: Encountered an unexpected exception",
      "java.lang.IllegalStateException: boom",
      "\tat a.b.C(C.java:1)",
      "[12:00:02] [Worker/1/WARN]: not a tag: thread names hold no slash",
      "[12:00:03] [Server thread/WARN]: Can't keep up!",
    ];
    expect(lineLevels(lines)).toEqual(["other", "info", "error", "error", "error", "error", "warn"]);
  });

  it("counts every non-overlapping match and escapes before marking", () => {
    expect(findMatches(["aaaa", "xAaX"], "aa")).toEqual([
      { line: 0, start: 0, end: 2 }, { line: 0, start: 2, end: 4 }, { line: 1, start: 1, end: 3 },
    ]);
    expect(findMatches(["abc"], "")).toEqual([]);
    const [m] = findMatches(["<b>say hi</b>"], "hi");
    expect(markLine("<b>say hi</b>", [m], m)).toBe('&lt;b&gt;say <mark class="hit active">hi</mark>&lt;/b&gt;');
  });

  it("appends queued lines together and keeps the newest 500", () => {
    let fire: (() => void) | undefined;
    let armed = 0;
    const flushed: Record<string, string[]>[] = [];
    const buffer = createConsoleBuffer((l) => flushed.push(l), { set: (f) => ((fire = f), ++armed), clear: () => undefined });
    for (let i = 0; i < 600; i++) buffer.push("a", `line ${i}`);
    buffer.push("b", "other server");
    expect(armed).toBe(1);
    expect(flushed).toEqual([]);
    fire!();
    expect(flushed.at(-1)!.a).toHaveLength(CONSOLE_LIMIT);
    expect(flushed.at(-1)!.a[0]).toBe("line 100");
    expect(flushed.at(-1)!.b).toEqual(["other server"]);
    buffer.push("a", "queued then cleared");
    buffer.clear("a");
    fire!();
    expect(flushed.at(-1)!.a).toBeUndefined();
  });
});

describe("creation form", () => {
  const base: WizardForm = { mode: "standalone", name: "Lobby", instanceId: undefined, version: "1.20.4", core: "vanilla", build: null, eula: true, coreVersions: { loading: false } };
  it("names the first unmet condition", () => {
    const cases: [Partial<WizardForm>, unknown][] = [
      [{}, undefined],
      [{ name: "  ", eula: false }, { key: "servers.wizard.disabledReason.name" }],
      [{ mode: "instance" }, { key: "servers.wizard.disabledReason.instance" }],
      [{ mode: "instance", instanceId: "i", version: "" }, undefined],
      [{ mode: "instance", instanceId: "i", chosen: { name: "Plain", mc_version: "1.21.1" } }, undefined],
      [{ mode: "instance", instanceId: "i", chosen: { name: "Unset", mc_version: null } }, { key: "servers.wizard.disabledReason.instanceVersion", values: { name: "Unset" } }],
      [{ mode: "instance", instanceId: "i", chosen: { name: "Unset", mc_version: "" }, eula: false }, { key: "servers.wizard.disabledReason.instanceVersion", values: { name: "Unset" } }],
      [{ version: "" }, { key: "servers.wizard.disabledReason.version" }],
      [{ core: "fabric" }, { key: "servers.wizard.disabledReason.loader" }],
      [{ core: "fabric", build: "0.15.0" }, undefined],
      [{ core: "paper", coreVersions: { loading: true } }, { key: "servers.wizard.coreVersionsLoading" }],
      [{ core: "paper", coreVersions: { loading: false, error: "failed" } }, { text: "failed" }],
      [{ core: "purpur", coreVersions: { loading: false, versions: ["1.21"] } }, { key: "servers.wizard.disabledReason.version" }],
      [{ core: "purpur", coreVersions: { loading: false, versions: ["1.20.4"] } }, undefined],
      [{ eula: false }, { key: "servers.wizard.disabledReason.eula" }],
    ];
    for (const [change, want] of cases) expect(blockedBy({ ...base, ...change }), JSON.stringify(change)).toEqual(want);
  });
});
