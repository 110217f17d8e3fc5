import { describe, expect, it } from "vitest";
import { get } from "svelte/store";
import type { ServerPingOutcome } from "../bindings";
import { cardStatus, savedRows, statusLine, validAddress } from "./address";
import { flattenMotd, motdLines, motdPlain } from "./motd";
import { createPingSweep, sweepTargets } from "./ping";

const online = (over: Partial<Extract<ServerPingOutcome, { kind: "online" }>> = {}): ServerPingOutcome => ({
  kind: "online", players_online: null, players_max: null, version_name: null, motd: null, motd_json: null, favicon: null, latency_ms: 12, ...over,
});

describe("server addresses", () => {
  it.each([
    ["play.example", true], ["play.example:25565", true], ["h:0", true], ["h:65535", true],
    ["", false], ["h:65536", false], ["h:", false], [":25565", false], ["a:b:c", false], ["[::1]:25565", false],
    ["h:+1", false], ["h:12a", false], ["with space", false], ["tab\there", false], ["nbsp\u00a0x", false], ["ctl\u0085x", false],
    ["a".repeat(260), true], ["a".repeat(261), false],
  ])("%j is valid: %s", (address, valid) => expect(validAddress(address)).toBe(valid));

  it("hides saved servers that are the featured one after normalising, keeping their stored index", () => {
    const rows = savedRows({ name: "Quarnel", address: "Play.Example" }, [
      { name: "a", address: " PLAY.example:25565 " }, { name: "b", address: "play.example:25566" }, { name: "c", address: "play.example" }, { name: "d", address: "other" },
    ]);
    expect(rows.map((r) => [r.server.name, r.index])).toEqual([["b", 1], ["d", 3]]);
    expect(savedRows(undefined, [{ name: "x", address: "x" }]).map((r) => r.index)).toEqual([0]);
  });

  it("words the quick-join status line and the card states", () => {
    const tr = (k: string) => k;
    expect(statusLine(tr, online({ players_online: 3, players_max: 20, version_name: "Paper 1.21", latency_ms: 41 }))).toBe("3/20 · Paper 1.21 · 41 ms");
    expect(statusLine(tr, online({ players_online: 3 }))).toBe("3 · 12 ms");
    expect(statusLine(tr, { kind: "no_answer" })).toBe("quickJoin.ping.noAnswer");
    expect(cardStatus(undefined, true).kind).toBe("unknown");
    expect(cardStatus("pending", false).kind).toBe("unknown");
    expect(cardStatus("pending", true).kind).toBe("pending");
    expect(cardStatus({ kind: "no_answer" }, true).kind).toBe("offline");
    expect(cardStatus(online(), true).kind).toBe("online");
  });
});

describe("ping sweep", () => {
  const saved = (...addresses: string[]) => addresses.map((address) => ({ name: address, address }));

  it.each([
    ["featured first, then N others, exact duplicates once", "f", saved("a", "f", "b", "a", "c", "d"), 3, ["f", "a", "b"]],
    ["the featured address written otherwise is another target", "f", saved("F", "f:25565"), 3, ["f", "F", "f:25565"]],
    ["no limit", "f", saved("a", "b", "c", "d", "e"), Infinity, ["f", "a", "b", "c", "d", "e"]],
    ["no featured server", undefined, saved("a", "a", "b"), Infinity, ["a", "b"]],
  ])("targets: %s", (_, featured, list, limit, want) => expect(sweepTargets(featured, list, limit)).toEqual(want));

  /** A sweep whose pings wait until the test answers them. */
  function harness() {
    const asked: { address: string; answer: (r: unknown) => void }[] = [];
    let showing = true;
    const sweep = createPingSweep({
      ping: (address) => new Promise((answer) => asked.push({ address, answer: answer as never })),
      showing: () => showing,
    });
    sweep.allowed.set(true);
    const settle = () => new Promise((r) => setTimeout(r, 0));
    return { sweep, asked, settle, hide: () => (showing = false) };
  }

  it("asks at most four at once, in order, and takes each answer as it comes", async () => {
    const h = harness();
    const done = h.sweep.sweep(["a", "b", "c", "d", "e", "f"]);
    expect(get(h.sweep.states)).toEqual({ a: "pending", b: "pending", c: "pending", d: "pending", e: "pending", f: "pending" });
    expect(h.asked.map((p) => p.address)).toEqual(["a", "b", "c", "d"]);
    h.asked[1].answer({ status: "ok", data: online({ players_online: 2 }) });
    await h.settle();
    expect(h.asked.map((p) => p.address)).toEqual(["a", "b", "c", "d", "e"]);
    h.asked[0].answer({ status: "error", error: { kind: "io" } });
    await h.settle();
    for (const p of h.asked.slice(2)) p.answer({ status: "ok", data: online() });
    await h.settle();
    h.asked[5].answer({ status: "ok", data: online() });
    await done;
    const states = get(h.sweep.states);
    expect(states.a).toEqual({ kind: "no_answer" });
    expect(states.b).toMatchObject({ kind: "online", players_online: 2 });
    expect(Object.values(states).includes("pending")).toBe(false);
  });

  it("drops a stale sweep's answers and pings nothing more for it", async () => {
    const h = harness();
    const first = h.sweep.sweep(["a", "b", "c", "d", "e"]);
    const second = h.sweep.sweep(["x"]);
    for (const p of h.asked.slice(0, 4)) p.answer({ status: "ok", data: online() });
    await first;
    expect(h.asked.map((p) => p.address)).toEqual(["a", "b", "c", "d", "x"]);
    expect(get(h.sweep.states)).toEqual({ x: "pending" });
    // Off view, the answer is dropped too.
    h.hide();
    h.asked[4].answer({ status: "ok", data: online() });
    await second;
    expect(get(h.sweep.states)).toEqual({ x: "pending" });
  });

  it("turns pings off at the consent error, forgets the address and asks no further", async () => {
    const h = harness();
    const done = h.sweep.sweep(["a", "b", "c", "d", "e", "f"]);
    h.asked[0].answer({ status: "error", error: { kind: "consented_channel_disabled", channel: "server_ping" } });
    await h.settle();
    for (const p of h.asked.slice(1)) p.answer({ status: "ok", data: online() });
    await done;
    expect(get(h.sweep.allowed)).toBe(false);
    expect(h.asked.length).toBe(4);
    expect(Object.keys(get(h.sweep.states)).sort()).toEqual(["b", "c", "d"]);
    // Not allowed: a new sweep does nothing at all.
    await h.sweep.sweep(["a"]);
    expect(h.asked.length).toBe(4);
  });
});

describe("MOTD", () => {
  const runs = (motd: string | null, json: string | null = null) => motdLines(motd, json).map((line) => line.map((r) => ({ ...r })));

  it.each([
    ["colour code then bold, reset", "§aHello §lWorld§r!", [[{ text: "Hello ", color: "#55ff55" }, { text: "World", color: "#55ff55", bold: true }, { text: "!" }]]],
    ["a colour clears the styles", "§l§oA§cB", [[{ text: "A", bold: true, italic: true }, { text: "B", color: "#ff5555" }]]],
    ["an unknown code is dropped with its sign", "a§zb", [[{ text: "a" }, { text: "b" }]]],
    ["a sign at the end ends the text", "Before§", [[{ text: "Before" }]]],
    ["upper-case codes", "§AX", [[{ text: "X", color: "#55ff55" }]]],
    ["three lines show two", "one\ntwo\nthree", [[{ text: "one" }], [{ text: "two" }]]],
    ["trailing empty lines go; controls and BOM are dropped", "a\u0007\ufeffb\n\n", [[{ text: "ab" }]]],
  ])("legacy: %s", (_, motd, want) => expect(runs(motd)).toEqual(want));

  it("caps the text at 400 characters", () => {
    const lines = motdLines("x".repeat(500), null);
    expect(motdPlain(lines).length).toBe(400);
  });

  const nested = (levels: number) => {
    let node: Record<string, unknown> = { text: String(levels) };
    for (let i = levels - 1; i >= 1; i--) node = { text: String(i), extra: [node] };
    return JSON.stringify(node);
  };

  it.each([
    ["text, extra and inherited style", JSON.stringify({ text: "A", color: "gold", extra: [{ text: "B", bold: "true" }, "C", 7, true] }),
      [[{ text: "A", color: "#ffaa00" }, { text: "B", color: "#ffaa00", bold: true }, { text: "C", color: "#ffaa00" }, { text: "7", color: "#ffaa00" }, { text: "true", color: "#ffaa00" }]]],
    ["an array's first element styles the rest", JSON.stringify([{ text: "", italic: 1 }, "x", { text: "y", italic: 0 }]), [[{ text: "x", italic: true }, { text: "y", italic: false }]]],
    ["hex colours, bad ones inherit", JSON.stringify({ text: "a", color: "#A0b0C0", extra: [{ text: "b", color: "#12345" }, { text: "c", color: "url(x)" }] }),
      [[{ text: "a", color: "#a0b0c0" }, { text: "b", color: "#a0b0c0" }, { text: "c", color: "#a0b0c0" }]]],
    ["legacy codes inside JSON text", JSON.stringify({ text: "§9blue" }), [[{ text: "blue", color: "#5555ff" }]]],
    ["markup stays text", JSON.stringify({ text: "<img src=x onerror=alert(1)>" }), [[{ text: "<img src=x onerror=alert(1)>" }]]],
  ])("JSON: %s", (_, json, want) => expect(runs(null, json)).toEqual(want));

  it("shows eight of nine nested levels, and falls back to the plain text when the JSON gives none", () => {
    expect(motdPlain(motdLines(null, nested(9)))).toBe("12345678");
    expect(motdPlain(motdLines("plain", "{not json"))).toBe("plain");
    expect(motdPlain(motdLines("plain", JSON.stringify({ text: "" })))).toBe("plain");
    expect(motdLines(null, null)).toEqual([]);
  });

  it("flattens a plain MOTD to one line", () => {
    expect(flattenMotd("§6 Hello  \n  §lthere \n x")).toBe("Hello · there · x");
    expect(flattenMotd("§")).toBe("");
  });
});
