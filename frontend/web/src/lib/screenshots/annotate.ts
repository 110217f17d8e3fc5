// The annotator's model: strokes in image pixels, the crop rectangle, zoom. No DOM here, so the
// rules can be checked without a browser.
import type { CropFrac } from "../bindings";

export type Tool = "pan" | "marker" | "eraser" | "crop";
export interface Point { x: number; y: number }
export interface Stroke { color: string; width: number; erase: boolean; points: Point[] }
export interface Rect { x: number; y: number; w: number; h: number }
export interface Size { w: number; h: number }

export const COLORS = [
  { key: "colorRed", value: "#ef4444" },
  { key: "colorOrange", value: "#f97316" },
  { key: "colorYellow", value: "#eab308" },
  { key: "colorGreen", value: "#22c55e" },
  { key: "colorBlue", value: "#3b82f6" },
  { key: "colorWhite", value: "#ffffff" },
] as const;

export const MIN_ZOOM = 1;
export const MAX_ZOOM = 8;
export const WHEEL_STEP = 1.15;
export const BUTTON_STEP = 1.3;
/** A crop drag smaller than this on either side is a slip, not a rectangle. */
export const MIN_CROP_PX = 8;

/** 0.4 % of the larger side, or 1 % when thick. */
export function strokeWidth(size: Size, thick: boolean): number {
  return Math.max(size.w, size.h) * (thick ? 0.01 : 0.004);
}

export interface View { zoom: number; x: number; y: number }

/** Zooms by `factor` keeping the point `at` (relative to the view's centre) where it is. */
export function zoomAround(view: View, factor: number, at: Point): View {
  const zoom = Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, view.zoom * factor));
  if (zoom === MIN_ZOOM) return { zoom, x: 0, y: 0 };
  const k = zoom / view.zoom;
  return { zoom, x: at.x - (at.x - view.x) * k, y: at.y - (at.y - view.y) * k };
}

/** The rectangle between two drag points, clamped to the image; none when it is too small. */
export function cropRect(a: Point, b: Point, size: Size): Rect | undefined {
  const clamp = (v: number, max: number) => Math.min(max, Math.max(0, v));
  const x1 = clamp(Math.min(a.x, b.x), size.w), x2 = clamp(Math.max(a.x, b.x), size.w);
  const y1 = clamp(Math.min(a.y, b.y), size.h), y2 = clamp(Math.max(a.y, b.y), size.h);
  if (x2 - x1 < MIN_CROP_PX || y2 - y1 < MIN_CROP_PX) return undefined;
  return { x: x1, y: y1, w: x2 - x1, h: y2 - y1 };
}

/** The applied crop as fractions of the natural size; none before the size is known. */
export function cropFractions(rect: Rect | undefined, applied: boolean, size: Size | undefined): CropFrac | null {
  if (!rect || !applied || !size || size.w <= 0 || size.h <= 0) return null;
  return { x: rect.x / size.w, y: rect.y / size.h, w: rect.w / size.w, h: rect.h / size.h };
}

/** The subset of a 2D context the strokes need. */
export interface Pen {
  globalCompositeOperation: string;
  strokeStyle: string | CanvasGradient | CanvasPattern;
  lineWidth: number;
  lineCap: CanvasLineCap;
  lineJoin: CanvasLineJoin;
  clearRect(x: number, y: number, w: number, h: number): void;
  beginPath(): void;
  moveTo(x: number, y: number): void;
  lineTo(x: number, y: number): void;
  stroke(): void;
}

/** Draws every stroke in order on a cleared overlay; eraser strokes cut through earlier marks only. */
export function drawStrokes(pen: Pen, size: Size, strokes: Stroke[]) {
  pen.clearRect(0, 0, size.w, size.h);
  for (const s of strokes) {
    if (s.points.length === 0) continue;
    pen.globalCompositeOperation = s.erase ? "destination-out" : "source-over";
    pen.strokeStyle = s.erase ? "#000" : s.color;
    pen.lineWidth = s.width;
    pen.lineCap = "round";
    pen.lineJoin = "round";
    pen.beginPath();
    pen.moveTo(s.points[0].x, s.points[0].y);
    // A single press still leaves a dot.
    if (s.points.length === 1) pen.lineTo(s.points[0].x + 0.01, s.points[0].y);
    for (const p of s.points.slice(1)) pen.lineTo(p.x, p.y);
    pen.stroke();
  }
  pen.globalCompositeOperation = "source-over";
}

/** Whether the overlay would show anything: eraser strokes alone leave it empty. */
export function hasMarks(strokes: Stroke[]): boolean {
  return strokes.some((s) => !s.erase);
}

/** The overlay as the back end wants it: Base64 without the data-URL prefix, empty without strokes. */
export function overlayBase64(dataUrl: string | undefined): string {
  if (!dataUrl) return "";
  const comma = dataUrl.indexOf(",");
  return comma < 0 ? "" : dataUrl.slice(comma + 1);
}
