import { describe, expect, it } from "vitest";
import type { ContentEntry, ForeignInstance } from "../bindings";
import { setTransport } from "../ipc";
import { Catalogue, type Dict } from "../i18n/catalogue";
import en from "../i18n/locales/en.json";
import ru from "../i18n/locales/ru.json";
import {
  blockedReason, categoryKey, comboboxPlacement, launcherKey, loaderVersionOverride, modsWithoutLoader, readableCategories, runImport,
  versionSuggestions,
} from "./importDialog";

const row = (category: ContentEntry["category"], kind: ContentEntry["location"]["kind"] = "local", files = 2): ContentEntry =>
  ({ category, file_count: files, total_bytes: 10, location: kind === "local" ? { kind } : kind === "unreadable" ? { kind, reason: "denied" } : { kind, target: "/t" } }) as ContentEntry;

const foreign = (content: ContentEntry[], extra: Partial<ForeignInstance> = {}): ForeignInstance => ({
  source: "prism", name: "Sky", root: "/p/Sky", minecraft_dir: "/p/Sky/minecraft", mc_version: "1.20.1", loader: "fabric",
  loader_version: "0.15.11", max_heap_mb: null, extra_jvm_args: null, content, known_mods: [], ...extra,
});

describe("import dialog", () => {
  it("ticks readable categories in the fixed order", () => {
    const f = foreign([row("options_txt"), row("saves", "broken_link"), row("config", "linked"), row("mods")]);
    expect(readableCategories(f.content)).toEqual(["mods", "config", "options_txt"]);
  });

  it.each([
    ["data folder first", foreign([row("mods")]), { name: "", version: "", ticked: [] }, true, "page.dataRootFallback.createDisabledReason"],
    ["blank name", foreign([row("mods")]), { name: "  ", version: "1.20.1", ticked: ["mods"] }, false, "instances.import.disabledReason.name"],
    ["blank version", foreign([row("mods")]), { name: "A", version: " ", ticked: ["mods"] }, false, "instances.import.disabledReason.version"],
    ["no content", foreign([]), { name: "A", version: "1", ticked: [] }, false, "instances.import.noContent"],
    ["nothing readable", foreign([row("mods", "unreadable"), row("saves", "broken_link")]), { name: "A", version: "1", ticked: [] }, false, "instances.import.nothingReadable"],
    ["nothing ticked", foreign([row("mods")]), { name: "A", version: "1", ticked: [] }, false, "instances.import.disabledReason.content"],
    ["ready", foreign([row("mods")]), { name: "A", version: "1", ticked: ["mods"] }, false, undefined],
  ] as const)("blocks Import: %s", (_, f, draft, fellBack, key) => {
    expect(blockedReason(f, { ...draft, ticked: [...draft.ticked] }, fellBack)).toBe(key);
  });

  it("names launchers as they spell themselves, and every category, in both languages", () => {
    const inLocale = (code: string) => {
      const c = new Catalogue({ "en.json": en as Dict, "ru.json": ru as Dict });
      c.current = code;
      return (key: string) => c.translate(key);
    };
    const sources = ["prism", "curseforge_app", "modrinth_app", "atlauncher", "mojang_rorodozu", "tlauncher", "xmcl", "legacy_rorodozu", "raw_minecraft"] as const;
    expect(sources.map((s) => inLocale("en")(launcherKey(s)))).toEqual([
      "Prism Launcher", "CurseForge", "Modrinth App", "ATLauncher", "Minecraft Launcher", "TLauncher", "XMCL", "Legacy Launcher", "Vanilla .minecraft",
    ]);
    const categories = ["mods", "config", "saves", "resource_packs", "shaderpacks", "options_txt"] as const;
    for (const tr of [inLocale("en"), inLocale("ru")]) {
      // A key missing from a dictionary would come back as the key itself.
      for (const key of [...sources.map(launcherKey), ...categories.map(categoryKey)]) expect(tr(key), key).not.toBe(key);
    }
    expect(inLocale("ru")(categoryKey("saves"))).toBe("Миры");
  });

  it("keeps the loader build only for the source's own loader, and warns about mods without one", () => {
    const f = foreign([row("mods", "local", 3)]);
    expect(loaderVersionOverride(f, "fabric")).toBe("0.15.11");
    expect(loaderVersionOverride(f, "forge")).toBeNull();
    expect(modsWithoutLoader(f, "vanilla")).toBe(true);
    expect(modsWithoutLoader(foreign([row("mods", "local", 0)]), "vanilla")).toBe(false);
    expect(modsWithoutLoader(f, "quilt")).toBe(false);
  });

  it("suggests releases containing the typed text", () => {
    const releases = ["1.21.1", "1.20.4", "1.20.1", "1.19.2"];
    expect(versionSuggestions(releases, " 1.20 ")).toEqual(["1.20.4", "1.20.1"]);
    expect(versionSuggestions(releases, "")).toEqual(releases);
    expect(versionSuggestions(releases, "1.7")).toEqual([]);
  });

  it.each([
    ["below", { top: 100, bottom: 130, left: 50, width: 200 }, { width: 1000, height: 800 }, { top: 134, bottom: null, left: 50, width: 200, maxHeight: 240 }],
    ["above, when below is short", { top: 600, bottom: 630, left: 50, width: 200 }, { width: 1000, height: 760 }, { top: null, bottom: 164, left: 50, width: 200, maxHeight: 240 }],
    ["below, shorter, when above is even less", { top: 60, bottom: 90, left: 50, width: 200 }, { width: 1000, height: 200 }, { top: 94, bottom: null, left: 50, width: 200, maxHeight: 98 }],
    ["inside the right margin", { top: 100, bottom: 130, left: 900, width: 200 }, { width: 1000, height: 800 }, { top: 134, bottom: null, left: 792, width: 200, maxHeight: 240 }],
  ])("places the list %s", (_, field, view, expected) => {
    expect(comboboxPlacement(field, view)).toEqual(expected);
  });

  it("runs one import per source folder at a time", async () => {
    // The progress channel needs a transport to subscribe through; nothing is sent on it here.
    // A finished import checks the new instance's pack for updates: nothing to report.
    setTransport({ invoke: async (cmd) => (cmd === "modpacks_check_updates" ? [] : null), connect: () => undefined });
    let finish: (v: unknown) => void = () => undefined;
    const calls: unknown[][] = [];
    const run = ((...args: unknown[]) => (calls.push(args), new Promise((r) => (finish = r)))) as never;
    const req = { foreign: foreign([row("mods")]), selected: ["mods" as const], name: "Sky", mcVersion: "1.20.1", loader: "forge" as const };
    const first = runImport(req, run);
    expect(await runImport(req, run)).toEqual({ status: "skipped" });
    await Promise.resolve();
    finish({ status: "ok", data: { instance: { id: "sky", name: "Sky" }, untracked_mods: 0 } });
    expect(await first).toEqual({ status: "ok", id: "sky", name: "Sky" });
    expect(calls).toHaveLength(1);
    expect(calls[0].slice(1, 6)).toEqual([["mods"], "Sky", "1.20.1", "forge", null]);
    setTransport(undefined);
  });
});
