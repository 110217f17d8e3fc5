// The one way the front end reaches the back end. In the desktop window calls go through the
// WebKit message handler and events arrive through a global function the host calls; in a
// browser against `quarnel --headless` calls are HTTP posts carrying the run's token and
// events arrive over one WebSocket. The wire forms are the same on both.

export type UnlistenFn = () => void;
type Deliver = (event: string, payload: unknown) => void;

export interface Transport {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  /** Starts event delivery; called once, when the first listener arrives. */
  connect(deliver: Deliver): void;
}

export type CommandResult<T, E = unknown> = { status: "ok"; data: T } | { status: "error"; error: E };

/** A back-end failure becomes a value; a script exception (ours or the transport's) is thrown on. */
export async function wrapResult<T, E = unknown>(promise: Promise<T>): Promise<CommandResult<T, E>> {
  try {
    return { status: "ok", data: await promise };
  } catch (e) {
    if (e instanceof Error) throw e;
    return { status: "error", error: e as E };
  }
}

interface WebKitHandler {
  postMessage(message: unknown): Promise<unknown>;
}

const TOKEN_KEY = "quarnel.token";

function readToken(): string {
  const g = globalThis as any;
  const params = new URLSearchParams(g.location?.search ?? "");
  const fromUrl = params.get("token");
  try {
    if (fromUrl) g.sessionStorage?.setItem(TOKEN_KEY, fromUrl);
    return fromUrl ?? g.sessionStorage?.getItem(TOKEN_KEY) ?? "";
  } catch {
    return fromUrl ?? "";
  }
}

/** The desktop window: a script-message handler with reply, events through a global function. */
export function webkitTransport(handler: WebKitHandler): Transport {
  return {
    async invoke(cmd, args) {
      // The window gives its own page a key; a message without it is refused.
      let answer = await handler.postMessage({ cmd, args, key: (globalThis as any).__quarnel_ipc_key });
      if (typeof answer === "string") answer = JSON.parse(answer);
      const { ok, value } = answer as { ok: boolean; value: unknown };
      if (ok) return value;
      throw value;
    },
    connect(deliver) {
      (globalThis as any).__quarnel_event = deliver;
    },
  };
}

/** A browser against the headless server. */
export function httpTransport(token: string, fetcher: typeof fetch = globalThis.fetch.bind(globalThis)): Transport {
  return {
    async invoke(command, args) {
      const response = await fetcher(`/ipc/${command}`, {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Quarnel-Token": token },
        body: JSON.stringify(args),
      });
      const text = await response.text();
      // 400 carries the command's own rejection; anything else is the transport failing.
      if (response.status === 200) return text === "" ? null : JSON.parse(text);
      if (response.status === 400) {
        let value: unknown = text;
        try {
          value = JSON.parse(text);
        } catch {
          // the rejection was plain text
        }
        throw value;
      }
      throw new Error(`${command}: HTTP ${response.status} ${text}`);
    },
    connect(deliver) {
      const open = () => {
        const url = new URL(`/events?token=${encodeURIComponent(token)}`, globalThis.location.href);
        url.protocol = url.protocol === "https:" ? "wss:" : "ws:";
        const socket = new WebSocket(url);
        socket.onmessage = (m) => {
          try {
            const { event, payload } = JSON.parse(String(m.data));
            deliver(event, payload);
          } catch (e) {
            console.error("[ipc] unreadable event:", e);
          }
        };
        socket.onclose = () => setTimeout(open, 1000);
      };
      open();
    },
  };
}

function pickTransport(): Transport | undefined {
  const handler = (globalThis as any).webkit?.messageHandlers?.quarnel_ipc as WebKitHandler | undefined;
  if (handler) return webkitTransport(handler);
  if (typeof globalThis.location !== "undefined" && typeof fetch !== "undefined") return httpTransport(readToken());
  return undefined;
}

let transport: Transport | undefined;
let connected = false;
type Listener = { id: number; cb: (e: EventEnvelope<any>) => void };
const listeners = new Map<string, Set<Listener>>();
let nextListener = 0;

/** What every event handler receives: the event's name, the listener's identifier and the payload. */
export interface EventEnvelope<T> {
  event: string;
  id: number;
  payload: T;
}

function deliver(event: string, payload: unknown) {
  for (const { id, cb } of [...(listeners.get(event) ?? [])]) {
    try {
      cb({ event, id, payload });
    } catch (e) {
      console.error(`[ipc] handler of "${event}" failed:`, e);
    }
  }
}

function current(): Transport {
  transport ??= pickTransport();
  if (!transport) throw new Error("No transport to the Quarnel back end");
  return transport;
}

/** Whether the page runs in the desktop window (and not in a browser against the headless server). */
export function isDesktop(): boolean {
  return (globalThis as any).webkit?.messageHandlers?.quarnel_ipc !== undefined;
}

// The host may deliver an event before the first listener subscribes; it must find the function.
if (isDesktop()) (globalThis as any).__quarnel_event = deliver;

/** Replaces the transport (tests, and the mocked back end of the browser tests). */
export function setTransport(t: Transport | undefined) {
  transport = t;
  connected = false;
}

/** Calls a command; resolves with its value, rejects with what the back end sent. */
export function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return current().invoke(command, args) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
  }
}

/** Listens to a named event; resolves to the function that stops listening. */
export async function listen<T>(event: string, cb: (e: EventEnvelope<T>) => void): Promise<UnlistenFn> {
  const t = current();
  if (!connected) {
    connected = true;
    t.connect(deliver);
  }
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Set()));
  const listener: Listener = { id: ++nextListener, cb };
  set.add(listener);
  return () => {
    set!.delete(listener);
  };
}

/** Like `listen`, but only for the first event. */
export async function once<T>(event: string, cb: (e: EventEnvelope<T>) => void): Promise<UnlistenFn> {
  let stop: UnlistenFn | undefined;
  let fired = false;
  stop = await listen<T>(event, (e) => {
    if (fired) return;
    fired = true;
    stop?.();
    cb(e);
  });
  return stop;
}

/** Sends an event from the page through the window shell's event area. */
export function emit(event: string, payload: unknown): Promise<void> {
  return invoke<void>("plugin:event|emit", { event, payload });
}

/**
 * Follows the subscription discipline of a component: subscribe at mount, and unsubscribe at
 * unmount even when the confirmation of the subscription arrives only afterwards.
 */
export function subscription(start: Promise<UnlistenFn>, area: string): UnlistenFn {
  let stopped = false;
  let unlisten: UnlistenFn | undefined;
  start.then(
    (fn) => (stopped ? fn() : (unlisten = fn)),
    (e) => console.error(`[${area}] subscription failed:`, e),
  );
  return () => {
    stopped = true;
    unlisten?.();
  };
}

type Frame = { index: number; message?: unknown; end?: boolean };

/** Puts the numbered frames of a channel back in order; reports when the channel has ended. */
export class OrderedFrames<T> {
  private next = 0;
  private end: number | undefined;
  private pending = new Map<number, T>();

  constructor(private readonly handOver: (message: T) => void) {}

  /** Takes one frame; returns true when the channel is complete. */
  push(frame: Frame): boolean {
    if (frame.end) {
      this.end = frame.index;
    } else if (frame.index >= this.next && !this.pending.has(frame.index)) {
      this.pending.set(frame.index, frame.message as T);
    }
    while (this.pending.has(this.next)) {
      const message = this.pending.get(this.next) as T;
      this.pending.delete(this.next);
      this.next++;
      this.handOver(message);
    }
    return this.end !== undefined && this.next >= this.end;
  }
}

let nextChannel = 1;

/**
 * A progress channel passed as a command argument; its messages arrive in order while the command
 * runs, and the back end ends it before it answers. Events and answers may travel apart, so the
 * last messages can come after the answer: `close` lets go once the end is in.
 */
export class Channel<T> {
  readonly id = `${Date.now().toString(36)}-${nextChannel++}`;
  onmessage: (message: T) => void = () => {};
  private stop: UnlistenFn = () => {};
  private closed = false;
  private grace: ReturnType<typeof setTimeout> | undefined;
  private ended: () => void = () => {};
  private readonly done = new Promise<void>((r) => (this.ended = r));

  constructor(onmessage?: (message: T) => void) {
    if (onmessage) this.onmessage = onmessage;
    const frames = new OrderedFrames<T>((m) => this.onmessage(m));
    this.stop = subscription(
      listen<Frame>(`__CHANNEL__:${this.id}`, ({ payload }) => {
        if (!this.closed && frames.push(payload)) this.finish();
      }),
      "ipc",
    );
  }

  /**
   * Resolves once every message before the end has been handed over, or after `graceMs` when the
   * end never comes (the call failed before it reached the back end).
   */
  close(graceMs = 1000): Promise<void> {
    if (!this.closed && this.grace === undefined) this.grace = setTimeout(() => this.finish(), graceMs);
    return this.done;
  }

  private finish() {
    clearTimeout(this.grace);
    this.closed = true;
    this.stop();
    this.ended();
  }

  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }
}
