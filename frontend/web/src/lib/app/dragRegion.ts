// The window has no system frame: a press on the empty parts of its title bar moves the window,
// and a double press maximises or restores it. Presses on the bar's controls stay theirs.
import { windowOps } from "../backend";
import { isDesktop } from "../ipc";

const OWN = "button, a[href], input, select, textarea, summary, label, [role], [tabindex], [data-no-drag]";

export function dragRegion(node: HTMLElement) {
  const down = (e: MouseEvent) => {
    if (e.button !== 0 || !isDesktop()) return;
    const target = e.target instanceof Element ? e.target : null;
    const own = target?.closest(OWN);
    if (!target || (own && node.contains(own))) return;
    e.preventDefault();
    void (e.detail === 2 ? windowOps.toggleMaximize() : windowOps.startDragging());
  };
  node.addEventListener("mousedown", down);
  return { destroy: () => node.removeEventListener("mousedown", down) };
}
