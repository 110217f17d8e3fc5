import { describe, expect, it } from "vitest";
import type { ItemPreview, OtherPreview, TransferPreview } from "../bindings";
import { initialTicks, outcomeLines, refusalShown, ruleToSend, selection, shortOfSpace } from "./TransferDialog";

const root = (source: ItemPreview["roots"][number]["source"] = { kind: "local" }) => ({ rel: "x", source, target: null });
const item = (id: ItemPreview["id"], extra: Partial<ItemPreview> = {}): ItemPreview =>
  ({ id, roots: [root()], files: 2, bytes: 1024 * 1024, conflicts: 0, skipped: 0, refusal: null, ...extra });
const other = (name: string, extra: Partial<OtherPreview> = {}): OtherPreview =>
  ({ name, root: root(), files: 1, bytes: 10, conflicts: 0, skipped: 0, refusal: null, ...extra });

const preview: TransferPreview = {
  items: [item("schematics", { conflicts: 3 }), item("xaero", { refusal: { kind: "overlap", rel: "xaero" } }), item("bobby")],
  other: [other("cache"), other("linked", { refusal: { kind: "inner_link", rel: "linked" } })],
  target_free_mb: 2,
};

describe("transfer dialog", () => {
  it("ticks copyable items only, and never sends a refused row", () => {
    const ticks = initialTicks(preview);
    expect(ticks).toEqual({ items: ["schematics", "bobby"], other: [] });
    expect(selection(preview, { items: ["xaero", "bobby"], other: ["cache", "linked"] })).toEqual({ items: ["bobby"], other: ["cache"] });
  });

  it("sends replace when the chosen rows have no conflict, whatever was picked", () => {
    expect(ruleToSend(preview, { items: ["bobby"], other: [] }, "keep_existing")).toBe("replace");
    expect(ruleToSend(preview, { items: ["schematics"], other: [] }, "keep_existing")).toBe("keep_existing");
  });

  it("warns only when the chosen rows need more than the drive has", () => {
    expect(shortOfSpace(preview, { items: ["schematics"], other: [] })).toBeUndefined();
    expect(shortOfSpace(preview, { items: ["schematics", "bobby"], other: ["cache"] })).toEqual({ need: 2 * 1024 * 1024 + 10, free: 2 * 1024 * 1024 });
    expect(shortOfSpace({ ...preview, target_free_mb: null }, { items: ["schematics", "bobby"], other: [] })).toBeUndefined();
  });

  it.each([
    ["a broken link its root already names", { kind: "broken_link", rel: "a" }, { kind: "broken_link", target: "/gone" }, false],
    ["a broken link of a local root", { kind: "broken_link", rel: "a" }, { kind: "local" }, true],
    ["an unreadable root already named", { kind: "unreadable", rel: "a", reason: "denied" }, { kind: "unreadable", reason: "denied" }, false],
    ["an overlap", { kind: "overlap", rel: "a" }, { kind: "linked", target: "/t" }, true],
  ] as const)("says %s once", (_, refusal, source, shown) => {
    expect(refusalShown({ refusal: refusal as never, roots: [root(source as never)] })).toBe(shown);
  });

  it("words the outcome, leaving out empty counts", () => {
    const tr = (key: string, v?: Record<string, unknown>) => `${key}:${JSON.stringify(v)}`;
    expect(outcomeLines(tr, { copied: 5, replaced: 0, kept_existing: 0, skipped: 0, replaced_kept_at: null })).toEqual(['instance.transfer.copiedLine:{"count":5}']);
    expect(outcomeLines(tr, { copied: 5, replaced: 2, kept_existing: 1, skipped: 3, replaced_kept_at: "/k" })).toEqual([
      'instance.transfer.copiedLine:{"count":5}', 'instance.transfer.replacedKeptLine:{"count":2,"folder":"/k"}', 'instance.transfer.keptLine:{"count":1}', 'instance.transfer.skippedLine:{"count":3}',
    ]);
    expect(outcomeLines(tr, { copied: 1, replaced: 1, kept_existing: 0, skipped: 0, replaced_kept_at: null })[1]).toBe('instance.transfer.replacedBinLine:{"count":1}');
  });
});
