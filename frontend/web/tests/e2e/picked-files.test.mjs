// A file the player drops, chooses or types the path of that cannot be used, on the real
// `quarnel --headless`, offline, in both languages: the Add-ons and modpack strips and the Worlds
// tab say whether the file is not there, is not a jar or zip, or is a folder, in the page's
// language, with no system text and nothing about writing to an instance; a zip chosen as a
// resource pack that is none says what one needs.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { browserPerFile, shots } from "./browser.mjs";
import { openQuarnel } from "./quarnel.mjs";
import { OFFLINE, files, writeWalk } from "./walk-fixture.mjs";
import { jar as zip } from "./deps-fixture.mjs";

const shared = browserPerFile({ before, after, afterEach });
const here = dirname(fileURLToPath(import.meta.url));
const catalogue = (language) => JSON.parse(readFileSync(join(here, "..", "..", "src", "lib", "i18n", "locales", `${language}.json`), "utf8"));
const text = (dict, key, values = {}) => Object.entries(values).reduce((s, [k, v]) => s.replaceAll(`{${k}}`, v), key.split(".").reduce((d, k) => d[k], dict));
// What the system or libzip says, and the wrong words these refusals had before.
const SYSTEM_TEXT = /No such file|entity not found|Not a zip|Is a directory|IO error|Ошибка ввода-вывода|Unexpected response|Неожиданный ответ|write to instance|записать в сборку|invalid/i;

/** The files the player types the paths of: none at one path, a text file, a folder. */
function scratch() {
  const dir = mkdtempSync(join(tmpdir(), "quarnel-e2e-picked-"));
  shared.running.add(() => rmSync(dir, { recursive: true, force: true }));
  writeFileSync(join(dir, "notes.jar"), "just some text");
  writeFileSync(join(dir, "notes.mrpack"), "just some text");
  mkdirSync(join(dir, "folder.jar"));
  return dir;
}

async function typeInto(page, testid, path) {
  const form = page.getByTestId(testid);
  await form.getByTestId(`${testid}-input`).fill(path);
  await form.getByTestId(`${testid}-use`).click();
  await form.waitFor({ state: "detached" });
}

/** The one notice up: its title and lines, then it is closed. */
async function notice(page) {
  const toast = page.getByTestId("toast");
  await toast.waitFor();
  assert.equal(await toast.count(), 1);
  const read = { title: await toast.locator(".title").innerText(), lines: await toast.locator(".line").allInnerTexts() };
  return { ...read, close: async () => (await toast.getByTestId("toast-close").click(), await toast.waitFor({ state: "detached" })) };
}

describe("files that cannot be used", () => {
  for (const language of ["en", "ru"]) {
    it(`are refused for what is wrong with them on the Add-ons and modpack strips and the Worlds tab (${language})`, async () => {
      const c = catalogue(language);
      const dir = scratch();
      const { page, problems } = await openQuarnel(shared, {
        language, files, env: OFFLINE, refusals: true, viewport: { width: 1024, height: 700 },
        prepare: async (q) => {
          writeWalk(q.dataRoot);
          assert.equal((await q.call("set_active_instance", { id: "fab" }))[0], 200);
        },
      });
      const shot = (name) => page.screenshot({ path: join(shots, `picked-files-${name}-${language}.png`) });
      await page.getByTestId("rail-instances").click();
      await page.getByTestId("instance-card").filter({ hasText: "Fabric Walk" }).getByTestId("instance-card-open").click();
      await page.getByRole("tab", { name: text(c, "nav.addons") }).click();
      await page.getByTestId("addons-row").first().waitFor();

      // The Add-ons strip: each jar is named in the title, and the line says what is wrong with it
      // in the strip's terms (only a jar fits; a folder is said to be one).
      const missing = join(dir, "missing.jar");
      const jars = [
        ["missing", missing, "mods.browse.toastCouldNotRead", text(c, "errors.pickedFileUnusable.missing", { path: missing })],
        ["text", join(dir, "notes.jar"), "mods.browse.toastCouldNotRead", text(c, "mods.browse.notAJar", { name: "notes.jar" })],
        ["folder", join(dir, "folder.jar"), "mods.browse.toastFolder", text(c, "errors.pickedFileUnusable.notAFile", { path: join(dir, "folder.jar") })],
      ];
      for (const [name, path, title, line] of jars) {
        await page.getByTestId("addons-dropzone").click();
        await typeInto(page, "addons-typed-path", path);
        const n = await notice(page);
        assert.equal(n.title, text(c, title, { filename: path.split("/").pop() }));
        assert.doesNotMatch(n.lines[0], /mrpack/);
        assert.deepEqual(n.lines, [line]);
        assert.doesNotMatch(`${n.title}\n${n.lines.join("\n")}`, SYSTEM_TEXT);
        await shot(`addons-${name}`);
        await n.close();
      }
      assert.equal(await page.locator('[data-testid="addons-row"][data-filename="notes.jar"]').count(), 0);

      // The modpack strip: the title names the file, the line why it is no modpack.
      await page.getByTestId("rail-browse").click();
      const packs = [
        ["missing", join(dir, "missing.mrpack"), text(c, "errors.pickedFileUnusable.missing", { path: join(dir, "missing.mrpack") })],
        ["text", join(dir, "notes.mrpack"), text(c, "errors.pickedFileUnusable.notAnArchive", { name: "notes.mrpack" })],
      ];
      for (const [name, path, line] of packs) {
        await page.getByTestId("modpacks-dropzone").click();
        await typeInto(page, "modpacks-typed-path", path);
        const n = await notice(page);
        assert.equal(n.title, text(c, "modpacks.tab.openFailed", { filename: path.split("/").pop() }));
        assert.deepEqual(n.lines, [line]);
        assert.doesNotMatch(`${n.title}\n${n.lines.join("\n")}`, SYSTEM_TEXT);
        await shot(`modpack-${name}`);
        await n.close();
      }

      // Worlds "From folder…": a typed folder that does not exist is said to be missing.
      await page.getByTestId("rail-instances").click();
      await page.getByTestId("instance-card").filter({ hasText: "Fabric Walk" }).getByTestId("instance-card-open").click();
      await page.getByRole("tab", { name: text(c, "nav.worlds") }).click();
      await page.getByTestId("worlds-from-folder").click();
      const gone = join(dir, "Lost World");
      await typeInto(page, "worlds-typed-path", gone);
      const n = await notice(page);
      assert.equal(n.title, text(c, "worlds.import.toastFailed", { name: "Lost World" }));
      assert.deepEqual(n.lines, [text(c, "errors.pickedFileUnusable.missing", { path: gone })]);
      assert.notEqual(n.lines[0], text(c, "errors.worldImportUnsupportedSource"));
      await shot("worlds-missing");
      await n.close();
      assert.deepEqual(problems.filter((p) => !/Failed to load resource/.test(p)), []);
    });

    it(`says what a zip chosen as a resource pack lacks (${language})`, async () => {
      const c = catalogue(language);
      const dir = scratch();
      // A zip of loose textures, and a datapack.
      zip(join(dir, "textures.zip"), { "pack.mcmeta": '{"pack":{"pack_format":34,"description":"x"}}', "textures/a.png": "png" });
      zip(join(dir, "trees.zip"), { "pack.mcmeta": '{"pack":{"pack_format":48,"description":"x"}}', "data/trees/function/grow.mcfunction": "say grow" });
      const { page, problems } = await openQuarnel(shared, {
        language, files, refusals: true, viewport: { width: 1024, height: 700 },
        env: { ...OFFLINE, QUARNEL_TEST_PICK_FILES: ["textures.zip", "trees.zip"].map((n) => join(dir, n)).join("\n") },
        prepare: async (q) => assert.equal((await q.call("set_active_instance", { id: "fab" }))[0], 200),
      });
      await page.getByTestId("rail-instances").click();
      await page.getByTestId("instance-card").filter({ hasText: "Fabric Walk" }).getByTestId("instance-card-open").click();
      await page.getByRole("tab", { name: text(c, "nav.addons") }).click();
      await page.getByTestId("addons-tab").getByRole("tab", { name: text(c, "addons.kindResourcePacks"), exact: true }).click();
      await page.getByTestId("packs-dropzone").click();
      const n = await notice(page);
      const line = text(c, "errors.resourcePackInvalid");
      assert.deepEqual(n.lines, [`textures.zip: ${line}`, `trees.zip: ${line}`]);
      assert.doesNotMatch(`${n.title}\n${n.lines.join("\n")}`, SYSTEM_TEXT);
      assert.doesNotMatch(n.lines.join("\n"), /needs pack\.mcmeta and an assets\/ folder|looks like a datapack/);
      await page.screenshot({ path: join(shots, `picked-files-resource-pack-${language}.png`) });
      await n.close();
      assert.equal(await page.getByTestId("packs-row").count(), 0);
      assert.deepEqual(problems.filter((p) => !/Failed to load resource/.test(p)), []);
    });
  }
});
