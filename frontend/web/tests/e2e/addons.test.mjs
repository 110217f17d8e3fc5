// The Add-ons tab's installed mods list on the real `quarnel --headless`: hand-dropped jars,
// switching a mod off, picking jars that may not fit, and showing a jar in its folder.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { browserPerFile, shots } from "./browser.mjs";
import { openQuarnel } from "./quarnel.mjs";

const shared = browserPerFile({ before, after, afterEach });
const running = shared.running;

/** The one way these tests reach the tab; the instance page will host it later. */
async function openAddons(page, instanceName) {
  await page.getByTestId("rail-instances").click();
  await page.getByTestId("instance-card").filter({ hasText: instanceName }).getByTestId("instance-card-open").click();
  await page.getByTestId("instance-page-name").filter({ hasText: instanceName }).waitFor();
  await page.locator("[data-tour=tab-mods]").click();
  await page.getByTestId("addons-tab").waitFor();
}

/** A jar with the given entries, written by Python's zipfile. */
function jar(path, entries) {
  const r = spawnSync("python3", ["-c", "import sys, json, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\nfor k, v in json.loads(sys.argv[2]).items(): z.writestr(k, v)\nz.close()", path, JSON.stringify(entries)]);
  assert.equal(r.status, 0, String(r.stderr));
}
const forgeToml = (id) => `modLoader="javafml"\nloaderVersion="[47,)"\n[[mods]]\nmodId="${id}"\nversion="1.0"\n`;
const fabricJson = (id, name) => JSON.stringify({ schemaVersion: 1, id, name, version: "2.0" });

async function open(language) {
  const scratch = mkdtempSync(join(tmpdir(), "quarnel-addons-"));
  running.add(() => rmSync(scratch, { recursive: true, force: true }));
  // A recording opener first on PATH stands in for the desktop's.
  const bin = join(scratch, "bin");
  mkdirSync(bin);
  const opened = join(scratch, "opened.txt");
  writeFileSync(join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(join(bin, "xdg-open"), 0o755);
  const picks = [join(scratch, "anvil-forge.jar"), join(scratch, "barrel-forge.jar")];
  jar(picks[0], { "META-INF/mods.toml": forgeToml("anvil") });
  jar(picks[1], { "META-INF/mods.toml": forgeToml("barrel") });

  const files = {
    "instances/fab/instance.json": JSON.stringify({ id: "fab", name: "Fabric Pack", mc_version: "1.21.1", loader: "fabric", max_heap_mb: 2048, extra_jvm_args: "", created_unix_ms: 1700000000000 }),
  };
  let mods;
  const { quarnel, page, problems } = await openQuarnel(shared, {
    language, files, viewport: { width: 1200, height: 800 }, refusals: true,
    env: { PATH: `${bin}:${process.env.PATH}`, QUARNEL_TEST_PICK_FILES: picks.join("\n"), DBUS_SESSION_BUS_ADDRESS: "" },
    prepare: async (q) => {
      // Jars dropped into the folder by hand, behind the launcher's back.
      mods = join(q.dataRoot, "instances", "fab", ".minecraft", "mods");
      mkdirSync(mods, { recursive: true });
      jar(join(mods, "zinc.jar"), { "fabric.mod.json": fabricJson("zinc", "Zinc") });
      jar(join(mods, "copper.jar"), { "fabric.mod.json": fabricJson("copper", "Copper") });
      jar(join(mods, "iron.jar.disabled"), { "fabric.mod.json": fabricJson("iron", "Iron") });
      // The instance the tab belongs to is the active one.
      assert.equal((await q.call("set_active_instance", { id: "fab" }))[0], 200);
    },
  });
  await openAddons(page, "Fabric Pack");
  return { quarnel, page, problems, mods, opened };
}

const rowNames = async (page) => (await page.getByTestId("addons-row").evaluateAll((rows) => rows.map((r) => r.dataset.filename)));

for (const [language, texts] of [
  ["en", { manual: "manual mod", disabled: "Disabled", maybe: "2 mods may not be compatible", anyway: "Install anyway", installed: "Installed 2 mods" }],
  ["ru", { manual: "добавлен вручную", disabled: "Выключен", maybe: "2 мода могут оказаться несовместимыми", anyway: "Всё равно установить", installed: "Установлено 2 мода" }],
]) {
  describe(`add-ons tab (${language})`, () => {
    it("lists hand-dropped jars, searches, sorts, filters, switches off, installs picked jars and shows a file", async () => {
      const { page, problems, mods, opened } = await open(language);
      await page.getByTestId("addons-row").first().waitFor();
      assert.deepEqual(await rowNames(page), ["copper.jar", "iron.jar", "zinc.jar"]);
      assert.equal(await page.getByTestId("addons-manual").count(), 3);
      await page.getByTestId("addons-manual").first().filter({ hasText: texts.manual }).waitFor();

      await page.getByTestId("addons-search").fill("zin");
      assert.deepEqual(await rowNames(page), ["zinc.jar"]);
      await page.getByTestId("addons-search").fill("");
      await page.getByTestId("addons-sort").selectOption("name-desc");
      assert.deepEqual(await rowNames(page), ["zinc.jar", "iron.jar", "copper.jar"]);
      await page.getByTestId("addons-filter-disabled").click();
      assert.deepEqual(await rowNames(page), ["iron.jar"]);
      await page.getByTestId("addons-filter-all").click();

      // Disable renames the file.
      const zinc = page.locator('[data-testid="addons-row"][data-filename="zinc.jar"]');
      await zinc.getByTestId("addons-toggle").click();
      await zinc.getByTestId("addons-status").filter({ hasText: texts.disabled }).waitFor();
      assert.ok(existsSync(join(mods, "zinc.jar.disabled")));
      assert.ok(!existsSync(join(mods, "zinc.jar")));

      // Two Forge jars picked for a Fabric instance: asked about, then installed anyway.
      await page.getByTestId("addons-dropzone").click();
      const dialog = page.getByTestId("addons-compat-dialog");
      await dialog.getByText(texts.maybe).waitFor();
      await page.screenshot({ path: join(shots, `addons-compat-${language}.png`) });
      await dialog.getByTestId("addons-install-anyway").click();
      await dialog.waitFor({ state: "detached" });
      await page.getByText(texts.installed).waitFor();
      assert.ok(existsSync(join(mods, "anvil-forge.jar")));
      assert.ok(existsSync(join(mods, "barrel-forge.jar")));
      await page.locator('[data-testid="addons-row"][data-filename="barrel-forge.jar"]').waitFor();

      // "Show in folder" reaches the opener with the jar's folder.
      await page.locator('[data-testid="addons-row"][data-filename="copper.jar"]').getByTestId("addons-reveal").click();
      for (let i = 0; i < 50 && !existsSync(opened); i++) await new Promise((r) => setTimeout(r, 100));
      assert.equal(readFileSync(opened, "utf8").trim(), mods);
      await page.screenshot({ path: join(shots, `addons-installed-${language}.png`) });
      assert.deepEqual(problems, []);
    });
  });
}
