import { describe, expect, it } from "vitest";
import { decide, hintFor, SKIP_TEXT, skipLines, type DragHint, type DropContext, type Target } from "./router";
import en from "../i18n/locales/en.json";
import ru from "../i18n/locales/ru.json";

const base: DropContext = {
  modalOnTop: false, modpacksOpen: false, serverImportOpen: false, dataRootFellBack: false, mode: "client",
  clientTab: "overview", addonsKind: undefined, canInstallMods: true, instanceSelected: true, serversTab: undefined,
  serverAddonsKind: undefined, serverCanMutate: true, serverWorldOnlyOld: false,
};
const modsTab = { ...base, clientTab: "mod_browser", addonsKind: "mod" as const };

describe("file drop router", () => {
  it("sends the jar to the mods tab and reports the zip", () => {
    const d = decide(["/a/x.jar", "/a/y.zip"], modsTab);
    expect(d.route).toEqual({ target: { kind: "client-mods" }, paths: ["/a/x.jar"] });
    expect(skipLines(d.skipped)).toEqual([{ names: "y.zip", reasonKey: "common.dropSkip.onlyMods" }]);
  });

  it("imports one modpack at a time, whatever the case of the extension", () => {
    const d = decide(["/p/One.MRPACK", "/p/two.zip"], { ...base, modpacksOpen: true });
    expect(d.route?.paths).toEqual(["/p/One.MRPACK"]);
    expect(d.skipped).toEqual([{ path: "/p/two.zip", reason: "one_modpack" }]);
  });

  it.each<[string, Partial<DropContext>, string]>([
    ["a blocking dialog", { modalOnTop: true }, "modal"],
    ["the home view", {}, "nowhere"],
    ["a vanilla instance's mods tab", { clientTab: "mod_browser", addonsKind: "mod", canInstallMods: false }, "no_mod_loader"],
    ["worlds without an instance", { clientTab: "worlds", instanceSelected: false }, "no_instance"],
    ["a running server", { mode: "servers", serversTab: "addons", serverAddonsKind: "plugin", serverCanMutate: false }, "server_running"],
    ["a stopped server whose world has only level.dat_old", { mode: "servers", serversTab: "addons", serverAddonsKind: "datapack", serverCanMutate: false, serverWorldOnlyOld: true }, "world_only_old"],
    ["modpacks while the data folder is away", { modpacksOpen: true, dataRootFellBack: true }, "data_root"],
  ])("skips every file on %s", (_, ctx, reason) => {
    const d = decide(["/a.jar", "/b.zip"], { ...base, ...ctx });
    expect(d.route).toBeUndefined();
    expect(d.skipped.map((s) => s.reason)).toEqual([reason, reason]);
  });

  // The notice and the disabled drop zone of a vanilla instance give one reason, not two wordings.
  it.each([
    ["en", "Select a non-vanilla instance to install mods"],
    ["ru", "Выберите сборку с загрузчиком модов, чтобы устанавливать моды"],
  ] as const)("reports a vanilla instance's dropped mods with the drop zone's own words (%s)", (language, words) => {
    const d = decide(["/mods/a.jar", "/mods/b.jar"], { ...modsTab, canInstallMods: false });
    const [line, ...more] = skipLines(d.skipped);
    expect(more).toEqual([]);
    expect(line.names).toBe("a.jar, b.jar");
    const catalogue = language === "en" ? en : ru;
    expect(line.reasonKey.split(".").reduce<any>((o, k) => o?.[k], catalogue)).toBe(words);
  });

  it("routes assets with their kind and server plugins as jars", () => {
    expect(decide(["/s.zip", "/t.txt"], { ...base, clientTab: "mod_browser", addonsKind: "shader" }).skipped[0].reason).toBe("only_shaders");
    const s = decide(["/p.jar", "/d.zip"], { ...base, mode: "servers", serversTab: "addons", serverAddonsKind: "plugin" });
    expect(s.route).toEqual({ target: { kind: "server-content", addon: "plugin" }, paths: ["/p.jar"] });
    expect(s.skipped[0].reason).toBe("only_plugins");
  });

  it.each<[string, DragHint | undefined, Target, boolean, boolean]>([
    ["its own target", { target: { kind: "client-mods" }, adds: true, notes: [] }, { kind: "client-mods" }, false, true],
    ["another target", { target: { kind: "client-world" }, adds: true, notes: [] }, { kind: "client-mods" }, false, false],
    ["the same target of another kind", { target: { kind: "client-assets", addon: "shader" }, adds: true, notes: [] }, { kind: "client-assets", addon: "resource_pack" }, false, false],
    ["its own target of its kind", { target: { kind: "client-assets", addon: "shader" }, adds: false, notes: ["x"] }, { kind: "client-assets", addon: "shader" }, false, true],
    ["a disabled area", { target: { kind: "modpack" }, adds: true, notes: [] }, { kind: "modpack" }, true, false],
    ["a hint with no host", { target: undefined, adds: false, notes: ["x"] }, { kind: "modpack" }, false, false],
    ["no drag", undefined, { kind: "modpack" }, false, false],
  ])("a drop area and %s", (_, hint, own, disabled, shown) => {
    expect(hintFor(hint, own, disabled) !== undefined).toBe(shown);
  });

  // The reasons are looked up by key from a table, which the catalogue's own scan of the sources
  // doesn't see: each must name a text in both languages.
  it.each([["en", en], ["ru", ru]] as const)("words every reason in %s", (_, catalogue) => {
    const text = (key: string) => key.split(".").reduce<unknown>((o, k) => (o as Record<string, unknown> | undefined)?.[k], catalogue);
    const missing = Object.entries(SKIP_TEXT).filter(([, key]) => typeof text(key) !== "string");
    expect(missing).toEqual([]);
  });
});
