// The stack of open dialogs and popups: the top one receives Escape.
import { writable } from "svelte/store";

export type LayerKind = "modal" | "popover" | "tour";
export interface Layer {
  id: string;
  kind: LayerKind;
  host?: string;
  onEscape: () => void;
  takesFileDrops?: boolean;
}

export function createLayerStack(win: Pick<Window, "addEventListener" | "removeEventListener"> | undefined = globalThis.window) {
  let layers: Layer[] = [];
  const store = writable<Layer[]>([]);
  let listening = false;

  const onKey = (e: KeyboardEvent) => {
    if (e.key !== "Escape" || e.defaultPrevented || layers.length === 0) return;
    e.preventDefault();
    e.stopPropagation();
    layers[layers.length - 1].onEscape();
  };

  function changed() {
    store.set([...layers]);
    if (layers.length && !listening) {
      win?.addEventListener("keydown", onKey as EventListener);
      listening = true;
    } else if (!layers.length && listening) {
      win?.removeEventListener("keydown", onKey as EventListener);
      listening = false;
    }
  }

  function removeLayer(id: string) {
    layers = layers.filter((l) => l.id !== id && l.host !== id);
    changed();
  }

  return {
    subscribe: store.subscribe,
    push(id: string, kind: LayerKind, onEscape: () => void, opts: { takesFileDrops?: boolean } = {}) {
      if (!layers.some((l) => l.id === id)) {
        layers.push({ id, kind, onEscape, takesFileDrops: opts.takesFileDrops });
        changed();
      }
      return () => removeLayer(id);
    },
    pushTour(id: string, hostId: string | undefined, onEscape: () => void) {
      if (layers.some((l) => l.id === id)) return undefined;
      // Without a host the tour goes to the bottom, and everything is above it.
      const h = hostId === undefined ? -1 : layers.findIndex((l) => l.id === hostId);
      if (hostId !== undefined && h < 0) return undefined;
      if (layers.slice(h + 1).some((l) => l.kind === "tour")) return undefined;
      const at = h + 1;
      layers.splice(at, 0, { id, kind: "tour", host: hostId, onEscape });
      changed();
      return () => removeLayer(id);
    },
    isTop: (id: string) => layers.at(-1)?.id === id,
    isCoveredByTour: (id: string) => layers.some((l) => l.id === id) && layers.at(-1)?.kind === "tour",
    isTopModal: (id: string) => layers.filter((l) => l.kind === "modal").at(-1)?.id === id,
    hasTourHostedBy: (id: string) => layers.some((l) => l.kind === "tour" && l.host === id),
    anyTour: () => layers.some((l) => l.kind === "tour"),
    topModalBlocksDrops() {
      const top = layers.filter((l) => l.kind === "modal").at(-1);
      return top !== undefined && !top.takesFileDrops;
    },
    /** Simulates an Escape press (tests and the key listener). */
    escape: () => layers.at(-1)?.onEscape(),
  };
}

export const layerStack = createLayerStack();

let nextLayer = 1;
export const newLayerId = () => `layer-${nextLayer++}`;

/**
 * Calls `onDismiss` on any scroll in the window (except inside `ignoreScrollWithin`) and on
 * window resize; returns the function that stops it.
 */
export function dismissOnScrollOrResize({ onDismiss, ignoreScrollWithin }: { onDismiss: () => void; ignoreScrollWithin?: () => Element | null | undefined }) {
  const onScroll = (e: Event) => {
    if (!ignoreScrollWithin?.()?.contains(e.target as Node)) onDismiss();
  };
  addEventListener("scroll", onScroll, true);
  addEventListener("resize", onDismiss);
  return () => {
    removeEventListener("scroll", onScroll, true);
    removeEventListener("resize", onDismiss);
  };
}
