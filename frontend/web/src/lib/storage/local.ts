// The web view's local storage: view preferences only. A failing storage is ignored; a
// missing or malformed value means the default.

export const KEYS = {
  locale: "locale",
  theme: "theme",
  iconZoom: "quarnel.fx.iconZoom",
  rainbowIcons: "quarnel.fx.rainbowIcons",
  mode: "quarnel.ui.mode",
  selectedServer: "quarnel.ui.selectedServer",
  gettingStartedOpen: "quarnel.ui.gettingStartedOpen",
  homeAside: "quarnel.ui.homeAside",
  jumpInOpen: "quarnel.ui.jumpInOpen",
  jumpInHeight: "quarnel.ui.jumpInHeight",
  diagnosisDismissed: "quarnel.diagnosisDismissed",
  attentionCollapsed: "quarnel.attentionCollapsed",
  browserPrefs: "quarnel.browserPrefs",
  modpackBrowseState: "quarnel.modpackBrowseState",
  skinEditorBackground: "quarnel.skinEditorBackground",
  skinPalette: "quarnel.skinPalette",
  logsWrap: "quarnel.logs.wrap",
  logsFold: "quarnel.logs.fold",
  logsCompact: "quarnel.logs.compact",
  logsLevels: "quarnel.logs.levels",
  logsCapBytes: "quarnel.logs.cap_bytes",
} as const;

export const tourDoneKey = (area: string, version: string) => `quarnel.tour.${area}.${version}.done`;

function storage(): Storage | undefined {
  try {
    return (globalThis as any).localStorage as Storage | undefined;
  } catch {
    return undefined;
  }
}

export function readString(key: string): string | undefined {
  try {
    return storage()?.getItem(key) ?? undefined;
  } catch {
    return undefined;
  }
}

export function writeString(key: string, value: string): void {
  try {
    storage()?.setItem(key, value);
  } catch {
    // a full or blocked storage only loses a view preference
  }
}

export function remove(key: string): void {
  try {
    storage()?.removeItem(key);
  } catch {
    // see writeString
  }
}

export function readBool(key: string, fallback: boolean): boolean {
  const v = readString(key);
  return v === "true" ? true : v === "false" ? false : fallback;
}

/** A JSON value checked by `accept`; anything unreadable gives the default. */
export function readJson<T>(key: string, fallback: T, accept: (v: unknown) => v is T): T {
  const text = readString(key);
  if (text === undefined) return fallback;
  try {
    const v = JSON.parse(text);
    return accept(v) ? v : fallback;
  } catch {
    return fallback;
  }
}

export interface BrowserPrefs {
  pageSize: number;
  layout: "grid" | "list";
  installedPageSize: number;
}
export const DEFAULT_BROWSER_PREFS: BrowserPrefs = { pageSize: 20, layout: "grid", installedPageSize: 50 };

export function readBrowserPrefs(): BrowserPrefs {
  const isPrefs = (v: unknown): v is BrowserPrefs => {
    const p = v as BrowserPrefs;
    return (
      typeof p === "object" && p !== null &&
      Number.isInteger(p.pageSize) && p.pageSize > 0 &&
      (p.layout === "grid" || p.layout === "list") &&
      Number.isInteger(p.installedPageSize) && p.installedPageSize > 0
    );
  };
  return readJson(KEYS.browserPrefs, DEFAULT_BROWSER_PREFS, isPrefs);
}

export type ModpackSourceChoice = "modrinth" | "curseforge" | "ftb" | "atlauncher";
export type ModpackLoaderChoice = "" | "vanilla" | "fabric" | "quilt" | "forge" | "neoforge";
export type ModpackSortChoice = "relevance" | "downloads" | "newest" | "updated";
export interface ModpackBrowseState {
  source: ModpackSourceChoice;
  mcFilter: string;
  loaderFilter: ModpackLoaderChoice;
  sortChoice: ModpackSortChoice;
}
export const MODPACK_SOURCES: readonly ModpackSourceChoice[] = ["modrinth", "curseforge", "ftb", "atlauncher"];
export const MODPACK_LOADERS: readonly ModpackLoaderChoice[] = ["vanilla", "fabric", "quilt", "forge", "neoforge"];
export const MODPACK_SORTS: readonly ModpackSortChoice[] = ["relevance", "downloads", "newest", "updated"];
export const DEFAULT_MODPACK_BROWSE: ModpackBrowseState = { source: "modrinth", mcFilter: "", loaderFilter: "", sortChoice: "relevance" };

/** Field by field: one bad value costs only that field its stored choice. */
export function readModpackBrowseState(): ModpackBrowseState {
  let v: any;
  try {
    v = JSON.parse(readString(KEYS.modpackBrowseState) ?? "null");
  } catch {
    v = null;
  }
  if (typeof v !== "object" || v === null || Array.isArray(v)) return { ...DEFAULT_MODPACK_BROWSE };
  const pick = <T>(x: unknown, allowed: readonly T[], fallback: T) => (allowed.includes(x as T) ? (x as T) : fallback);
  return {
    source: pick(v.source, MODPACK_SOURCES, DEFAULT_MODPACK_BROWSE.source),
    mcFilter: typeof v.mcFilter === "string" ? v.mcFilter : DEFAULT_MODPACK_BROWSE.mcFilter,
    loaderFilter: pick(v.loaderFilter, MODPACK_LOADERS, DEFAULT_MODPACK_BROWSE.loaderFilter),
    sortChoice: pick(v.sortChoice, MODPACK_SORTS, DEFAULT_MODPACK_BROWSE.sortChoice),
  };
}

export const writeModpackBrowseState = (s: ModpackBrowseState) => writeString(KEYS.modpackBrowseState, JSON.stringify(s));
