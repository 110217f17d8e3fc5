// Places elements through the CSS object model: the page's policy forbids inline style attributes.
export function place(node: HTMLElement, pos: Record<string, string | number | undefined>) {
  const apply = (p: Record<string, string | number | undefined>) => {
    for (const [prop, value] of Object.entries(p)) {
      if (value === undefined) node.style.removeProperty(prop);
      else node.style.setProperty(prop, typeof value === "number" ? `${value}px` : value);
    }
  };
  apply(pos);
  return { update: apply };
}

/** A menu's top left corner: the point, moved so the whole menu stays 8 px inside the window. */
export function clampMenu(at: { top: number; left: number }, size: { width: number; height: number }, viewport: { width: number; height: number }) {
  const EDGE = 8;
  return {
    top: Math.max(EDGE, Math.min(at.top, viewport.height - size.height - EDGE)),
    left: Math.max(EDGE, Math.min(at.left, viewport.width - size.width - EDGE)),
  };
}

/** Where a menu opened from the keyboard starts: the focused element's lower left corner plus 8 px. */
export const belowElement = (r: { bottom: number; left: number }) => ({ top: r.bottom + 8, left: r.left + 8 });

/** Calls `recompute` on resize, on any scroll and, once a frame at most, when elements come or
 * go (a tour step's target often appears only once its screen has loaded), until the returned stop
 * is called; `changed` runs first on those element changes. */
export function followLayout(recompute: () => void, changed?: () => void): () => void {
  addEventListener("resize", recompute);
  addEventListener("scroll", recompute, true);
  let frame: number | undefined;
  const observer = typeof MutationObserver === "undefined" ? undefined : new MutationObserver(() => {
    if (frame === undefined) frame = requestAnimationFrame(() => ((frame = undefined), changed?.(), recompute()));
  });
  observer?.observe(document.body, { childList: true, subtree: true });
  return () => {
    removeEventListener("resize", recompute);
    removeEventListener("scroll", recompute, true);
    observer?.disconnect();
    if (frame !== undefined) cancelAnimationFrame(frame);
  };
}

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}
const overlaps = (a: Box, b: Box) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

/** Of the candidate places (in order of preference) the first that covers none of `controls`,
 * else the one covering fewest; `current` is kept while it covers none. Also says how many it covers. */
export function freestPlace<K extends string>(candidates: [K, Box][], controls: Box[], current?: K): [K, number] {
  const covered = new Map(candidates.map(([k, box]) => [k, controls.filter((c) => overlaps(box, c)).length]));
  if (current !== undefined && covered.get(current) === 0) return [current, 0];
  const best = candidates.reduce((best, [k]) => (covered.get(k)! < covered.get(best)! ? k : best), candidates[0][0]);
  return [best, covered.get(best)!];
}

/** How many of the newest items of a stack (`heights` oldest first, `gap` between them) fit in a
 * place that covers none of `controls`, and which place (`placesFor` gives the candidates for a
 * stack height); with none free, the newest alone in the place covering fewest, and `free` false. */
export function fitStack<K extends string>(heights: number[], gap: number, placesFor: (height: number) => [K, Box][], controls: Box[], current?: K): { place: K; count: number; free: boolean } {
  for (let count = heights.length; count > 0; count--) {
    const height = heights.slice(-count).reduce((a, b) => a + b, 0) + gap * (count - 1);
    const [place, covered] = freestPlace(placesFor(height), controls, current);
    if (covered === 0 || count === 1) return { place, count, free: covered === 0 };
  }
  return { place: freestPlace(placesFor(0), controls, current)[0], count: 0, free: true };
}
