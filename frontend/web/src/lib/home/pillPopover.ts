// What the running pills' popovers share: where one sits under its pill, and what closes it.
import { dismissOnScrollOrResize, layerStack, newLayerId } from "../widgets/layers";

export const POPOVER_WIDTH = 288;

/** 4 px under the pill, at most 288 px wide, kept 8 px inside the window. */
export function popoverSpot(pill: { left: number; bottom: number }, windowWidth: number) {
  const width = Math.min(POPOVER_WIDTH, windowWidth - 16);
  return { top: pill.bottom + 4, left: Math.max(8, Math.min(pill.left, windowWidth - 8 - width)), width };
}

/**
 * Closes the popover on Escape (through the layer stack), on a press outside it and its pill, on
 * a resize and on a scroll outside it; returns the function that stops watching.
 */
export function watchPopover(pill: () => Element | undefined, box: () => Element | undefined, close: () => void): () => void {
  const outside = (e: PointerEvent) => {
    const at = e.target as Node;
    if (!box()?.contains(at) && !pill()?.contains(at)) close();
  };
  addEventListener("pointerdown", outside, true);
  const stops = [
    () => removeEventListener("pointerdown", outside, true),
    layerStack.push(newLayerId(), "popover", close),
    dismissOnScrollOrResize({ onDismiss: close, ignoreScrollWithin: box }),
  ];
  return () => stops.forEach((s) => s());
}
