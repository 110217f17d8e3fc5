import { writable } from "svelte/store";

/** Whether the New instance dialog is open; the rail and the library open it. */
export const newInstanceOpen = writable(false);

/** An instance whose deletion the launch pad asked about; the question shows in the full window. */
export const deleteRequest = writable<{ id: string; name: string } | undefined>(undefined);
