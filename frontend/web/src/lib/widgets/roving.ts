// Arrow-key movement inside a group where one item holds the focus (tabs, segments, sections).

/** The index the key moves to, wrapping around; -1 when the key does not move. */
export function rovingIndex(key: string, index: number, count: number, orientation: "horizontal" | "vertical" = "horizontal"): number {
  const next = orientation === "horizontal" ? "ArrowRight" : "ArrowDown";
  const prev = orientation === "horizontal" ? "ArrowLeft" : "ArrowUp";
  if (count === 0) return -1;
  if (key === next) return (index + 1) % count;
  if (key === prev) return (index - 1 + count) % count;
  if (key === "Home") return 0;
  if (key === "End") return count - 1;
  return -1;
}

/** Handles a key inside such a group: chooses the item it moves to, then focuses it after the render. */
export function rovingKey(
  e: KeyboardEvent,
  index: number,
  count: number,
  choose: (to: number) => void,
  focus: (to: number) => void,
  orientation: "horizontal" | "vertical" = "horizontal",
) {
  const to = rovingIndex(e.key, index, count, orientation);
  if (to < 0) return;
  e.preventDefault();
  choose(to);
  queueMicrotask(() => requestAnimationFrame(() => focus(to)));
}
