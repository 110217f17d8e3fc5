// The two motion effects: kept only in local storage and applied to the whole page at once.
import { writable } from "svelte/store";
import { KEYS, readBool, writeString } from "../storage/local";

export type Effect = "rainbowIcons" | "iconZoom";
const CLASS: Record<Effect, string> = { rainbowIcons: "fx-rainbow", iconZoom: "icon-zoom" };

export const effects = writable<Record<Effect, boolean>>({ rainbowIcons: readBool(KEYS.rainbowIcons, true), iconZoom: readBool(KEYS.iconZoom, true) });

effects.subscribe((on) => {
  const root = (globalThis as any).document?.documentElement as HTMLElement | undefined;
  for (const [effect, cls] of Object.entries(CLASS) as [Effect, string][]) root?.classList.toggle(cls, on[effect]);
});

export function setEffect(effect: Effect, on: boolean) {
  effects.update((e) => ({ ...e, [effect]: on }));
  writeString(KEYS[effect], String(on));
}
