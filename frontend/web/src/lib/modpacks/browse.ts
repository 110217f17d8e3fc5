// The Modpacks section's decisions that need no screen: what a catalogue can do before it says
// so, the per-catalogue texts, the search that only the newest answer of applies, which versions a
// filter keeps, and where a pack's page is.
import type { Error as AppError, LoaderKind } from "../bindings";
import type { ModpackSourceChoice } from "../storage/local";
import type { Answer, ModpackHit, ModpackSearchPage, ModpackVersionEntry, SearchArgs, SourceCaps } from "./api";

export const SOURCE_LABELS: Record<ModpackSourceChoice, string> = { modrinth: "Modrinth", curseforge: "CurseForge", ftb: "FTB", atlauncher: "ATLauncher" };

/** What each catalogue can do until `modpack_source_caps` answers. */
export const DEFAULT_CAPS: Record<ModpackSourceChoice, SourceCaps> = {
  modrinth: { needs_api_key: false, supports_server_filter: true, can_export: true },
  curseforge: { needs_api_key: true, supports_server_filter: true, can_export: true },
  ftb: { needs_api_key: false, supports_server_filter: false, can_export: false },
  atlauncher: { needs_api_key: false, supports_server_filter: false, can_export: false },
};

export const PLACEHOLDER_KEYS: Record<ModpackSourceChoice, string> = {
  modrinth: "modpacks.browse.searchPlaceholderModrinth",
  curseforge: "modpacks.browse.searchPlaceholderCurseForge",
  ftb: "modpacks.browse.searchPlaceholderFtb",
  atlauncher: "modpacks.browse.searchPlaceholderAtlauncher",
};

/** Only web addresses are loaded or opened; anything else from a catalogue is dropped. */
export function webAddress(url: string | null | undefined): string | undefined {
  if (!url) return undefined;
  try {
    const u = new URL(url);
    return u.protocol === "https:" || u.protocol === "http:" ? url : undefined;
  } catch {
    return undefined;
  }
}

/** The pack's page on its catalogue's site; ATLauncher packs have none. */
export function packPageUrl(hit: Pick<ModpackHit, "source" | "slug" | "project_id">): string | undefined {
  switch (hit.source) {
    case "modrinth":
      return hit.slug ? `https://modrinth.com/modpack/${encodeURIComponent(hit.slug)}` : undefined;
    case "curseforge":
      return hit.slug ? `https://www.curseforge.com/minecraft/modpacks/${encodeURIComponent(hit.slug)}` : undefined;
    case "ftb":
      return hit.project_id ? `https://www.feed-the-beast.com/modpacks/${encodeURIComponent(hit.project_id)}` : undefined;
    default:
      return undefined;
  }
}

/** The versions a game-version filter keeps, in the catalogue's order; no filter keeps all. */
export const versionsFor = (versions: ModpackVersionEntry[], mc: string) => {
  const want = mc.trim();
  return want ? versions.filter((v) => v.game_versions.includes(want)) : versions;
};

export interface BrowseChoice {
  source: ModpackSourceChoice;
  query: string;
  mcFilter: string;
  loaderFilter: "" | LoaderKind;
  sortChoice: SearchArgs["sort"];
  page: number;
  pageSize: number;
}

export const searchArgs = (c: BrowseChoice): SearchArgs => ({
  source: c.source,
  query: c.query.trim(),
  page: c.page,
  mcVersion: c.mcFilter.trim() || null,
  loader: c.loaderFilter || null,
  sort: c.sortChoice,
  pageSize: c.pageSize,
});

export type SearchOutcome = { kind: "page"; page: ModpackSearchPage } | { kind: "key" } | { kind: "error"; error: AppError };

export interface SearchDeps {
  search: (a: SearchArgs) => Promise<Answer<ModpackSearchPage>>;
  keyStatus: () => Promise<Answer<string>>;
}

/**
 * One search: a catalogue that needs a key first asks whether one is usable (missing, unknown or a
 * failed answer mean no), and a refused key ends in the banner too.
 */
export async function runSearch(c: BrowseChoice, needsKey: boolean, deps: SearchDeps): Promise<SearchOutcome> {
  if (needsKey) {
    const status = await deps.keyStatus().catch(() => undefined);
    if (!status || status.status === "error" || status.data === "missing" || status.data === "unknown") return { kind: "key" };
  }
  const r = await deps.search(searchArgs(c));
  if (r.status === "ok") return { kind: "page", page: r.data };
  if (typeof r.error === "object" && r.error?.kind === "mods_platform_auth") return { kind: "key" };
  return { kind: "error", error: r.error };
}

/**
 * Runs `run` `delayMs` after the last request; every request numbers a new search, so an answer
 * that arrives after a newer request (sent yet or not) is dropped.
 */
export function latestSearch<Q, R>(o: { delayMs: number; run: (q: Q) => Promise<R>; apply: (r: R) => void }) {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let seq = 0;
  const send = (q: Q, mine: number) =>
    void o.run(q).then((r) => {
      if (mine === seq) o.apply(r);
    });
  return {
    request(q: Q) {
      clearTimeout(timer);
      const mine = ++seq;
      timer = setTimeout(() => send(q, mine), o.delayMs);
    },
    /** At once, as "Reload" does. */
    now(q: Q) {
      clearTimeout(timer);
      send(q, ++seq);
    },
    stop() {
      clearTimeout(timer);
      seq++;
    },
  };
}
