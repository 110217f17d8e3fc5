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
    let fail = true;
    const skin = createSkinCache(async () => {
      reads++;
      if (fail) throw new Error("offline");
      return "png";
    });
    expect(await skin("u")).toBeUndefined();
    fail = false;
    await Promise.all([skin("u"), skin("u")]);
    expect(reads).toBe(2);
    expect(await skin("u")).toBe("png");
    expect(reads).toBe(2);
  });

  it("keeps an answer of no skin, so an account without one is asked once", async () => {
    const { createSkinCache } = await import("./accounts");
    let reads = 0;
    const skin = createSkinCache(async () => (reads++, undefined));
    expect([await skin("offline"), await skin("offline")]).toEqual([undefined, undefined]);
    expect(reads).toBe(1);
  });
});

describe("Microsoft sign-in", () => {
  it("lets a new sign-in start after the wait was cancelled, and only the newest answer clears the mark", async () => {
    const { get } = await import("svelte/store");
    const { setTransport } = await import("../ipc");
    const { toasts } = await import("../widgets/toasts");
    const { signInWithMicrosoft, signingIn, stopWaitingForSignIn } = await import("./accountActions");
    const finish: ((v: unknown) => void)[] = [];
    const asked: string[] = [];
    setTransport({
      async invoke(cmd) {
        asked.push(cmd);
        if (cmd === "begin_microsoft_signin") return new Promise((r) => finish.push(r));
        return cmd === "list_accounts" ? [] : null;
      },
      connect: () => undefined,
    });
    const first = signInWithMicrosoft();
    await Promise.resolve();
    expect(get(signingIn)).toBe(true);
    stopWaitingForSignIn();
    expect(get(signingIn)).toBe(false);
    const second = signInWithMicrosoft();
    await Promise.resolve();
    expect(asked.filter((c) => c === "begin_microsoft_signin")).toHaveLength(2);
    // The first sign-in finishes in the browser later: still announced, while the second waits on.
    finish[0]({ id: "ms-1", kind: "microsoft", name: "Steve", uuid: "u", expires_at: 1 });
    await first;
    expect(get(toasts).map((t) => t.title)).toContain("Signed in with Microsoft");
    expect(get(signingIn)).toBe(true);
    finish[1]({ id: "ms-1", kind: "microsoft", name: "Steve", uuid: "u", expires_at: 1 });
    await second;
    expect(get(signingIn)).toBe(false);
    setTransport(undefined);
  });
});
