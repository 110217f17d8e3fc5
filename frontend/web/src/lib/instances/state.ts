import { writable } from "svelte/store";

/** Whether the New instance dialog is open; the rail and the library open it. */
export const newInstanceOpen = writable(false);
