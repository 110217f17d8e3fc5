import { describe, expect, it } from "vitest";
import {
  createTypeAhead, filterOptions, firstEnabled, initialActive, lastEnabled, placeList, stepEnabled, TYPE_AHEAD_MS, type SelectOption,
} from "./select";
import { qualifies, tooltipOptions } from "./tooltip";

const opt = (label: string, disabled = false): SelectOption => ({ value: label.toLowerCase(), label, disabled });
// Disabled options at both ends and in the middle.
const options = [opt("Apple", true), opt("Banana"), opt("Blueberry", true), opt("Cherry"), opt("Blackberry"), opt("Date", true)];

describe("moving over options", () => {
  it.each([
    ["down from Banana skips the disabled one", 1, 1, 3],
    ["down from Cherry", 3, 1, 4],
    ["down from the last enabled stays", 4, 1, 4],
    ["up from Cherry skips the disabled one", 3, -1, 1],
    ["up from the first enabled stays", 1, -1, 1],
  ] as const)("%s", (_, from, step, to) => expect(stepEnabled(options, from, step)).toBe(to));

  it("finds the ends among enabled options and opens on the chosen one only when it is enabled", () => {
    expect([firstEnabled(options), lastEnabled(options)]).toEqual([1, 4]);
    expect(initialActive(options, "cherry")).toBe(3);
    expect(initialActive(options, "apple")).toBe(1);
    expect(initialActive(options, undefined)).toBe(1);
    expect(firstEnabled([opt("x", true)])).toBe(-1);
  });
});

describe("type-ahead", () => {
  it("matches both letters typed within the pause, skipping disabled options", () => {
    let now = 0;
    const ahead = createTypeAhead(() => now);
    // "b" alone: the first enabled option starting with b.
    expect(ahead.type(options, "b")).toBe(1);
    now += 200;
    // "bl": Blueberry is disabled, so Blackberry, not Banana.
    expect(ahead.type(options, "L")).toBe(4);
  });

  it("starts again after the pause", () => {
    let now = 0;
    const ahead = createTypeAhead(() => now);
    expect(ahead.type(options, "b")).toBe(1);
    now += TYPE_AHEAD_MS + 1;
    expect(ahead.type(options, "c")).toBe(3);
    now += 100;
    expect(ahead.type(options, "x")).toBe(-1);
    now += TYPE_AHEAD_MS;
    // Still within the pause after the miss: "cxc" matches nothing.
    expect(ahead.type(options, "c")).toBe(-1);
  });
});

describe("filtering", () => {
  const list = ["Alpha", "Beta pack", "ALPHABET", "Ёлка"].map((name) => ({ value: name, label: `${name} · Fabric 1.21`, name }));
  it.each([
    ["", 4],
    ["  ", 4],
    [" alpha ", 2],
    ["PACK", 1],
    ["ёл", 1],
    // The filter reads the name only, not the loader in the label.
    ["fabric", 0],
  ])("%j keeps %i", (q, n) => expect(filterOptions(list, q, (o) => o.name)).toHaveLength(n));
});

describe("placing the list", () => {
  const tall = { width: 400, height: 600 };
  it.each([
    ["under a button near the top", tall, { top: 40, bottom: 72, left: 20, width: 200 }, 180, { top: 76, upwards: false, maxHeight: 240, left: 20 }],
    ["above a button near the bottom", tall, { top: 500, bottom: 532, left: 20, width: 200 }, 180, { bottom: 104, upwards: true, maxHeight: 240 }],
    // Little room either way, more below: it stays below and shrinks to the room.
    ["below when below is larger", { width: 400, height: 480 }, { top: 200, bottom: 232, left: 20, width: 200 }, 180, { top: 236, upwards: false, maxHeight: 236 }],
    ["kept 8 px inside on the right", tall, { top: 40, bottom: 72, left: 300, width: 80 }, 200, { left: 192, minWidth: 80 }],
    ["never wider than the window", tall, { top: 40, bottom: 72, left: 0, width: 500 }, 500, { left: 8, minWidth: 384, maxWidth: 384 }],
  ])("%s", (_, viewport, button, listWidth, want) => expect(placeList(button, listWidth, viewport)).toMatchObject(want));
});

describe("tooltip options", () => {
  const el = (scrollWidth: number, clientWidth: number) => ({ scrollWidth, clientWidth });
  it.each([
    ["a text", "Hi", el(10, 10), true],
    ["a blank text", "  ", el(10, 10), false],
    ["clipped-only on a fitting element", { text: "Long", whenOverflowing: true }, el(10, 10), false],
    ["clipped-only on a clipped element", { text: "Long", whenOverflowing: true }, el(30, 10), true],
    ["clipped-only with its own check", { text: "Long", whenOverflowing: true, alsoClipped: () => true }, el(10, 10), true],
  ] as const)("%s", (_, given, element, shown) => expect(qualifies(element, tooltipOptions(given))).toBe(shown));
});
