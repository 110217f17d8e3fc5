// The 64×64 skin texture layout: which texel belongs to which face of which body part, and
// where a texel lands when mirrored left to right.

export type Model = "classic" | "slim";
export type Part = "head" | "body" | "rightArm" | "leftArm" | "rightLeg" | "leftLeg";
export type Layer = "base" | "overlay";
export type Face = "top" | "bottom" | "left" | "front" | "right" | "back";

export interface SkinRegion {
  x: number;
  y: number;
  w: number;
  h: number;
  part: Part;
  layer: Layer;
  face: Face;
}

export const SIZE = 64;

function box(part: Part, layer: Layer, X: number, Y: number, W: number, H: number, D: number): SkinRegion[] {
  const r = (x: number, y: number, w: number, h: number, face: Face): SkinRegion => ({ x, y, w, h, part, layer, face });
  return [
    r(X + D, Y, W, D, "top"),
    r(X + D + W, Y, W, D, "bottom"),
    r(X, Y + D, D, H, "left"),
    r(X + D, Y + D, W, H, "front"),
    r(X + D + W, Y + D, D, H, "right"),
    r(X + 2 * D + W, Y + D, W, H, "back"),
  ];
}

const cache = new Map<Model, SkinRegion[]>();

/** Every region of the model, head base first, in the order that decides overlaps. */
export function regions(model: Model): SkinRegion[] {
  const known = cache.get(model);
  if (known) return known;
  const a = model === "slim" ? 3 : 4;
  const boxes: [Part, [number, number], [number, number], number, number, number][] = [
    ["head", [0, 0], [32, 0], 8, 8, 8],
    ["body", [16, 16], [16, 32], 8, 12, 4],
    ["rightArm", [40, 16], [40, 32], a, 12, 4],
    ["leftArm", [32, 48], [48, 48], a, 12, 4],
    ["rightLeg", [0, 16], [0, 32], 4, 12, 4],
    ["leftLeg", [16, 48], [0, 48], 4, 12, 4],
  ];
  const all: SkinRegion[] = [];
  for (const [part, base, overlay, w, h, d] of boxes) {
    all.push(...box(part, "base", base[0], base[1], w, h, d), ...box(part, "overlay", overlay[0], overlay[1], w, h, d));
  }
  cache.set(model, all);
  return all;
}

const inside = (r: SkinRegion, x: number, y: number) => x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;

export function regionAt(model: Model, x: number, y: number): SkinRegion | undefined {
  return regions(model).find((r) => inside(r, x, y));
}

const mirrorPart: Record<Part, Part> = {
  head: "head", body: "body", rightArm: "leftArm", leftArm: "rightArm", rightLeg: "leftLeg", leftLeg: "rightLeg",
};
const mirrorFace: Record<Face, Face> = { top: "top", bottom: "bottom", left: "right", right: "left", front: "front", back: "back" };

/** The texel's mirror image, or undefined for a texel in no region. */
export function mirrorTexel(model: Model, x: number, y: number): [number, number] | undefined {
  const r = regionAt(model, x, y);
  if (!r) return undefined;
  const m = regions(model).find((o) => o.part === mirrorPart[r.part] && o.face === mirrorFace[r.face] && o.layer === r.layer);
  if (!m) return undefined;
  return [m.x + (m.w - 1 - (x - r.x)), m.y + (y - r.y)];
}
