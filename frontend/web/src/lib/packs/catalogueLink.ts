// A request from outside the browse view to show one catalogue project's details there.
import { writable } from "svelte/store";
import type { ContentKind, ModSource } from "../bindings";

export const openCatalogueProject = writable<{ source: ModSource; projectId: string; kind: ContentKind } | undefined>(undefined);
