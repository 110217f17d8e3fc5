import { describe, expect, it } from "vitest";
import { Catalogue, type Dict } from "../i18n/catalogue";
import en from "../i18n/locales/en.json";
import ru from "../i18n/locales/ru.json";
import { match, normalise, search, searchEntries, tokens, type SearchEntry } from "./search";

function entries(code: string, extra: Record<string, string> = {}): SearchEntry[] {
  const c = new Catalogue({ "en.json": en as Dict, "ru.json": ru as Dict });
  c.current = code;
  return searchEntries((key) => extra[key] ?? c.message(key), ["English", "Language", "Русский", "Язык"]);
}

describe("settings search", () => {
  it("normalises accents but keeps й", () => {
    expect(normalise("  Café Йод ")).toBe("cafe йод");
    expect(tokens("It's a ‘quoted’ word, 42!")).toEqual(["it's", "a", "quoted", "word", "42"]);
  });

  it.each([
    ["lang", "language", "stem"],
    ["languag", "language", "stem"],
    ["langs", "language", "stem"],
    ["lan", "language", "stem"],
    ["java", "java", "exact"],
    ["javas", "jav", undefined],
  ])("matches %s against %s as %s", (q, t, m) => expect(match(q, t)).toBe(m));

  it("finds Language for русский in both locales", () => {
    expect(search("русский", entries("en"))[0].anchor).toBe("appearance.language");
    expect(search("русский", entries("ru"))[0].anchor).toBe("appearance.language");
  });

  it("ranks a label that begins with the query first and leaves out partial matches", () => {
    const r = search("log", entries("en"));
    expect(r[0].anchor).toBe("storage.logRetention");
    expect(search("java zzzz", entries("en"))).toEqual([]);
  });

  it("finds a setting by the texts it shows, and never by the keys of texts not there", () => {
    expect(search("general", entries("en"))).toEqual([]);
    const shown = entries("en", { "settings.general.playing.hideToTray": "Hide to the notification area" });
    expect(search("notification", shown).map((e) => e.anchor)).toEqual(["game.tray"]);
  });
});
