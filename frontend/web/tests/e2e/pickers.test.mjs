// The file and folder choosers in a browser against the real `quarnel --headless`, which has no
// chooser to offer: each asks for the path typed in instead, refuses one that is not a full path
// and takes a typed one the way it takes a picked one.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { dirname } from "node:path";
import { browserPerFile, shots } from "./browser.mjs";
import { JAVA_HOME, openQuarnel } from "./quarnel.mjs";
import { OFFLINE, files, writeWalk } from "./walk-fixture.mjs";
import { jar } from "./deps-fixture.mjs";
import { levelDat, zipFolder } from "./worlds-fixture.mjs";

const shared = browserPerFile({ before, after, afterEach });
const here = dirname(fileURLToPath(import.meta.url));
const catalogue = (language) => JSON.parse(readFileSync(join(here, "..", "..", "src", "lib", "i18n", "locales", `${language}.json`), "utf8"));
const text = (dict, key) => key.split(".").reduce((d, k) => d[k], dict);
const shot = (page, name, language) => page.screenshot({ path: join(shots, `pickers-${name}-${language}.png`) });

/** What the player has on disk to type the path of: a world folder, the same zipped, a mod jar. */
function scratchFiles() {
  const dir = mkdtempSync(join(tmpdir(), "quarnel-e2e-typed-"));
  shared.running.add(() => rmSync(dir, { recursive: true, force: true }));
  const world = join(dir, "Typed Folder");
  mkdirSync(world);
  writeFileSync(join(world, "level.dat"), levelDat());
  const zipped = join(dir, "Zipped");
  mkdirSync(zipped);
  writeFileSync(join(zipped, "level.dat"), levelDat());
  const zip = join(dir, "zipped.zip");
  zipFolder(zip, zipped);
  const mod = join(dir, "typed-1.0.jar");
  jar(mod, { "fabric.mod.json": JSON.stringify({ schemaVersion: 1, id: "typed", name: "Typed", version: "1.0.0", depends: { minecraft: "1.21.1" } }) });
  return { dir, world, zip, mod };
}

async function open(language, active) {
  const opened = await openQuarnel(shared, {
    language,
    // The vanilla instance's version needs Java 17: Settings → Game lists a row for it.
    files: { ...files, "versions/1.20.4/1.20.4.json": JSON.stringify({ id: "1.20.4", javaVersion: { component: "java-runtime-gamma", majorVersion: 17 } }) },
    env: OFFLINE,
    refusals: true,
    prepare: async (q) => {
      writeWalk(q.dataRoot);
      assert.equal((await q.call("set_active_instance", { id: active }))[0], 200);
    },
  });
  return { ...opened, c: catalogue(language) };
}

async function openInstance(page, name) {
  await page.getByTestId("rail-instances").click();
  await page.getByTestId("instance-card").filter({ hasText: name }).getByTestId("instance-card-open").click();
  await page.getByTestId("instance-page").waitFor();
}

/** Types `path` into the form `testid` and uses it. */
async function typeInto(page, testid, path) {
  const form = page.getByTestId(testid);
  await form.getByTestId(`${testid}-input`).fill(path);
  await form.getByTestId(`${testid}-use`).click();
}

/** The form `testid` refuses a path that is not a full one, in the page's words, and stays. */
async function refusesRelative(page, testid, c) {
  await typeInto(page, testid, "Downloads/thing");
  await page.getByTestId(`${testid}-problem`).getByText(text(c, "common.typedPath.notAbsolute")).waitFor();
}

describe("typed paths where the browser has no chooser", () => {
  for (const language of ["en", "ru"]) {
    it(`imports a world from a typed folder and a typed zip, and installs a typed mod jar (${language})`, async () => {
      const { page, problems, c } = await open(language, "van");
      const typed = scratchFiles();
      await openInstance(page, "Vanilla Walk");

      // Worlds "From folder…": the folder's path.
      await page.getByRole("tab", { name: text(c, "nav.worlds") }).click();
      await page.getByTestId("worlds-from-folder").click();
      const form = page.getByTestId("worlds-typed-path");
      await form.waitFor();
      assert.equal(await form.locator("label span").innerText(), text(c, "common.typedPath.folderLabel"));
      assert.equal(await form.getByTestId("worlds-typed-path-input").evaluate((e) => e === document.activeElement), true);
      await refusesRelative(page, "worlds-typed-path", c);
      await shot(page, "worlds-folder", language);
      await typeInto(page, "worlds-typed-path", typed.world);
      await page.locator('[data-testid="world-row"][data-world="Typed Folder"]').waitFor();
      await form.waitFor({ state: "detached" });

      // The drop strip: a zip's path.
      await page.getByTestId("worlds-dropzone").click();
      await page.getByTestId("worlds-typed-path").locator("label span").getByText(text(c, "common.typedPath.fileLabel")).waitFor();
      await typeInto(page, "worlds-typed-path", typed.zip);
      await page.locator('[data-testid="world-row"][data-world="Zipped"]').waitFor();

      // Add-ons' drop strip on the Fabric instance: a jar's path, checked like a dropped one.
      await openInstance(page, "Fabric Walk");
      await page.getByRole("tab", { name: text(c, "nav.addons") }).click();
      await page.getByTestId("addons-row").first().waitFor();
      await page.getByTestId("addons-dropzone").click();
      await page.getByTestId("addons-typed-path").waitFor();
      await refusesRelative(page, "addons-typed-path", c);
      await typeInto(page, "addons-typed-path", typed.mod);
      await page.locator('[data-testid="addons-row"][data-filename="typed-1.0.jar"]').waitFor();
      await shot(page, "addons-jar", language);
      assert.deepEqual(problems.filter((p) => !/Failed to load resource/.test(p)), []);
    });

    it(`takes typed paths for a modpack, a launcher folder and a Java (${language})`, async () => {
      const { page, problems, quarnel, c } = await open(language, "van");
      const typed = scratchFiles();

      // The modpack strip: a file that is no modpack is refused by the same check as a picked one.
      await page.getByTestId("rail-browse").click();
      await page.getByTestId("modpacks-dropzone").click();
      await page.getByTestId("modpacks-typed-path").waitFor();
      await refusesRelative(page, "modpacks-typed-path", c);
      await shot(page, "modpack", language);
      await typeInto(page, "modpacks-typed-path", typed.zip);
      await page.getByTestId("modpacks-typed-path").waitFor({ state: "detached" });
      const refused = page.getByTestId("toast").first();
      await refused.waitFor();
      assert.doesNotMatch(await refused.innerText(), /IO error|Ошибка ввода-вывода/);
      await refused.locator("button").first().click();
      await refused.waitFor({ state: "detached" });

      // Import from launcher "Browse to folder…": a typed .minecraft is inspected as a picked one.
      await page.getByTestId("rail-instances").click();
      await page.getByTestId("library-import").click();
      const dialog = page.getByTestId("import-dialog");
      await dialog.getByTestId("import-browse").click();
      await dialog.getByTestId("import-typed-path").waitFor();
      await refusesRelative(page, "import-typed-path", c);
      const minecraft = join(typed.dir, ".minecraft");
      mkdirSync(join(minecraft, "saves"), { recursive: true });
      writeFileSync(join(minecraft, "options.txt"), "lang:en_us\n");
      await typeInto(page, "import-typed-path", minecraft);
      await dialog.getByTestId("import-name").waitFor();
      await shot(page, "import-folder", language);
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });

      // Settings → Game → Java "Browse…": the java program's path, checked and saved.
      await page.getByTestId("open-settings").click();
      await page.locator("#settings-tab-game").click();
      const row = page.getByTestId("settings-java-17");
      await row.getByRole("button", { name: text(c, "instance.manage.java.browse") }).click();
      await row.getByTestId("java-typed-path").waitFor();
      await refusesRelative(page, "java-typed-path", c);
      await typeInto(page, "java-typed-path", join(JAVA_HOME, "bin", "java"));
      await row.getByTestId("java-typed-path").waitFor({ state: "detached" });
      // Saved, and no longer checking: the saved path coming back starts a check of its own.
      await row.getByText(text(c, "instance.manage.java.saved")).waitFor();
      await row.getByText(text(c, "instance.manage.java.checking")).waitFor({ state: "detached" });
      const [, saved] = await quarnel.call("app_settings_get");
      assert.deepEqual(saved.general.java_defaults.map((d) => [d.major, d.path]), [[17, join(JAVA_HOME, "bin", "java")]]);
      await shot(page, "java", language);
      assert.deepEqual(problems.filter((p) => !/Failed to load resource/.test(p)), []);
    });
  }
});
