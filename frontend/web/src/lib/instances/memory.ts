// The heap control's arithmetic and the memory bounds, asked once per page.
import type { MemoryBounds } from "../bindings";

export const DEFAULT_BOUNDS: MemoryBounds = {
  min_mb: 1024, max_mb: 8192, default_mb: 2048, recommended_max_mb: 8192, step_mb: 256, ram_known: false,
};

/** A typed value rounded to the nearest step and kept within the bounds; none when unparsable. */
export function commitMemory(text: string, b: MemoryBounds): number | undefined {
  const value = Number(text.trim());
  if (text.trim() === "" || !Number.isFinite(value)) return undefined;
  const stepped = Math.round(value / b.step_mb) * b.step_mb;
  return Math.min(b.max_mb, Math.max(b.min_mb, stepped));
}

/** Where the recommended-maximum marker sits (0..1), or none when it would not say anything. */
export function recommendedMarker(b: MemoryBounds): number | undefined {
  if (!b.ram_known || !(b.min_mb < b.recommended_max_mb && b.recommended_max_mb < b.max_mb)) return undefined;
  return (b.recommended_max_mb - b.min_mb) / (b.max_mb - b.min_mb);
}

let asked: Promise<MemoryBounds> | undefined;

/** Concurrent first callers share one request; a failure gives the defaults and the next caller asks again. */
export function memoryBounds(ask: () => Promise<MemoryBounds>): Promise<MemoryBounds> {
  asked ??= ask().catch(() => {
    asked = undefined;
    return DEFAULT_BOUNDS;
  });
  return asked;
}
