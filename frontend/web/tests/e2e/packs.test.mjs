// Installed resource packs and shader packs on the real `quarnel --headless`: a hand-placed pack
// adopted, a picked zip installed, both removed to the Trash, a Modrinth pack updated and
// deleted; and the shader loader hint for a
// Forge profile without Oculus builds and for a Quilt profile that already runs Iris.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { browserPerFile, shots } from "./browser.mjs";
import { startQuarnel, skipContextualTours } from "./quarnel.mjs";

const shared = browserPerFile({ before, after, afterEach });
const running = shared.running;

function zip(path, entries) {
  const r = spawnSync("python3", ["-c", "import sys, json, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\nfor k, v in json.loads(sys.argv[2]).items(): z.writestr(k, v)\nz.close()", path, JSON.stringify(entries)]);
  assert.equal(r.status, 0, String(r.stderr));
}
const resourcePack = { "pack.mcmeta": '{"pack":{"pack_format":34,"description":"x"}}', "assets/minecraft/textures/a.png": "png" };

/**
 * Modrinth's API and CDN as far as these tests ask: no shader loader has a build anywhere; the
 * project PACK has a second build whose file is `routes["/files/pack-2.zip"]`.
 */
async function modrinthStandIn(routes = {}) {
  const asked = [];
  // Paths answered with a server error until taken out again.
  const failing = new Set();
  const server = createServer((req, res) => {
    asked.push(req.url);
    const path = req.url.split("?")[0];
    if (failing.has(path)) {
      res.writeHead(500, { "Content-Type": "application/json" });
      return res.end("{}");
    }
    if (routes[path]) {
      res.writeHead(200, { "Content-Type": "application/octet-stream" });
      return res.end(routes[path]);
    }
    const versions = /^\/v2\/project\/[^/]+\/version/.test(req.url);
    res.writeHead(versions ? 200 : 404, { "Content-Type": "application/json" });
    res.end(versions ? "[]" : "{}");
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  running.add(() => server.close());
  return { url: `http://127.0.0.1:${server.address().port}`, asked, failing };
}

const instance = (id, name, loader, mc) => JSON.stringify({ id, name, mc_version: mc, loader, max_heap_mb: 2048, extra_jvm_args: "", created_unix_ms: 1700000000000 });

/** `pickGone`: the file chooser answers with a zip that is not there. */
async function open(language, { pickGone = false } = {}) {
  const scratch = mkdtempSync(join(tmpdir(), "quarnel-packs-"));
  running.add(() => rmSync(scratch, { recursive: true, force: true }));
  const picked = join(scratch, "Sunny Pack.zip");
  zip(picked, resourcePack);
  zip(join(scratch, "pack-2.zip"), { ...resourcePack, "assets/minecraft/textures/b.png": "new" });
  const second = readFileSync(join(scratch, "pack-2.zip"));
  const secondBuild = {
    id: "v2", project_id: "PACK", name: "Crisp 2", version_number: "2.0", game_versions: ["1.21.1"], loaders: ["minecraft"], dependencies: [],
    files: [{ url: "https://cdn.modrinth.com/files/pack-2.zip", filename: "crisp-2.zip", hashes: { sha1: createHash("sha1").update(second).digest("hex") }, size: second.length, primary: true }],
  };
  const modrinth = await modrinthStandIn({ "/files/pack-2.zip": second, "/v2/project/PACK/version": JSON.stringify([secondBuild]) });
  const files = {
    "instances/fab/instance.json": instance("fab", "Fabric Pack", "fabric", "1.21.1"),
    "instances/forge/instance.json": instance("forge", "Forge Old", "forge", "1.20.6"),
    "instances/quilt/instance.json": instance("quilt", "Quilt Iris", "quilt", "1.21.1"),
    "instances/neo/instance.json": instance("neo", "Neo Shaders", "neoforge", "1.21.1"),
  };
  const quarnel = await startQuarnel({
    files,
    env: { QUARNEL_TEST_PICK_FILES: pickGone ? join(scratch, "Gone.zip") : picked, QUARNEL_TEST_HOST_MAP: `api.modrinth.com=${modrinth.url},cdn.modrinth.com=${modrinth.url}`, DBUS_SESSION_BUS_ADDRESS: "" },
  });
  running.add(quarnel.stop);
  const game = (id) => join(quarnel.dataRoot, "instances", id, ".minecraft");
  // Placed by hand, behind the launcher's back.
  mkdirSync(join(game("fab"), "resourcepacks"), { recursive: true });
  zip(join(game("fab"), "resourcepacks", "hand.zip"), resourcePack);
  // One installed from Modrinth earlier, with a newer build there now.
  zip(join(game("fab"), "resourcepacks", "crisp-1.zip"), resourcePack);
  const crisp = { kind: "resource_pack", filename: "crisp-1.zip", sha1: createHash("sha1").update(readFileSync(join(game("fab"), "resourcepacks", "crisp-1.zip"))).digest("hex"), source: "modrinth", project_id: "PACK", version_id: "v1", name: "Crisp", version_number: "1.0", installed_at: "2026-01-01T00:00:00+00:00" };
  writeFileSync(join(quarnel.dataRoot, "instances", "fab", "installed-assets.json"), JSON.stringify([crisp], null, 2));
  mkdirSync(join(game("quilt"), "mods"), { recursive: true });
  zip(join(game("quilt"), "mods", "iris-1.7.jar"), { "fabric.mod.json": JSON.stringify({ schemaVersion: 1, id: "iris", name: "Iris", version: "1.7.0" }) });

  assert.equal((await quarnel.call("app_settings_patch_general", { patch: { language } }))[0], 200);
  assert.equal((await quarnel.call("set_active_instance", { id: "fab" }))[0], 200);
  const page = await shared.browser.newPage({ viewport: { width: 1200, height: 800 }, locale: "en-US" });
  running.add(() => page.close());
  await skipContextualTours(page);
  const problems = [];
  page.on("pageerror", (e) => problems.push(String(e)));
  await page.goto(quarnel.url);
  await page.getByTestId("content").waitFor();
  return { quarnel, page, problems, game, modrinth, trash: join(quarnel.home, "data", "Trash") };
}

async function openKind(page, instanceName, kindLabel) {
  await page.getByTestId("rail-instances").click();
  await page.getByTestId("instance-card").filter({ hasText: instanceName }).getByTestId("instance-card-open").click();
  await page.getByTestId("instance-page-name").filter({ hasText: instanceName }).waitFor();
  await page.locator("[data-tour=tab-mods]").click();
  await page.getByTestId("addons-tab").getByRole("tab", { name: kindLabel, exact: true }).click();
  await page.getByTestId("packs-view").waitFor();
}

const rowNames = (page) => page.getByTestId("packs-row").evaluateAll((rows) => rows.map((r) => r.dataset.filename));

for (const [language, texts] of [
  ["en", { badge: "Update: 1.0 → 2.0", updated: "Updated Crisp", removed: "Removed Crisp 2", packs: "Resource packs", shaders: "Shaders", installed: "Installed 1 add-on", failed: "1 add-on failed to install", shaderDrop: "Drop a shader .zip here to install — or click to browse", packDrop: "Drop a resource pack .zip here to install — or click to browse", addonsSection: "Add-ons", trashed: (n) => `Moved ${n} to the recycle bin`, manual: "added by hand", empty: "Nothing installed in this instance yet.", preview: "OptiFine (preview)", introOne: "Shaders need a shader loader to run — install:", unchecked: "Couldn't check: Iris.", recheck: "Check again", noneFound: "Quarnel found no shader loader for NeoForge 1.21.1: neither Iris nor Oculus has a version for it on Modrinth." }],
  ["ru", { badge: "Обновление: 1.0 → 2.0", updated: "Crisp обновлён", removed: "Crisp 2 удалён", packs: "Ресурспаки", shaders: "Шейдеры", installed: "Установлено 1 дополнение", failed: "Не удалось установить 1 дополнение", shaderDrop: "Перетащите сюда .zip шейдера, чтобы установить, — или нажмите, чтобы выбрать", packDrop: "Перетащите сюда .zip ресурспака, чтобы установить, — или нажмите, чтобы выбрать", addonsSection: "Дополнения", trashed: (n) => `${n} перемещён в корзину`, manual: "добавлен вручную", empty: "В этой сборке пока ничего не установлено.", preview: "OptiFine (предварительная версия)", introOne: "Для шейдеров нужен шейдерный загрузчик — установите:", unchecked: "Не удалось проверить: Iris.", recheck: "Проверить снова", noneFound: "Quarnel не нашёл шейдерный загрузчик для NeoForge 1.21.1: ни у Iris, ни у Oculus нет версии для неё на Modrinth." }],
]) {
  describe(`installed packs (${language})`, () => {
    it("adopts a hand-placed pack, installs a picked one and sends both to the recycle bin", async () => {
      const { page, problems, game, trash } = await open(language);
      await openKind(page, "Fabric Pack", texts.packs);
      await page.getByTestId("packs-row").first().waitFor();
      assert.deepEqual(await rowNames(page), ["crisp-1.zip", "hand.zip"]);
      await page.getByTestId("packs-manual").filter({ hasText: texts.manual }).waitFor();

      await page.getByTestId("packs-dropzone").click();
      await page.getByText(texts.installed).waitFor();
      await page.locator('[data-testid="packs-row"][data-filename="Sunny Pack.zip"]').waitFor();
      assert.deepEqual(await rowNames(page), ["crisp-1.zip", "hand.zip", "Sunny Pack.zip"]);
      assert.ok(existsSync(join(game("fab"), "resourcepacks", "Sunny Pack.zip")));

      // The Modrinth pack has a newer build: updated under its new name, the old file deleted.
      await page.getByTestId("packs-check-updates").click();
      await page.getByTestId("packs-update-badge").filter({ hasText: texts.badge }).waitFor();
      await page.screenshot({ path: join(shots, `packs-listed-${language}.png`) });
      await page.locator('[data-testid="packs-row"][data-filename="crisp-1.zip"]').getByTestId("packs-update").click();
      await page.getByText(texts.updated).waitFor();
      await page.locator('[data-testid="packs-row"][data-filename="crisp-2.zip"]').waitFor();
      assert.ok(!existsSync(join(game("fab"), "resourcepacks", "crisp-1.zip")));
      assert.ok(existsSync(join(game("fab"), "resourcepacks", "crisp-2.zip")));
      // It can be downloaded again, so removing it deletes it.
      await page.locator('[data-testid="packs-row"][data-filename="crisp-2.zip"]').getByTestId("packs-remove").click();
      await page.getByText(texts.removed).waitFor();
      assert.ok(!existsSync(join(game("fab"), "resourcepacks", "crisp-2.zip")));
      assert.ok(!existsSync(join(trash, "files", "crisp-2.zip")));

      await page.locator('[data-testid="packs-row"][data-filename="hand.zip"]').getByTestId("packs-remove").click();
      await page.getByText(texts.trashed("hand")).waitFor();
      assert.ok(existsSync(join(trash, "files", "hand.zip")));
      assert.ok(existsSync(join(trash, "info", "hand.zip.trashinfo")));
      assert.ok(!existsSync(join(game("fab"), "resourcepacks", "hand.zip")));

      await page.locator('[data-testid="packs-row"][data-filename="Sunny Pack.zip"]').getByTestId("packs-remove").click();
      await page.getByText(texts.trashed("Sunny Pack")).waitFor();
      await page.getByTestId("packs-empty").filter({ hasText: texts.empty }).waitFor();
      assert.ok(existsSync(join(trash, "files", "Sunny Pack.zip")));
      await page.screenshot({ path: join(shots, `packs-removed-${language}.png`) });

      // A kind's list, once shown, is kept: coming back shows it without reading it again.
      const reads = [];
      page.on("request", (r) => r.url().includes("/ipc/assets_list") && reads.push(JSON.parse(r.postData() ?? "{}").kind));
      const kindTab = (label) => page.getByTestId("addons-tab").getByRole("tab", { name: label, exact: true });
      await kindTab(texts.shaders).click();
      await page.locator('[data-testid="packs-view"][data-kind="shader"]').waitFor();
      await kindTab(texts.packs).click();
      await page.locator('[data-testid="packs-view"][data-kind="resource_pack"] [data-testid="packs-empty"]').waitFor();
      assert.deepEqual(reads, ["shader"]);
      assert.equal(await page.locator('[data-testid="packs-view"][data-kind="shader"]').isVisible(), false);

      // The Browse view takes zips too: its strip installs into the list it leads to.
      await page.getByTestId("addons-view-browse").click();
      const strip = page.getByTestId("addons-asset-dropzone");
      assert.equal((await strip.innerText()).trim(), texts.packDrop);
      await strip.click();
      await page.getByText(texts.installed).waitFor();
      await page.getByTestId("addons-view-installed").click();
      await page.locator('[data-testid="packs-row"][data-filename="Sunny Pack.zip"]').waitFor();
      await page.screenshot({ path: join(shots, `packs-browse-installed-${language}.png`) });

      assert.deepEqual(problems, []);
    });

    it("offers OptiFine's preview to Forge 1.20.6 and says nothing to a Quilt profile running Iris", async () => {
      const { page, problems, modrinth } = await open(language, { pickGone: true });
      await openKind(page, "Forge Old", texts.shaders);
      // The shaders icon shimmers while its tab is pointed at.
      const shadersTab = page.getByTestId("addons-kind-shader");
      await shadersTab.hover();
      assert.equal(await shadersTab.locator("svg").evaluate((el) => getComputedStyle(el).animationName), "quarnel-icon-rainbow");
      const hint = page.getByTestId("shader-hint");
      await hint.getByText(texts.introOne).waitFor();
      const options = hint.getByTestId("shader-hint-option");
      assert.deepEqual(await options.allTextContents(), [texts.preview]);
      assert.ok(modrinth.asked.some((u) => u.startsWith("/v2/project/GchcoXML/version") && u.includes("forge") && u.includes("1.20.6")), modrinth.asked.join("\n"));
      await page.screenshot({ path: join(shots, `packs-shader-hint-forge-${language}.png`) });

      // Modrinth fails for Iris and has no Oculus: the hint names what it couldn't check, and
      // "Check again" asks afresh rather than from the remembered answers.
      modrinth.failing.add("/v2/project/YL57xq9U/version");
      await openKind(page, "Neo Shaders", texts.shaders);
      const unchecked = hint.getByTestId("shader-hint-unchecked");
      await unchecked.waitFor();
      assert.equal((await unchecked.innerText()).trim(), `${texts.unchecked} ${texts.recheck}`);
      assert.equal(await hint.getByTestId("shader-hint-option").count(), 0);
      await page.screenshot({ path: join(shots, `packs-shader-unchecked-${language}.png`) });
      modrinth.failing.clear();
      await unchecked.getByRole("button", { name: texts.recheck }).click();
      await hint.getByText(texts.noneFound).waitFor();
      await unchecked.waitFor({ state: "detached" });

      await openKind(page, "Quilt Iris", texts.shaders);
      await page.getByTestId("packs-empty").waitFor();
      await hint.waitFor({ state: "detached" });
      await page.waitForTimeout(300);
      assert.equal(await hint.count(), 0);
      await page.screenshot({ path: join(shots, `packs-shader-quilt-${language}.png`) });

      // The empty shader list is the drop zone; a picked zip that is gone is named in the failure.
      const drop = page.getByTestId("packs-dropzone");
      assert.equal((await drop.innerText()).trim(), texts.shaderDrop);
      await drop.click();
      const failure = page.getByRole("alert").filter({ hasText: texts.failed });
      await failure.waitFor();
      assert.match(await failure.innerText(), /Gone\.zip: /);
      await page.screenshot({ path: join(shots, `packs-shader-failed-${language}.png`) });
      await page.getByTestId("toast").getByTestId("toast-close").click();
      await failure.waitFor({ state: "detached" });

      // The Browse screen opens on the catalogue, before any installed list was made: its strip
      // still hands the picked zip to the installer.
      await page.getByTestId("rail-browse").click();
      await page.getByTestId("browse-screen").getByRole("tab", { name: texts.addonsSection, exact: true }).click();
      await page.getByTestId("addons-tab").getByRole("tab", { name: texts.packs, exact: true }).click();
      const strip = page.getByTestId("addons-asset-dropzone");
      assert.equal((await strip.innerText()).trim(), texts.packDrop);
      await strip.click();
      await page.getByRole("alert").filter({ hasText: texts.failed }).waitFor();
      assert.deepEqual(problems, []);
    });
  });
}
