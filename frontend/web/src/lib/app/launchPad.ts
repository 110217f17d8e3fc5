// The compact launch pad's logic: its hideable buttons, the instance filter, and the window
// height that follows the pad's content.
import { get, writable, type Writable } from "svelte/store";
import { loaderName } from "../i18n/format";

/**
 * The modpack browser or the gallery over the launch pad, when the window stayed compact. Kept
 * here: a refused expansion redraws the pad.
 */
export const padOverlay = writable<"modpacks" | "gallery" | undefined>(undefined);

/** The hideable buttons in their order, with the settings text that names each. */
export const SIDEBAR_BUTTONS = [
  ["skin", "skin"],
  ["account_actions", "accountActions"],
  ["mods", "mods"],
  ["quick_join", "quickJoin"],
  ["new_instance", "newInstance"],
  ["browse_modpacks", "browseModpacks"],
  ["import_rorodozu", "importRorodozu"],
  ["gallery", "gallery"],
  ["logs", "logs"],
] as const;
export type SidebarButton = (typeof SIDEBAR_BUTTONS)[number][0];

export function buttonLabelKey(id: SidebarButton): string {
  const entry = SIDEBAR_BUTTONS.find(([b]) => b === id)!;
  return `settings.general.appearance.sidebarButtons.${entry[1]}`;
}

/** What choosing "hide" leads to: the add-account notice hides nothing while there are no accounts. */
export function hideOutcome(id: SidebarButton, accountCount: number): "account_required" | "confirm" {
  return id === "account_actions" && accountCount === 0 ? "account_required" : "confirm";
}

/** The hidden list with `id` hidden (`hide`) or shown again; ids stay unique and in their first order. */
export function withButton(hidden: readonly string[], id: string, hide: boolean): string[] {
  const rest = hidden.filter((h) => h !== id);
  return hide ? [...rest, id] : rest;
}

const sameMembers = (a: readonly string[], b: readonly string[]) =>
  a.length === b.length && new Set([...a, ...b]).size === new Set(a).size;

/**
 * Applies a change of the hidden list at once and saves it; when the save fails while the list is
 * still the one set here, the previous list comes back. Resolves to whether it was saved.
 */
export async function changeHidden(
  store: Writable<string[]>,
  id: string,
  hide: boolean,
  save: (list: string[]) => Promise<boolean>,
): Promise<boolean> {
  const previous = get(store);
  const next = withButton(previous, id, hide);
  store.set(next);
  const saved = await save(next);
  if (!saved && sameMembers(get(store), next)) store.set(previous);
  return saved;
}

/** A longer list than this gets a filter field over the instance picker. */
export const FILTER_FROM = 9;

type Tr = (key: string, values?: Record<string, unknown>) => string;

/** An instance as the picker names it: name, loader and game version, or a hint to pick one. */
export function pickerLabel(i: { name: string; loader?: string | null; mc_version?: string | null }, t: Tr): string {
  return `${i.name} · ${loaderName(i.loader ?? "vanilla")} ${i.mc_version || t("sidebar.pickMcVersion")}`;
}

export interface PadGeometry {
  padTop: number;
  /** The bottom of the pad's last child, or none when it has no children. */
  lastBottom: number | undefined;
  paddingBottom: number;
  /** The heights of the operations row and the window bar, counted in compact mode. */
  around: number[];
}

/** The height the window needs for the pad, in whole pixels; none when not positive. */
export function padHeight(g: PadGeometry, compact: boolean): number | undefined {
  let h = (g.lastBottom ?? g.padTop) - g.padTop + g.paddingBottom;
  if (compact) for (const x of g.around) h += x;
  h = Math.ceil(h);
  return h > 0 ? h : undefined;
}

/** Reads the geometry of the element marked as the sidebar; none when it is absent. */
export function readPadGeometry(doc: Document): PadGeometry | undefined {
  const pad = doc.querySelector<HTMLElement>("[data-sidebar]");
  if (!pad) return undefined;
  const last = pad.lastElementChild as HTMLElement | null;
  return {
    padTop: pad.getBoundingClientRect().top,
    // A scrolled pad still needs room for what is scrolled away.
    lastBottom: last ? last.getBoundingClientRect().bottom + pad.scrollTop : undefined,
    paddingBottom: parseFloat(getComputedStyle(pad).paddingBottom || "0") || 0,
    around: ["[data-ops-row]", "[data-window-bar]"].map((sel) => doc.querySelector(sel)?.getBoundingClientRect().height ?? 0),
  };
}

type Answer = { status: "ok" | "error" };

export interface CompactWindow {
  flag: Writable<boolean>;
  measure(): number | undefined;
  setCompact(on: boolean, height: number | null): Promise<Answer>;
  setFloor(height: number, hug: boolean): Promise<unknown>;
  /** Saves the mode; resolves to the error text when that failed. */
  persist(on: boolean): Promise<string | undefined>;
  warnNotPersisted(error: string): void;
  /** Resolves after the next render. */
  rendered(): Promise<void>;
}

/** The window's compact mode: the flag, the height last sent and whether the floor must hug. */
export function createCompactMode(w: CompactWindow) {
  let lastSent: number | undefined;
  let hugPending = false;

  async function sendFloor() {
    const height = w.measure();
    if (!height) return;
    const hug = hugPending;
    hugPending = false;
    lastSent = height;
    await w.setFloor(height, hug);
  }

  /** Resolves to whether the window took the new mode. */
  async function setCompact(on: boolean): Promise<boolean> {
    const previous = get(w.flag);
    w.flag.set(on);
    if (on) await w.rendered();
    const height = w.measure();
    const r = await w.setCompact(on, height ?? null);
    if (r.status === "error") {
      w.flag.set(previous);
      return false;
    }
    if (on) lastSent = height;
    else hugPending = true;
    const error = await w.persist(on);
    if (error !== undefined) w.warnNotPersisted(error);
    return true;
  }

  return {
    setCompact,
    toggleCompact: () => setCompact(!get(w.flag)),
    async applyCompactAtStart(on: boolean) {
      w.flag.set(on);
      await w.rendered();
      if (on) {
        const height = w.measure();
        lastSent = height;
        await w.setCompact(true, height ?? null);
      } else {
        hugPending = true;
        await sendFloor();
      }
    },
    /** One size change of the watched elements: keeps the window in step with the pad. */
    heightChanged() {
      const height = w.measure();
      if (!height) return;
      if (get(w.flag)) {
        if (height === lastSent) return;
        lastSent = height;
        void w.setCompact(true, height);
      } else if (height !== lastSent || hugPending) void sendFloor();
    },
  };
}

/**
 * Observes the pad's content, the operations row and the window bar from one render after it
 * starts; returns the function that stops it.
 */
export function watchSidebarHeight(doc: Document, onChange: () => void): () => void {
  let sizes: ResizeObserver | undefined;
  let children: MutationObserver | undefined;
  const frame = requestAnimationFrame(() => {
    sizes = new ResizeObserver(() => onChange());
    const pad = doc.querySelector("[data-sidebar]");
    for (const el of [pad, doc.querySelector("[data-ops-row]"), doc.querySelector("[data-window-bar]")]) if (el) sizes.observe(el);
    if (!pad) return;
    // Sections come and go with the state: each new one is watched too.
    for (const el of pad.children) sizes.observe(el);
    children = new MutationObserver((records) => {
      for (const r of records) for (const n of r.addedNodes) if (n instanceof Element) sizes!.observe(n);
      onChange();
    });
    children.observe(pad, { childList: true });
  });
  return () => {
    cancelAnimationFrame(frame);
    sizes?.disconnect();
    children?.disconnect();
  };
}
