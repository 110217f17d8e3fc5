import { describe, expect, it } from "vitest";
import type { ContentEntry } from "../bindings";
import { defaultCloneName, optionStates } from "./CloneDialog";

const row = (category: ContentEntry["category"], kind: ContentEntry["location"]["kind"], files = 2, bytes = 10): ContentEntry =>
  ({ category, file_count: files, total_bytes: bytes, location: kind === "local" ? { kind } : kind === "unreadable" ? { kind, reason: "denied" } : { kind, target: "/t" } }) as ContentEntry;

describe("clone dialog", () => {
  it("prefills the name within 32 characters", () => {
    expect(defaultCloneName("Skyblock", " (copy)")).toBe("Skyblock (copy)");
    expect(defaultCloneName("A Very Long Instance Name Here!!", " (copy)")).toBe("A Very Long Instance Name (copy)");
    expect(defaultCloneName("Twenty-five chars here   x", " (copy)")).toBe("Twenty-five chars here (copy)");
    expect([...defaultCloneName("ж".repeat(40), " (копия)")].length).toBe(32);
  });

  it("turns off options with missing or unreadable rows", () => {
    const s = optionStates(
      [row("mods", "local"), row("config", "linked", 3, 30), row("resource_packs", "local"), row("shaderpacks", "unreadable")],
      0, { files: 4, bytes: 100, selectable: false });
    expect(s.saves.enabled).toBe(false);
    expect(s.config).toEqual({ enabled: true, files: 3, bytes: 30 });
    expect(s.packs.enabled).toBe(false);
    expect(s.playtime).toMatchObject({ enabled: false, hintKey: "instance.clone.noPlaytime" });
    expect(s.mod_data).toMatchObject({ enabled: false, hintKey: "instance.clone.modDataUnavailable" });
    expect(s.settings.enabled).toBe(true);
    expect(optionStates([], 3, { files: 0, bytes: 0, selectable: true }).mod_data.enabled).toBe(false);
  });
});
