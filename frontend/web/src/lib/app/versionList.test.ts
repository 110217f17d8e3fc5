import { describe, expect, it, vi } from "vitest";
import { get, writable } from "svelte/store";
import { createVersionList } from "./versionList";

describe("version list", () => {
  it("retries three times after 2, 5 and 10 seconds, then stays failed until asked", async () => {
    vi.useFakeTimers();
    const load = vi.fn(async () => ({ status: "error" as const, error: "offline" }));
    const list = createVersionList<string>(load, String, () => "Couldn't load the Minecraft version list.");
    await list.load();
    expect(get(list).error).toBe("Couldn't load the Minecraft version list. offline");
    for (const ms of [2000, 5000, 10000]) await vi.advanceTimersByTimeAsync(ms);
    expect(load).toHaveBeenCalledTimes(4);
    await vi.advanceTimersByTimeAsync(60000);
    expect(load).toHaveBeenCalledTimes(4);
    load.mockResolvedValueOnce({ status: "ok", data: ["1.21"] } as any);
    await list.online();
    expect(get(list)).toEqual({ versions: ["1.21"], loading: false });
    vi.useRealTimers();
  });

  it("words a failure again in the language chosen after it", async () => {
    vi.useFakeTimers();
    const language = writable("en");
    const texts: Record<string, [string, string]> = { en: ["Couldn't load the list.", "No connection"], ru: ["Не удалось загрузить список.", "Нет соединения"] };
    const list = createVersionList<string>(async () => ({ status: "error" as const, error: "offline" }), () => texts[get(language)][1], () => texts[get(language)][0], { language });
    await list.load();
    expect(get(list).error).toBe("Couldn't load the list. No connection");
    language.set("ru");
    expect(get(list).error).toBe("Не удалось загрузить список. Нет соединения");
    list.stop();
    vi.useRealTimers();
  });
});
