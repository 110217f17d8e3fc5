// What the Browse view remembers while the program runs: the catalogue, and per kind the text
// and the order.
import type { ContentKind, ModSort, ModSource } from "../bindings";

export const memory: { source: ModSource; byKind: Partial<Record<ContentKind, { query: string; sort: ModSort }>> } = { source: "modrinth", byKind: {} };

export const remembered = (kind: ContentKind) => (memory.byKind[kind] ??= { query: "", sort: "downloads" });
