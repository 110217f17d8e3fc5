// Finds settings by their labels, texts and keywords in the current language.

export type Section = "appearance" | "game" | "integrations" | "privacy" | "storage" | "updates" | "help" | "about";
export const SECTIONS: Section[] = ["appearance", "game", "integrations", "privacy", "storage", "updates", "help", "about"];

export const ANCHORS: [anchor: string, section: Section][] = [
  ["appearance.language", "appearance"], ["appearance.rainbowIcons", "appearance"], ["appearance.iconZoom", "appearance"],
  ["appearance.sidebarButtons", "appearance"], ["game.tray", "game"], ["game.serverPing", "game"],
  ["game.settingsSync", "game"], ["game.gpu", "game"], ["game.java", "game"], ["integrations.curseforgeKey", "integrations"],
  ["integrations.aiTranslation", "integrations"], ["integrations.discord", "integrations"], ["privacy.overview", "privacy"],
  ["storage.dataLocation", "storage"], ["storage.openDataFolder", "storage"], ["storage.cache", "storage"],
  ["storage.modMetadataCache", "storage"], ["storage.logRetention", "storage"], ["updates.startupCheck", "updates"],
  ["updates.changelog", "updates"], ["help.tipsLevel", "help"], ["help.replayTours", "help"], ["help.support", "help"],
  ["help.logFolder", "help"], ["about.repo", "about"], ["about.versionInfo", "about"], ["about.privacyPolicy", "about"],
  ["about.license", "about"],
];

/** Settings whose part of Quarnel is not there yet: neither listed nor found. */
export const NOT_YET = new Set<string>();
/** The sections that have at least one setting to show. */
export const SHOWN_SECTIONS = SECTIONS.filter((s) => ANCHORS.some(([a, sec]) => sec === s && !NOT_YET.has(a)));

const each = (stem: string, names: string[]) => names.map((n) => `${stem}.${n}`);

/** The texts each setting shows itself, which count for the search too. */
export const VISIBLE_KEYS: Record<string, string[]> = {
  "appearance.language": ["settings.general.appearance.language"],
  "appearance.rainbowIcons": ["settings.general.appearance.rainbowIcons"],
  "appearance.iconZoom": ["settings.general.appearance.iconZoom"],
  "appearance.sidebarButtons": ["settings.general.appearance.sidebarButtons.title"],
  "game.tray": each("settings.general.playing", ["title", "startWindowLabel", "keep", "minimise", "hideToTray"]),
  "game.serverPing": each("settings.general.serverPing", ["title", "label"]),
  "game.settingsSync": each("settings.general.settingsSync", ["title", "label"]),
  "game.gpu": each("settings.general.gpu", ["title", "label"]),
  "game.java": each("settings.general.java", ["title", "intro"]),
  "integrations.curseforgeKey": each("settings.curseforge", ["title", "inputLabelNew"]),
  "integrations.aiTranslation": each("settings.aiTranslation", ["title", "consentLabel", "providerLabel", "keyLabel", "endpointLabel"]),
  "integrations.discord": each("settings.general.discord", ["title", "label"]),
  "privacy.overview": ["settings.sections.privacy", "settings.privacy.title"],
  "storage.dataLocation": ["settings.storage.dataLocation.heading"],
  "storage.openDataFolder": ["settings.storage.dataLocation.openDataFolderBtn"],
  "storage.cache": each("settings.storage", ["cacheTitle", "clearBtn"]),
  "storage.modMetadataCache": each("settings.general.modMetadataCache", ["title", "ttlLabel"]),
  "storage.logRetention": each("settings.general.logRetention", ["title", "enableLabel"]),
  "updates.startupCheck": each("settings.general.updates", ["title", "startupLabel", "autoLabel", "checkBtn"]),
  "updates.changelog": ["settings.changelog.title"],
  "help.tipsLevel": each("settings.general.tips", ["title", "levelLabel"]),
  "help.replayTours": each("settings.general.onboarding", ["title", "replayBtn"]),
  "help.support": each("settings.help.support", ["title", "reportBug"]),
  "help.logFolder": ["settings.help.support.openLogFolder"],
  "about.repo": ["settings.about.viewOnGitHub"],
  "about.versionInfo": ["settings.about.copyVersionInfo"],
  "about.privacyPolicy": ["settings.about.privacyPolicy"],
  "about.license": ["settings.about.readLicense"],
};

/**
 * The search index in the current language. `message` gives a key's text or none: a setting
 * whose section is not there yet has no texts of its own, and a raw key must never be searched.
 */
export function searchEntries(
  message: (key: string) => string | undefined,
  languageNames: string[],
): SearchEntry[] {
  const texts = (keys: string[]) => keys.map(message).filter((t): t is string => t !== undefined);
  return ANCHORS.filter(([anchor]) => !NOT_YET.has(anchor)).map(([anchor, section]) => ({
    anchor,
    section,
    label: message(`settings.search.labels.${anchor}`) ?? anchor,
    keywords: texts([`settings.search.keywords.${anchor}`]),
    visible: [...texts(VISIBLE_KEYS[anchor]), ...(anchor === "appearance.language" ? languageNames : [])],
    sectionName: message(`settings.sections.${section}`) ?? section,
  }));
}

export interface SearchEntry {
  anchor: string;
  section: Section;
  label: string;
  visible: string[];
  keywords: string[];
  sectionName: string;
}

export function normalise(text: string): string {
  return text
    .replace(/й/g, "\u0001").replace(/Й/g, "\u0002")
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase()
    .replace(/\u0001|\u0002/g, "й")
    .trim();
}

export function tokens(text: string): string[] {
  return normalise(text)
    .split(/[^\p{L}\p{N}'’]+/u)
    .map((t) => t.replace(/^['’]+|['’]+$/g, ""))
    .filter(Boolean);
}

type Match = "exact" | "stem" | undefined;

export function match(query: string, target: string): Match {
  if (query === target) return "exact";
  if (query.length <= 3) return target.startsWith(query) ? "stem" : undefined;
  let common = 0;
  while (common < query.length && common < target.length && query[common] === target[common]) common++;
  return common >= 4 && common >= Math.min(query.length, target.length) - 2 ? "stem" : undefined;
}

const WEIGHTS = { label: 15, visible: 10, keywords: 5, section: 0 } as const;

export function score(query: string, entry: SearchEntry): number | undefined {
  const q = tokens(query);
  if (q.length === 0) return undefined;
  const fields: [number, string[]][] = [
    [WEIGHTS.label, tokens(entry.label)],
    [WEIGHTS.visible, entry.visible.flatMap(tokens)],
    [WEIGHTS.keywords, entry.keywords.flatMap(tokens)],
    [WEIGHTS.section, tokens(entry.sectionName)],
  ];
  let total = 0;
  for (const token of q) {
    let bestScore: number | undefined;
    for (const [weight, field] of fields) {
      for (const target of field) {
        const m = match(token, target);
        if (!m) continue;
        const s = (m === "exact" ? 20 : 0) + weight;
        if (bestScore === undefined || s > bestScore) bestScore = s;
      }
    }
    if (bestScore === undefined) return undefined;
    total += bestScore;
  }
  const label = normalise(entry.label);
  const whole = normalise(query);
  if (label.startsWith(whole)) total += 100;
  else {
    const lt = tokens(entry.label);
    const run = lt.some((_, i) => q.every((t, j) => lt[i + j]?.includes(t)));
    if (run) total += 60;
  }
  return total;
}

export function search(query: string, entries: SearchEntry[]): SearchEntry[] {
  return entries
    .map((entry, index) => ({ entry, index, s: score(query, entry) }))
    .filter((r) => r.s !== undefined)
    .sort((a, b) => b.s! - a.s! || a.index - b.index)
    .map((r) => r.entry);
}
