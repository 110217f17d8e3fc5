// What the Browse view remembers while the program runs: the catalogue, the text and the order.
import type { ModSort, ModSource } from "../bindings";

export const memory: { source: ModSource; query: string; sort: ModSort } = { source: "modrinth", query: "", sort: "downloads" };
