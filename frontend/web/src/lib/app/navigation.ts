// In-memory navigation between screens: the page's address never changes.
import { get, writable, type Readable } from "svelte/store";
import { KEYS, readString, remove, writeString } from "../storage/local";

export type View = "home" | "browse" | "skins" | "screenshots" | "servers" | "instances" | "instance";
export type ServersTab = "multiplayer" | "hosting";
export interface Location {
  view: View;
  instanceId?: string;
  serversTab?: ServersTab;
}

export const HISTORY_LIMIT = 50;
const HOME: Location = { view: "home" };

export function sameLocation(a: Location, b: Location): boolean {
  return a.view === b.view && a.instanceId === b.instanceId && a.serversTab === b.serversTab;
}

interface NavState {
  current: Location;
  back: Location[];
  forward: Location[];
}

export function createNavigation() {
  const state = writable<NavState>({ current: HOME, back: [], forward: [] });
  let apply: ((l: Location) => void) | undefined;

  function set(next: NavState) {
    state.set(next);
    apply?.(next.current);
  }

  return {
    subscribe: state.subscribe as Readable<NavState>["subscribe"],
    get current() {
      return get(state).current;
    },
    go(location: Location) {
      const s = get(state);
      if (sameLocation(location, s.current)) return;
      set({ current: location, back: [...s.back, s.current].slice(-HISTORY_LIMIT), forward: [] });
    },
    back() {
      const s = get(state);
      const to = s.back.at(-1);
      if (!to) return;
      set({ current: to, back: s.back.slice(0, -1), forward: [...s.forward, s.current] });
    },
    forward() {
      const s = get(state);
      const to = s.forward.at(-1);
      if (!to) return;
      set({ current: to, back: [...s.back, s.current], forward: s.forward.slice(0, -1) });
    },
    reset() {
      state.set({ current: HOME, back: [], forward: [] });
    },
    setApply(hook: (l: Location) => void) {
      apply = hook;
      return () => {
        if (apply === hook) apply = undefined;
      };
    },
  };
}

export const navigation = createNavigation();

export type Mode = "client" | "servers";

export function createModeStore() {
  const initialMode = readString(KEYS.mode) === "servers" ? "servers" : "client";
  const mode = writable<Mode>(initialMode);
  const selectedServerId = writable<string | undefined>(readString(KEYS.selectedServer) || undefined);
  const activeTab = writable("overview");
  const creating = writable(false);
  mode.subscribe((m) => writeString(KEYS.mode, m));
  return {
    mode,
    selectedServerId,
    activeTab,
    creating,
    setMode(m: Mode) {
      mode.set(m);
    },
    selectServer(id: string | undefined) {
      selectedServerId.set(id);
      if (id) writeString(KEYS.selectedServer, id);
      else remove(KEYS.selectedServer);
    },
    /** Keeps a selection that is still listed; otherwise selects the first server, or none. */
    reconcile(ids: string[]) {
      const current = get(selectedServerId);
      if (current ? ids.includes(current) : ids.length === 0) return;
      this.selectServer(ids[0]);
    },
  };
}

export const rorodozuMode = createModeStore();

/** The mode a location implies: the hosting tab is the servers mode, everything else the client. */
export function modeFor(location: Location): Mode {
  return location.view === "servers" && location.serversTab === "hosting" ? "servers" : "client";
}

// Inputs that take no typed text: Alt+Left on a checkbox or a slider still goes back.
const NOT_TEXT = new Set(["checkbox", "radio", "button", "submit", "reset", "range", "color", "file", "image"]);

/** Whether the focus is where Alt+Left moves a caret: a text input, a text area or an editable element. */
function inTextField(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el) return false;
  if (el.tagName === "INPUT") return !NOT_TEXT.has(((el as HTMLInputElement).type || "text").toLowerCase());
  return el.tagName === "TEXTAREA" || !!el.isContentEditable;
}

/** Whether a key press is the global back or forward shortcut (not inside a text field). */
export function historyKey(e: Pick<KeyboardEvent, "key" | "altKey" | "ctrlKey" | "metaKey" | "shiftKey">, target: EventTarget | null): "back" | "forward" | undefined {
  if (!e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return undefined;
  if (inTextField(target)) return undefined;
  if (e.key === "ArrowLeft") return "back";
  if (e.key === "ArrowRight") return "forward";
  return undefined;
}

/** Where a change of mode leads: servers to the hosting tab, client away from it; none to stay. */
export function locationForMode(mode: Mode, current: Location, activeInstanceId: string | undefined): Location | undefined {
  const onHosting = modeFor(current) === "servers";
  if (mode === "servers" && !onHosting) return { view: "servers", serversTab: "hosting" };
  if (mode === "client" && onHosting) return activeInstanceId ? { view: "instance", instanceId: activeInstanceId } : { view: "home" };
  return undefined;
}
