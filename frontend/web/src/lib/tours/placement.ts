// Where the spotlight and the popover of a tour step go.
import { freestPlace, type Box } from "../widgets/position";

export interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
  width: number;
  height: number;
}
export type Anchor = "centre" | "right" | "below";
export interface Size {
  width: number;
  height: number;
}
/** Popover position in CSS pixels; `undefined` means centred in the window. */
export type Place = { left: number; top?: number; bottom?: number } | undefined;

export const MARGIN = 16;
export const GROW = 6;
export const FIRST_RUN_WIDTH = 384;
export const CONTEXTUAL_WIDTH = 320;

/** The cut-out around a target: its rectangle grown on every side. */
export function cutout(r: Rect): Rect {
  return { left: r.left - GROW, top: r.top - GROW, right: r.right + GROW, bottom: r.bottom + GROW, width: r.width + 2 * GROW, height: r.height + 2 * GROW };
}

function rightOf(target: Rect, win: Size, width: number): number {
  return target.right + MARGIN + width + MARGIN <= win.width ? target.right + MARGIN : Math.max(MARGIN, target.left - width - MARGIN);
}

const pulledBack = (target: Rect, win: Size, width: number) =>
  target.left + width + MARGIN > win.width ? Math.max(MARGIN, win.width - width - MARGIN) : target.left;

const lowerHalf = (target: Rect, win: Size) => target.top + target.height / 2 > win.height / 2;

const fitsBeside = (target: Rect, win: Size, width: number) =>
  target.right + MARGIN + width + MARGIN <= win.width || target.left - width - MARGIN >= MARGIN;

type Placed = Exclude<Place, undefined>;

/** The box a popover `width` by `height` takes at `p`. */
function boxAt(p: Placed, win: Size, width: number, height: number): Box {
  const top = p.top ?? win.height - (p.bottom ?? 0) - height;
  return { left: p.left, top, right: p.left + width, bottom: top + height };
}

/** The first-run tour's popover (width 384); `height` is its measured height (220 before) and
 * `keep` the elements its words send the player to. Where its anchor puts it, else below a target
 * it is beside, else in the window's lower right corner: the first of those covering neither the
 * target nor `keep`. A target too wide to have it beside (the whole instance list) gets the corner,
 * away from the heading and controls along its top. */
export function placeFirstRun(target: Rect | undefined, anchor: Anchor, win: Size, keep: Rect[] = [], height = 220): Place {
  if (!target || anchor === "centre") return undefined;
  const width = FIRST_RUN_WIDTH;
  const corner = { left: Math.max(MARGIN, win.width - width - MARGIN), bottom: MARGIN };
  const below = { left: pulledBack(target, win, width), top: target.bottom + 12 };
  let options: Placed[] = [corner];
  if (anchor === "below") options = [below, corner];
  else if (fitsBeside(target, win, width)) {
    const left = rightOf(target, win, width);
    const beside = lowerHalf(target, win) ? { left, bottom: Math.max(MARGIN, win.height - target.bottom) } : { left, top: target.top };
    options = below.top + height + MARGIN <= win.height ? [beside, below, corner] : [beside, corner];
  }
  const [chosen] = freestPlace(options.map((p, i) => [`${i}`, boxAt(p, win, width, height)]), [cutout(target), ...keep]);
  return options[Number(chosen)];
}

/** A contextual tour's popover (width 320); `height` is the popover's measured height (220 before). */
export function placeContextual(target: Rect | undefined, anchor: Anchor, win: Size, height = 220): Place {
  if (!target || anchor === "centre") return undefined;
  const width = CONTEXTUAL_WIDTH;
  if (anchor === "right") {
    const left = rightOf(target, win, width);
    return lowerHalf(target, win)
      ? { left, bottom: Math.max(MARGIN, win.height - target.bottom) }
      : { left, top: Math.max(MARGIN, target.top) };
  }
  const left = pulledBack(target, win, width);
  if (target.bottom + 12 + height <= win.height) return { left, top: Math.max(MARGIN, target.bottom + 12) };
  if (target.top - 12 - height >= 0) return { left, bottom: Math.max(MARGIN, win.height - target.top + 12) };
  return { left, bottom: MARGIN };
}

/** The first element carrying `attr="value"` that has a size; views kept hidden hold the same marks. */
export function findElement(doc: Document, attr: string, value: string | undefined): Element | undefined {
  if (!value) return undefined;
  for (const el of doc.querySelectorAll(`[${attr}="${value}"]`)) {
    const r = el.getBoundingClientRect();
    if (r.width > 0 && r.height > 0) return el;
  }
  return undefined;
}

export function rectOf(el: Element | undefined): Rect | undefined {
  const r = el?.getBoundingClientRect();
  return r && { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
}

/** The rectangle of `findElement`'s element; none when absent or without size. */
export const findTarget = (doc: Document, attr: string, value: string | undefined) => rectOf(findElement(doc, attr, value));
