import { describe, expect, it } from "vitest";
import { get } from "svelte/store";
import { createSettingsStore, type SettingsBackend } from "./store";

function backend(overrides: Partial<SettingsBackend> = {}): SettingsBackend & { calls: string[] } {
  const calls: string[] = [];
  return {
    calls,
    get: async () => (calls.push("get"), { status: "ok", data: { general: { language: "en", compact_mode: false } } }),
    patch: async (p) => (calls.push(`patch ${JSON.stringify(p)}`), { status: "ok", data: { language: "en", compact_mode: false, ...p } }),
    ...overrides,
  };
}
const word = (e: unknown) => (typeof e === "object" && e ? (e as any).kind ?? String(e) : String(e));

describe("settings store", () => {
  it("shows a patch at once and keeps the saved value", async () => {
    const b = backend();
    const s = createSettingsStore(b, word);
    await s.load();
    const saving = s.patch({ language: "ru" });
    expect(get(s.effective)?.language).toBe("ru");
    expect(await saving).toEqual({ saved: true });
    expect(get(s.effective)?.language).toBe("ru");
  });

  it("restores the old value and words a refusal per field", async () => {
    const s = createSettingsStore(backend({ patch: async () => ({ status: "error", error: { kind: "io" } }) }), word);
    await s.load();
    expect(await s.patch({ compact_mode: true })).toEqual({ saved: false, kind: "refused", error: "io" });
    expect(get(s.effective)?.compact_mode).toBe(false);
    expect(s.fieldMessage("compact_mode")).toEqual({ key: "settings.general.notSaved", error: "io" });
  });

  it("marks a thrown save unconfirmed and reloads", async () => {
    const b = backend({
      patch: async () => {
        throw new Error("gone");
      },
    });
    const s = createSettingsStore(b, (e) => (e as Error).message ?? String(e));
    await s.load();
    const r = await s.patch({ language: "ru" });
    expect(r.kind).toBe("unconfirmed");
    await s.load();
    expect(b.calls.filter((c) => c === "get").length).toBe(3);
    expect(s.fieldMessage("language")?.key).toBe("settings.general.saveUnconfirmed");
  });

  it("refuses patches while the settings failed to load", async () => {
    const s = createSettingsStore(backend({ get: async () => ({ status: "error", error: { kind: "io" } }) }), word);
    await s.load();
    expect(await s.patch({ language: "ru" })).toEqual({ saved: false, kind: "not_loaded", error: "io" });
    expect(get(s.effective)).toBeUndefined();
  });

  it("sends patches one after another in order", async () => {
    const order: string[] = [];
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const s = createSettingsStore(
      backend({
        patch: async (p) => {
          order.push(`start ${p.language}`);
          if (p.language === "a") await gate;
          order.push(`end ${p.language}`);
          return { status: "ok", data: p };
        },
      }),
      word,
    );
    await s.load();
    const a = s.patch({ language: "a" });
    const bb = s.patch({ language: "b" });
    await Promise.resolve();
    release();
    await Promise.all([a, bb]);
    expect(order).toEqual(["start a", "end a", "start b", "end b"]);
  });

  it("runs other settings commands in the same queue and merges what they return", async () => {
    const order: string[] = [];
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const b = backend({
      patch: async (p) => {
        order.push("patch");
        await gate;
        return { status: "ok", data: { language: "en", compact_mode: false, ...p } };
      },
    });
    const s = createSettingsStore(b, word);
    await s.load();
    const patching = s.patch({ compact_mode: true });
    const javaDefault = { major: 21, path: "/jdk21/bin/java" };
    const setting = s.queued(
      async () => (order.push("java"), { status: "ok" as const, data: { settings: { language: "en", compact_mode: true, java_defaults: [javaDefault] } } }),
      (r) => r.settings,
    );
    await Promise.resolve();
    expect(order).toEqual(["patch"]);
    release();
    await Promise.all([patching, setting]);
    expect(order).toEqual(["patch", "java"]);
    expect(get(s.effective)?.java_defaults).toEqual([javaDefault]);
    expect(get(s.effective)?.compact_mode).toBe(true);
  });

  it("reloads after a settings command that threw and passes the error on", async () => {
    const b = backend();
    const s = createSettingsStore(b, word);
    await s.load();
    const failing = s.queued(async () => {
      throw new Error("gone");
    }, (r: { settings: object }) => r.settings);
    await expect(failing).rejects.toThrow("gone");
    await s.load();
    expect(b.calls.filter((c) => c === "get").length).toBe(3);
  });
});
