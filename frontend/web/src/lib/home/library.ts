// Which cards the library shows, in which order and groups.
import type { LoaderKind } from "../bindings";

export type SortKey = "last_played" | "name" | "version" | "created";
export type GroupKey = "none" | "loader" | "version";
export type FilterKey = "all" | "modpacks" | "vanilla" | "modded";

export interface LibraryEntry {
  id: string;
  name: string;
  mc_version: string;
  loader: LoaderKind | string;
  mrpack_name: string | null;
  created_unix_ms: number;
}

export interface Group<T> {
  key: string;
  label: string;
  entries: T[];
}

const LOADER_ORDER = ["vanilla", "fabric", "quilt", "forge", "neoforge"];
const digits = /^\d+$/;

/** Dotted versions: numeric parts as numbers, numbers above words, a shorter version below. */
export function compareDotted(a: string, b: string): number {
  const pa = a.split(".");
  const pb = b.split(".");
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    if (i >= pa.length) return -1;
    if (i >= pb.length) return 1;
    const x = pa[i];
    const y = pb[i];
    const nx = digits.test(x);
    const ny = digits.test(y);
    if (nx && ny) {
      const d = Number(x) - Number(y);
      if (d !== 0) return d;
    } else if (nx !== ny) return nx ? 1 : -1;
    else if (x !== y) return x < y ? -1 : 1;
  }
  return 0;
}

const collator = new Intl.Collator(undefined, { sensitivity: "base", numeric: true });
export const byName = (a: { name: string }, b: { name: string }) => collator.compare(a.name, b.name);

export function filterEntries<T extends LibraryEntry>(list: T[], filter: FilterKey, search: string): T[] {
  const q = search.trim().toLowerCase();
  return list.filter((e) => {
    if (filter === "modpacks" && e.mrpack_name == null) return false;
    if (filter === "vanilla" && (e.loader !== "vanilla" || e.mrpack_name != null)) return false;
    if (filter === "modded" && e.loader === "vanilla") return false;
    return !q || e.name.toLowerCase().includes(q) || e.mc_version.toLowerCase().includes(q);
  });
}

export function sortEntries<T extends LibraryEntry>(list: T[], sort: SortKey, lastPlayed: Record<string, number>): T[] {
  const created = (e: T) => e.created_unix_ms || 0;
  const compare: Record<SortKey, (a: T, b: T) => number> = {
    name: byName,
    version: (a, b) => compareDotted(b.mc_version, a.mc_version) || byName(a, b),
    created: (a, b) => created(b) - created(a) || byName(a, b),
    last_played: (a, b) => {
      const pa = lastPlayed[a.id];
      const pb = lastPlayed[b.id];
      if (pa != null && pb != null) return pb - pa || byName(a, b);
      if (pa != null) return -1;
      if (pb != null) return 1;
      return created(b) - created(a) || byName(a, b);
    },
  };
  return [...list].sort(compare[sort]);
}

/** Groups in the order the grouping asks for; cards keep their order inside a group. */
export function groupEntries<T extends LibraryEntry>(list: T[], group: GroupKey, loaderLabel: (id: string) => string): Group<T>[] {
  if (group === "none") return [{ key: "", label: "", entries: list }];
  const keyOf = (e: T) => (group === "loader" ? e.loader : e.mc_version || "?");
  const groups = new Map<string, T[]>();
  for (const e of list) {
    const k = keyOf(e);
    groups.set(k, [...(groups.get(k) ?? []), e]);
  }
  const keys = [...groups.keys()];
  if (group === "loader") keys.sort((a, b) => rank(a) - rank(b));
  else keys.sort((a, b) => (a === "?" ? 1 : b === "?" ? -1 : compareDotted(b, a)));
  return keys.map((k) => ({ key: k, label: group === "loader" ? loaderLabel(k) : k, entries: groups.get(k) ?? [] }));
}

function rank(loader: string): number {
  const i = LOADER_ORDER.indexOf(loader);
  return i < 0 ? LOADER_ORDER.length : i;
}
