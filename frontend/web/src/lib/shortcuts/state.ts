// The desktop shortcut dialog: which instance it is open for.
import { writable } from "svelte/store";

export const shortcutFor = writable<string | undefined>(undefined);
