import { describe, expect, it } from "vitest";
import { get } from "svelte/store";
import { locale } from "../i18n";
import { targetLang } from "./state";

describe("the target language", () => {
  it("follows the interface language applied after start until one is chosen, then keeps it", () => {
    locale.set("en");
    expect(get(targetLang)).toBe("en");
    // The saved settings apply once they are read: the page turns Russian, and so does the target.
    locale.set("ru");
    expect(get(targetLang)).toBe("ru");
    targetLang.set("de_de");
    locale.set("en");
    expect(get(targetLang)).toBe("de_de");
  });
});
