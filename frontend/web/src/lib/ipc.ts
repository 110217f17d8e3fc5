// The one way the front end reaches the back end. In the desktop window calls go through the
// WebKit message handler; in headless mode through HTTP with the run's token, and events
// arrive over one WebSocket. The bindings look the same on both.

type Listener = (payload: any) => void;

interface WebKitHandler {
  postMessage(message: unknown): Promise<unknown>;
}

const webkitHandler: WebKitHandler | undefined = (globalThis as any).webkit?.messageHandlers?.quarnel;

function token(): string {
  const fromUrl = new URLSearchParams(globalThis.location?.search ?? "").get("token");
  if (fromUrl) sessionStorage.setItem("quarnel-token", fromUrl);
  return fromUrl ?? sessionStorage.getItem("quarnel-token") ?? "";
}

/** Calls a command; resolves with its value, rejects with its error value or failure text. */
export async function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  if (webkitHandler) {
    const answer = (await webkitHandler.postMessage({ command, args })) as { ok: boolean; value: unknown };
    if (answer.ok) return answer.value as T;
    throw answer.value;
  }
  const response = await fetch(`/ipc/${command}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Quarnel-Token": token() },
    body: JSON.stringify(args),
  });
  const value = await response.json();
  if (response.ok) return value as T;
  throw value;
}

const listeners = new Map<string, Set<Listener>>();
let socket: WebSocket | undefined;

function deliver(event: string, payload: unknown) {
  for (const cb of listeners.get(event) ?? []) cb(payload);
}

function connect() {
  if (socket || webkitHandler) return;
  const url = new URL(`/events?token=${token()}`, globalThis.location.href);
  url.protocol = url.protocol === "https:" ? "wss:" : "ws:";
  socket = new WebSocket(url);
  socket.onmessage = (m) => {
    const { event, payload } = JSON.parse(m.data as string);
    deliver(event, payload);
  };
  socket.onclose = () => {
    socket = undefined;
    setTimeout(connect, 1000);
  };
}

// The desktop window delivers events by calling this.
(globalThis as any).__quarnelEvent = deliver;

/** Listens to a named event; returns the function that stops listening. */
export function listen<T>(event: string, cb: (payload: T) => void): () => void {
  connect();
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Set()));
  set.add(cb as Listener);
  return () => set!.delete(cb as Listener);
}

let nextChannel = 1;

/** A progress channel passed as a command argument; messages arrive while the command runs. */
export class Channel<T> {
  readonly id = `${Date.now()}-${nextChannel++}`;
  private stop: () => void;
  onmessage: (message: T) => void = () => {};

  constructor() {
    this.stop = listen<T>(`__CHANNEL__:${this.id}`, (m) => this.onmessage(m));
  }

  close() {
    this.stop();
  }

  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }
}
