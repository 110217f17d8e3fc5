import { describe, expect, it } from "vitest";
import { avatarHue, avatarLetter, offlineNameProblem } from "./accounts";

describe("offline name rule", () => {
  it.each([
    ["ab", "too_short"],
    ["abc", undefined],
    ["Steve_007", undefined],
    ["abcdefghijklmnop", undefined],
    ["abcdefghijklmnopq", "too_long"],
    ["Иван", "invalid_chars"],
    ["a😀", "too_short"], // an emoji counts as one character
    ["ab😀", "invalid_chars"],
    ["two words", "invalid_chars"],
    ["Zoë", "invalid_chars"],
  ])("%s", (name, want) => expect(offlineNameProblem(name)).toBe(want));
});

describe("letter avatar", () => {
  it("takes the first letter and a hue from the name's code points", () => {
    expect(avatarLetter("  steve")).toBe("S");
    expect(avatarLetter("")).toBe("?");
    expect(avatarHue("a")).toBe(97);
    expect(avatarHue("ab")).toBe((97 * 31 + 98) % 360);
    expect(avatarHue("x".repeat(40))).toBeGreaterThanOrEqual(0);
  });
});

describe("skin cache", () => {
  it("reads a skin once and tries a failed read again", async () => {
    const { createSkinCache } = await import("./accounts");
    let reads = 0;
    let answer: string | undefined = undefined;
    const skin = createSkinCache(async () => (reads++, answer));
    expect(await skin("u")).toBeUndefined();
    answer = "png";
    await Promise.all([skin("u"), skin("u")]);
    expect(reads).toBe(2);
    expect(await skin("u")).toBe("png");
    expect(reads).toBe(2);
  });
});
