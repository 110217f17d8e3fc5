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
