// The reactive side of the catalogue: the current locale and the language preference.
import { derived, get, writable } from "svelte/store";
import { Catalogue, chooseLocale, type Dict, type Values } from "./catalogue";
import { KEYS, readString, writeString } from "../storage/local";
import { makeErrorWording } from "./errors";

const files = import.meta.glob("./locales/*.json", { eager: true, import: "default" }) as Record<string, Dict>;

export const catalogue = new Catalogue(files);

function systemLanguage(): string | undefined {
  const lang = (globalThis as any).navigator?.language as string | undefined;
  if (!lang) return undefined;
  try {
    Intl.getCanonicalLocales(lang);
    return lang;
  } catch {
    return undefined;
  }
}

function initialPreference(): string {
  return readString(KEYS.locale) ?? "system";
}

/** "system" or a locale code. */
export const languagePreference = writable(initialPreference());
/** The current locale code; the document's `lang` follows it. */
export const locale = writable(pick(get(languagePreference)));

function pick(preference: string): string {
  return chooseLocale(preference, catalogue.codes, systemLanguage(), catalogue.selectable);
}

locale.subscribe((code) => {
  catalogue.current = code;
  const doc = (globalThis as any).document as Document | undefined;
  if (doc) doc.documentElement.lang = code;
});

/** Translates by key; a store so components re-render when the locale changes. */
export const t = derived(locale, () => (key: string, values?: Values) => catalogue.translate(key, values));

/** The plain function, for code outside components; reads the current locale. */
export function translate(key: string, values?: Values): string {
  return catalogue.translate(key, values);
}

export function setLanguagePreference(preference: string) {
  languagePreference.set(preference);
  writeString(KEYS.locale, preference);
  locale.set(pick(preference));
}

/**
 * The language switcher's choice: applied at once, then saved to the settings; when saving
 * fails and nothing else changed the preference meanwhile, the previous one comes back.
 */
export async function selectLanguage(code: string, save: (code: string) => Promise<boolean>) {
  const previous = get(languagePreference);
  setLanguagePreference(code);
  const saved = await save(code).catch(() => false);
  if (!saved && get(languagePreference) === code) setLanguagePreference(previous);
}

const wording = makeErrorWording(translate);
export const describeError = wording.describeError;
export const describeFailure = wording.describeFailure;
export const providerText = wording.providerText;
export const settingsSyncDetail = wording.settingsSyncDetail;
export const settingsSyncNext = wording.settingsSyncNext;
