// Painting on a 64×64 RGBA texture: the tools, the undo history and the clean-up before export.
import { SIZE, mirrorTexel, regionAt, regions, type Model } from "./layout";

export type Rgba = [number, number, number, number];
export type Tool = "pencil" | "eraser" | "eyedropper" | "fill" | "dodge" | "burn" | "noise" | "pan";

export type Texture = Uint8ClampedArray<ArrayBuffer>;
export const newTexture = (): Texture => new Uint8ClampedArray(SIZE * SIZE * 4);

const inBounds = (x: number, y: number) => x >= 0 && x < SIZE && y >= 0 && y < SIZE;

export function texel(tex: Texture, x: number, y: number): Rgba {
  if (!inBounds(x, y)) return [0, 0, 0, 0];
  const i = (y * SIZE + x) * 4;
  return [tex[i], tex[i + 1], tex[i + 2], tex[i + 3]];
}

export function setTexel(tex: Texture, x: number, y: number, c: Rgba) {
  if (!inBounds(x, y)) return;
  tex.set(c, (y * SIZE + x) * 4);
}

function rgbToHsl(r: number, g: number, b: number): [number, number, number] {
  r /= 255; g /= 255; b /= 255;
  const max = Math.max(r, g, b), min = Math.min(r, g, b);
  const l = (max + min) / 2;
  if (max === min) return [0, 0, l];
  const d = max - min;
  const s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
  let h = max === r ? (g - b) / d + (g < b ? 6 : 0) : max === g ? (b - r) / d + 2 : (r - g) / d + 4;
  return [h * 60, s, l];
}

function hslToRgb(h: number, s: number, l: number): [number, number, number] {
  const k = (n: number) => (n + h / 30) % 12;
  const a = s * Math.min(l, 1 - l);
  const f = (n: number) => l - a * Math.max(-1, Math.min(k(n) - 3, 9 - k(n), 1));
  return [Math.round(f(0) * 255), Math.round(f(8) * 255), Math.round(f(4) * 255)];
}

export function shiftLightness(c: Rgba, by: number): Rgba {
  const [h, s, l] = rgbToHsl(c[0], c[1], c[2]);
  const [r, g, b] = hslToRgb(h, s, Math.min(1, Math.max(0, l + by)));
  return [r, g, b, c[3]];
}

function square(tex: Texture, tool: Tool, cx: number, cy: number, k: number, colour: Rgba, random: () => number) {
  for (let y = cy; y < cy + k; y++) {
    for (let x = cx; x < cx + k; x++) {
      if (!inBounds(x, y)) continue;
      const c = texel(tex, x, y);
      if (tool === "pencil") setTexel(tex, x, y, colour);
      else if (tool === "eraser") setTexel(tex, x, y, [0, 0, 0, 0]);
      else if (c[3] === 0) continue;
      else if (tool === "dodge" || tool === "burn") setTexel(tex, x, y, shiftLightness(c, tool === "dodge" ? 0.08 : -0.08));
      else if (tool === "noise") {
        const n = Math.round((random() * 2 - 1) * 24);
        setTexel(tex, x, y, [c[0] + n, c[1] + n, c[2] + n, c[3]]);
      }
    }
  }
}

const same = (a: Rgba, b: Rgba) => a[0] === b[0] && a[1] === b[1] && a[2] === b[2] && a[3] === b[3];

/** Flood fill within the texel's own region only. */
export function fill(tex: Texture, model: Model, x: number, y: number, colour: Rgba) {
  const r = regionAt(model, x, y);
  if (!r) return;
  const start = texel(tex, x, y);
  if (same(start, colour)) return;
  const todo: [number, number][] = [[x, y]];
  while (todo.length) {
    const [px, py] = todo.pop()!;
    if (px < r.x || px >= r.x + r.w || py < r.y || py >= r.y + r.h) continue;
    if (!same(texel(tex, px, py), start)) continue;
    setTexel(tex, px, py, colour);
    todo.push([px + 1, py], [px - 1, py], [px, py + 1], [px, py - 1]);
  }
}

export interface Stroke {
  tool: Tool;
  colour: Rgba;
  size: number;
  mirror: boolean;
  model: Model;
  random?: () => number;
}

/**
 * Paints one point. Answers the picked colour for the eyedropper (undefined when it picked
 * nothing); other tools change `tex` in place.
 */
export function paintPoint(tex: Texture, x: number, y: number, s: Stroke): Rgba | undefined {
  if (s.tool === "eyedropper") {
    const c = texel(tex, x, y);
    return c[3] === 0 ? undefined : [c[0], c[1], c[2], 255];
  }
  if (s.tool === "pan") return undefined;
  const random = s.random ?? Math.random;
  const k = s.size;
  const o = Math.floor((k - 1) / 2);
  const at = (px: number, py: number, cornerX: number) =>
    s.tool === "fill" ? fill(tex, s.model, px, py, s.colour) : square(tex, s.tool, cornerX, py - o, k, s.colour, random);
  at(x, y, x - o);
  if (s.mirror) {
    const m = mirrorTexel(s.model, x, y);
    if (m && (m[0] !== x || m[1] !== y)) at(m[0], m[1], m[0] - (k - 1 - o));
  }
  return undefined;
}

/** Clears every texel outside the model's regions; answers whether anything changed. */
export function cleanUp(tex: Texture, model: Model): boolean {
  const keep = new Uint8Array(SIZE * SIZE);
  for (const r of regions(model)) for (let y = r.y; y < r.y + r.h; y++) keep.fill(1, y * SIZE + r.x, y * SIZE + r.x + r.w);
  let changed = false;
  for (let i = 0; i < SIZE * SIZE; i++) {
    if (keep[i]) continue;
    const p = i * 4;
    if (tex[p] || tex[p + 1] || tex[p + 2] || tex[p + 3]) {
      tex.fill(0, p, p + 4);
      changed = true;
    }
  }
  return changed;
}

/** A texture with nothing but the grey base layer of the classic layout. */
export function blankTemplate(): Texture {
  const tex = newTexture();
  const grey: Record<string, Rgba> = { head: [0xa8, 0xa8, 0xa8, 255], body: [0x90, 0x90, 0x90, 255] };
  for (const r of regions("classic")) {
    if (r.layer !== "base") continue;
    const c = grey[r.part] ?? [0x9c, 0x9c, 0x9c, 255];
    for (let y = r.y; y < r.y + r.h; y++) for (let x = r.x; x < r.x + r.w; x++) setTexel(tex, x, y, c);
  }
  return tex;
}

/** Whole-texture snapshots, 50 undo steps at most. */
export class UndoHistory {
  static readonly LIMIT = 50;
  private undoStack: Texture[] = [];
  private redoStack: Texture[] = [];

  push(tex: Texture) {
    this.undoStack.push(tex.slice());
    if (this.undoStack.length > UndoHistory.LIMIT) this.undoStack.shift();
    this.redoStack = [];
  }
  get canUndo() { return this.undoStack.length > 0; }
  get canRedo() { return this.redoStack.length > 0; }
  undo(current: Texture): Texture | undefined {
    const prev = this.undoStack.pop();
    if (prev) this.redoStack.push(current.slice());
    return prev;
  }
  redo(current: Texture): Texture | undefined {
    const next = this.redoStack.pop();
    if (next) this.undoStack.push(current.slice());
    return next;
  }
}
