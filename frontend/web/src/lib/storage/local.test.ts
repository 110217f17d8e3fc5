import { afterEach, describe, expect, it } from "vitest";
import { DEFAULT_BROWSER_PREFS, DEFAULT_MODPACK_BROWSE, KEYS, readBool, readBrowserPrefs, readModpackBrowseState, remove, tourDoneKey, writeModpackBrowseState, writeString } from "./local";

function useStorage(items: Record<string, string>, failing = false) {
  (globalThis as any).localStorage = {
    getItem: (k: string) => {
      if (failing) throw new Error("storage blocked");
      return k in items ? items[k] : null;
    },
    setItem: (k: string, v: string) => {
      if (failing) throw new Error("quota");
      items[k] = v;
    },
    removeItem: (k: string) => {
      if (failing) throw new Error("storage blocked");
      delete items[k];
    },
  };
  return items;
}
afterEach(() => delete (globalThis as any).localStorage);

describe("view preferences in local storage", () => {
  it.each<[string, string | undefined, object]>([
    ["missing", undefined, DEFAULT_BROWSER_PREFS],
    ["malformed JSON", "{pageSize: 20", DEFAULT_BROWSER_PREFS],
    ["not an object", "[1,2]", DEFAULT_BROWSER_PREFS],
    ["an unknown layout", '{"pageSize":40,"layout":"cards","installedPageSize":50}', DEFAULT_BROWSER_PREFS],
    ["a page size of 0", '{"pageSize":0,"layout":"list","installedPageSize":50}', DEFAULT_BROWSER_PREFS],
    ["valid", '{"pageSize":40,"layout":"list","installedPageSize":100}', { pageSize: 40, layout: "list", installedPageSize: 100 }],
  ])("browser preferences that are %s", (_, stored, expected) => {
    useStorage(stored === undefined ? {} : { [KEYS.browserPrefs]: stored });
    expect(readBrowserPrefs()).toEqual(expected);
  });

  it("gives the defaults and loses nothing else when the storage fails", () => {
    useStorage({}, true);
    expect(readBrowserPrefs()).toEqual(DEFAULT_BROWSER_PREFS);
    expect(readBool(KEYS.iconZoom, true)).toBe(true);
    expect(() => writeString(KEYS.mode, "servers")).not.toThrow();
    expect(() => remove(KEYS.theme)).not.toThrow();
  });

  it("keeps every key of ours under the quarnel prefix, except the two older ones", () => {
    const ours = [...Object.values(KEYS), tourDoneKey("home", "2")];
    expect(ours.filter((k) => !k.startsWith("quarnel."))).toEqual(["locale", "theme"]);
    expect(tourDoneKey("home", "2")).toBe("quarnel.tour.home.2.done");
    const items = useStorage({ [KEYS.iconZoom]: "maybe" });
    expect(readBool(KEYS.iconZoom, true)).toBe(true);
    writeString(KEYS.iconZoom, "false");
    expect(readBool(KEYS.iconZoom, true)).toBe(false);
    expect(items[KEYS.iconZoom]).toBe("false");
  });
});

describe("the stored modpack browse state", () => {
  it.each<[string, string | undefined, object]>([
    ["missing", undefined, DEFAULT_MODPACK_BROWSE],
    ["malformed JSON", '{"source":', DEFAULT_MODPACK_BROWSE],
    ["an array", '["ftb"]', DEFAULT_MODPACK_BROWSE],
    ["null", "null", DEFAULT_MODPACK_BROWSE],
    ["all valid", '{"source":"ftb","mcFilter":"1.20.1","loaderFilter":"forge","sortChoice":"newest"}', { source: "ftb", mcFilter: "1.20.1", loaderFilter: "forge", sortChoice: "newest" }],
    // One bad field costs only itself; any text is a game-version filter.
    ["a catalogue without modpacks", '{"source":"hangar","mcFilter":"any text","loaderFilter":"quilt","sortChoice":"updated"}', { source: "modrinth", mcFilter: "any text", loaderFilter: "quilt", sortChoice: "updated" }],
    ["wrong types and unknown values", '{"source":"ftb","mcFilter":12,"loaderFilter":"liteloader","sortChoice":"follows"}', { source: "ftb", mcFilter: "", loaderFilter: "", sortChoice: "relevance" }],
  ])("reads a stored value that is %s", (_, stored, expected) => {
    useStorage(stored === undefined ? {} : { [KEYS.modpackBrowseState]: stored });
    expect(readModpackBrowseState()).toEqual(expected);
  });

  it("writes the whole object back, and a failing storage loses only the choice", () => {
    const items = useStorage({});
    writeModpackBrowseState({ source: "atlauncher", mcFilter: "", loaderFilter: "neoforge", sortChoice: "downloads" });
    expect(JSON.parse(items[KEYS.modpackBrowseState])).toEqual({ source: "atlauncher", mcFilter: "", loaderFilter: "neoforge", sortChoice: "downloads" });
    expect(readModpackBrowseState().source).toBe("atlauncher");
    useStorage({}, true);
    expect(() => writeModpackBrowseState(DEFAULT_MODPACK_BROWSE)).not.toThrow();
    expect(readModpackBrowseState()).toEqual(DEFAULT_MODPACK_BROWSE);
  });
});
