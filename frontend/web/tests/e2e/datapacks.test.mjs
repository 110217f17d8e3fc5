// The datapack library of the Add-ons tab on the real `quarnel --headless` with real world
// folders: a folder pack and a zip picked together, added to worlds, switched off in one, removed
// with and without its worlds' copies, a world with only level.dat_old left as it is; Vanilla
// Tweaks packs built by a stand-in service; and Browse's datapack view installing from a
// stand-in Modrinth, with the world picker after it.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { browserPerFile, shots } from "./browser.mjs";
import { openQuarnel } from "./quarnel.mjs";
import { levelDat, mcmeta, zip } from "./worlds-fixture.mjs";

const shared = browserPerFile({ before, after, afterEach });
const running = shared.running;

/** Vanilla Tweaks' pack list for the 1.21 release line, as the service publishes it. */
const VT_CATALOGUE = {
  categories: [
    { category: "Survival", packs: [
      { name: "afk display", display: "AFK Display", version: "1.1.0", description: "Shows who is away from the keyboard.", incompatible: [] },
      { name: "graves", display: "Graves", version: "2.0.0", description: "Drops land in a grave instead of on the ground.", incompatible: ["keep inventory"] },
    ] },
    { category: "Items", packs: [{ name: "keep inventory", display: "Keep Inventory", version: "1.0.0", description: "Keep everything when you die.", incompatible: ["graves"] }] },
  ],
};

/**
 * Modrinth as far as a datapack install asks it (one datapack project with one build), and
 * Vanilla Tweaks' pack list.
 */
async function startModrinth(packZip, vtBundle) {
  const vtForms = [];
  const sha1 = createHash("sha1").update(packZip).digest("hex");
  let base = "";
  const project = { id: "TREE", slug: "tree-felling", title: "Tree Felling", description: "Fell whole trees at once.", body: "Fell trees.", icon_url: null, downloads: 4200, team: "Oak", gallery: [], loaders: ["datapack"], categories: [], additional_categories: [], project_type: "datapack" };
  const build = () => ({
    id: "tree-v1", project_id: "TREE", name: "Tree Felling 1.0", version_number: "1.0", game_versions: ["1.21.1"], loaders: ["datapack"], date_published: "2026-01-01T00:00:00Z", changelog: null, status: "listed",
    files: [{ url: `${base}/cdn/tree-felling.zip`, filename: "tree-felling.zip", hashes: { sha1 }, size: packZip.length, primary: true }], dependencies: [],
  });
  const server = createServer((req, res) => {
    const url = new URL(req.url, "http://x");
    const json = (status, body) => (res.writeHead(status, { "Content-Type": "application/json" }), res.end(JSON.stringify(body)));
    if (url.pathname === "/v2/search") return json(200, { hits: [{ project_id: "TREE", slug: project.slug, title: project.title, description: project.description, icon_url: null, downloads: project.downloads, author: "Oak", date_modified: "2026-01-01T00:00:00Z", categories: [] }], total_hits: 1, offset: 0, limit: 20 });
    if (url.pathname === "/v2/project/TREE/version") return json(200, [build()]);
    if (url.pathname === "/v2/project/TREE") return json(200, project);
    if (url.pathname === "/v2/projects") return json(200, [project]);
    if (url.pathname === "/assets/resources/json/1.21/dpcategories.json") return json(200, VT_CATALOGUE);
    if (url.pathname === "/assets/server/zipdatapacks.php") {
      const chunks = [];
      req.on("data", (c) => chunks.push(c));
      return req.on("end", () => (vtForms.push(decodeURIComponent(Buffer.concat(chunks).toString())), json(200, { status: "success", link: "/download/bundle.zip" })));
    }
    if (url.pathname === "/download/bundle.zip") return res.writeHead(200, { "Content-Type": "application/zip" }), res.end(vtBundle);
    if (url.pathname === "/cdn/tree-felling.zip") return res.writeHead(200, { "Content-Type": "application/zip" }), res.end(packZip);
    json(404, { error: "not_found" });
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  base = `http://127.0.0.1:${server.address().port}`;
  running.add(() => new Promise((r) => server.close(r)));
  return { base, vtForms };
}

/** Every per-screen tour but the Add-ons tab's counts as seen. */
const ALL_BUT_ADDONS = { instanceSettings: "v1", logs: "v4", modpacks: "v1", worlds: "v4", servers: "v2", serverManage: "v3", serverAddons: "v1", l10n: "v1", overview: "v1", deps: "v1" };

async function open(language) {
  const scratch = mkdtempSync(join(tmpdir(), "quarnel-datapacks-"));
  running.add(() => rmSync(scratch, { recursive: true, force: true }));
  // Picked together: a pack folder and a zipped pack.
  const folder = join(scratch, "My Pack");
  mkdirSync(join(folder, "data", "my", "function"), { recursive: true });
  writeFileSync(join(folder, "pack.mcmeta"), mcmeta("My pack"));
  writeFileSync(join(folder, "data", "my", "function", "hello.mcfunction"), "say hello");
  const sunny = join(scratch, "Sunny.zip");
  zip(sunny, { "pack.mcmeta": mcmeta("Sunny days"), "data/sun/function/rise.mcfunction": "time set day" });
  const treeZip = join(scratch, "tree.zip");
  zip(treeZip, { "pack.mcmeta": mcmeta("Tree felling"), "data/tree/function/fell.mcfunction": "say timber" });
  // The bundle Vanilla Tweaks builds: one zip per picked pack, named by pack and version.
  const afk = join(scratch, "afk display v1.1.0.zip");
  const keep = join(scratch, "keep inventory v1.0.0.zip");
  zip(afk, { "pack.mcmeta": mcmeta("AFK Display"), "data/afk/function/tick.mcfunction": "say afk" });
  zip(keep, { "pack.mcmeta": mcmeta("Keep Inventory"), "data/keep/function/load.mcfunction": "gamerule keepInventory true" });
  const bundle = join(scratch, "bundle.zip");
  const r = spawnSync("python3", ["-c", "import sys, zipfile, os\nz = zipfile.ZipFile(sys.argv[1], 'w')\nfor p in sys.argv[2:]: z.write(p, os.path.basename(p))\nz.close()", bundle, afk, keep]);
  assert.equal(r.status, 0, String(r.stderr));
  const stand = await startModrinth(readFileSync(treeZip), readFileSync(bundle));
  const modrinth = stand.base;

  const instance = (id, name, mc) => JSON.stringify({ id, name, mc_version: mc, loader: "vanilla", max_heap_mb: 2048, extra_jvm_args: "", created_unix_ms: 1700000000000 });
  const files = { "instances/van/instance.json": instance("van", "Survival Worlds", "1.21.1"), "instances/old/instance.json": instance("old", "Old Times", "1.12.2") };
  let saves;
  const opened = await openQuarnel(shared, {
    language, files, viewport: { width: 1200, height: 820 }, refusals: true, contextualTours: true,
    env: { QUARNEL_TEST_PICK_FILES: `${folder}\n${sunny}`, QUARNEL_TEST_HOST_MAP: `api.modrinth.com=${modrinth},cdn.modrinth.com=${modrinth},vanillatweaks.net=${modrinth}`, DBUS_SESSION_BUS_ADDRESS: "" },
    route: (page) => page.addInitScript((tours) => {
      for (const [area, version] of Object.entries(tours)) localStorage.setItem(`quarnel.tour.${area}.${version}.done`, "1");
    }, ALL_BUT_ADDONS),
    prepare: async (q) => {
      saves = join(q.dataRoot, "instances", "van", ".minecraft", "saves");
      for (const world of ["Alpha", "Beta"]) {
        mkdirSync(join(saves, world), { recursive: true });
        writeFileSync(join(saves, world, "level.dat"), levelDat());
      }
      // A world whose level.dat is gone, with only the backup left.
      mkdirSync(join(saves, "Old", "datapacks"), { recursive: true });
      writeFileSync(join(saves, "Old", "level.dat_old"), levelDat());
      assert.equal((await q.call("set_active_instance", { id: "van" }))[0], 200);
    },
  });
  return { ...opened, saves, sunny, vtForms: stand.vtForms };
}

const TEXTS = {
  en: {
    kind: "Data packs (Beta)", tourTitle: "Datapacks", next: "Next", skip: "Skip",
    empty: "No datapacks in this instance's library yet.", installed: "Installed 2 add-ons",
    inNoWorld: "In no world", pickerTitle: "Add “My pack” to worlds", onlyOld: "Only level.dat_old",
    added: (n) => `Added to ${n} world${n === 1 ? "" : "s"}`, enabledIn: (a, b) => `Enabled in ${a} of ${b} world${b === 1 ? "" : "s"}`,
    removeTitle: "Remove “My pack”?", usedIn: "It is used in 2 worlds:", keepNote: "If unchecked, the worlds keep their copies and the pack keeps loading in game.",
    removed: (n) => `Removed ${n}`, onlyInWorlds: "Only in worlds", worldsOnly: "This pack isn't in the library, so removing it deletes it permanently from every world Quarnel can change. It can't be restored.",
    unchanged: "1 world won't be changed:", leftAsTheyAre: "Removed Sunny days from every world Quarnel can change. These were left as they are:",
    vtConflicts: "Doesn't work together with Keep Inventory", vtSelected: "2 packs selected", vtAdded: "Already added", cancel: "Cancel",
    selectAll: "Select all", manyTitle: "Remove 3 data packs?", manyRemoved: "Removed 2 of 3, 1 failed", leftUnchanged: "Left as they are:",
    browse: "Browse", inLibrary: "In library · 1.0", treeInstalled: "Installed Tree Felling", treePicker: "Add “Tree Felling” to worlds",
  },
  ru: {
    kind: "Датапаки (бета)", tourTitle: "Датапаки", next: "Далее", skip: "Пропустить",
    empty: "В библиотеке этой сборки пока нет датапаков.", installed: "Установлено 2 дополнения",
    inNoWorld: "Ни в одном мире", pickerTitle: "Добавить «My pack» в миры", onlyOld: "Есть только level.dat_old",
    added: (n) => (n === 1 ? "Добавлен в 1 мир" : `Добавлен в ${n} мира`), enabledIn: (a, b) => `Включён в ${a} из ${b} ${b === 1 ? "мира" : "миров"}`,
    removeTitle: "Удалить «My pack»?", usedIn: "Он используется в 2 мирах:", keepNote: "Если снять флажок, миры сохранят свои копии и пак продолжит загружаться в игре.",
    removed: (n) => `${n} удалён`, onlyInWorlds: "Только в мирах", worldsOnly: "Этого пака нет в библиотеке, поэтому удаление сотрёт его навсегда из всех миров, которые Quarnel может менять. Восстановить его будет нельзя.",
    unchanged: "1 мир не будет изменён:", leftAsTheyAre: "Sunny days удалён из всех миров, которые Quarnel может менять. Эти остались как есть:",
    vtConflicts: "Не работает вместе с: Keep Inventory", vtSelected: "Выбрано паков: 2", vtAdded: "Уже добавлен", cancel: "Отмена",
    selectAll: "Выбрать все", manyTitle: "Удалить 3 датапака?", manyRemoved: "Удалено 2 из 3, с ошибкой: 1", leftUnchanged: "Остались как есть:",
    browse: "Каталог", inLibrary: "В библиотеке · 1.0", treeInstalled: "Установлено: Tree Felling", treePicker: "Добавить «Tree Felling» в миры",
  },
};

const row = (page, filename) => page.locator(`[data-testid="datapacks-row"][data-filename="${filename}"]`);
const toast = (page, text) => page.getByTestId("toast").filter({ hasText: text }).first();

for (const language of ["en", "ru"]) {
  const x = TEXTS[language];
  describe(`datapack library (${language})`, () => {
    it("installs, places, switches and removes packs, and installs one from Browse", async () => {
      const { page, problems, quarnel, saves, sunny, vtForms } = await open(language);
      const states = async (world) => {
        const [status, listing] = await quarnel.call("datapacks_list_for_world", { instanceId: "van", world });
        assert.equal(status, 200, JSON.stringify(listing));
        return Object.fromEntries(listing.packs.map((p) => [p.filename, p.state]));
      };

      await page.getByTestId("rail-instances").click();
      await page.getByTestId("instance-card").filter({ hasText: "Survival Worlds" }).getByTestId("instance-card-open").click();
      await page.locator("[data-tour=tab-mods]").click();
      // The tab's tour has its datapack step again, on the kind switch.
      const tour = page.getByTestId("contextual-tour");
      await tour.waitFor();
      await tour.getByRole("button", { name: x.next }).click();
      await tour.getByRole("heading", { name: x.tourTitle, exact: true }).waitFor();
      await page.screenshot({ path: join(shots, `datapacks-tour-${language}.png`) });
      await tour.getByRole("button", { name: x.skip }).click();
      await tour.waitFor({ state: "detached" });

      await page.getByTestId("addons-tab").getByRole("tab", { name: x.kind, exact: true }).click();
      await page.getByTestId("datapacks-empty").filter({ hasText: x.empty }).waitFor();
      await page.screenshot({ path: join(shots, `datapacks-empty-${language}.png`) });

      // The world with only level.dat_old holds a copy of Sunny, put there by hand.
      copyFileSync(sunny, join(saves, "Old", "datapacks", "Sunny.zip"));
      // The chooser answers with the folder and the zip: both join the library, no world yet.
      await page.getByTestId("datapacks-dropzone").click();
      await toast(page, x.installed).waitFor();
      await row(page, "Sunny.zip").waitFor();
      assert.ok(existsSync(join(saves, "..", "..", "datapacks", "My Pack.zip")));
      await row(page, "My Pack.zip").getByTestId("datapacks-summary").filter({ hasText: x.inNoWorld }).waitFor();
      // Sunny's copy in the world with only level.dat_old still loads there.
      await row(page, "Sunny.zip").getByTestId("datapacks-summary").filter({ hasText: x.enabledIn(1, 1) }).waitFor();

      await row(page, "My Pack.zip").getByTestId("datapacks-add-to-worlds").click();
      const picker = page.getByTestId("datapack-picker");
      await picker.getByText(x.pickerTitle).waitFor();
      await picker.getByText(x.onlyOld).waitFor();
      assert.equal(await picker.locator('[data-world="Old"]').isDisabled(), true);
      await picker.locator('[data-world="Alpha"]').check();
      await picker.locator('[data-world="Beta"]').check();
      await page.screenshot({ path: join(shots, `datapacks-picker-${language}.png`) });
      await picker.getByTestId("datapack-picker-apply").click();
      await toast(page, x.added(2)).waitFor();
      await row(page, "My Pack.zip").getByTestId("datapacks-summary").filter({ hasText: x.enabledIn(2, 2) }).waitFor();
      assert.deepEqual([(await states("Alpha"))["My Pack.zip"], (await states("Beta"))["My Pack.zip"]], ["enabled", "enabled"]);

      // Switched off in Beta only.
      await row(page, "My Pack.zip").getByTestId("datapacks-expand").click();
      await row(page, "My Pack.zip").locator('[data-world="Beta"]').getByTestId("datapacks-world-switch").uncheck();
      await row(page, "My Pack.zip").getByTestId("datapacks-summary").filter({ hasText: x.enabledIn(1, 2) }).waitFor();
      assert.deepEqual([(await states("Alpha"))["My Pack.zip"], (await states("Beta"))["My Pack.zip"]], ["enabled", "disabled"]);
      await row(page, "Sunny.zip").getByTestId("datapacks-expand").click();
      await row(page, "Sunny.zip").locator('[data-world="Old"]').getByText(x.onlyOld).waitFor();
      await page.screenshot({ path: join(shots, `datapacks-library-${language}.png`), fullPage: true });

      // Out of the library only: both worlds keep their copies, so it is listed as only in worlds.
      await row(page, "My Pack.zip").getByTestId("datapacks-remove").click();
      let dialog = page.getByTestId("datapack-remove-dialog");
      await dialog.getByText(x.removeTitle).waitFor();
      await dialog.getByText(x.usedIn).waitFor();
      await dialog.getByTestId("datapack-remove-cascade").uncheck();
      await dialog.getByText(x.keepNote).waitFor();
      await page.screenshot({ path: join(shots, `datapacks-remove-${language}.png`) });
      await dialog.getByTestId("datapack-remove-confirm").click();
      await toast(page, x.removed("My pack")).waitFor();
      await row(page, "My Pack.zip").getByTestId("datapacks-only-in-worlds").filter({ hasText: x.onlyInWorlds }).waitFor();
      assert.ok(!existsSync(join(saves, "..", "..", "datapacks", "My Pack.zip")));
      for (const world of ["Alpha", "Beta"]) assert.ok(existsSync(join(saves, world, "datapacks", "My Pack.zip")), world);
      await page.screenshot({ path: join(shots, `datapacks-only-in-worlds-${language}.png`) });

      // Then from the worlds too: deleted from each, gone from the list.
      await row(page, "My Pack.zip").getByTestId("datapacks-remove").click();
      dialog = page.getByTestId("datapack-remove-dialog");
      await dialog.getByText(x.worldsOnly).waitFor();
      await dialog.getByTestId("datapack-remove-confirm").click();
      await row(page, "My Pack.zip").waitFor({ state: "detached" });
      for (const world of ["Alpha", "Beta"]) assert.ok(!existsSync(join(saves, world, "datapacks", "My Pack.zip")), world);
      assert.equal((await states("Beta"))["My Pack.zip"], undefined);

      // Sunny in Alpha, then removed with its worlds' copies: the world with only level.dat_old
      // keeps its copy, and so does the library.
      await row(page, "Sunny.zip").getByTestId("datapacks-add-to-worlds").click();
      await picker.locator('[data-world="Alpha"]').check();
      await picker.getByTestId("datapack-picker-apply").click();
      await toast(page, x.added(1)).waitFor();
      await row(page, "Sunny.zip").getByTestId("datapacks-remove").click();
      dialog = page.getByTestId("datapack-remove-dialog");
      await dialog.getByText(x.unchanged).waitFor();
      assert.equal(await dialog.getByTestId("datapack-remove-cascade").isChecked(), true);
      await dialog.getByTestId("datapack-remove-confirm").click();
      await toast(page, x.leftAsTheyAre).waitFor();
      assert.ok(!existsSync(join(saves, "Alpha", "datapacks", "Sunny.zip")));
      assert.ok(existsSync(join(saves, "Old", "datapacks", "Sunny.zip")));
      assert.ok(existsSync(join(saves, "..", "..", "datapacks", "Sunny.zip")));
      await row(page, "Sunny.zip").waitFor();

      // Vanilla Tweaks lists the release line's packs by category, with what clashes.
      await page.getByTestId("datapacks-vt-open").click();
      const vt = page.getByTestId("vt-dialog");
      await vt.getByText(x.vtConflicts).waitFor();
      await vt.locator('[data-id="Survival/afk display"]').check();
      await vt.locator('[data-id="Items/keep inventory"]').check();
      await vt.getByTestId("vt-selected").filter({ hasText: x.vtSelected }).waitFor();
      await page.screenshot({ path: join(shots, `datapacks-vt-${language}.png`) });
      // Built by the service and added to the library with their Vanilla Tweaks identity.
      await vt.getByTestId("vt-build").click();
      await vt.waitFor({ state: "detached" });
      assert.deepEqual(vtForms, ['packs={"Items":["keep inventory"],"Survival":["afk display"]}&version=1.21']);
      await row(page, "afk display v1.1.0.zip").waitFor();
      await row(page, "keep inventory v1.0.0.zip").waitFor();
      await page.getByTestId("datapacks-vt-open").click();
      await vt.getByText(x.vtAdded).first().waitFor();
      assert.equal(await vt.locator('[data-id="Survival/afk display"]').isDisabled(), true);
      assert.equal(await vt.locator('[data-id="Survival/graves"]').isDisabled(), false);
      await vt.getByRole("button", { name: x.cancel, exact: true }).click();
      await vt.waitFor({ state: "detached" });

      // All three at once, with their worlds' copies: Sunny stays, held by the world with only
      // level.dat_old.
      await page.getByTestId("datapacks-view").getByRole("checkbox", { name: x.selectAll }).check();
      await page.getByTestId("datapacks-bulk-remove").click();
      dialog = page.getByTestId("datapack-remove-dialog");
      await dialog.getByText(x.manyTitle).waitFor();
      await page.screenshot({ path: join(shots, `datapacks-remove-many-${language}.png`) });
      await dialog.getByTestId("datapack-remove-confirm").click();
      await toast(page, x.manyRemoved).waitFor();
      await toast(page, "Sunny days: Old").getByText(x.leftUnchanged, { exact: true }).waitFor();
      await row(page, "afk display v1.1.0.zip").waitFor({ state: "detached" });
      assert.deepEqual(await page.getByTestId("datapacks-row").evaluateAll((rows) => rows.map((r) => r.dataset.filename)), ["Sunny.zip"]);

      // Browse's datapack view: installed into the library, then the world picker for it.
      await page.getByTestId("addons-view-browse").click();
      const card = page.locator('[data-testid="catalogue-card"][data-project="TREE"]');
      await card.getByTestId("catalogue-card-install").click();
      await toast(page, x.treeInstalled).waitFor();
      await picker.getByText(x.treePicker).waitFor();
      await picker.getByTestId("datapack-picker-library-only").click();
      await card.getByTestId("catalogue-card-installed").filter({ hasText: x.inLibrary }).waitFor();
      assert.ok(existsSync(join(saves, "..", "..", "datapacks", "tree-felling.zip")));
      await page.screenshot({ path: join(shots, `datapacks-browse-${language}.png`) });

      // A game version before 1.13 has no datapacks: the kind goes once that is known.
      await page.getByTestId("rail-instances").click();
      await page.getByTestId("instance-card").filter({ hasText: "Old Times" }).getByTestId("instance-card-open").click();
      await page.locator("[data-tour=tab-mods]").click();
      await page.getByTestId("addons-tab").getByRole("tab", { name: x.kind, exact: true }).waitFor({ state: "detached" });

      assert.deepEqual(problems, []);
    });
  });
}
