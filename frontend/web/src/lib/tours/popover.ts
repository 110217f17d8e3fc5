// Keyboard rules shared by the tour popovers.

/** Tab and Shift+Tab cycle through the popover's enabled buttons only. */
export function cycleTab(e: KeyboardEvent, popover: HTMLElement | undefined) {
  if (e.key !== "Tab" || !popover) return;
  const buttons = [...popover.querySelectorAll<HTMLButtonElement>("button:not(:disabled)")];
  if (buttons.length === 0) return;
  e.preventDefault();
  const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
  const to = at < 0 ? 0 : (at + (e.shiftKey ? -1 : 1) + buttons.length) % buttons.length;
  buttons[to].focus();
}

/** Moves focus to the step's primary button unless it already is inside the popover. */
export function focusPrimary(popover: HTMLElement | undefined) {
  if (!popover || popover.contains(document.activeElement)) return;
  popover.querySelector<HTMLButtonElement>("[data-primary]:not(:disabled)")?.focus();
}

/** Calls `recompute` on resize, on any scroll and, once a frame at most, when elements come or
 * go (a step's target often appears only once its screen has loaded), until the returned stop
 * is called. */
export function followLayout(recompute: () => void): () => void {
  addEventListener("resize", recompute);
  addEventListener("scroll", recompute, true);
  let frame: number | undefined;
  const changed = typeof MutationObserver === "undefined" ? undefined : new MutationObserver(() => {
    if (frame === undefined) frame = requestAnimationFrame(() => ((frame = undefined), recompute()));
  });
  changed?.observe(document.body, { childList: true, subtree: true });
  return () => {
    removeEventListener("resize", recompute);
    removeEventListener("scroll", recompute, true);
    changed?.disconnect();
    if (frame !== undefined) cancelAnimationFrame(frame);
  };
}
