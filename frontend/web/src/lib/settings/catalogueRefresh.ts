// Bumped when the CurseForge key changes, so the catalogue screens load again.
import { writable } from "svelte/store";

export const catalogueRefresh = writable(0);
