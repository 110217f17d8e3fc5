// Themed backgrounds for the editor's 3D view: 2048×1024 equirectangular panoramas generated
// from integer hash noise, built in 32-row slices so the interface keeps responding.
import { CanvasTexture, EquirectangularReflectionMapping, NearestFilter, SRGBColorSpace } from "three";
import type { SkinViewer } from "skinview3d";
import type { Background } from "./palette";

const W = 2048;
const H = 1024;
const SLICE = 32;

/** A deterministic 0..1 value per integer pair. */
export function hash(x: number, y: number, seed: number): number {
  let h = Math.imul(x | 0, 374761393) ^ Math.imul(y | 0, 668265263) ^ Math.imul(seed, 982451653);
  h = Math.imul(h ^ (h >>> 13), 1274126177);
  h ^= h >>> 16;
  return (h >>> 0) / 4294967296;
}

/** Smooth 1-D value noise over x, for horizons. */
function ridge(x: number, period: number, seed: number): number {
  const i = Math.floor(x / period);
  const f = x / period - i;
  const t = f * f * (3 - 2 * f);
  return hash(i, 0, seed) * (1 - t) + hash(i + 1, 0, seed) * t;
}

type Pixel = (x: number, y: number) => [number, number, number];

const shade = (c: [number, number, number], k: number): [number, number, number] => [c[0] * k, c[1] * k, c[2] * k];

// x wraps around the panorama, so noise periods divide W.
const plains: Pixel = (x, y) => {
  const hills = H * 0.5 - 40 - ridge(x, 128, 1) * 60 - ridge(x, 32, 2) * 14;
  if (y < hills) {
    const sky = y / H;
    const cloud = y > 150 && y < 260 && hash(x >> 5, y >> 4, 3) > 0.8;
    return cloud ? [245, 248, 255] : [120 + sky * 80, 170 + sky * 50, 255];
  }
  const n = 0.85 + hash(x >> 3, y >> 3, 4) * 0.2;
  return y < hills + 6 ? shade([94, 157, 52], n) : shade([121, 85, 58], n);
};

const nether: Pixel = (x, y) => {
  const ceiling = 120 + ridge(x, 64, 5) * 90;
  const floor = H * 0.62 - ridge(x, 128, 6) * 80;
  const n = 0.8 + hash(x >> 3, y >> 3, 7) * 0.3;
  if (y < ceiling || y > floor) {
    if (y > H * 0.8) return shade([230, 110, 30], 0.9 + hash(x >> 4, y >> 4, 8) * 0.2);
    return shade([110, 36, 34], n);
  }
  const haze = (y - ceiling) / (floor - ceiling);
  return [70 + haze * 60, 16 + haze * 10, 14];
};

const stronghold: Pixel = (x, y) => {
  const bx = Math.floor((x + ((y >> 4) % 2) * 16) / 32);
  const by = y >> 4;
  const mortar = y % 16 === 0 || (x + ((y >> 4) % 2) * 16) % 32 === 0;
  if (mortar) return [58, 58, 58];
  const kind = hash(bx, by, 9);
  const n = 0.85 + hash(x >> 2, y >> 2, 10) * 0.2;
  if (x % 512 > 240 && x % 512 < 272 && y > 380 && y < 420) return [255, 214, 130]; // lamp
  if (x % 512 > 236 && x % 512 < 276 && y >= 360 && y < 440 && x % 6 === 0) return [40, 40, 44]; // bars
  if (kind < 0.2) return shade([90, 110, 70], n); // mossy
  if (kind < 0.35 && hash(x >> 1, y >> 1, 11) > 0.85) return [50, 50, 50]; // cracked
  return shade([122, 122, 122], n);
};

const painters: Record<Exclude<Background, "neutral">, Pixel> = { plains, nether, stronghold };
const built = new Map<Background, CanvasTexture>();

const pause = () => new Promise<void>((r) => setTimeout(r, 0));

async function build(theme: Exclude<Background, "neutral">): Promise<CanvasTexture> {
  const canvas = document.createElement("canvas");
  canvas.width = W;
  canvas.height = H;
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("no 2d context");
  const paint = painters[theme];
  for (let top = 0; top < H; top += SLICE) {
    const rows = ctx.createImageData(W, SLICE);
    for (let y = 0; y < SLICE; y++) {
      for (let x = 0; x < W; x++) {
        const c = paint(x, top + y);
        rows.data.set([c[0], c[1], c[2], 255], (y * W + x) * 4);
      }
    }
    ctx.putImageData(rows, 0, top);
    await pause();
  }
  const texture = new CanvasTexture(canvas);
  texture.mapping = EquirectangularReflectionMapping;
  texture.magFilter = NearestFilter;
  texture.minFilter = NearestFilter;
  texture.colorSpace = SRGBColorSpace;
  return texture;
}

/**
 * Puts the theme behind the model; false when the panorama could not be drawn. A panorama that
 * finishes after the theme changed again is dropped.
 */
export async function applyBackground(viewer: SkinViewer, theme: Background, current: () => Background): Promise<boolean> {
  if (theme === "neutral") {
    viewer.background = null;
    return true;
  }
  let texture = built.get(theme);
  if (!texture) {
    try {
      texture = await build(theme);
    } catch {
      return false;
    }
    built.set(theme, texture);
  }
  if (current() === theme) viewer.background = texture;
  return true;
}
