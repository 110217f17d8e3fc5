import { describe, expect, it } from "vitest";
import { get } from "svelte/store";
import { navigation } from "../app/navigation";
import { outsidePackLink, runIntent } from "./intents";

describe("launch intents", () => {
  it("hands a quarnel: link to the modpack screens as coming from outside", async () => {
    await runIntent({ kind: "open_url", url: "quarnel://modpack/modrinth/abc" });
    expect(get(outsidePackLink)).toEqual({ url: "quarnel://modpack/modrinth/abc", fromOutside: true });
    expect(get(navigation).current.view).toBe("browse");
  });
});
