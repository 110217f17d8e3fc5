// The custom select's logic: moving over enabled options, filtering, type-ahead and placing the list.

export interface SelectOption<V = string> {
  value: V;
  label: string;
  icon?: unknown;
  disabled?: boolean;
}

export const LIST_GAP = 4;
export const LIST_MAX_HEIGHT = 240;
export const EDGE = 8;
export const TYPE_AHEAD_MS = 500;

const enabledAt = (options: readonly SelectOption<unknown>[], i: number) => i >= 0 && i < options.length && !options[i].disabled;

/** The next (`step` 1) or previous (-1) enabled option after `from`, without wrapping; `from` when there is none. */
export function stepEnabled(options: readonly SelectOption<unknown>[], from: number, step: 1 | -1): number {
  for (let i = from + step; i >= 0 && i < options.length; i += step) if (enabledAt(options, i)) return i;
  return from;
}

export function firstEnabled(options: readonly SelectOption<unknown>[]): number {
  return options.findIndex((o) => !o.disabled);
}

export function lastEnabled(options: readonly SelectOption<unknown>[]): number {
  for (let i = options.length - 1; i >= 0; i--) if (!options[i].disabled) return i;
  return -1;
}

/** The option active when the list opens: the chosen one when enabled, else the first enabled one. */
export function initialActive<V>(options: readonly SelectOption<V>[], value: V | undefined): number {
  const chosen = options.findIndex((o) => o.value === value);
  return enabledAt(options, chosen) ? chosen : firstEnabled(options);
}

/** The options whose filter text contains the trimmed, lower-cased query; a blank query keeps all. */
export function filterOptions<V, O extends SelectOption<V>>(options: readonly O[], query: string, text: (o: O) => string = (o) => o.label): O[] {
  const q = query.trim().toLowerCase();
  return q ? options.filter((o) => text(o).toLowerCase().includes(q)) : [...options];
}

/**
 * Typed characters accumulate and are forgotten `TYPE_AHEAD_MS` after the last one; the first
 * enabled option whose label starts with all of them is the match.
 */
export function createTypeAhead(now: () => number = () => Date.now()) {
  let typed = "";
  let last = -Infinity;
  return {
    /** Adds a character; returns the index of the matching option, or -1. */
    type(options: readonly SelectOption<unknown>[], char: string): number {
      const t = now();
      typed = t - last > TYPE_AHEAD_MS ? char : typed + char;
      last = t;
      const prefix = typed.toLowerCase();
      return options.findIndex((o) => !o.disabled && o.label.toLowerCase().startsWith(prefix));
    },
    reset() {
      typed = "";
      last = -Infinity;
    },
  };
}

/** A key that types a character (not a shortcut). */
export function isPrintable(e: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "altKey">): boolean {
  return e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey;
}

export interface Rect {
  top: number;
  bottom: number;
  left: number;
  width: number;
}

export interface ListPlace {
  top?: number;
  bottom?: number;
  left: number;
  minWidth: number;
  maxWidth: number;
  maxHeight: number;
  upwards: boolean;
}

/**
 * Where the list goes: under the button with a small gap, at least as wide as the button, up to
 * 240 px high; upwards when the room below is short and the room above is larger.
 */
export function placeList(button: Rect, listWidth: number, viewport: { width: number; height: number }): ListPlace {
  const below = viewport.height - button.bottom - LIST_GAP - EDGE;
  const above = button.top - LIST_GAP - EDGE;
  const upwards = below < LIST_MAX_HEIGHT && above > below;
  const maxWidth = viewport.width - 2 * EDGE;
  const width = Math.min(Math.max(listWidth, button.width), maxWidth);
  const left = Math.max(EDGE, Math.min(button.left, viewport.width - EDGE - width));
  const maxHeight = Math.max(0, Math.min(LIST_MAX_HEIGHT, upwards ? above : below));
  return upwards
    ? { bottom: viewport.height - button.top + LIST_GAP, left, minWidth: Math.min(button.width, maxWidth), maxWidth, maxHeight, upwards }
    : { top: button.bottom + LIST_GAP, left, minWidth: Math.min(button.width, maxWidth), maxWidth, maxHeight, upwards };
}
