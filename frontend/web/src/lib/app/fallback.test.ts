import { describe, expect, it } from "vitest";
import { Catalogue, type Dict } from "../i18n/catalogue";
import en from "../i18n/locales/en.json";
import { fallbackText } from "./fallback";

const c = new Catalogue({ "en.json": en as Dict });
c.current = "en";
const t = c.translate.bind(c);

describe("data-folder fallback banner", () => {
  it("counts a fallback without a reason as a missing folder", () => {
    expect(fallbackText(t, undefined, "D:/Q")).toBe(
      'Your data folder "D:/Q" can\'t be found. If it is on a removable drive, reconnect it, then restart Quarnel. Until then this is a temporary session — nothing here is saved to your data folder.',
    );
  });
  it("words both pointer problems alike", () => {
    expect(fallbackText(t, "pointer_corrupt", "x")).toBe(fallbackText(t, "pointer_unreadable", "y"));
  });
});
