import { describe, expect, it } from "vitest";
import { Catalogue, type Dict } from "../i18n/catalogue";
import en from "../i18n/locales/en.json";
import ru from "../i18n/locales/ru.json";
import { ANCHORS, match, normalise, search, tokens, type SearchEntry } from "./search";

function entries(code: string): SearchEntry[] {
  const c = new Catalogue({ "en.json": en as Dict, "ru.json": ru as Dict });
  c.current = code;
  return ANCHORS.map(([anchor, section]) => ({
    anchor,
    section,
    label: c.translate(`settings.search.labels.${anchor}`),
    keywords: [c.translate(`settings.search.keywords.${anchor}`)],
    visible: anchor === "appearance.language" ? ["English", "Русский", "Language", "Язык"] : [],
    sectionName: c.translate(`settings.sections.${section}`),
  }));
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
});
