import { describe, expect, it, vi } from "vitest";
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { Catalogue, chooseLocale, leafKeys, lookup, matchSystemLanguage, type Dict } from "./catalogue";
import en from "./locales/en.json";
import ru from "./locales/ru.json";

const files = { "./locales/en.json": en as Dict, "./locales/ru.json": ru as Dict };

function inLocale(code: string) {
  const c = new Catalogue(files);
  c.current = code;
  return c;
}

describe("the two locales", () => {
  it("have the same keys and no empty text", () => {
    const enKeys = leafKeys(en as Dict).sort();
    expect(leafKeys(ru as Dict).sort()).toEqual(enKeys);
    for (const dict of [en, ru]) {
      for (const key of enKeys) expect(String(lookup(dict as Dict, key)).trim(), key).not.toBe("");
    }
  });

  it("keep the words each retry is given, and one Russian word for each", () => {
    // Lists and searches reload; a failed load of settings, cosmetics, servers or an install is retried.
    const words: Record<string, string> = {
      "instance.loader.reload": "Reload", "page.overview.errorRetry": "Reload", "mods.browse.errorRetry": "Reload",
      "modpacks.browse.errorRetry": "Reload", "servers.core.reload": "Reload", "logs.toolbar.reload": "Reload",
      "settings.general.retryBtn": "Retry", "cosmetics.retry": "Retry", "servers.retry": "Retry", "mods.browse.toastRetry": "Retry",
      "sidebar.instancesRetry": "Try again", "page.startupSettings.retry": "Try again", "mods.migration.retryBtn": "Try again",
      "mods.changelog.retry": "Try again", "modpacks.switch.retryBtn": "Try again", "instance.settingsSync.retry": "Try again",
    };
    const russian: Record<string, string> = { Reload: "Обновить", Retry: "Повторить", "Try again": "Повторить" };
    const buttons = leafKeys(en as Dict).filter((k) => /^(retry|retryBtn|errorRetry|toastRetry|instancesRetry|reload)$/.test(k.split(".").pop()!) && !k.startsWith("settings.curseforge.") && !k.startsWith("errors."));
    for (const key of buttons) {
      const word = String(lookup(en as Dict, key));
      expect(Object.keys(russian), key).toContain(word);
      if (words[key]) expect(word, key).toBe(words[key]);
      expect(lookup(ru as Dict, key), key).toBe(russian[word]);
    }
    for (const key of Object.keys(words)) expect(buttons, key).toContain(key);
  });

  it.each([
    ["en", "Appearance"],
    ["ru", "«Внешний вид»"],
  ])("send a hidden sidebar button back to the settings section by its %s name", (code, shown) => {
    const c = inLocale(code);
    expect(c.translate("settings.sections.appearance")).toBe(shown.replace(/[«»]/g, ""));
    expect(c.translate("sidebar.hideConfirm.body", { label: "Logs" })).toContain(shown);
  });

  it("parse every message and keep its placeholders in Russian", () => {
    const names = (m: string) => [...m.matchAll(/\{(\w+)[,}]/g)].map((x) => x[1]).sort();
    for (const key of leafKeys(en as Dict)) {
      const e = String(lookup(en as Dict, key));
      const r = String(lookup(ru as Dict, key));
      expect(new Set(names(r)), key).toEqual(new Set(names(e)));
    }
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    for (const code of ["en", "ru"]) {
      const c = inLocale(code);
      for (const key of leafKeys(en as Dict)) {
        const values = Object.fromEntries(names(String(lookup(en as Dict, key))).map((n) => [n, 2]));
        c.translate(key, { ...values, x: 1 });
      }
    }
    expect(warn).not.toHaveBeenCalled();
    warn.mockRestore();
  });

  it.each([
    ["en", en, ["one", "other"]],
    ["ru", ru, ["one", "few", "many", "other"]],
  ])("word every %s plural with that language's categories", (_, dict, categories) => {
    for (const key of leafKeys(dict as Dict)) {
      const message = String(lookup(dict as Dict, key));
      for (const plural of message.matchAll(/\{\s*\w+\s*,\s*plural\s*,((?:[^{}]|\{[^{}]*\})*)\}/g)) {
        // Exact matches such as "=1" come on top of the categories.
        const found = [...plural[1].matchAll(/([=\w]+)\s*\{/g)].map((m) => m[1]).filter((c) => !c.startsWith("="));
        expect(found, key).toEqual(categories);
      }
    }
  });

  it("give every locale its endonym and full completeness", () => {
    const c = new Catalogue(files);
    expect(c.locales.map((l) => [l.code, l.endonym, l.percent])).toEqual([
      ["en", "English", 100],
      ["ru", "Русский", 100],
    ]);
  });

  it("hold every key the sources ask for", () => {
    const root = join(__dirname, "..", "..");
    const used = new Set<string>();
    const walk = (dir: string) => {
      for (const name of readdirSync(dir)) {
        const path = join(dir, name);
        if (statSync(path).isDirectory()) walk(path);
        else if (/\.(svelte|ts)$/.test(name) && !name.endsWith(".test.ts")) {
          const text = readFileSync(path, "utf8");
          for (const m of text.matchAll(/(?:\$t|(?<![\w.$])t|translate)\(\s*"(\w+\.[\w.]+)"/g)) used.add(m[1]);
        }
      }
    };
    walk(root);
    expect(used.size).toBeGreaterThan(20);
    const missing = [...used].filter((k) => typeof lookup(en as Dict, k) !== "string");
    expect(missing).toEqual([]);
  });
});

describe("translate", () => {
  it.each([
    ["en", 1, "1 file wasn't added"],
    ["en", 2, "2 files weren't added"],
    ["ru", 1, "1 файл не добавлен"],
    ["ru", 3, "3 файла не добавлено"],
    ["ru", 5, "5 файлов не добавлено"],
    ["ru", 21, "21 файл не добавлен"],
  ])("words %s plurals for %i", (code, count, text) => {
    expect(inLocale(code).translate("common.dropNotAdded", { count })).toBe(text);
  });

  it.each([
    [1, "остановит его"],
    [21, "остановит их"],
    [3, "остановит их"],
  ])("speaks of %i Russian servers as a group unless there is exactly one", (count, words) => {
    expect(inLocale("ru").translate("closeConfirm.servers", { count })).toContain(words);
  });

  it("formats number skeletons without grouping", () => {
    expect(inLocale("en").translate("format.size.megabytes", { n: 1234.56 })).toBe("1234.6 MB");
    expect(inLocale("en").translate("format.size.bytes", { n: 123456 })).toBe("123456 B");
    expect(inLocale("en").translate("format.size.gigabytes", { n: 2 })).toBe("2.00 GB");
  });

  it("shows a missing key as itself and a message without values unformatted", () => {
    const c = inLocale("en");
    expect(c.translate("nothing.here")).toBe("nothing.here");
    expect(c.translate("common")).toBe("common");
    expect(c.translate("common.dropToAdd")).toBe("Drop to add to “{name}”");
  });

  it("shows markup and values as written", () => {
    const c = new Catalogue({ "en.json": { a: "Type <b>{name}</b>" } as Dict });
    c.current = "en";
    expect(c.translate("a", { name: "{x}" })).toBe("Type <b>{x}</b>");
  });

  it("falls back to the shorter form and then to English", () => {
    const c = new Catalogue({ "en.json": { a: "A", b: "B" } as Dict, "ru.json": { a: "А" } as Dict });
    c.current = "ru-RU";
    expect(c.translate("a")).toBe("А");
    expect(c.translate("b")).toBe("B");
  });

  it("logs and returns the raw text of a broken message", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const c = new Catalogue({ "en.json": { a: "{n, plural, one {x}" } as Dict });
    c.current = "en";
    expect(c.translate("a", { n: 1 })).toBe("{n, plural, one {x}");
    expect(warn.mock.calls[0][0]).toBe('[i18n] message "a" could not be formatted:');
    warn.mockRestore();
  });
});

describe("chooseLocale", () => {
  const codes = ["en", "ru"];
  it.each([
    ["system", "ru-RU", "ru"],
    ["system", "de-DE", "en"],
    ["system", "en-GB", "en"],
    ["system", undefined, "en"],
    ["system", "not a tag!", "en"],
    ["ru", "de-DE", "ru"],
    ["fr", "ru-RU", "ru"],
  ])("preference %s with system %s gives %s", (pref, sys, want) => {
    expect(chooseLocale(pref, codes, sys, codes)).toBe(want);
  });

  it("prefers an exact regional match, then the language alone", () => {
    expect(matchSystemLanguage("pt-BR", ["pt", "pt-BR"])).toBe("pt-BR");
    expect(matchSystemLanguage("pt-BR", ["pt"])).toBe("pt");
  });
});

describe("selectLanguage", () => {
  const deferred = () => {
    let resolve!: (ok: boolean) => void;
    const promise = new Promise<boolean>((r) => (resolve = r));
    return { promise, resolve };
  };

  it.each([
    ["saved", true, "ru"],
    ["refused", false, "en"],
  ])("shows the choice at once and keeps it only when %s", async (_, saved, kept) => {
    const { locale, languagePreference, selectLanguage, setLanguagePreference } = await import("./index");
    const { get } = await import("svelte/store");
    setLanguagePreference("en");
    const save = deferred();
    const done = selectLanguage("ru", () => save.promise);
    expect(get(locale)).toBe("ru");
    save.resolve(saved);
    await done;
    expect(get(languagePreference)).toBe(kept);
    expect(get(locale)).toBe(kept);
  });

  it("goes back after a thrown save, but not over a choice made meanwhile", async () => {
    const { locale, languagePreference, selectLanguage, setLanguagePreference } = await import("./index");
    const { get } = await import("svelte/store");
    setLanguagePreference("en");
    await selectLanguage("ru", () => Promise.reject(new Error("disk full")));
    expect(get(languagePreference)).toBe("en");

    const save = deferred();
    const done = selectLanguage("ru", () => save.promise);
    setLanguagePreference("system");
    save.resolve(false);
    await done;
    expect(get(languagePreference)).toBe("system");
    expect(get(locale)).toBe("en");
  });
});
