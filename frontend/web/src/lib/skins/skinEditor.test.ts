import { describe, expect, it } from "vitest";
import { Vector3, type Mesh } from "three";
import { SkinObject } from "skinview3d";
import { mirrorTexel, regionAt, type Layer, type Part } from "./layout";
import { MAX_QUADS, brushTexels, footprintTriangles, texelQuad } from "./footprint";
import { UndoHistory, type Texture, blankTemplate, cleanUp, newTexture, paintPoint, setTexel, shiftLightness, texel, type Rgba, type Stroke } from "./paint";
import { DEFAULT_PALETTE, moveSwatch, parsePalette } from "./palette";

const red: Rgba = [200, 0, 0, 255];
const stroke = (over: Partial<Stroke>): Stroke => ({ tool: "pencil", colour: red, size: 1, mirror: false, model: "classic", ...over });
const painted = (tex: Texture) => {
  const out: string[] = [];
  for (let y = 0; y < 64; y++) for (let x = 0; x < 64; x++) if (texel(tex, x, y)[3]) out.push(`${x},${y}`);
  return out;
};

describe("layout", () => {
  it.each([
    // x, y, model, part, layer, face
    [8, 8, "classic", "head", "base", "front"],
    [40, 8, "classic", "head", "overlay", "front"],
    [20, 36, "classic", "body", "overlay", "front"],
    [47, 25, "classic", "rightArm", "base", "front"],
    [47, 25, "slim", "rightArm", "base", "right"],
    [36, 52, "classic", "leftArm", "base", "front"],
    [52, 52, "classic", "leftArm", "overlay", "front"],
    [4, 52, "classic", "leftLeg", "overlay", "front"],
    [20, 52, "classic", "leftLeg", "base", "front"],
    [4, 36, "classic", "rightLeg", "overlay", "front"],
  ] as const)("(%i, %i) on %s is %s %s %s", (x, y, model, part, layer, face) => {
    expect(regionAt(model, x, y)).toMatchObject({ part, layer, face });
  });

  it.each([[0, 0], [60, 0], [56, 16], [52, 16]] as const)("(%i, %i) is in no region", (x, y) => {
    expect(regionAt("classic", x, y)).toBeUndefined();
  });

  it("slim arms leave the fourth column of the classic arm front outside every region", () => {
    expect(regionAt("classic", 51, 25)).toBeDefined();
    expect(regionAt("slim", 54, 25)).toBeUndefined(); // slim right arm ends at 40 + 2*4 + 2*3 = 54
  });

  it("mirrors right arm front onto left arm front, flipped within the face", () => {
    expect(mirrorTexel("classic", 47, 25)).toEqual([36, 25 + 32]);
    expect(mirrorTexel("classic", 44, 20)).toEqual([39, 52]);
    // head front mirrors onto itself, flipped
    expect(mirrorTexel("classic", 8, 8)).toEqual([15, 8]);
    // right face of the head is the left face mirrored
    expect(mirrorTexel("classic", 16, 8)).toEqual([7, 8]);
    expect(mirrorTexel("classic", 63, 0)).toBeUndefined();
  });
});

describe("tools", () => {
  it("pencil, brush 3, mirror on at (47, 25) paints both arms' fronts exactly", () => {
    const tex = newTexture();
    paintPoint(tex, 47, 25, stroke({ size: 3, mirror: true }));
    const expected: string[] = [];
    for (let y = 24; y <= 26; y++) for (let x = 46; x <= 48; x++) expected.push(`${x},${y}`);
    for (let y = 56; y <= 58; y++) for (let x = 35; x <= 37; x++) expected.push(`${x},${y}`);
    expect(painted(tex).sort()).toEqual(expected.sort());
  });

  it("even brush sizes mirror to the same footprint", () => {
    const tex = newTexture();
    paintPoint(tex, 8, 8, stroke({ size: 2, mirror: true }));
    // corner at (8,8) → texels 8..9; mirror of (8,8) is (15,8), corner at 15 - 1 → 14..15
    expect(painted(tex).sort()).toEqual(["8,8", "9,8", "8,9", "9,9", "14,8", "15,8", "14,9", "15,9"].sort());
  });

  it("eraser clears the square and writes nothing outside the texture", () => {
    const tex = blankTemplate();
    paintPoint(tex, 0, 9, stroke({ tool: "eraser", size: 5 }));
    expect(texel(tex, 0, 9)).toEqual([0, 0, 0, 0]);
    expect(texel(tex, 2, 11)).toEqual([0, 0, 0, 0]);
    expect(texel(tex, 3, 11)[3]).toBe(255);
  });

  it("fill stays within the face, even where the neighbouring face has the same colour", () => {
    const tex = blankTemplate();
    paintPoint(tex, 10, 10, stroke({ tool: "fill" }));
    expect(texel(tex, 8, 8)).toEqual(red);
    expect(texel(tex, 15, 15)).toEqual(red);
    expect(texel(tex, 7, 8)).toEqual([0xa8, 0xa8, 0xa8, 255]); // head right face, same grey
    expect(texel(tex, 16, 8)).toEqual([0xa8, 0xa8, 0xa8, 255]);
  });

  it("fill stops at a different colour and does nothing outside every region", () => {
    const tex = blankTemplate();
    for (let y = 8; y < 16; y++) setTexel(tex, 12, y, [1, 2, 3, 255]);
    paintPoint(tex, 9, 9, stroke({ tool: "fill" }));
    expect(texel(tex, 11, 9)).toEqual(red);
    expect(texel(tex, 13, 9)).toEqual([0xa8, 0xa8, 0xa8, 255]);
    const empty = newTexture();
    paintPoint(empty, 60, 2, stroke({ tool: "fill" }));
    expect(painted(empty)).toEqual([]);
  });

  it("eyedropper picks an opaque colour and ignores transparent texels", () => {
    const tex = newTexture();
    setTexel(tex, 9, 9, [10, 20, 30, 128]);
    expect(paintPoint(tex, 9, 9, stroke({ tool: "eyedropper" }))).toEqual([10, 20, 30, 255]);
    expect(paintPoint(tex, 1, 1, stroke({ tool: "eyedropper" }))).toBeUndefined();
  });

  it("lighten and darken move the lightness by 0.08, clamp, and leave transparent texels alone", () => {
    expect(shiftLightness([128, 128, 128, 200], 0.08)).toEqual([148, 148, 148, 200]);
    expect(shiftLightness([250, 250, 250, 255], 0.08)).toEqual([255, 255, 255, 255]);
    expect(shiftLightness([5, 5, 5, 255], -0.08)).toEqual([0, 0, 0, 255]);
    const tex = newTexture();
    paintPoint(tex, 9, 9, stroke({ tool: "dodge" }));
    expect(texel(tex, 9, 9)).toEqual([0, 0, 0, 0]);
    const hue: Rgba = [200, 50, 50, 255];
    const back = shiftLightness(shiftLightness(hue, 0.08), -0.08);
    back.forEach((v, i) => expect(Math.abs(v - hue[i])).toBeLessThanOrEqual(1));
  });

  it("noise offsets all three channels by one clamped amount", () => {
    const tex = newTexture();
    setTexel(tex, 9, 9, [250, 100, 5, 255]);
    paintPoint(tex, 9, 9, stroke({ tool: "noise", random: () => 1 }));
    expect(texel(tex, 9, 9)).toEqual([255, 124, 29, 255]);
    paintPoint(tex, 9, 9, stroke({ tool: "noise", random: () => 0 }));
    expect(texel(tex, 9, 9)).toEqual([231, 100, 5, 255]);
  });
});

describe("clean-up", () => {
  it("clears texels outside the model's regions and reports the change", () => {
    const tex = blankTemplate();
    setTexel(tex, 60, 2, red);
    setTexel(tex, 51, 25, red); // 4th column of a classic right arm front
    expect(cleanUp(tex, "classic")).toBe(true);
    expect(texel(tex, 60, 2)).toEqual([0, 0, 0, 0]);
    expect(texel(tex, 51, 25)).toEqual(red);
    expect(cleanUp(tex, "slim")).toBe(true);
    expect(texel(tex, 54, 25)).toEqual([0, 0, 0, 0]);
    expect(cleanUp(tex, "slim")).toBe(false);
  });
});

describe("undo history", () => {
  it("keeps 50 steps: after 51 strokes the first one can no longer be undone", () => {
    const h = new UndoHistory();
    let tex = newTexture();
    for (let i = 0; i < 51; i++) {
      h.push(tex);
      tex = tex.slice();
      setTexel(tex, i % 64, Math.floor(i / 64), red);
    }
    let steps = 0;
    for (let prev = h.undo(tex); prev; prev = h.undo(tex)) {
      tex = prev;
      steps++;
    }
    expect(steps).toBe(50);
    expect(texel(tex, 0, 0)).toEqual(red);
    expect(texel(tex, 1, 0)).toEqual([0, 0, 0, 0]);
  });

  it("redo replays an undo, and a new snapshot drops the redo stack", () => {
    const h = new UndoHistory();
    const a = newTexture();
    h.push(a);
    const b = a.slice();
    setTexel(b, 9, 9, red);
    const undone = h.undo(b)!;
    expect(texel(undone, 9, 9)).toEqual([0, 0, 0, 0]);
    expect(h.canRedo).toBe(true);
    expect(texel(h.redo(undone)!, 9, 9)).toEqual(red);
    h.undo(b);
    h.push(b);
    expect(h.canRedo).toBe(false);
  });
});

describe("palette", () => {
  it.each([
    ["missing", undefined, DEFAULT_PALETTE],
    ["not json", "{", DEFAULT_PALETTE],
    ["not an array", '{"a":1}', DEFAULT_PALETTE],
    ["empty array", "[]", []],
    ["mixed entries", '["#ABCDEF", "red", 5, "#123", "#00ff00"]', ["#abcdef", "#00ff00"]],
  ])("%s", (_, text, expected) => {
    expect(parsePalette(text)).toEqual(expected);
  });

  it("a stored palette of 30 colours loads its first 24", () => {
    const colours = Array.from({ length: 30 }, (_, i) => `#0000${i.toString(16).padStart(2, "0")}`);
    expect(parsePalette(JSON.stringify(colours))).toEqual(colours.slice(0, 24));
  });

  it("moves a swatch onto another's position", () => {
    expect(moveSwatch(["a", "b", "c", "d"], 0, 2)).toEqual(["b", "c", "a", "d"]);
    expect(moveSwatch(["a", "b", "c", "d"], 3, 0)).toEqual(["d", "a", "b", "c"]);
  });
});

describe("footprint", () => {
  const skin = new SkinObject();
  skin.updateMatrixWorld(true);
  const meshOf = (part: Part, layer: Layer) => (layer === "base" ? skin[part].innerLayer : skin[part].outerLayer) as Mesh;
  const both = { base: true, overlay: true };

  it("puts a texel of the head's front on the front face, lifted off it", () => {
    const head = meshOf("head", "base");
    const quad = texelQuad(head, 8, 8)!;
    // The head is an 8-unit cube: its front is z = 4, the top-left texel spans one unit.
    for (const c of quad) expect(c.z).toBeCloseTo(4.05, 5);
    const xs = quad.map((c) => c.x), ys = quad.map((c) => c.y);
    expect(Math.max(...xs) - Math.min(...xs)).toBeCloseTo(1, 5);
    expect(Math.max(...ys) - Math.min(...ys)).toBeCloseTo(1, 5);
    // The texel at the top-left of the face as the player sees it: the model's right, at the top.
    expect(Math.min(...ys)).toBeCloseTo(3 + head.getWorldPosition(new Vector3()).y, 5);
    // The top face takes the texel above the front.
    for (const c of texelQuad(head, 8, 7)!) expect(c.y).toBeCloseTo(4.05 + head.getWorldPosition(new Vector3()).y, 5);
    expect(texelQuad(head, 0, 0)).toBeUndefined();
  });

  it("draws only texels of visible layers and at most 36 quads", () => {
    const quads = (x: number, y: number, size: number, visible = both) => footprintTriangles(x, y, size, "classic", visible, meshOf).length / 18;
    expect(quads(20, 25, 1)).toBe(1);
    expect(quads(20, 25, 5)).toBe(25);
    // Overlay texels are not drawn while the overlay is hidden; the corner of the texture is in no region.
    expect(quads(40, 10, 1, { base: true, overlay: false })).toBe(0);
    expect(quads(40, 10, 1)).toBe(1);
    expect(quads(62, 2, 3)).toBe(0);
    expect(brushTexels(0, 0, 5)).toHaveLength(9);
    expect(MAX_QUADS).toBe(36);
  });
});
