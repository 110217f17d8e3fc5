// The Find-alternative dialog's decisions: the search a file name starts with, and which
// Modrinth hits plausibly are the same mod.
import type { ModSummary } from "../bindings";
import { normaliseName } from "./browse";

const EXTENSION = /\.(jar|zip|litemod|disabled)$/i;
const LOADER_WORDS = new Set(["forge", "fabric", "neoforge", "quilt", "mc"]);

/** Whether a file-name word starts the version part: a number, "mc1.20", "v2", or a loader's name. */
const endsName = (word: string) => /^(\d|mc\d|v\d)/i.test(word) || LOADER_WORDS.has(word.toLowerCase());

/** The words of a file name before its version part; the whole name when that leaves nothing. */
export function startingQuery(filename: string): string {
  let name = filename.trim();
  while (EXTENSION.test(name)) name = name.replace(EXTENSION, "");
  const words = name.split(/[\s_-]+/).filter(Boolean);
  const cut = words.findIndex(endsName);
  const kept = cut < 0 ? words : words.slice(0, cut);
  return kept.length ? kept.join(" ") : words.join(" ");
}

/** Equal once normalised, or the shorter (at least 3 characters) inside the longer. */
function sameName(a: string, b: string): boolean {
  if (!a || !b) return false;
  if (a === b) return true;
  const [short, long] = a.length <= b.length ? [a, b] : [b, a];
  return short.length >= 3 && long.includes(short);
}

/** The hits whose name or slug matches the query. */
export function matchingHits(hits: ModSummary[], query: string): ModSummary[] {
  const q = normaliseName(query);
  return hits.filter((h) => sameName(normaliseName(h.name), q) || (!!h.slug && sameName(normaliseName(h.slug), q)));
}
