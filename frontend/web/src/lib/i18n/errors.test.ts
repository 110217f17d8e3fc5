import { describe, expect, it } from "vitest";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { Catalogue, type Dict } from "./catalogue";
import { makeErrorWording } from "./errors";
import en from "./locales/en.json";
import ru from "./locales/ru.json";

const catalogue = new Catalogue({ "en.json": en as Dict, "ru.json": ru as Dict });
catalogue.current = "en";
const tr = catalogue.translate.bind(catalogue);
const { describeError, describeFailure, providerText, settingsSyncNext } = makeErrorWording(tr);

const long = (n: number) => "x".repeat(n);
const io300 = { kind: "io", path: "/p", details: long(300) };

describe("describeError", () => {
  it.each<[string, object, string]>([
    ["plain kind", { kind: "last_instance" }, "Cannot delete the last instance — at least one must remain"],
    ["snake fields to camel placeholders", { kind: "world_in_use", folder_name: "New World" }, 'World "New World" is currently in use — quit Minecraft and try again'],
    ["numbers stay plain", { kind: "modpack_overrides_too_large", entry: "a", size: 1234567, cap: 1000000 }, "Modpack overrides entry a exceeds the safety cap (1234567 bytes; cap is 1000000)."],
    ["details appended", { kind: "io", path: "/x", details: "disk full" }, "IO error at /x: disk full"],
    ["120 characters kept whole", { kind: "io", path: "/x", details: long(120) }, `IO error at /x: ${long(120)}`],
    ["121 characters cut with the hint", { kind: "io", path: "/x", details: long(121) }, `IO error at /x: ${long(120)}… (open Logs for full text)`],
    ["404", { kind: "network", url: "https://cdn.example.org/a", failure: { kind: "http_status", status: 404 } }, "cdn.example.org doesn't have the requested file (error 404)."],
    ["403", { kind: "network", url: "https://a.b/x", failure: { kind: "http_status", status: 403 } }, "a.b refused the request (error 403)."],
    ["302", { kind: "mods_network", url: "https://a.b/x", failure: { kind: "http_status", status: 302 } }, "a.b gave an unexpected answer (code 302)."],
    ["503", { kind: "network", url: "https://a.b/x", failure: { kind: "http_status", status: 503 } }, "a.b is having problems (error 503) — try again later."],
    ["429", { kind: "network", url: "https://a.b/x", failure: { kind: "http_status", status: 429 } }, "a.b is limiting requests — wait a minute and try again."],
    ["local unreachable", { kind: "network", url: "http://127.0.0.1:8080/x", failure: { kind: "unreachable" } }, "Nothing is answering at 127.0.0.1 — check that the local server is running."],
    ["localhost unreachable", { kind: "network", url: "http://localhost:25565", failure: { kind: "unreachable" } }, "Nothing is answering at localhost — check that the local server is running."],
    ["unparsable url", { kind: "network", url: "not a url", failure: { kind: "timeout" } }, "not a url didn't respond in time — try again."],
    ["loader name", { kind: "loader_unavailable", loader: "neoforge", mc_version: "1.7.10" }, "NeoForge does not support Minecraft 1.7.10"],
    ["lists", { kind: "mod_version_not_for_instance", version_mc: ["1.20.1", "1.20.2"], version_loaders: ["fabric", "quilt"], instance_mc: "1.21", instance_loader: "forge" }, "This build is for Minecraft 1.20.1, 1.20.2 (Fabric, Quilt); this profile runs 1.21 on Forge."],
    ["empty list", { kind: "server_loader_ambiguous", loader: "Forge", candidates: [] }, "This server folder has several Forge installs, and nothing says which one it uses: —. Remove the ones you don't need, then start it again."],
    ["megabytes up and down", { kind: "datapack_too_large", filename: "a.zip", size_bytes: 1048577, limit_bytes: 5242879 }, '"a.zip" is 2 MB — over the 4 MB limit for a datapack.'],
    ["no size is 0 MB", { kind: "datapack_too_large", filename: "a.zip", limit_bytes: 1048576 }, '"a.zip" is 0 MB — over the 1 MB limit for a datapack.'],
    ["one skipped mod", { kind: "modpack_partial_failure", instance_id: "i", failed: [["a", "b"]] }, "Modpack imported with 1 mod skipped — see the warning notification for details."],
    ["three skipped mods", { kind: "modpack_partial_failure", instance_id: "i", failed: [[], [], []] }, "Modpack imported with 3 mods skipped — see the warning notification for details."],
    ["java default too old", { kind: "java_unusable", path: "/j", origin: { kind: "default", major: 17 }, reason: { kind: "too_old", found: 8, required: 17 } }, "The Java set in Settings for Java 17 can't be used (/j). It's Java 8; this Minecraft version needs Java 17 or newer."],
    ["java probe first line", { kind: "java_unusable", path: "/j", origin: { kind: "instance" }, reason: { kind: "probe_failed", details: `\n  \n${long(200)}\nmore` } }, `The Java chosen for this instance can't be used (/j). It didn't say which Java it is (${long(120)}…).`],
    ["client jar missing", { kind: "client_jar_invalid", mc_version: "1.21", missing: true }, "Minecraft 1.21's game file is missing. On the instance's Settings tab, use Verify and then Repair under Integrity."],
    ["jre download cause", { kind: "jre_unavailable", component: "c", major: 21, stage: "installer_tools", reason: { kind: "download", cause: { kind: "last_instance" } } }, "Quarnel couldn't get Java 21, which the Forge or NeoForge installer runs on. Cannot delete the last instance — at least one must remain"],
    ["keyring write", { kind: "keyring", op: "write", details: "locked" }, "Couldn't save to the system keyring: locked"],
    ["sign-in stage in words", { kind: "auth_failed", stage: "microsoft_authorize", details: "state mismatch" }, "Microsoft sign-in failed at the Microsoft sign-in page: state mismatch"],
    ["sign-in stage xsts", { kind: "auth_failed", stage: "xsts", details: "HTTP 401" }, "Microsoft sign-in failed at the Xbox security check: HTTP 401"],
    ["sign-in without an application id", { kind: "auth_failed", stage: "not_configured", details: "this build of Quarnel has no Microsoft application (client) id" }, "This build of Quarnel can't sign in with Microsoft: it was made without a Microsoft application ID. Use an offline account instead."],
    ["unknown sign-in stage", { kind: "auth_failed", stage: "account_set_skin", details: "" }, "Microsoft sign-in failed at one of its steps"],
    ["rolled back chain", { kind: "modpack_update_rolled_back", file_name: null, cause: { kind: "instance_busy" } }, "Nothing was changed. The pack update could not write the pack's record. An operation is already in progress, or the game is running."],
    ["log configuration with its cause", { kind: "log_config_unavailable", mc_version: "1.12.2", file: "client-1.12.xml", cause: { kind: "network", url: "https://piston-data.mojang.com/x", failure: { kind: "timeout" } } }, "Minecraft 1.12.2 can't start without its log configuration (client-1.12.xml), which protects it against the log4j flaw. Connect to the internet and launch again. It couldn't be downloaded: piston-data.mojang.com didn't respond in time — try again."],
    ["transfer failed keeps the cut cause", { kind: "transfer_failed", cause: io300 }, `The copy failed and nothing changed: IO error at /p: ${long(120)}… (open Logs for full text)`],
    ["transfer refusal", { kind: "transfer_refused", refusal: { kind: "unreadable", rel: "xaero", reason: "denied" } }, "xaero can't be read: denied"],
    ["unknown refusal", { kind: "transfer_refused", refusal: { kind: "new_kind", rel: "a" } }, '{"kind":"new_kind","rel":"a"}'],
    ["sync with nothing known", { kind: "settings_sync_failed", sync_kind: null, file: null, reason: "other" }, "Couldn't sync the sync settings before the launch. Reason: another error, details in the launcher log."],
    ["sync file", { kind: "settings_sync_file", file: "game", file_kind: "options", reason: "damaged", path: "/o", details: "" }, "File: this instance's options.txt. Reason: the file is damaged or cut short."],
    ["migration failed", { kind: "data_location_migration_failed", reason: "Disk full.", partial_copy_left: null, restore_incomplete: false }, "Moving the data folder failed: Disk full. Your data is unchanged in its current folder."],
    ["migration failed without reason", { kind: "data_location_migration_failed", reason: "", partial_copy_left: "/tmp/c", restore_incomplete: true }, 'Moving the data folder failed. Quarnel could not fully undo the switch — check both folders before you restart. A copy of the data was left at "/tmp/c". Delete it before trying again.'],
    ["invalid location", { kind: "data_location_invalid", reason: "weird" }, "That folder can't be used: it is not a valid location"],
    ["links in location", { kind: "data_location_invalid", reason: "contains_links" }, "Quarnel can't move this data folder yet: it contains symbolic links (a Java runtime installed on Linux or macOS uses them). Move the folder yourself with your file manager, then pick it here — Quarnel will switch to it without copying."],
    ["unreachable root", { kind: "data_root_unreachable", path: "/d", problem: { kind: "timed_out", seconds: 5 } }, "Your data folder (/d) did not answer within 5 s — a network or sleeping drive can be slow to wake. Try again in a moment."],
    ["update blocked", { kind: "update_blocked", block: "none" }, "Quarnel couldn't check whether a game or a server is running, so it won't update yet. Close them if any are open, or restart Quarnel, then try again."],
    ["datapack reason", { kind: "datapack_invalid", filename: "a", reason: "not_a_pack" }, '"a" isn\'t a usable datapack. It\'s missing pack.mcmeta or a data folder.'],
    ["unknown datapack reason", { kind: "datapack_invalid", filename: "a", reason: "odd" }, '"a" isn\'t a usable datapack. odd'],
    ["translation reason", { kind: "l10n_translation_invalid", key: "k", reason: { kind: "index_out_of_range", index: 3, available: 2 } }, '"k" isn\'t a valid translation: It references argument 3, but the original text only provides 2.'],
    ["bundle reason", { kind: "l10n_share_bundle_invalid", error: { kind: "schema_too_new", found: 9 } }, "Couldn't read the translations file: it was made by a newer Quarnel (format 9)"],
    ["provider", { kind: "l10n_prefill_provider", provider: "gemini", status: 0, details: "" }, "Google Gemini answered the translation request with something Quarnel couldn't read. The full response is in Logs."],
    ["channel", { kind: "consented_channel_disabled", channel: "server_ping" }, '"Show status for my saved servers" is turned off in Settings — turn it on to use this.'],
    ["launcher import", { kind: "import_instance_unreadable", rorodozu: "Prism", details: "bad json" }, "Couldn't read the Prism instance: bad json"],
    ["offline name", { kind: "offline_name_invalid", name: "Вася", reason: "invalid_chars" }, 'The account "Вася" can\'t be used: Only Latin letters, digits and _ — Minecraft won\'t let you into worlds with other characters. Switch to a Latin nickname.'],
    ["braces in values", { kind: "instance_dir_name_taken", name: "{weird}" }, "A folder named {weird} already exists."],
    ["no program to open a folder", { kind: "opener_failed", path: "/d/shots", no_program: true, details: "xdg-open exited with status 3 (no program to open it with)" }, "No program on this computer could open /d/shots."],
    ["the opener failed otherwise", { kind: "opener_failed", path: "/d/shots", no_program: false, details: "xdg-open exited with status 4 (the action failed)" }, "The file manager couldn't open /d/shots."],
    ["a picked file that is not there", { kind: "picked_file_unusable", path: "/d/missing.jar", problem: "missing", details: "No such file or directory" }, "There is no file or folder at /d/missing.jar."],
    ["a picked file that is no archive", { kind: "picked_file_unusable", path: "/d/notes.jar", problem: "not_an_archive", details: "Not a zip archive" }, "notes.jar is not a .jar, .zip or .mrpack archive."],
    ["a picked folder", { kind: "picked_file_unusable", path: "/d/mods", problem: "not_a_file", details: "Is a directory" }, "/d/mods is a folder or a device, not a file."],
    ["a zip that is no resource pack", { kind: "mods_decode", source: "resource pack", details: "not a valid resource pack (needs pack.mcmeta and an assets/ folder)" }, "Not a resource pack — Minecraft needs pack.mcmeta and an assets folder at the top of the zip. A zip with a data folder is a datapack, which goes into a world."],
    ["a datapack given as a resource pack", { kind: "mods_decode", source: "resource pack", details: "this looks like a datapack, not a resource pack" }, "Not a resource pack — Minecraft needs pack.mcmeta and an assets folder at the top of the zip. A zip with a data folder is a datapack, which goes into a world."],
    ["a catalogue's answer that could not be read", { kind: "mods_decode", source: "modrinth", details: "expected an array" }, "Unexpected response from modrinth: expected an array"],
    ["an unreadable file keeps the system's words after ours", { kind: "picked_file_unusable", path: "/d/huge.jar", problem: "unreadable", details: "file too large" }, "Quarnel couldn't read huge.jar: file too large"],
    ["no release host", { kind: "update_host_unset" }, "Couldn't check for updates: this build of Quarnel has no update server set."],
    ["a relative data folder", { kind: "data_location_invalid", reason: "not_absolute" }, "That folder can't be used: the path must be an absolute folder"],
    ["unknown bundle reason", { kind: "l10n_share_bundle_invalid", error: { kind: "zip_bomb" } }, 'Couldn\'t read the translations file: {"kind":"zip_bomb"}'],
    ["a file for a data folder", { kind: "data_location_invalid", reason: "not_a_folder" }, "That folder can't be used: it is a file, not a folder"],
    ["newer kind", { kind: "brand_new", x: 1 }, '{"kind":"brand_new","x":1}'],
  ])("%s", (_, error, text) => {
    expect(describeError(error)).toBe(text);
  });

  it("words every kind of the bindings with a text of its own", () => {
    const bindings = readFileSync(join(__dirname, "..", "bindings.ts"), "utf8");
    const union = bindings.match(/export type Error = ([^\n]*);/)![1];
    const kinds = [...union.matchAll(/\{ kind: "([a-z0-9_]+)"/g)].map((m: RegExpMatchArray) => m[1]);
    expect(kinds.length).toBe(194);
    const members = union.split(" | ");
    for (const kind of kinds) {
      const member = members.find((m: string) => m.startsWith(`{ kind: "${kind}";`) || m === `{ kind: "${kind}" }`) ?? "";
      const fields: Record<string, unknown> = { kind, failure: { kind: "other" }, origin: {}, problem: { kind: "missing" }, refusal: { kind: "overlap" }, error: { kind: "not_a_zip" }, cause: { kind: "last_instance" }, reason: "" };
      for (const [, name, type] of member.matchAll(/(\w+): ([a-zA-Z\[\]]+)/g)) {
        if (name === "kind" || name in fields) continue;
        fields[name] = type === "number" ? 1 : type === "boolean" ? true : type.endsWith("[]") ? ["a"] : "v";
      }
      const text = describeError(fields);
      expect(text.startsWith("{"), kind).toBe(false);
      expect(text.startsWith("errors."), kind).toBe(false);
      expect(text, kind).not.toMatch(/\{[a-zA-Z]+\}/);
    }
  });

  it("words the same errors in Russian", () => {
    const ruCat = new Catalogue({ "en.json": en as Dict, "ru.json": ru as Dict });
    ruCat.current = "ru";
    const ruWords = makeErrorWording(ruCat.translate.bind(ruCat));
    expect(ruWords.describeError({ kind: "opener_failed", path: "/d/shots", no_program: true, details: "xdg-open exited with status 3" })).toBe(
      "На этом компьютере нет программы, которая могла бы открыть /d/shots.",
    );
    expect(ruWords.describeError({ kind: "picked_file_unusable", path: "/d/missing.jar", problem: "missing", details: "No such file or directory" })).toBe("По пути /d/missing.jar нет ни файла, ни папки.");
    expect(ruWords.describeError({ kind: "mods_decode", source: "resource pack", details: "not a valid resource pack (needs pack.mcmeta and an assets/ folder)" })).toBe(
      "Не ресурспак — в корне архива должны быть pack.mcmeta и папка assets. Архив с папкой data — это датапак, его добавляют в мир.",
    );
    expect(ruWords.describeError({ kind: "io", path: "/x", details: "disk full" })).toBe("Ошибка ввода-вывода при работе с /x: disk full");
    expect(ruWords.describeError({ kind: "data_location_invalid", reason: "not_absolute" })).toBe("Эту папку нельзя использовать: путь должен быть полным путём к папке");
    expect(ruWords.describeError({ kind: "update_host_unset" })).toBe("Не удалось проверить обновления: в этой сборке Quarnel не указан сервер обновлений.");
    expect(ruWords.describeError({ kind: "modpack_partial_failure", failed: [1, 2, 3, 4, 5] })).toBe(
      "Модпак импортирован, 5 модов пропущено — подробности в уведомлении с предупреждением.",
    );
    expect(ruWords.describeError({ kind: "network", url: "https://x.org", failure: { kind: "http_status", status: 404 } })).toBe(
      "На x.org нет запрошенного файла (ошибка 404).",
    );
    expect(ruWords.describeError({ kind: "auth_failed", stage: "microsoft_authorize", details: "state mismatch" })).toBe(
      "Вход через Microsoft не удался на шаге входа на странице Microsoft: state mismatch",
    );
  });
});

describe("describeFailure and the helpers", () => {
  it("words errors, exceptions and anything else", () => {
    expect(describeFailure({ kind: "upload_cancelled" })).toBe("Upload cancelled");
    expect(describeFailure(new Error("boom"))).toBe("boom");
    expect(describeFailure("plain")).toBe("plain");
    expect(describeFailure(42)).toBe("42");
  });

  it("words the key test with its own request", () => {
    expect(providerText("anthropic", 429, "requestTest")).toBe(
      "Anthropic is rate-limiting the test request, or your quota is used up (HTTP 429). Wait a little, or check your plan on the provider's site. The full response is in Logs.",
    );
    expect(providerText("mistral", 418)).toBe("mistral refused the translation request (HTTP 418). The full response is in Logs.");
  });

  it.each([
    ["shared", "hotbars", "damaged", "errors.settingsSyncNext.sharedDamaged"],
    ["game", "options", "damaged", "errors.settingsSyncNext.gameDamagedOptions"],
    ["game", "servers", "damaged", "errors.settingsSyncNext.gameDamaged"],
    ["records", null, "damaged", "errors.settingsSyncNext.recordsDamaged"],
    ["game", "servers", "no_access", "errors.settingsSyncNext.retry"],
  ])("next step for %s %s %s", (file, kind, reason, key) => {
    expect(settingsSyncNext(file, kind, reason)).toBe(tr(key));
  });
});
