// Keyboard rules shared by the tour popovers.

/** Tab and Shift+Tab cycle through the popover's enabled buttons and the controls kept above
 * every tour (`data-above-tour`, the language switch). */
export function cycleTab(e: KeyboardEvent, popover: HTMLElement | undefined) {
  if (e.key !== "Tab" || !popover) return;
  const buttons = [...popover.querySelectorAll<HTMLButtonElement>("button:not(:disabled)"), ...document.querySelectorAll<HTMLButtonElement>("button[data-above-tour]:not(:disabled)")];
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
