// Our own changelog: reading its text, matching a translation to the English entries, and
// choosing what the What's new notice and the Home card show.
import english from "./changelog/en.md?raw";

export const KINDS = ["added", "changed", "fixed", "deprecated", "removed", "security"] as const;
export type SectionKind = (typeof KINDS)[number] | "other";

export interface ChangelogSection {
  kind: SectionKind;
  heading: string;
  items: string[];
}
export interface ChangelogEntry {
  version: string;
  date?: string;
  url?: string;
  sections: ChangelogSection[];
}

const LINK = /^\[([^\]]+)\]:\s+(\S+)\s*$/;
const ENTRY = /^##\s+\[([^\]]+)\](?:\s*[—–-]\s*(.*?))?\s*$/;
const SECTION = /^###\s+(.+?)\s*$/;
const ITEM = /^[-*] (.*)$/;

export function parseChangelog(text: string): ChangelogEntry[] {
  const entries: ChangelogEntry[] = [];
  const urls = new Map<string, string>();
  let entry: ChangelogEntry | undefined;
  let section: ChangelogSection | undefined;
  let continuing = false;
  for (const line of text.split(/\r?\n/)) {
    const link = LINK.exec(line);
    if (link) {
      urls.set(link[1], link[2]);
      continuing = false;
      continue;
    }
    const head = ENTRY.exec(line);
    if (head) {
      entry = { version: head[1], sections: [], ...(head[2] ? { date: head[2] } : {}) };
      entries.push(entry);
      section = undefined;
      continuing = false;
      continue;
    }
    if (!entry) continue;
    const sec = SECTION.exec(line);
    if (sec) {
      const lower = sec[1].toLowerCase();
      section = { kind: (KINDS as readonly string[]).includes(lower) ? (lower as SectionKind) : "other", heading: sec[1], items: [] };
      entry.sections.push(section);
      continuing = false;
      continue;
    }
    const item = section && ITEM.exec(line);
    if (item && section) {
      section.items.push(item[1].trim());
      continuing = true;
    } else if (line.trim() === "") {
      continuing = false;
    } else if (continuing && section) {
      section.items[section.items.length - 1] += " " + line.trim();
    }
  }
  for (const e of entries) {
    const url = urls.get(e.version);
    if (url) e.url = url;
  }
  return entries;
}

export const englishChangelog = parseChangelog(english);

// Translations load when a language other than English first needs them.
const translations = import.meta.glob<string>(["./changelog/*.md", "!./changelog/en.md"], { query: "?raw", import: "default" });

/** The parsed translation for `locale`: "missing" when there is none, "failed" when it could not be read. */
export async function loadTranslation(locale: string, files: Record<string, () => Promise<string>> = translations): Promise<Translation> {
  const load = files[`./changelog/${locale.split("-")[0]}.md`];
  if (!load) return "missing";
  try {
    const entries = parseChangelog(await load());
    return entries.length > 0 ? entries : "failed";
  } catch {
    return "failed";
  }
}
export type Translation = ChangelogEntry[] | "missing" | "failed";

export type TranslationState = "full" | "partial" | "none";
export interface ShownEntry {
  entry: ChangelogEntry;
  state: TranslationState;
}
export interface Localised {
  entries: ShownEntry[];
  /** A note about the whole changelog; without one, each entry's state has its own. */
  note?: "noTranslation" | "loadFailed";
}

/**
 * The entries in the UI language: a translated entry is used when its shape (sections and their
 * item counts) equals the English one; otherwise the English entry is shown.
 */
export function localise(entries: ChangelogEntry[], locale: string, translation: Translation | undefined): Localised {
  if (locale.split("-")[0] === "en") return { entries: entries.map((entry) => ({ entry, state: "full" })) };
  if (translation === "missing" || translation === undefined) return { entries: entries.map((entry) => ({ entry, state: "none" })), note: "noTranslation" };
  if (translation === "failed") return { entries: entries.map((entry) => ({ entry, state: "none" })), note: "loadFailed" };
  const byVersion = new Map(translation.map((e) => [e.version, e]));
  return {
    entries: entries.map((entry) => {
      const other = byVersion.get(entry.version);
      const sameShape =
        other !== undefined &&
        other.sections.length === entry.sections.length &&
        other.sections.every((s, i) => s.items.length === entry.sections[i].items.length);
      if (!other || !sameShape) return { entry, state: "none" };
      const pairs = entry.sections.flatMap((s, i) => s.items.map((item, j) => item !== other.sections[i].items[j]));
      const changed = pairs.filter(Boolean).length;
      const state: TranslationState = changed === pairs.length ? "full" : changed === 0 ? "none" : "partial";
      const sections = entry.sections.map((s, i) => ({ ...s, heading: other.sections[i].heading, items: other.sections[i].items }));
      return { entry: { ...entry, sections }, state };
    }),
  };
}

const hasItems = (e: ChangelogEntry) => e.sections.some((s) => s.items.length > 0);
export const isUnreleased = (version: string) => version.toLowerCase() === "unreleased";

/**
 * What the What's new notice offers after an update from `seen` to `running` (entries are listed
 * newest first): nothing on a first start, only the running version's entry when `seen` is not
 * listed, every entry from the running version down to `seen` when `seen` is older.
 */
export function pickWhatsNew(entries: ChangelogEntry[], running: string, seen: string | null | undefined): ChangelogEntry[] {
  if (seen === null || seen === undefined) return [];
  const at = entries.findIndex((e) => e.version === running);
  if (at < 0) return [];
  const from = entries.findIndex((e) => e.version === seen);
  if (from < 0) return [entries[at]];
  return from > at ? entries.slice(at, from) : [];
}

/** Whether a picked set has anything to show. */
export const anySection = (entries: ChangelogEntry[]) => entries.some((e) => e.sections.length > 0);

/**
 * The Home card: the first entry with an item (an unreleased one named after the running
 * version) and its first item in the UI language as plain text. None without such an entry or a
 * version to name it by.
 */
export function newsCard(entries: ChangelogEntry[], running: string | undefined, locale: string, translation: Translation | undefined) {
  const first = entries.find(hasItems);
  if (!first) return undefined;
  const unreleased = isUnreleased(first.version);
  if (unreleased && !running) return undefined;
  const entry = unreleased ? { ...first, version: running! } : first;
  const [shown] = localise([first], locale, translation).entries;
  const excerpt = plainText(shown.entry.sections.find((s) => s.items.length > 0)?.items[0] ?? "");
  return { entry, unreleased, excerpt };
}

export type Inline = { text: string; bold: boolean; code: boolean };

/** An item's text as runs of plain, bold and code text ("**bold**", "`code`", code inside bold). */
export function inlineRuns(text: string): Inline[] {
  const runs: Inline[] = [];
  let bold = false;
  let i = 0;
  let plain = "";
  const flush = () => {
    if (plain) runs.push({ text: plain, bold, code: false });
    plain = "";
  };
  while (i < text.length) {
    if (text.startsWith("**", i) && (bold || text.indexOf("**", i + 2) > i + 2)) {
      flush();
      bold = !bold;
      i += 2;
    } else if (text[i] === "`" && text.indexOf("`", i + 1) > i) {
      flush();
      const end = text.indexOf("`", i + 1);
      runs.push({ text: text.slice(i + 1, end), bold, code: true });
      i = end + 1;
    } else {
      plain += text[i++];
    }
  }
  flush();
  return runs;
}

export const plainText = (text: string) => inlineRuns(text).map((r) => r.text).join("");
