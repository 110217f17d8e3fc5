// Exporting an instance as a modpack on the real `quarnel --headless`: the dialog from the card
// menu with its defaults, the mods each format and mode cannot link to, the proposed file name,
// a refused destination that keeps the dialog, the phases while a Modrinth lookup is held, and
// the archive written; the Overview offers the same dialog.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdirSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { browserPerFile, shots } from "./browser.mjs";
import { openQuarnel } from "./quarnel.mjs";

const shared = browserPerFile({ before, after, afterEach });

const TEXTS = {
  en: {
    mods: "Mods (3)", configsWarning: "Some mods keep API keys or tokens in config/ — review before sharing.",
    worldsWarning: "Worlds may contain personal builds and large region files. Only include them if you intend to share your saves.",
    unlinkable: "Mods without a download link", filter: "Modrinth modpack", failed: "Export failed", resolving: /Resolving mods…\s1\/2/,
    exported: (dest) => `Exported My Pack! to ${dest}`,
    nothing: "This instance has no mods, so there is nothing to export.", noMods: "Mods (0)",
  },
  ru: {
    mods: "Моды (3)", configsWarning: "Некоторые моды хранят API-ключи и токены в config/ — проверьте перед публикацией.",
    worldsWarning: "Миры могут содержать ваши постройки и большие файлы регионов. Включайте их, только если хотите поделиться сохранениями.",
    unlinkable: "Моды без ссылки на скачивание", filter: "Модпак Modrinth", failed: "Не удалось экспортировать", resolving: /Ищем моды…\s1\/2/,
    exported: (dest) => `My Pack! экспортирован в ${dest}`,
    nothing: "В этой сборке нет модов, экспортировать нечего.", noMods: "Моды (0)",
  },
};

const sha1 = (text) => createHash("sha1").update(text).digest("hex");
const JARS = { "mr.jar": "modrinth mod bytes", "cf.jar": "curseforge mod bytes", "local.jar": "hand-placed mod bytes" };
const row = (filename, source, project_id, version_id) => ({
  filename, sha1: sha1(JARS[filename]), source, project_id, version_id, name: filename.replace(".jar", ""), version_number: "1.0", installed_at: "2026-01-02T00:00:00+00:00", enabled: true,
});
const files = {
  "instances/fab/instance.json": JSON.stringify({ id: "fab", name: "Fabric Pack", mc_version: "1.20.1", loader: "fabric", loader_version: "0.16.0", max_heap_mb: 2048, extra_jvm_args: "", created_unix_ms: 1700000000000 }),
  "instances/fab/quarnel/installed-mods.json": JSON.stringify({ version: 4, mods: [row("mr.jar", "modrinth", "MRmod001", "MRmodv01"), row("cf.jar", "curseforge", "238222", "4712345"), row("local.jar", null, null, null)] }),
  ...Object.fromEntries(Object.entries(JARS).map(([name, text]) => [`instances/fab/.minecraft/mods/${name}`, text])),
  "instances/bare/instance.json": JSON.stringify({ id: "bare", name: "Bare Fabric", mc_version: "1.20.1", loader: "fabric", loader_version: "0.16.0", max_heap_mb: 2048, extra_jvm_args: "", created_unix_ms: 1700000000000 }),
  "instances/fab/.minecraft/config/sky.toml": "speed = 2\n",
  "instances/fab/.minecraft/resourcepacks/clouds.zip": "not really a zip",
  "instances/fab/.minecraft/saves/Home/level.dat": "not really nbt",
};

/** Modrinth's version lookup for the one Modrinth mod; its answer can be held back. */
async function startModrinth() {
  let hold;
  const server = createServer(async (req, res) => {
    const h = hold;
    hold = undefined;
    if (h) (h.came(), await h.released);
    if (req.url !== "/v2/project/MRmod001/version/MRmodv01") return res.writeHead(404).end("{}");
    res.writeHead(200, { "Content-Type": "application/json" });
    res.end(JSON.stringify({ id: "MRmodv01", project_id: "MRmod001", files: [{ url: "https://cdn.modrinth.com/data/MRmod001/versions/MRmodv01/mr.jar", filename: "mr.jar", primary: true, size: 18, hashes: { sha1: sha1(JARS["mr.jar"]) } }] }));
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    /** Keeps back the next answer: `arrived` when asked, `release()` to answer. */
    hold() {
      const h = {};
      const arrived = new Promise((r) => (h.came = r));
      h.released = new Promise((r) => (h.release = r));
      hold = h;
      return { arrived, release: () => h.release() };
    },
    stop: () => new Promise((r) => server.close(r)),
  };
}

/** The entry names of a zip and its `modrinth.index.json`. */
function readArchive(path) {
  const r = spawnSync("python3", ["-c", "import sys, json, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nprint(json.dumps({'names': sorted(z.namelist()), 'index': json.loads(z.read('modrinth.index.json'))}))", path]);
  assert.equal(r.status, 0, String(r.stderr));
  return JSON.parse(String(r.stdout));
}

const dialog = (page) => page.getByTestId("export-dialog");
const unlinkable = (page) => dialog(page).getByTestId("export-unlinkable-mod").evaluateAll((els) => els.map((e) => [e.dataset.sha, e.checked, e.disabled]));
const shot = (page, name, language) => page.screenshot({ path: join(shots, `modpack-export-${name}-${language}.png`) });

for (const language of ["en", "ru"]) {
  const texts = TEXTS[language];
  describe(`modpack export (${language})`, () => {
    it("offers the formats, lists unlinkable mods, proposes a name, fails in place and writes the pack", async () => {
      const modrinth = await startModrinth();
      shared.running.add(modrinth.stop);
      // Headless has no native save dialog: each export gets the next answer.
      const asked = [];
      const answers = [];
      const { quarnel, page, problems } = await openQuarnel(shared, {
        language,
        viewport: { width: 1200, height: 900 },
        files,
        env: { QUARNEL_TEST_HOST_MAP: `api.modrinth.com=${modrinth.url}` },
        refusals: true,
        async route(p) {
          await p.route((url) => decodeURIComponent(url.pathname) === "/ipc/plugin:dialog|save", async (r) => {
            asked.push(JSON.parse(r.request().postData() ?? "{}"));
            await r.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(answers.shift() ?? null) });
          });
        },
      });

      // From the card menu: Modrinth, lightweight, the content on but worlds.
      await page.getByTestId("rail-instances").click();
      await page.locator('[data-testid="instance-card"][data-instance-id="fab"]').getByTestId("instance-card-menu").click();
      await page.getByTestId("instance-menu-export").click();
      await dialog(page).getByTestId("export-mods-count").filter({ hasText: texts.mods }).waitFor();
      const pressed = (id) => dialog(page).getByTestId(id).getAttribute("aria-pressed");
      assert.deepEqual([await pressed("export-format-modrinth"), await pressed("export-mode-lightweight")], ["true", "true"]);
      const box = (option) => dialog(page).getByTestId(`export-${option}`);
      assert.deepEqual(
        await Promise.all(["include_config", "include_resourcepacks", "include_shaderpacks", "include_worlds"].map((o) => box(o).isChecked())),
        [true, true, true, false],
      );
      assert.equal(await dialog(page).getByTestId("export-include_config-warning").innerText(), texts.configsWarning);
      assert.equal(await dialog(page).getByTestId("export-name").inputValue(), "Fabric Pack");
      assert.equal(await dialog(page).getByTestId("export-version").inputValue(), "1.0.0");
      assert.match(await dialog(page).getByTestId("export-unlinkable").innerText(), new RegExp(texts.unlinkable));
      const [mr, cf, local] = ["mr.jar", "cf.jar", "local.jar"].map((n) => sha1(JARS[n]));
      assert.deepEqual(await unlinkable(page), [[local, true, false]]);
      await shot(page, "defaults", language);

      // CurseForge cannot link to Modrinth mods; full mode carries every mod.
      await dialog(page).getByTestId("export-format-curseforge").click();
      assert.deepEqual(await unlinkable(page), [[mr, true, false], [local, true, false]]);
      await dialog(page).getByTestId("export-mode-full").click();
      assert.deepEqual(await unlinkable(page), [[mr, true, true], [cf, true, true], [local, true, true]]);
      await shot(page, "full", language);
      await dialog(page).getByTestId("export-format-modrinth").click();
      await dialog(page).getByTestId("export-mode-lightweight").click();
      assert.deepEqual(await unlinkable(page), [[local, true, false]]);

      // The worlds come along, with their warning; the name makes the file name.
      await box("include_worlds").check();
      await dialog(page).getByTestId("export-include_worlds-warning").filter({ hasText: texts.worldsWarning }).waitFor();
      await dialog(page).getByTestId("export-name").fill("My Pack!");

      // A destination inside the data folder is refused: the dialog stays with its choices.
      answers.push(join(quarnel.dataRoot, "my-pack-1.0.0.mrpack"));
      await dialog(page).getByTestId("export-run").click();
      await page.getByTestId("toast").filter({ hasText: texts.failed }).waitFor();
      assert.equal(asked[0].options.defaultPath, "my-pack-1.0.0.mrpack");
      assert.deepEqual(asked[0].options.filters, [{ name: texts.filter, extensions: ["mrpack"] }]);
      assert.equal(await dialog(page).getByTestId("export-name").inputValue(), "My Pack!");
      await shot(page, "failed", language);

      // Outside it, the export runs: the phases show while the lookup is held and Escape does
      // not close the dialog; then the toast, and the dialog is gone.
      const out = join(quarnel.home, "exports");
      mkdirSync(out);
      const dest = join(out, "my-pack-1.0.0.mrpack");
      answers.push(dest);
      const held = modrinth.hold();
      await dialog(page).getByTestId("export-run").click();
      await held.arrived;
      await dialog(page).getByTestId("export-phase").filter({ hasText: texts.resolving }).waitFor();
      await page.keyboard.press("Escape");
      assert.equal(await dialog(page).getByTestId("export-run").isDisabled(), true);
      await shot(page, "running", language);
      held.release();
      await page.getByTestId("toast").filter({ hasText: texts.exported(dest) }).waitFor();
      await dialog(page).waitFor({ state: "detached" });

      // The Modrinth mod is linked, the others are carried, the world and config with them.
      const { names, index } = readArchive(dest);
      assert.deepEqual(index.files.map((f) => [f.path, f.downloads]), [["mods/mr.jar", ["https://cdn.modrinth.com/data/MRmod001/versions/MRmodv01/mr.jar"]]]);
      assert.equal(index.name, "My Pack!");
      // A CurseForge mod with no key to look it up is carried too.
      for (const n of ["overrides/mods/local.jar", "overrides/mods/cf.jar", "overrides/config/sky.toml", "overrides/resourcepacks/clouds.zip", "overrides/saves/Home/level.dat"]) assert.ok(names.includes(n), names.join(", "));

      // The Overview opens the same dialog for an instance with enabled mods.
      await page.locator('[data-testid="instance-card"][data-instance-id="fab"]').getByTestId("instance-card-open").click();
      await page.locator("#instance-tab-panel-tab-overview").click();
      await page.getByTestId("overview-export").click();
      await dialog(page).getByTestId("export-mods-count").filter({ hasText: texts.mods }).waitFor();
      await page.keyboard.press("Escape");
      await dialog(page).waitFor({ state: "detached" });

      // A modded instance without mods has nothing to export.
      await page.getByTestId("rail-instances").click();
      await page.locator('[data-testid="instance-card"][data-instance-id="bare"]').getByTestId("instance-card-menu").click();
      await page.getByTestId("instance-menu-export").click();
      await dialog(page).getByTestId("export-nothing").filter({ hasText: texts.nothing }).waitFor();
      assert.equal(await dialog(page).getByTestId("export-mods-count").innerText(), texts.noMods);
      assert.equal(await dialog(page).getByTestId("export-run").isDisabled(), true);
      await shot(page, "nothing", language);
      await page.keyboard.press("Escape");
      await dialog(page).waitFor({ state: "detached" });
      assert.deepEqual(problems, []);
    });
  });
}
