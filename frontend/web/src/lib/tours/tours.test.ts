import { describe, expect, it } from "vitest";
import { cutout, findTarget, placeContextual, placeFirstRun, type Rect } from "./placement";
import { levelKey } from "./level";

const rect = (left: number, top: number, width: number, height: number): Rect => ({ left, top, width, height, right: left + width, bottom: top + height });
const win = { width: 1200, height: 800 };

describe("tour placement", () => {
  it("grows the cut-out by 6 pixels on every side", () => {
    expect(cutout(rect(10, 20, 30, 40))).toEqual(rect(4, 14, 42, 52));
  });

  it.each([
    ["right of a target in the upper half", rect(60, 100, 40, 40), "right", { left: 116, top: 100 }],
    ["right, bottom-aligned in the lower half", rect(60, 600, 40, 40), "right", { left: 116, bottom: 160 }],
    ["left of a target too near the right edge", rect(900, 100, 200, 40), "right", { left: 900 - 384 - 16, top: 100 }],
    ["in the lower right corner when neither side fits", rect(100, 100, 1000, 40), "right", { left: 1200 - 384 - 16, bottom: 16 }],
    ["below a target", rect(300, 50, 100, 30), "below", { left: 300, top: 92 }],
    ["below, pulled back from the right edge", rect(1000, 50, 100, 30), "below", { left: 1200 - 384 - 16, top: 92 }],
  ] as const)("places the first-run popover %s", (_, target, anchor, want) => {
    expect(placeFirstRun(target, anchor, win)).toEqual(want);
  });

  // The window at its starting size with the instance page's Play at its right, and what a step
  // names at places under the header.
  const small = { width: 820, height: 520 };
  const play = rect(700, 78, 82, 36);
  it.each([
    ["beside its target while the named element is clear of it", play, "right", [rect(89, 140, 40, 28)], 220, { left: 300, top: 78 }],
    ["below its target when beside covers the named element", play, "right", [rect(300, 140, 56, 28)], 220, { left: 420, top: 126 }],
    ["in the lower right corner when below covers it too", play, "right", [rect(400, 140, 80, 28)], 220, { left: 420, bottom: 16 }],
    ["beside when the corner would cover its target and below has no room", rect(700, 440, 82, 36), "right", [rect(300, 400, 56, 28)], 220, { left: 300, bottom: 44 }],
    ["beside when a popover this tall would cover the named element in the corner too", play, "right", [rect(400, 140, 80, 28)], 400, { left: 300, top: 78 }],
    ["in the corner when a below step's named element is under it", rect(300, 140, 56, 28), "below", [rect(320, 200, 80, 30)], 220, { left: 420, bottom: 16 }],
  ] as const)("keeps what a step names uncovered: %s", (_, target, anchor, keep, height, want) => {
    expect(placeFirstRun(target, anchor, small, [...keep], height)).toEqual(want);
  });

  it("centres a step without a target or with a centre anchor", () => {
    expect(placeFirstRun(undefined, "right", win)).toBeUndefined();
    expect(placeFirstRun(rect(1, 1, 1, 1), "centre", win)).toBeUndefined();
  });

  it("puts a contextual popover above its target when it does not fit below, and at the bottom when neither fits", () => {
    expect(placeContextual(rect(100, 100, 50, 20), "below", win, 220)).toEqual({ left: 100, top: 132 });
    expect(placeContextual(rect(100, 700, 50, 20), "below", win, 220)).toEqual({ left: 100, bottom: 800 - 700 + 12 });
    expect(placeContextual(rect(100, 100, 50, 20), "below", { width: 1200, height: 300 }, 220)).toEqual({ left: 100, bottom: 16 });
    expect(placeContextual(rect(100, 5, 50, 20), "right", win)).toEqual({ left: 166, top: 16 });
  });

  it("takes the first marked element that is on screen, skipping hidden copies", () => {
    const el = (r: Rect) => ({ getBoundingClientRect: () => r });
    const doc = (els: ReturnType<typeof el>[]) => ({ querySelectorAll: () => els }) as unknown as Document;
    expect(findTarget(doc([el(rect(0, 0, 0, 0)), el(rect(5, 6, 7, 8))]), "data-tour-ctx", "x")).toEqual(rect(5, 6, 7, 8));
    expect(findTarget(doc([el(rect(0, 0, 0, 0))]), "data-tour-ctx", "x")).toBeUndefined();
    expect(findTarget(doc([el(rect(5, 6, 7, 8))]), "data-tour-ctx", undefined)).toBeUndefined();
  });
});

describe("explanation level", () => {
  it("uses a key unchanged for advanced and with Basic appended for basic", () => {
    expect(levelKey("onboarding.tour.welcome.title", "advanced")).toBe("onboarding.tour.welcome.title");
    expect(levelKey("onboarding.tour.welcome.title", "basic")).toBe("onboarding.tour.welcome.titleBasic");
  });
});
