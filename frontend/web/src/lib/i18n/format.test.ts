import { describe, expect, it } from "vitest";
import { Catalogue, type Dict } from "./catalogue";
import { formatDuration, formatHeap, formatRate, formatRelativeDate, formatRelativeTime, formatSize, loaderNameFromInput } from "./format";
import en from "./locales/en.json";

const c = new Catalogue({ "en.json": en as Dict });
c.current = "en";
const tr = c.translate.bind(c);

describe("formatters", () => {
  it.each<[number | null, string]>([
    [null, ""],
    [0, ""],
    [-5, ""],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1048576 * 1.5, "1.5 MB"],
    [1024 ** 3 * 2, "2.00 GB"],
    [1024 ** 4 * 3, "3.00 TB"],
  ])("size %s", (bytes, text) => expect(formatSize(tr, bytes)).toBe(text));

  it.each<[number, string]>([
    [59_999, "59s ago"],
    [60_000, "1m ago"],
    [3_600_000, "1h ago"],
    [86_400_000 * 3, "3d ago"],
  ])("relative time %i ms ago", (ago, text) => expect(formatRelativeTime(tr, 1_000_000_000_000 - ago, 1_000_000_000_000)).toBe(text));

  it("relative time of nothing is never", () => expect(formatRelativeTime(tr, 0)).toBe("never"));

  it.each<[number, string]>([
    [3_600_000, "today"],
    [30 * 3_600_000, "yesterday"],
    [5 * 86_400_000, "5d ago"],
    [65 * 86_400_000, "2mo ago"],
    [800 * 86_400_000, "2y ago"],
  ])("relative date %i ms ago", (ago, text) => expect(formatRelativeDate(tr, 1e12 - ago, 1e12)).toBe(text));

  it.each<[number | null, string]>([
    [59, "< 1m"],
    [null, "< 1m"],
    [600, "10m"],
    [3660, "1h 1m"],
  ])("duration %s", (s, text) => expect(formatDuration(tr, s)).toBe(text));

  it("rates and heaps", () => {
    expect(formatRate(tr, -1)).toBe("0 B/s");
    expect(formatRate(tr, 2048)).toBe("2.0 KB/s");
    expect(formatRate(tr, 3 * 1048576)).toBe("3.0 MB/s");
    expect(formatHeap(tr, 1536)).toBe("1.5 GB");
    expect(formatHeap(tr, 512)).toBe("512 MB");
  });

  it("reads a typed loader name", () => {
    expect(loaderNameFromInput("  NeoForge ")).toBe("NeoForge");
    expect(loaderNameFromInput("Rift")).toBe("Rift");
  });
});
