import { describe, expect, it, vi } from "vitest";
import { get } from "svelte/store";
import { bulkResultToast, runBulk, selectionSet, shortList } from "./bulk";
import { Catalogue, type Dict } from "../i18n/catalogue";
import en from "../i18n/locales/en.json";

const c = new Catalogue({ "en.json": en as Dict });
c.current = "en";
const t = c.translate.bind(c);

describe("bulk actions", () => {
  it("reports five items with two failing for the same reason as one line", async () => {
    const order: string[] = [];
    const items = ["a", "b", "c", "d", "e"];
    const result = await runBulk(
      items,
      async (x) => (order.push(x), x === "b" || x === "d" ? { status: "error", error: { kind: "instance_busy" } } : { status: "ok", data: null }),
      () => "busy",
      (x) => x.toUpperCase(),
    );
    expect(order).toEqual(items);
    expect(result).toEqual({ total: 5, ok: 3, failed: 2, reasons: [{ names: "B, D", reason: "busy" }] });
    const toasts = { success: vi.fn(() => 1), warning: vi.fn(() => 2) };
    bulkResultToast(t, toasts, result, { done: "ui.bulk.enabled", partial: "ui.bulk.enabledFailed" });
    expect(toasts.warning).toHaveBeenCalledWith("Enabled 3 of 5, 2 failed", [{ names: "B, D", reason: "busy" }]);
  });

  it("words a thrown failure by its message", async () => {
    const r = await runBulk([1], async () => {
      throw new Error("gone");
    }, String, String);
    expect(r.reasons).toEqual([{ names: "1", reason: "gone" }]);
  });

  it("shortens long name lists", () => {
    expect(shortList(t, ["a", "b", "c", "d", "e", "f"])).toBe("a, b, c, d, e, f");
    expect(shortList(t, ["a", "b", "c", "d", "e", "f", "g"])).toBe("a, b, c, d, e and 2 more");
  });

  it("prunes the selection to the visible rows and empties it for another owner", () => {
    const s = selectionSet();
    s.setVisible(["1", "2", "3"], "inst-a");
    s.toggle("1", true);
    s.toggle("3", true);
    expect(get(s).indeterminate).toBe(true);
    s.setVisible(["1", "2"], "inst-a");
    expect([...get(s).selected]).toEqual(["1"]);
    s.toggleAll(true);
    expect(get(s).allSelected).toBe(true);
    s.setVisible(["1", "2"], "inst-b");
    expect(get(s).count).toBe(0);
  });
});
