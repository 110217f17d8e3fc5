import { describe, expect, it } from "vitest";
import { buildProperties, editorValues, filterRows, parseProperties, propName, PROPERTY_CATALOGUE } from "./properties";
import { switchTargets } from "./logic";

describe("server.properties editor", () => {
  it("names message keys from property keys", () => {
    const cases: [string, string][] = [
      ["force-gamemode", "forceGamemode"],
      ["rcon.port", "rconPort"],
      ["entity-broadcast-range-percentage", "entityBroadcastRangePercentage"],
      ["resource-pack-sha1", "resourcePackSha1"],
      ["motd", "motd"],
    ];
    for (const [key, name] of cases) expect(propName(key)).toBe(name);
    expect(PROPERTY_CATALOGUE).toHaveLength(61);
    expect(new Set(PROPERTY_CATALOGUE.map((p) => propName(p.key))).size).toBe(61);
  });

  it("reads keys exactly: comments and lines without '=' skipped, the last occurrence wins", () => {
    const file = parseProperties("#comment\r\n  # indented comment\nmotd=first\nno equals here\nmotd=second\nlevel-seed=\nkey =spaced\nurl=a=b\r\n");
    expect([...file]).toEqual([["motd", "second"], ["level-seed", ""], ["key ", "spaced"], ["url", "a=b"]]);
  });

  it("takes defaults for missing keys and keeps unknown keys, a spaced key among them", () => {
    const v = editorValues("pvp=false\nmotd=A\nmotd=B\nmy-plugin.key=1\nmotd =x\n");
    expect(v.documented.pvp).toBe("false");
    expect(v.documented.motd).toBe("B");
    expect(v.documented["allow-nether"]).toBe("true");
    expect(v.custom).toEqual([{ key: "my-plugin.key", value: "1" }, { key: "motd ", value: "x" }]);
  });

  it("writes only what the file had or what differs from the default", () => {
    const cases: [string, (v: ReturnType<typeof editorValues>) => void, string][] = [
      // untouched: the same bytes, no default added
      ["#c\nmotd=Hi\n", () => {}, "#c\nmotd=Hi\n"],
      // every line of a repeated key rewritten
      ["motd=A\nx=1\nmotd=B\n", (v) => (v.documented.motd = "C"), "motd=C\nx=1\nmotd=C\n"],
      // a changed key the file lacks goes before the final empty line
      ["motd=Hi\n", (v) => (v.documented.pvp = "false"), "motd=Hi\npvp=false\n"],
      // and at the end when the file has no final line break
      ["motd=Hi", (v) => (v.documented.pvp = "false"), "motd=Hi\npvp=false"],
      // a key set back to its default stays written when the file had it
      ["pvp=false\n", (v) => (v.documented.pvp = "true"), "pvp=true\n"],
      // CRLF lines come out as LF
      ["motd=Hi\r\nfoo=1\r\n", (v) => (v.custom[0].value = "2"), "motd=Hi\nfoo=2\n"],
      // comments stay, a spaced key is its own key
      ["# top\nmotd =x\n", (v) => (v.documented.motd = "Y"), "# top\nmotd =x\nmotd=Y\n"],
    ];
    for (const [raw, edit, want] of cases) {
      const v = editorValues(raw);
      edit(v);
      expect(buildProperties(raw, v), JSON.stringify(raw)).toBe(want);
    }
  });

  it("filters by search and changed state; custom keys by key text and hidden when only changed", () => {
    const v = editorValues("pvp=false\ndifficulty=hard\nfoo.bar=1\n");
    const words = (p: { key: string }) => ({ label: p.key === "pvp" ? "PvP" : "L", desc: p.key === "difficulty" ? "How hard the mobs hit" : "" });
    const keys = (r: ReturnType<typeof filterRows>) => r.groups.flatMap((g) => g.rows.map((x) => x.entry.key));
    expect(keys(filterRows(v, "", true, words))).toEqual(["difficulty", "pvp"]);
    expect(filterRows(v, "", true, words).custom).toEqual([]);
    expect(keys(filterRows(v, " MOBS ", true, words))).toEqual(["difficulty"]);
    expect(keys(filterRows(v, "pvp", false, words))).toEqual(["pvp"]);
    expect(filterRows(v, "foo", false, words)).toEqual({ groups: [], custom: [{ key: "foo.bar", value: "1" }] });
    expect(filterRows(v, "zzz", false, words)).toEqual({ groups: [], custom: [] });
  });

  it("offers core switches only within what converts", () => {
    expect(switchTargets("vanilla")).toEqual(["paper", "purpur"]);
    expect(switchTargets("paper")).toEqual(["purpur"]);
    expect(switchTargets("purpur")).toEqual(["paper"]);
    for (const c of ["fabric", "quilt", "forge", "neoforge"] as const) expect(switchTargets(c)).toEqual([]);
  });
});
