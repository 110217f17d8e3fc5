// A layer that follows an open flag, for popups that have no mount of their own.
import { layerStack, newLayerId, type LayerKind } from "./layers";

/** Keeps a layer of `kind` in the stack exactly while `isOpen()` is true; call it while a component starts. */
export function useLayer(kind: LayerKind, isOpen: () => boolean, onEscape: () => void): void {
  const id = newLayerId();
  $effect(() => {
    if (!isOpen()) return;
    return layerStack.push(id, kind, () => onEscape());
  });
}
