// The crop of the instance picture dialog: a square frame the picture always covers, zoomed
// about the frame's centre and panned by dragging.
import { writable } from "svelte/store";

export const FRAME = 256;
export const OUTPUT = 512;
export const MAX_ZOOM = 8;
export const WHEEL_STEP = 1.08;

export interface Crop {
  /** Natural size of the picture. */
  width: number;
  height: number;
  /** Screen pixels a picture pixel. */
  scale: number;
  /** Where the picture's top-left corner sits in the frame. */
  x: number;
  y: number;
}

/** The scale at which the shorter side fills the frame. */
export const coverScale = (width: number, height: number) => Math.max(FRAME / width, FRAME / height);

/** Offsets kept so the picture covers the whole frame. */
export function clampCrop(c: Crop): Crop {
  const minX = FRAME - c.width * c.scale, minY = FRAME - c.height * c.scale;
  return { ...c, x: Math.min(0, Math.max(minX, c.x)), y: Math.min(0, Math.max(minY, c.y)) };
}

export function startCrop(width: number, height: number): Crop {
  const scale = coverScale(width, height);
  return clampCrop({ width, height, scale, x: (FRAME - width * scale) / 2, y: (FRAME - height * scale) / 2 });
}

/** A new scale within cover..8 × cover, the point under the frame's centre staying put. */
export function zoomTo(c: Crop, scale: number): Crop {
  const cover = coverScale(c.width, c.height);
  const s = Math.min(cover * MAX_ZOOM, Math.max(cover, scale));
  const cx = (FRAME / 2 - c.x) / c.scale, cy = (FRAME / 2 - c.y) / c.scale;
  return clampCrop({ ...c, scale: s, x: FRAME / 2 - cx * s, y: FRAME / 2 - cy * s });
}

export const panBy = (c: Crop, dx: number, dy: number) => clampCrop({ ...c, x: c.x + dx, y: c.y + dy });

/** The square of the picture that the frame shows, in picture pixels. */
export function sourceSquare(c: Crop): { x: number; y: number; side: number } {
  const side = Math.min(FRAME / c.scale, c.width, c.height);
  const clamp = (v: number, size: number) => Math.min(size - side, Math.max(0, v));
  return { x: clamp(-c.x / c.scale, c.width), y: clamp(-c.y / c.scale, c.height), side };
}

/** The one picture dialog of the page: which instance and the picture being cropped. */
export const pictureDialog = writable<{ instanceId: string; image: HTMLImageElement } | undefined>(undefined);
