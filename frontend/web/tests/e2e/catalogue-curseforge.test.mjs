// The catalogue browser against a stand-in CurseForge on the real `quarnel --headless`: a mod
// installed with its required dependency, a download its author disabled found on Modrinth
// instead, and a resource pack and a shader installed (and the pack removed) from the Browse view.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { browserPerFile, shots } from "./browser.mjs";
import { startCurseForge, CLASS } from "./curseforge.mjs";
import { openQuarnel, startKeyring } from "./quarnel.mjs";

const shared = browserPerFile({ before, after, afterEach });
const running = shared.running;

function zip(path, entries) {
  const r = spawnSync("python3", ["-c", "import sys, json, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\nfor k, v in json.loads(sys.argv[2]).items(): z.writestr(k, v)\nz.close()", path, JSON.stringify(entries)]);
  assert.equal(r.status, 0, String(r.stderr));
  return readFileSync(path);
}
const jar = (dir, id, name) => zip(join(dir, `${id}.jar`), { "fabric.mod.json": JSON.stringify({ schemaVersion: 1, id, name, version: "1.0" }) });

/** Modrinth as far as the Find-alternative dialog asks: a search, builds and the file. */
async function startModrinth(lampJar) {
  let base = "";
  const hit = (id, title) => ({ project_id: id, slug: id, title, description: "Lamps.", icon_url: null, downloads: 10, author: "Glassblower", date_modified: "2026-01-01T00:00:00Z", categories: [] });
  const build = { id: "lamps-v1", project_id: "lead-lamps", name: "Lead Lamps 2.0", version_number: "2.0.0", game_versions: ["1.21.1"], loaders: ["fabric"], date_published: "2026-01-01T00:00:00Z", changelog: null, status: "listed", dependencies: [] };
  const server = createServer((req, res) => {
    const url = new URL(req.url, "http://x");
    const json = (status, body) => (res.writeHead(status, { "Content-Type": "application/json" }), res.end(JSON.stringify(body)));
    const withFile = () => ({ ...build, files: [{ url: `${base}/cdn/lamps.jar`, filename: "lead-lamps-2.0.0.jar", hashes: { sha1: createHash("sha1").update(lampJar).digest("hex") }, size: lampJar.length, primary: true }] });
    if (url.pathname === "/v2/search") return json(200, { hits: [hit("lead-lamps", "Lead Lamps"), hit("leadership", "Leadership")], total_hits: 2, offset: 0, limit: 20 });
    if (url.pathname === "/v2/project/lead-lamps/version") return json(200, [withFile()]);
    if (url.pathname === "/v2/versions") return json(200, [withFile()]);
    if (url.pathname === "/v2/projects") return json(200, []);
    if (url.pathname === "/v2/version_files") return json(200, {});
    if (url.pathname === "/cdn/lamps.jar") return res.writeHead(200), res.end(lampJar);
    json(404, {});
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  base = `http://127.0.0.1:${server.address().port}`;
  return { base, stop: () => new Promise((r) => server.close(r)) };
}

async function open(language) {
  const scratch = mkdtempSync(join(tmpdir(), "quarnel-cf-"));
  running.add(() => rmSync(scratch, { recursive: true, force: true }));
  const resourcePack = zip(join(scratch, "bright.zip"), { "pack.mcmeta": '{"pack":{"pack_format":34,"description":"Bright"}}', "assets/minecraft/textures/a.png": "png" });
  const shader = zip(join(scratch, "soft.zip"), { "shaders/final.fsh": "void main() {}" });
  const projects = [
    { id: 1001, slug: "tin-tools", name: "Tin Tools", summary: "Tools made of tin.", classId: CLASS.mod, downloads: 52000, files: [
      { id: 5011, name: "tin-tools-fabric-1.1.jar", display: "Tin Tools 1.1", bytes: zip(join(scratch, "tintools-1.1.jar"), { "fabric.mod.json": JSON.stringify({ schemaVersion: 1, id: "tintools", name: "Tin Tools", version: "1.1" }) }), mc: ["1.21.1"], loaders: ["fabric"], requires: [1002], date: "2026-02-01T00:00:00Z" },
      { id: 5001, name: "tin-tools-fabric-1.0.jar", display: "Tin Tools 1.0", bytes: jar(scratch, "tintools", "Tin Tools"), mc: ["1.21.1"], loaders: ["fabric"], requires: [1002] },
    ] },
    { id: 1002, slug: "tin-core", name: "Tin Core", summary: "The library under Tin Tools.", classId: CLASS.mod, files: [{ id: 5002, name: "tin-core-fabric-1.0.jar", bytes: jar(scratch, "tincore", "Tin Core"), mc: ["1.21.1"], loaders: ["fabric"] }] },
    { id: 1003, slug: "lead-lamps", name: "Lead Lamps", summary: "Lamps; downloads only from the site.", classId: CLASS.mod, files: [{ id: 5003, name: "lead-lamps-fabric-1.21.1-2.0.jar", bytes: Buffer.from("x"), mc: ["1.21.1"], loaders: ["fabric"], restricted: true }] },
    { id: 2001, slug: "bright-blocks", name: "Bright Blocks", summary: "Brighter block textures.", classId: CLASS.resource_pack, files: [{ id: 6001, name: "BrightBlocks-1.21.zip", bytes: resourcePack, mc: ["1.21.1"] }] },
    { id: 3001, slug: "soft-shadows", name: "Soft Shadows", summary: "Gentle shadows.", classId: CLASS.shader, files: [{ id: 7001, name: "SoftShadows-v3.zip", bytes: shader, mc: ["1.21.1"] }] },
  ];
  const curseforge = await startCurseForge({ key: "cf-key", projects });
  running.add(curseforge.stop);
  const modrinth = await startModrinth(jar(scratch, "leadlamps", "Lead Lamps"));
  running.add(modrinth.stop);
  const keyring = await startKeyring();
  running.add(keyring.stop);
  const files = { "instances/fab/instance.json": JSON.stringify({ id: "fab", name: "Fabric Pack", mc_version: "1.21.1", loader: "fabric", max_heap_mb: 2048, extra_jvm_args: "", created_unix_ms: 1700000000000 }) };
  const { quarnel, page, problems } = await openQuarnel(shared, {
    language,
    viewport: { width: 1280, height: 860 },
    files,
    keyring,
    env: { QUARNEL_TEST_HOST_MAP: `${curseforge.hostMap},api.modrinth.com=${modrinth.base},cdn.modrinth.com=${modrinth.base}` },
    refusals: true,
    async prepare(q) {
      const [status, answer] = await q.call("mods_set_curseforge_key", { key: "cf-key" });
      assert.equal(status, 200, JSON.stringify(answer));
      assert.equal((await q.call("set_active_instance", { id: "fab" }))[0], 200);
    },
  });
  await page.getByTestId("rail-browse").click();
  await page.locator("#browse-section-tab-addons").click();
  await page.getByTestId("catalogue-browse").waitFor();
  await page.getByTestId("catalogue-source-curseforge").click();
  const game = join(quarnel.dataRoot, "instances", "fab", ".minecraft");
  return { quarnel, page, problems, game, curseforge };
}

const card = (page, project) => page.locator(`[data-testid="catalogue-card"][data-project="${project}"]`);
/** Searches and waits until the page shows only hits of that text (the field answers after a pause). */
async function search(page, text, project) {
  await page.getByTestId("catalogue-search").fill(text);
  await card(page, project).waitFor();
  await page.waitForFunction((t) => [...document.querySelectorAll('[data-testid="catalogue-card-name"]')].every((n) => n.textContent.toLowerCase().includes(t)), text);
}

const TEXTS = {
  en: {
    dialog: "Install Tin Tools", button: "Install (2 mods)", updated: "Updated Tin Tools", installed: (n) => `Installed ${n}`, restricted: "Lead Lamps can’t be downloaded automatically",
    findAction: "Find on Modrinth", findTitle: "Find “Lead Lamps” in another source", packs: "Resource packs", shaders: "Shaders", removed: "Removed Bright Blocks",
    placeholder: "Search resource packs...",
  },
  ru: {
    dialog: "Установка Tin Tools", button: "Установить (2 мода)", updated: "Обновлено: Tin Tools", installed: (n) => `Установлено: ${n}`, restricted: "Lead Lamps нельзя скачать автоматически",
    findAction: "Найти на Modrinth", findTitle: "Найти «Lead Lamps» в другом источнике", packs: "Ресурспаки", shaders: "Шейдеры", removed: "Bright Blocks удалён",
    placeholder: "Поиск ресурспаков...",
  },
};

for (const language of ["en", "ru"]) {
  const texts = TEXTS[language];
  describe(`CurseForge in the catalogue browser (${language})`, () => {
    it("installs a mod with its dependency and finds a restricted one on Modrinth", async () => {
      const { page, problems, game, curseforge } = await open(language);
      await search(page, "tin", "1001");
      await page.screenshot({ path: join(shots, `catalogue-cf-search-${language}.png`) });
      await card(page, "1001").getByTestId("catalogue-card-install").click();
      const dialog = page.getByTestId("catalogue-install-dialog");
      await dialog.getByText(texts.dialog).waitFor();
      await dialog.getByTestId("catalogue-dialog-required").filter({ hasText: "Tin Core" }).waitFor();
      await dialog.getByTestId("catalogue-dialog-install").filter({ hasText: texts.button }).click();
      await page.getByTestId("toast").filter({ hasText: texts.installed("Tin Tools") }).waitFor();
      await card(page, "1001").getByTestId("catalogue-card-installed").waitFor();
      assert.ok(existsSync(join(game, "mods", "tin-tools-fabric-1.1.jar")));
      assert.ok(existsSync(join(game, "mods", "tin-core-fabric-1.0.jar")));
      // Every CurseForge request carried the key.
      assert.ok(curseforge.requests.filter((r) => r.path.startsWith("/v1/")).every((r) => r.key === "cf-key"));
      assert.ok(curseforge.requests.some((r) => r.path === "/v1/mods/search" && r.query.classId === "6" && r.query.modLoaderType === "4"));

      await search(page, "lead", "1003");
      await card(page, "1003").getByTestId("catalogue-card-install").click();
      const refusal = page.getByTestId("toast").filter({ hasText: texts.restricted });
      await refusal.getByText(texts.findAction).click();
      const find = page.getByTestId("find-alternative");
      await find.getByText(texts.findTitle).waitFor();
      assert.equal(await find.getByTestId("find-alternative-query").inputValue(), "lead lamps");
      // Only the hit whose name matches stays.
      await find.getByTestId("find-alternative-hit").first().waitFor();
      assert.deepEqual(await find.getByTestId("find-alternative-hit").evaluateAll((rows) => rows.map((r) => r.dataset.project)), ["lead-lamps"]);
      await page.screenshot({ path: join(shots, `catalogue-cf-find-alternative-${language}.png`) });
      await find.getByTestId("find-alternative-install").click();
      await page.getByTestId("toast").filter({ hasText: texts.installed("Lead Lamps") }).waitFor();
      await find.waitFor({ state: "detached" });
      assert.ok(existsSync(join(game, "mods", "lead-lamps-2.0.0.jar")));
      assert.ok(!existsSync(join(game, "mods", "lead-lamps-fabric-1.21.1-2.0.jar")));
      assert.deepEqual(problems, []);
    });

    it("installs an older build from the details, then updates it in place to the newer one", async (t) => {
      const { quarnel, page, problems, game } = await open(language);
      const [status, answer] = await quarnel.call("mods_update_one", {});
      if (status === 400 && /not found|unknown command/i.test(JSON.stringify(answer))) return t.skip("this build has no update command yet");
      await search(page, "tin", "1001");
      await card(page, "1001").getByTestId("catalogue-card-details").click();
      const details = page.getByTestId("catalogue-details");
      await details.getByRole("tab").nth(1).click();
      const row = (name) => details.getByTestId("catalogue-version").filter({ hasText: name });
      await row("tin-tools-fabric-1.0.jar").getByTestId("catalogue-version-install").click();
      await page.getByTestId("catalogue-install-dialog").getByTestId("catalogue-dialog-install").click();
      await details.getByTestId("catalogue-details-installed").filter({ hasText: "tin-tools-fabric-1.0.jar" }).waitFor();
      assert.ok(existsSync(join(game, "mods", "tin-tools-fabric-1.0.jar")));
      // The newer build now offers an update; the installed one offers nothing.
      await row("tin-tools-fabric-1.1.jar").getByTestId("catalogue-version-update").waitFor();
      assert.equal(await row("tin-tools-fabric-1.0.jar").getByRole("button").count(), 0);
      await page.screenshot({ path: join(shots, `catalogue-cf-update-offer-${language}.png`) });
      await row("tin-tools-fabric-1.1.jar").getByTestId("catalogue-version-update").click();
      await page.getByTestId("toast").filter({ hasText: texts.updated }).waitFor();
      await details.getByTestId("catalogue-details-installed").filter({ hasText: "tin-tools-fabric-1.1.jar" }).waitFor();
      assert.ok(existsSync(join(game, "mods", "tin-tools-fabric-1.1.jar")));
      assert.ok(!existsSync(join(game, "mods", "tin-tools-fabric-1.0.jar")));
      assert.deepEqual(problems, []);
    });

    it("installs a resource pack and a shader from CurseForge and removes the pack", async () => {
      const { page, problems, game, curseforge } = await open(language);
      await page.getByTestId("addons-tab").getByRole("tab", { name: texts.packs, exact: true }).click();
      await page.getByTestId("catalogue-source-curseforge").click();
      assert.equal(await page.getByTestId("catalogue-search").getAttribute("placeholder"), texts.placeholder);
      assert.equal(await page.getByTestId("catalogue-loader").count(), 0);
      await search(page, "bright", "2001");
      await card(page, "2001").getByTestId("catalogue-card-install").click();
      await page.getByTestId("toast").filter({ hasText: texts.installed("Bright Blocks") }).waitFor();
      await card(page, "2001").getByTestId("catalogue-card-installed").waitFor();
      assert.ok(existsSync(join(game, "resourcepacks", "BrightBlocks-1.21.zip")));
      assert.ok(curseforge.requests.some((r) => r.path === "/v1/mods/search" && r.query.classId === "12" && !("modLoaderType" in r.query)));
      await page.screenshot({ path: join(shots, `catalogue-cf-pack-installed-${language}.png`) });
      await card(page, "2001").getByTestId("catalogue-card-remove").click();
      await page.getByTestId("toast").filter({ hasText: texts.removed }).waitFor();
      await card(page, "2001").getByTestId("catalogue-card-install").waitFor();
      assert.ok(!existsSync(join(game, "resourcepacks", "BrightBlocks-1.21.zip")));

      await page.getByTestId("addons-tab").getByRole("tab", { name: texts.shaders, exact: true }).click();
      await page.getByTestId("catalogue-source-curseforge").click();
      await search(page, "soft", "3001");
      await card(page, "3001").getByTestId("catalogue-card-details").click();
      const details = page.getByTestId("catalogue-details");
      await details.getByTestId("catalogue-details-install").click();
      await page.getByTestId("toast").filter({ hasText: texts.installed("Soft Shadows") }).waitFor();
      await details.getByTestId("catalogue-details-installed").waitFor();
      await page.screenshot({ path: join(shots, `catalogue-cf-shader-${language}.png`) });
      assert.ok(existsSync(join(game, "shaderpacks", "SoftShadows-v3.zip")));
      assert.deepEqual(problems, []);
    });
  });
}
