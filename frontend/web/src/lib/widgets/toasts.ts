// Toasts: success ones leave after 7 seconds, plain warnings after 12 (held while pointed at or
// focused); a toast with buttons stays until used or dismissed. At most three are kept: a new
// one pushes out the oldest that reports no progress.
import { writable } from "svelte/store";

export type ToastKind = "success" | "warning" | "info" | "neutral";
export type ToastLine = string | { names: string; reason: string };
export interface ToastAction {
  label: string;
  run: () => void;
}
export interface Toast {
  id: number;
  kind: ToastKind;
  title: string;
  lines: ToastLine[];
  action?: ToastAction;
  secondary?: ToastAction;
  progress?: number | null;
}

/** Set while a notice found no free corner and the title bar is too full to take it: the bar's
 * running pill then draws small (still pressable, its text in its label and tooltip) to make room. */
export const noticeNeedsBar = writable(false);

export const SUCCESS_TTL_MS = 7000;
export const WARNING_TTL_MS = 12000;
export const MAX_TOASTS = 3;

// The browser's timer functions refuse to be called as methods of another object ("Illegal
// invocation"), so the defaults wrap them.
const browserTimers = {
  set: (fn: () => void, ms: number) => setTimeout(fn, ms),
  clear: (handle: ReturnType<typeof setTimeout>) => clearTimeout(handle),
};

export function createToastStore(timers: { set: typeof setTimeout; clear: typeof clearTimeout } = browserTimers as never, now = () => Date.now()) {
  let toasts: Toast[] = [];
  let nextId = 1;
  const store = writable<Toast[]>([]);
  const timed = new Map<number, { remaining: number; started: number; handle?: ReturnType<typeof setTimeout>; pauses: number }>();
  const plain = new Map<number, ReturnType<typeof setTimeout>>();
  const publish = () => store.set((toasts = [...toasts]));

  function add(t: Omit<Toast, "id">): number {
    const id = nextId++;
    toasts.push({ ...t, id });
    while (toasts.length > MAX_TOASTS) dismiss((toasts.find((x) => x.progress === undefined && x.id !== id) ?? toasts[0]).id);
    publish();
    return id;
  }

  function timeOut(id: number, ttl: number) {
    timed.set(id, { remaining: ttl, started: now(), pauses: 0 });
    startTimer(id);
  }

  function dismiss(id: number) {
    const p = plain.get(id);
    if (p !== undefined) timers.clear(p);
    plain.delete(id);
    const t = timed.get(id);
    if (t?.handle !== undefined) timers.clear(t.handle);
    timed.delete(id);
    toasts = toasts.filter((x) => x.id !== id);
    publish();
  }

  function startTimer(id: number) {
    const t = timed.get(id);
    if (!t) return;
    t.started = now();
    t.handle = timers.set(() => dismiss(id), t.remaining);
  }

  return {
    subscribe: store.subscribe,
    success(title: string, lines: ToastLine[] = []) {
      const id = add({ kind: "success", title, lines });
      plain.set(id, timers.set(() => dismiss(id), SUCCESS_TTL_MS));
      return id;
    },
    warning(title: string, lines: ToastLine[] = []) {
      const id = add({ kind: "warning", title, lines });
      timeOut(id, WARNING_TTL_MS);
      return id;
    },
    info: (title: string, lines: ToastLine[] = []) => add({ kind: "info", title, lines }),
    progressToast: (title: string, lines: ToastLine[] = []) => add({ kind: "info", title, lines, progress: null }),
    setProgress(id: number, value: number | null) {
      this.update(id, { progress: value });
    },
    actionToast(kind: ToastKind, title: string, action: ToastAction, lines: ToastLine[] = [], opts: { secondary?: ToastAction; ttlMs?: number } = {}) {
      const id = add({ kind, title, lines, action, secondary: opts.secondary });
      const ttl = opts.ttlMs ?? (kind === "success" && lines.length === 0 ? SUCCESS_TTL_MS : undefined);
      if (ttl !== undefined) timeOut(id, ttl);
      return id;
    },
    update(id: number, fields: Partial<Omit<Toast, "id">>) {
      toasts = toasts.map((t) => (t.id === id ? { ...t, ...fields } : t));
      publish();
    },
    dismiss,
    pause(id: number) {
      const t = timed.get(id);
      if (!t) return;
      t.pauses++;
      if (t.handle !== undefined) {
        timers.clear(t.handle);
        t.handle = undefined;
        t.remaining -= now() - t.started;
      }
    },
    resume(id: number) {
      const t = timed.get(id);
      if (!t) return;
      t.pauses = Math.max(0, t.pauses - 1);
      if (t.pauses === 0 && t.handle === undefined) startTimer(id);
    },
    list: () => toasts,
  };
}

export const toasts = createToastStore();
