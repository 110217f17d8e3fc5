import { describe, expect, it } from "vitest";
import { Catalogue, type Dict } from "../i18n/catalogue";
import en from "../i18n/locales/en.json";
import ru from "../i18n/locales/ru.json";
import type { RangeClause, RangeDescription } from "../bindings";
import { describeRangeWords } from "./words";

function inLocale(code: string) {
  const c = new Catalogue({ "en.json": en as Dict, "ru.json": ru as Dict });
  c.current = code;
  return (key: string, values?: Record<string, unknown>) => c.translate(key, values);
}

const range = (alternatives: RangeClause[][], extra: Partial<RangeDescription> = {}): RangeDescription => ({
  raw: ">=1.2 <2.0",
  family: "maven",
  alternatives,
  unparseable: false,
  soft: false,
  ...extra,
});

const between = (low: string, lowInc: boolean, high: string, highInc: boolean): RangeClause => ({
  kind: "between",
  low,
  low_inclusive: lowInc,
  high,
  high_inclusive: highInc,
});

describe("describeRangeWords", () => {
  it.each<[string, RangeDescription, string, string]>([
    ["unparseable shows raw", range([[{ kind: "at_least", version: "1" }]], { unparseable: true, raw: " ~>weird " }), " ~>weird ", " ~>weird "],
    ["no alternatives shows raw", range([], { raw: "*" }), "*", "*"],
    ["any", range([[{ kind: "any" }]]), "any version", "любая версия"],
    ["soft", range([[{ kind: "soft", version: "1.0" }]]), "1.0 recommended (any version works)", "рекомендуется 1.0 (подойдёт любая версия)"],
    ["exact", range([[{ kind: "exact", version: "1.0" }]]), "exactly 1.0", "строго 1.0"],
    ["single at_least", range([[{ kind: "at_least", version: "1.2" }]]), "1.2 or newer", "1.2 или выше"],
    ["single above", range([[{ kind: "above", version: "1.2" }]]), "newer than 1.2", "выше 1.2"],
    ["single at_most", range([[{ kind: "at_most", version: "2.0" }]]), "2.0 or older", "2.0 или ниже"],
    ["single below", range([[{ kind: "below", version: "2.0" }]]), "older than 2.0", "ниже 2.0"],
    [
      "at_least and below span both sides",
      range([[{ kind: "at_least", version: "1.2" }, { kind: "below", version: "2.0" }]]),
      "from 1.2, but older than 2.0",
      "от 1.2, но ниже 2.0",
    ],
    ["half-open between", range([[between("1.2", true, "2.0", false)]]), "from 1.2, but older than 2.0", "от 1.2, но ниже 2.0"],
    ["open-closed between", range([[between("1.2", false, "2.0", true)]]), "newer than 1.2, but up to 2.0", "выше 1.2, но до 2.0 включительно"],
    [
      "same-side bounds and an exact joined plainly",
      range([[{ kind: "at_least", version: "1" }, { kind: "above", version: "1.1" }, { kind: "exact", version: "1.5" }]]),
      "from 1, newer than 1.1, exactly 1.5",
      "от 1, выше 1.1, строго 1.5",
    ],
    [
      "alternatives joined with or",
      range([[{ kind: "exact", version: "1.0" }], [between("2.0", true, "3.0", false)], [{ kind: "at_least", version: "4" }]]),
      "exactly 1.0, or from 2.0, but older than 3.0, or 4 or newer",
      "строго 1.0; или от 2.0, но ниже 3.0; или 4 или выше",
    ],
    ["empty alternative means anything", range([[]]), "any version", "любая версия"],
  ])("%s", (_, r, english, russian) => {
    expect(describeRangeWords(r, inLocale("en"))).toBe(english);
    expect(describeRangeWords(r, inLocale("ru"))).toBe(russian);
  });
});
