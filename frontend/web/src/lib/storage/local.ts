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
