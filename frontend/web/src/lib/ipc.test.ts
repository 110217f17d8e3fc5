import { describe, expect, it, vi } from "vitest";
import { Channel, OrderedFrames, httpTransport, invoke, webkitTransport, listen, setTransport, subscription, wrapResult, type Transport } from "./ipc";
import { commands, events } from "./bindings";

describe("wrapResult", () => {
  it.each([
    ["a value", () => Promise.resolve(5), { status: "ok", data: 5 }],
    ["no result", () => Promise.resolve(null), { status: "ok", data: null }],
    ["an error object", () => Promise.reject({ kind: "instance_busy" }), { status: "error", error: { kind: "instance_busy" } }],
    ["an error text", () => Promise.reject("serialising failed"), { status: "error", error: "serialising failed" }],
  ])("turns %s into a result", async (_, make, expected) => {
    expect(await wrapResult(make() as Promise<unknown>)).toEqual(expected);
  });

  it("throws script exceptions on", async () => {
    const boom = new TypeError("transport broke");
    await expect(wrapResult(Promise.reject(boom))).rejects.toBe(boom);
  });
});

describe("webkitTransport", () => {
  it("sends the window's key with each message and unwraps the answer", async () => {
    (globalThis as any).__quarnel_ipc_key = "k1";
    const postMessage = vi.fn(async (m: any) => (m.cmd === "greet" ? { ok: true, value: 1 } : { ok: false, value: "no" }));
    try {
      const t = webkitTransport({ postMessage } as any);
      expect(await t.invoke("greet", { name: "a" })).toBe(1);
      await expect(t.invoke("other", {})).rejects.toBe("no");
      expect(postMessage).toHaveBeenCalledWith({ cmd: "greet", args: { name: "a" }, key: "k1" });
    } finally {
      delete (globalThis as any).__quarnel_ipc_key;
    }
  });
});

describe("OrderedFrames", () => {
  it("delivers 2, 0, 1 then end at 3 as 0, 1, 2 and completes", () => {
    const got: string[] = [];
    const frames = new OrderedFrames<string>((m) => got.push(m));
    expect(frames.push({ index: 2, message: "c" })).toBe(false);
    expect(frames.push({ index: 0, message: "a" })).toBe(false);
    expect(got).toEqual(["a"]);
    expect(frames.push({ index: 1, message: "b" })).toBe(false);
    expect(got).toEqual(["a", "b", "c"]);
    expect(frames.push({ index: 3, end: true })).toBe(true);
  });

  it("waits for the last message when the end marker comes first", () => {
    const got: number[] = [];
    const frames = new OrderedFrames<number>((m) => got.push(m));
    frames.push({ index: 0, message: 0 });
    expect(frames.push({ index: 2, end: true })).toBe(false);
    expect(frames.push({ index: 1, message: 1 })).toBe(true);
    expect(got).toEqual([0, 1]);
  });

  it("ignores a repeated frame", () => {
    const got: number[] = [];
    const frames = new OrderedFrames<number>((m) => got.push(m));
    frames.push({ index: 0, message: 0 });
    frames.push({ index: 0, message: 9 });
    expect(got).toEqual([0]);
  });
});

function fakeTransport() {
  const calls: [string, unknown][] = [];
  let deliver: (e: string, p: unknown) => void = () => {};
  const t: Transport = {
    invoke: async (cmd, args) => {
      calls.push([cmd, JSON.parse(JSON.stringify(args))]);
      if (cmd === "app_settings_get") throw { kind: "io", path: "/x", details: "gone" };
      return null;
    },
    connect: (d) => (deliver = d),
  };
  return { t, calls, emit: (e: string, p: unknown) => deliver(e, p) };
}

describe("bindings over the transport", () => {
  it("sends an empty object for no arguments and wraps errors", async () => {
    const f = fakeTransport();
    setTransport(f.t);
    expect(await commands.appSettingsGet()).toEqual({ status: "error", error: { kind: "io", path: "/x", details: "gone" } });
    expect(await commands.runningInstances()).toBeNull();
    expect(f.calls).toEqual([["app_settings_get", {}], ["running_instances", {}]]);
  });

  it("sends a channel as its wire string and re-orders its frames", async () => {
    const f = fakeTransport();
    setTransport(f.t);
    const got: number[] = [];
    const channel = new Channel<number>((m) => got.push(m));
    await invoke("clone_instance", { onProgress: channel });
    expect(f.calls[0][1]).toEqual({ onProgress: `__CHANNEL__:${channel.id}` });
    await Promise.resolve();
    const name = `__CHANNEL__:${channel.id}`;
    f.emit(name, { index: 1, message: 11 });
    f.emit(name, { index: 0, message: 10 });
    f.emit(name, { index: 2, end: true });
    f.emit(name, { index: 2, message: 12 });
    expect(got).toEqual([10, 11]);
  });

  it("closes once the frames that trail the answer are in, or after the grace when no end comes", async () => {
    vi.useFakeTimers();
    try {
      const f = fakeTransport();
      setTransport(f.t);
      const got: number[] = [];
      const trailing = new Channel<number>((m) => got.push(m));
      const silent = new Channel<number>((m) => got.push(m));
      await Promise.resolve();
      let closed = false;
      const closing = trailing.close().then(() => (closed = true));
      const name = `__CHANNEL__:${trailing.id}`;
      f.emit(name, { index: 1, message: 2 });
      f.emit(name, { index: 0, message: 1 });
      await Promise.resolve();
      expect([got, closed]).toEqual([[1, 2], false]);
      f.emit(name, { index: 2, end: true });
      await closing;
      f.emit(name, { index: 3, message: 4 });
      expect(got).toEqual([1, 2]);

      let silentClosed = false;
      void silent.close(500).then(() => (silentClosed = true));
      await vi.advanceTimersByTimeAsync(499);
      expect(silentClosed).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      expect(silentClosed).toBe(true);
      f.emit(`__CHANNEL__:${silent.id}`, { index: 0, message: 9 });
      expect(got).toEqual([1, 2]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("hands a typed event to a once-listener a single time", async () => {
    const f = fakeTransport();
    setTransport(f.t);
    const seen = vi.fn();
    await events.processExited.once(seen);
    f.emit("process-exited", { instance_id: "a" });
    f.emit("process-exited", { instance_id: "b" });
    expect(seen.mock.calls).toEqual([[{ event: "process-exited", id: expect.any(Number), payload: { instance_id: "a" } }]]);
  });

  it("gives every handler the envelope of the event with its own listener id", async () => {
    const f = fakeTransport();
    setTransport(f.t);
    const first = vi.fn();
    const second = vi.fn();
    await listen("intent-pending", first);
    await events.trayQuitRefused.listen(second);
    await listen("tray-quit-refused", second);
    f.emit("tray-quit-refused", { block: "unknown" });
    const [[a], [b]] = second.mock.calls;
    expect(a).toMatchObject({ event: "tray-quit-refused", payload: { block: "unknown" } });
    expect(b).toMatchObject({ event: "tray-quit-refused", payload: { block: "unknown" } });
    expect(a.id).not.toBe(b.id);
    expect(first).not.toHaveBeenCalled();
  });

  it("sends a typed event from the page through the shell's event area", async () => {
    const f = fakeTransport();
    setTransport(f.t);
    await events.trayQuitRefused.emit({ block: "busy" });
    expect(f.calls).toEqual([["plugin:event|emit", { event: "tray-quit-refused", payload: { block: "busy" } }]]);
  });

  it("unsubscribes a component that unmounted before the subscription was confirmed", async () => {
    const f = fakeTransport();
    setTransport(f.t);
    const seen = vi.fn();
    const stop = subscription(listen("process-exited", seen), "test");
    stop();
    await Promise.resolve();
    await Promise.resolve();
    f.emit("process-exited", {});
    expect(seen).not.toHaveBeenCalled();
  });
});

describe("httpTransport", () => {
  function respond(status: number, body: string) {
    return vi.fn(async () => new Response(body, { status }));
  }
  it("posts the arguments with the token header", async () => {
    const fetcher = respond(200, '"hi"');
    const t = httpTransport("tok", fetcher as any);
    expect(await t.invoke("greet", { name: "a" })).toBe("hi");
    expect(fetcher).toHaveBeenCalledWith("/ipc/greet", {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Quarnel-Token": "tok" },
      body: '{"name":"a"}',
    });
  });
  it("rejects with the back end's value on 400 and throws on other failures", async () => {
    await expect(httpTransport("t", respond(400, '{"kind":"last_instance"}') as any).invoke("x", {})).rejects.toEqual({ kind: "last_instance" });
    await expect(httpTransport("t", respond(400, "Command x not found") as any).invoke("x", {})).rejects.toBe("Command x not found");
    await expect(httpTransport("t", respond(401, '"Missing or wrong token"') as any).invoke("x", {})).rejects.toBeInstanceOf(Error);
  });
});
