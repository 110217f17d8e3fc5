// Shared refresh rules: the latest answer wins, bursts are merged, caches stay small.

/** Numbers requests; an answer that is not of the latest request is dropped. */
export function latestOnly() {
  let seq = 0;
  return async function <T>(request: () => Promise<T>): Promise<{ latest: boolean; value: T }> {
    const mine = ++seq;
    const value = await request();
    return { latest: mine === seq, value };
  };
}

export function debouncer(action: () => void, delayMs: number) {
  let timer: ReturnType<typeof setTimeout> | undefined;
  return {
    call() {
      if (timer !== undefined) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = undefined;
        action();
      }, delayMs);
    },
    cancel() {
      if (timer !== undefined) clearTimeout(timer);
      timer = undefined;
    },
  };
}

/** A map that forgets its least recently used keys beyond `capacity`. */
export class RecentCache<K, V> {
  private map = new Map<K, V>();
  constructor(private readonly capacity: number) {}
  get(key: K): V | undefined {
    if (!this.map.has(key)) return undefined;
    const v = this.map.get(key)!;
    this.map.delete(key);
    this.map.set(key, v);
    return v;
  }
  set(key: K, value: V) {
    this.map.delete(key);
    this.map.set(key, value);
    while (this.map.size > this.capacity) this.map.delete(this.map.keys().next().value as K);
  }
  delete(key: K) {
    this.map.delete(key);
  }
  keys(): K[] {
    return [...this.map.keys()];
  }
}

export const FOCUS_GAP_MS = 300;

type Unlisten = () => void;
/** The window shell's focus changes, handed on as `true` (gained) and `false` (lost). */
export type WindowFocus = (cb: (focused: boolean) => void) => Promise<Unlisten>;
/** No native window-focus source: the page's own focus event serves alone. */
const noWindowFocus: WindowFocus = () => Promise.resolve(() => {});

/**
 * Re-reads a list when the window regains focus: at once when the list is shown and idle,
 * otherwise as soon as it is again. Signals closer than 300 ms count once.
 */
export function rereadOnFocus(opts: {
  active: () => boolean;
  visible: () => boolean;
  idle: () => boolean;
  reread: () => void;
  now?: () => number;
}) {
  const now = opts.now ?? (() => Date.now());
  let last = -Infinity;
  let pending = false;
  const ready = () => opts.active() && opts.visible() && opts.idle();
  const focused = () => {
    if (!opts.active()) return;
    const t = now();
    if (t - last < FOCUS_GAP_MS) return;
    last = t;
    if (ready()) opts.reread();
    else pending = true;
  };
  return {
    focused,
    /** Call when activity, visibility or idleness may have changed. */
    changed() {
      if (pending && ready()) {
        pending = false;
        opts.reread();
      }
    },
    /**
     * Listens to the page's focus and the window's; without the window's (its subscription
     * failed) the page's alone serves. Returns the function that stops listening.
     */
    listen(page: EventTarget, windowFocus: WindowFocus = noWindowFocus): Unlisten {
      page.addEventListener("focus", focused);
      let stopped = false;
      let unlisten: Unlisten | undefined;
      windowFocus((gained) => gained && focused()).then(
        (fn) => (stopped ? fn() : (unlisten = fn)),
        (e) => console.error("[window-focus] could not listen for the window gaining focus:", e),
      );
      return () => {
        stopped = true;
        page.removeEventListener("focus", focused);
        unlisten?.();
      };
    },
  };
}
