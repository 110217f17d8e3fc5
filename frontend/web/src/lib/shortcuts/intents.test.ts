import { afterEach, describe, expect, it } from "vitest";
import { get } from "svelte/store";
import { navigation } from "../app/navigation";
import { setTransport } from "../ipc";
import { setLanguagePreference } from "../i18n";
import { toasts } from "../widgets/toasts";
import { launchFlow } from "../launch/flow";
import { outsidePackLink, runIntent } from "./intents";

// The page root touches the document only to force the dark theme and set the language.
(globalThis as any).document ??= { documentElement: { classList: { add() {} }, lang: "" } };

/** A back end with these instances, the first of them active; it records the commands asked. */
function backendWith(list: { id: string; name: string }[]) {
  const asked: string[] = [];
  setTransport({
    async invoke(cmd) {
      asked.push(cmd);
      if (cmd === "list_instances") return list.map((i) => ({ ...i, mc_version: "1.21.1", loader: "vanilla", ready: true }));
      if (cmd === "get_active_instance") return list[0] ?? null;
      throw { kind: "io", path: cmd, details: "not in this test" };
    },
    connect: () => undefined,
  });
  return asked;
}

afterEach(() => {
  setTransport(undefined);
  setLanguagePreference("en");
  launchFlow.problems.set({});
  for (const t of get(toasts)) toasts.dismiss(t.id);
});

describe("launch intents", () => {
  it("hands a quarnel: link to the modpack screens as coming from outside", async () => {
    await runIntent({ kind: "open_url", url: "quarnel://modpack/modrinth/abc" });
    expect(get(outsidePackLink)).toEqual({ url: "quarnel://modpack/modrinth/abc", fromOutside: true });
    expect(get(navigation).current.view).toBe("browse");
  });

  it.each([
    ["en", "That shortcut points at an instance that no longer exists."],
    ["ru", "Этот ярлык ведёт на сборку, которой больше нет."],
  ])("says in the shown instance's banner that the shortcut's instance is gone, and starts nothing (%s)", async (language, words) => {
    setLanguagePreference(language);
    const asked = backendWith([{ id: "home", name: "Home" }]);
    await runIntent({ kind: "launch", instance: "deleted", quick_play: null });
    expect(get(launchFlow.problems)).toEqual({ home: { message: words } });
    expect(get(toasts)).toEqual([]);
    expect(asked.filter((c) => c !== "list_instances" && c !== "get_active_instance")).toEqual([]);
  });

  it("falls back to a notice when no instance is shown to carry the banner", async () => {
    backendWith([]);
    await runIntent({ kind: "launch", instance: "deleted", quick_play: null });
    expect(get(launchFlow.problems)).toEqual({});
    expect(get(toasts).map((t) => t.title)).toEqual(["That shortcut points at an instance that no longer exists."]);
  });
});
