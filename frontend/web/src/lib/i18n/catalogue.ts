// The message catalogue: built-in dictionaries, the locale choice and the translate function.
import IntlMessageFormat from "intl-messageformat";

export type Dict = { [key: string]: string | Dict };
export type Values = Record<string, unknown>;
/** The translate function as the formatters and the error wording take it. */
export type Translate = (key: string, values?: Values) => string;

export interface LocaleEntry {
  code: string;
  dict: Dict;
  endonym: string;
  percent: number;
}

export const FALLBACK = "en";
export const SELECTABLE_PERCENT = 90;

export function leafKeys(dict: Dict, prefix = ""): string[] {
  const out: string[] = [];
  for (const [name, value] of Object.entries(dict)) {
    if (typeof value === "string") out.push(prefix + name);
    else out.push(...leafKeys(value, `${prefix}${name}.`));
  }
  return out;
}

export function lookup(dict: Dict | undefined, key: string): unknown {
  let node: unknown = dict;
  for (const part of key.split(".")) {
    if (node === null || typeof node !== "object") return undefined;
    node = (node as Dict)[part];
  }
  return node;
}

function canonical(tag: string): string | undefined {
  try {
    return Intl.getCanonicalLocales(tag.replace(/_/g, "-"))[0];
  } catch {
    return undefined;
  }
}

function endonymOf(code: string): string {
  try {
    const name = new Intl.DisplayNames([code], { type: "language" }).of(code);
    if (!name || name === code) return code;
    return name.charAt(0).toLocaleUpperCase(code) + name.slice(1);
  } catch {
    return code;
  }
}

/** Builds the locale list from dictionaries by file name ("en.json" gives "en"), sorted by code. */
export function buildLocales(files: Record<string, Dict>): LocaleEntry[] {
  const byCode = new Map<string, Dict>();
  for (const [file, dict] of Object.entries(files)) {
    const base = file.split("/").pop()!.replace(/\.json$/, "");
    const code = base ? canonical(base) : undefined;
    if (code) byCode.set(code, dict);
  }
  const reference = leafKeys(byCode.get(FALLBACK) ?? {});
  return [...byCode.entries()]
    .map(([code, dict]) => {
      const filled = reference.filter((k) => {
        const v = lookup(dict, k);
        return typeof v === "string" && v !== "";
      }).length;
      return {
        code,
        dict,
        endonym: endonymOf(code),
        percent: reference.length === 0 ? 0 : Math.floor((filled * 100) / reference.length),
      };
    })
    .sort((a, b) => (a.code < b.code ? -1 : a.code > b.code ? 1 : 0));
}

interface ParsedTag {
  code: string;
  exact: string;
  language: string;
  script: string;
  region: string;
  hasRegion: boolean;
  maximised: boolean;
}

function parseTag(tag: string): ParsedTag | undefined {
  const canon = canonical(tag);
  if (!canon) return undefined;
  try {
    const own = new Intl.Locale(canon);
    const max = own.maximize();
    return {
      code: tag,
      exact: canon.toLowerCase(),
      language: max.language,
      script: max.script ?? "",
      region: max.region ?? "",
      hasRegion: own.region !== undefined,
      maximised: true,
    };
  } catch {
    const parts = canon.split("-");
    let script = "";
    let region = "";
    for (const p of parts.slice(1)) {
      if (p.length === 1) break;
      if (!script && /^[A-Za-z]{4}$/.test(p)) script = p;
      else if (!region && /^([A-Za-z]{2}|\d{3})$/.test(p)) region = p;
    }
    return { code: tag, exact: canon.toLowerCase(), language: parts[0].toLowerCase(), script, region, hasRegion: region !== "", maximised: false };
  }
}

function best(group: ParsedTag[]): string | undefined {
  const sorted = [...group].sort((a, b) => {
    const ar = a.hasRegion ? 1 : 0;
    const br = b.hasRegion ? 1 : 0;
    if (ar !== br) return ar - br;
    return a.code < b.code ? -1 : a.code > b.code ? 1 : 0;
  });
  return sorted[0]?.code;
}

export function matchSystemLanguage(tag: string | undefined, candidates: string[]): string | undefined {
  if (!tag) return undefined;
  const want = parseTag(tag);
  if (!want) return undefined;
  const parsed = candidates.map(parseTag).filter((p): p is ParsedTag => p !== undefined);
  const exact = parsed.filter((p) => p.exact === want.exact);
  if (exact.length) return best(exact);
  const close = parsed.filter(
    (p) =>
      p.language === want.language &&
      p.script === want.script &&
      (want.maximised || (!p.hasRegion && !p.script)),
  );
  const sameRegion = close.filter((p) => p.region === want.region);
  return best(sameRegion.length ? sameRegion : close);
}

export function chooseLocale(preference: string, codes: string[], systemLanguage: string | undefined, selectable: string[]): string {
  if (preference !== "system" && codes.includes(preference)) return preference;
  const match = matchSystemLanguage(systemLanguage, selectable.filter((c) => codes.includes(c)));
  if (match) return match;
  if (codes.includes(FALLBACK)) return FALLBACK;
  return codes[0] ?? FALLBACK;
}

/** Looks keys up and formats messages for a current locale, with `en` behind every locale. */
export class Catalogue {
  readonly locales: LocaleEntry[];
  private readonly dicts = new Map<string, Dict>();
  private readonly compiled = new Map<string, IntlMessageFormat>();
  private readonly found = new Map<string, string | undefined>();
  current: string | undefined;

  constructor(files: Record<string, Dict>) {
    this.locales = buildLocales(files);
    for (const l of this.locales) this.dicts.set(l.code, l.dict);
  }

  get codes(): string[] {
    return this.locales.map((l) => l.code);
  }

  get selectable(): string[] {
    return this.locales.filter((l) => l.percent >= SELECTABLE_PERCENT).map((l) => l.code);
  }

  private chain(locale: string): string[] {
    const out: string[] = [];
    const parts = locale.split("-");
    for (let n = parts.length; n > 0; n--) out.push(parts.slice(0, n).join("-"));
    if (!out.includes(FALLBACK)) out.push(FALLBACK);
    return out;
  }

  message(key: string): string | undefined {
    const locale = this.current ?? FALLBACK;
    const cacheKey = `${locale}\u0000${key}`;
    if (this.found.has(cacheKey)) return this.found.get(cacheKey);
    let result: string | undefined;
    for (const code of this.chain(locale)) {
      const v = lookup(this.dicts.get(code), key);
      if (typeof v === "string" && v !== "") {
        result = v;
        break;
      }
    }
    this.found.set(cacheKey, result);
    return result;
  }

  /** A key's own text in one locale, without fallback (the search reads each locale's word). */
  messageIn(code: string, key: string): string | undefined {
    const v = lookup(this.dicts.get(code), key);
    return typeof v === "string" && v !== "" ? v : undefined;
  }

  translate(key: string, values?: Values): string {
    const message = this.message(key);
    if (message === undefined) return key;
    if (!values || !this.current) return message;
    const cacheKey = `${this.current}\u0000${message}`;
    try {
      let formatter = this.compiled.get(cacheKey);
      if (!formatter) {
        // Markup is shown as written: tags are plain text.
        formatter = new IntlMessageFormat(message, this.current, undefined, { ignoreTag: true });
        this.compiled.set(cacheKey, formatter);
      }
      return String(formatter.format(values as Record<string, any>));
    } catch (e) {
      console.warn(`[i18n] message "${key}" could not be formatted:`, e);
      return message;
    }
  }
}
