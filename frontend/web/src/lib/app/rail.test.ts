import { describe, expect, it } from "vitest";
import { recentInstances } from "./rail";

const inst = (id: string, created = 0) => ({ id, name: id.toUpperCase(), created_unix_ms: created });

describe("recent instances of the rail", () => {
  it("puts running games first, then the played ones newest first, then the active one", () => {
    const list = [inst("a", 1), inst("b", 2), inst("c", 3), inst("d", 4), inst("e", 5)];
    const ids = recentInstances(list, (id) => id === "d", { a: 10, b: 30, c: 30 }, "e").map((i) => i.id);
    // b and c were played at the same time: the newer creation goes first.
    expect(ids).toEqual(["d", "c", "b", "a", "e"]);
  });

  it("keeps five and leaves the active one out when the five are full", () => {
    const list = ["a", "b", "c", "d", "e", "f", "g"].map((id, n) => inst(id, n));
    const played = Object.fromEntries(list.map((i, n) => [i.id, 100 + n]));
    const ids = recentInstances(list, () => false, played, "a").map((i) => i.id);
    expect(ids).toEqual(["g", "f", "e", "d", "c"]);
  });

  it("shows only the active one when nothing runs or was played", () => {
    expect(recentInstances([inst("a"), inst("b")], () => false, {}, "b").map((i) => i.id)).toEqual(["b"]);
    expect(recentInstances([inst("a")], () => false, {}, undefined)).toEqual([]);
  });
});
