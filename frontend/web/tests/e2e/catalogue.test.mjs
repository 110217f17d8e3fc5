// The catalogue browser on the real `quarnel --headless` against a stand-in Modrinth: searching,
// a project's details with its gallery, installing with a required dependency and with a ticked
// optional one beside a loader requirement, and the refusals a player can meet.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { browserPerFile, shots } from "./browser.mjs";
import { makePng } from "./png.mjs";
import { startQuarnel, skipContextualTours } from "./quarnel.mjs";

const shared = browserPerFile({ before, after, afterEach });
const running = shared.running;

/** A jar with a Fabric descriptor, written by Python's zipfile. */
function jar(path, id, name) {
  const entries = { "fabric.mod.json": JSON.stringify({ schemaVersion: 1, id, name, version: "1.0" }) };
  const r = spawnSync("python3", ["-c", "import sys, json, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\nfor k, v in json.loads(sys.argv[2]).items(): z.writestr(k, v)\nz.close()", path, JSON.stringify(entries)]);
  assert.equal(r.status, 0, String(r.stderr));
  return readFileSync(path);
}

// Pictures live on Modrinth's image host; the page's requests for them are answered here.
const PICTURES = "https://cdn.modrinth.com/data/pictures";
const COLOURS = { icon: [200, 140, 60], 1: [60, 90, 200], 2: [80, 170, 110], 3: [200, 90, 80], 4: [170, 120, 210], 5: [220, 200, 90] };
const picture = (name) => `${PICTURES}/${name}.png`;

/**
 * Modrinth as the program asks it: search, projects, builds and their files. Zinc Tools needs
 * Copper Lib; Iron Relic's build has no file to download; Brass Pipes ships a jar named like one
 * the player placed by hand. Tin Gears offers Nickel Plating (which needs Copper Lib) and needs the
 * Fabric loader project, which is never a jar to install.
 */
async function startModrinth(scratch) {
  const projects = {
    zinc: { title: "Zinc Tools", description: "Tools made of zinc.", downloads: 123456, gallery: [1, 2, 3, 4, 5].map((n) => ({ url: picture(n), title: `Workshop ${n}`, featured: n === 1 })) },
    copper: { title: "Copper Lib", description: "A library for metal mods.", downloads: 98765, gallery: [] },
    iron: { title: "Iron Relic", description: "Downloads only from its site.", downloads: 4321, gallery: [] },
    brass: { title: "Brass Pipes", description: "Pipes of brass.", downloads: 555, gallery: [] },
    tin: { title: "Tin Gears", description: "Gears for machines.", downloads: 777, gallery: [] },
    nickel: { title: "Nickel Plating", description: "Shiny plates.", downloads: 888, gallery: [] },
    loader: { title: "Fabric Loader", slug: "fabric-loader", description: "The loader.", downloads: 999, gallery: [] },
  };
  const dependencies = {
    zinc: [{ project_id: "copper", version_id: null, dependency_type: "required" }],
    tin: [{ project_id: "nickel", version_id: null, dependency_type: "optional" }, { project_id: "loader", version_id: null, dependency_type: "required" }],
    nickel: [{ project_id: "copper", version_id: null, dependency_type: "required" }],
  };
  const files = {};
  for (const id of ["zinc", "copper", "brass", "tin", "nickel", "loader"]) files[`${id}.jar`] = jar(join(scratch, `cdn-${id}.jar`), id, projects[id].title);
  const requests = [];
  let base = "";
  const version = (id) => ({
    id: `${id}-v1`, project_id: id, name: `${projects[id].title} 1.0`, version_number: "1.0.0", game_versions: ["1.21.1"], loaders: ["fabric"],
    date_published: "2026-01-01T00:00:00Z", changelog: null, status: "listed",
    files: id === "iron" ? [] : [{ url: `${base}/cdn/${id}.jar`, filename: `${id}.jar`, hashes: { sha1: createHash("sha1").update(files[`${id}.jar`]).digest("hex") }, size: files[`${id}.jar`].length, primary: true }],
    dependencies: dependencies[id] ?? [],
  });
  const project = (id) => ({
    id, slug: projects[id].slug ?? id, title: projects[id].title, description: projects[id].description, body: `# ${projects[id].title}\n\n${projects[id].description}`,
    icon_url: picture("icon"), downloads: projects[id].downloads, source_url: null, wiki_url: null, team: "Smith", gallery: projects[id].gallery,
    loaders: ["fabric"], categories: id === "copper" ? ["library"] : [], additional_categories: [],
  });
  const hit = (id) => ({ project_id: id, slug: projects[id].slug ?? id, title: projects[id].title, description: projects[id].description, icon_url: picture("icon"), downloads: projects[id].downloads, author: "Smith", date_modified: "2026-01-01T00:00:00Z", categories: [] });
  const server = createServer((req, res) => {
    const url = new URL(req.url, "http://x");
    requests.push(`${req.method} ${url.pathname}`);
    const json = (status, body) => (res.writeHead(status, { "Content-Type": "application/json" }), res.end(JSON.stringify(body)));
    const ids = () => JSON.parse(url.searchParams.get("ids") ?? "[]");
    let m;
    if (url.pathname === "/v2/search") {
      const q = (url.searchParams.get("query") ?? "").toLowerCase();
      const found = Object.keys(projects).filter((id) => projects[id].title.toLowerCase().includes(q));
      const limit = Number(url.searchParams.get("limit") ?? 20);
      const offset = Number(url.searchParams.get("offset") ?? 0);
      return json(200, { hits: found.slice(offset, offset + limit).map(hit), total_hits: found.length, offset, limit });
    }
    if ((m = /^\/v2\/project\/([^/]+)\/version$/.exec(url.pathname))) return projects[m[1]] ? json(200, [version(m[1])]) : json(404, {});
    if ((m = /^\/v2\/project\/([^/]+)$/.exec(url.pathname))) return projects[m[1]] ? json(200, project(m[1])) : json(404, {});
    if (url.pathname === "/v2/projects") return json(200, ids().filter((id) => projects[id]).map(project));
    if (url.pathname === "/v2/versions") return json(200, ids().map((v) => v.replace(/-v1$/, "")).filter((id) => projects[id]).map(version));
    if (url.pathname === "/v2/version_files") return json(200, {});
    if ((m = /^\/cdn\/(.+)$/.exec(url.pathname)) && files[m[1]]) return res.writeHead(200, { "Content-Type": "application/java-archive" }), res.end(files[m[1]]);
    json(404, { error: "not_found" });
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  base = `http://127.0.0.1:${server.address().port}`;
  return { base, requests, stop: () => new Promise((r) => server.close(r)) };
}

async function open(language) {
  const scratch = mkdtempSync(join(tmpdir(), "quarnel-catalogue-"));
  running.add(() => rmSync(scratch, { recursive: true, force: true }));
  const modrinth = await startModrinth(scratch);
  running.add(modrinth.stop);
  const files = {
    "instances/fab/instance.json": JSON.stringify({ id: "fab", name: "Fabric Pack", mc_version: "1.21.1", loader: "fabric", max_heap_mb: 2048, extra_jvm_args: "", created_unix_ms: 1700000000000 }),
  };
  const quarnel = await startQuarnel({ files, env: { QUARNEL_TEST_HOST_MAP: `api.modrinth.com=${modrinth.base},cdn.modrinth.com=${modrinth.base}`, DBUS_SESSION_BUS_ADDRESS: "" } });
  running.add(quarnel.stop);
  // A jar the player dropped in by hand, named like Brass Pipes' but with other contents; the
  // installed list names a hand-placed jar by its file.
  const mods = join(quarnel.dataRoot, "instances", "fab", ".minecraft", "mods");
  mkdirSync(mods, { recursive: true });
  jar(join(mods, "brass.jar"), "oldbrass", "Old Brass");
  assert.equal((await quarnel.call("app_settings_patch_general", { patch: { language } }))[0], 200);
  assert.equal((await quarnel.call("set_active_instance", { id: "fab" }))[0], 200);
  const page = await shared.browser.newPage({ viewport: { width: 1280, height: 860 }, locale: "en-US" });
  await skipContextualTours(page);
  running.add(() => page.close());
  const problems = [];
  page.on("pageerror", (e) => problems.push(String(e)));
  await page.route(`${PICTURES}/*`, (route) => {
    const name = route.request().url().split("/").pop().replace(".png", "");
    const [w, h] = name === "icon" ? [16, 16] : [64, 36];
    return route.fulfill({ status: 200, contentType: "image/png", body: makePng(w, h, [...COLOURS[name], 255]) });
  });
  await page.goto(quarnel.url);
  await page.getByTestId("content").waitFor();
  await page.getByTestId("rail-browse").click();
  await page.locator("#browse-section-tab-addons").click();
  await page.getByTestId("catalogue-browse").waitFor();
  return { quarnel, page, problems, mods, modrinth };
}

const card = (page, project) => page.locator(`[data-testid="catalogue-card"][data-project="${project}"]`);

const TEXTS = {
  en: {
    installed: "Installed", disabled: "Disabled", disable: "Disable", enable: "Enable", removed: "Removed Zinc Tools", dialog: "Install Zinc Tools 1.0.0", required: "Copper Lib", button: "Install (2 mods)", toast: "Installed Zinc Tools",
    restricted: "Iron Relic can’t be downloaded automatically", openOn: "Open on Modrinth",
    conflict: "Can’t install Brass Pipes: its jar “brass.jar” has the same name as brass.jar, which is already installed with different contents. Uninstall brass.jar first.",
    footerRestricted: "Restricted — open on platform", downloads: "by Smith · 123,456 downloads",
    keyBanner: "CurseForge requires an API key", allInstalled: "Every mod on this page is already installed.",
    tinDialog: "Install Tin Gears 1.0.0", optional: "Nickel Plating", subRequires: "requires: Copper Lib",
    loaderInfo: "This mod targets Fabric Loader. Make sure your instance uses a compatible loader.",
    anyVersion: "Any version", noMatch: "No match", matchInstance: "Match this instance",
    alone: "Install (1 mod)", withOptional: "Install (3 mods)", tinToast: "Installed Tin Gears",
  },
  ru: {
    installed: "Установлен", disabled: "Выключен", disable: "Выключить", enable: "Включить", removed: "Удалено: Zinc Tools", dialog: "Установка Zinc Tools 1.0.0", required: "Copper Lib", button: "Установить (2 мода)", toast: "Установлено: Zinc Tools",
    restricted: "Iron Relic нельзя скачать автоматически", openOn: "Открыть на Modrinth",
    conflict: "Не удалось установить Brass Pipes: его jar «brass.jar» называется так же, как brass.jar, который уже установлен, но отличается содержимым. Сначала удалите brass.jar.",
    footerRestricted: "Только вручную — откройте в каталоге", downloads: "Smith · 123 456 загрузок",
    keyBanner: "Для CurseForge нужен API-ключ", allInstalled: "Все моды на этой странице уже установлены.",
    tinDialog: "Установка Tin Gears 1.0.0", optional: "Nickel Plating", subRequires: "требует: Copper Lib",
    loaderInfo: "Этот мод рассчитан на Fabric Loader. Убедитесь, что в сборке подходящий загрузчик.",
    anyVersion: "Любая версия", noMatch: "Нет совпадений", matchInstance: "Как в сборке",
    alone: "Установить (1 мод)", withOptional: "Установить (3 мода)", tinToast: "Установлено: Tin Gears",
  },
};

for (const language of ["en", "ru"]) {
  const texts = TEXTS[language];
  describe(`catalogue browser (${language})`, () => {
    it("searches, shows a project's details with its gallery and the builds", async () => {
      const { page, problems } = await open(language);
      await page.getByTestId("catalogue-search").fill("zinc");
      await card(page, "zinc").waitFor();
      await page.waitForFunction(() => document.querySelectorAll('[data-testid="catalogue-card"]').length === 1);
      assert.match(await card(page, "zinc").innerText(), new RegExp(texts.downloads.replace(/\s/g, "\\s")));
      await page.screenshot({ path: join(shots, `catalogue-search-${language}.png`) });

      await card(page, "zinc").getByTestId("catalogue-card-details").click();
      const details = page.getByTestId("catalogue-details");
      const counter = details.getByTestId("gallery-counter");
      await counter.filter({ hasText: "1 / 5" }).waitFor();
      await details.getByTestId("gallery-next").click();
      await counter.filter({ hasText: "2 / 5" }).waitFor();
      assert.equal(await details.locator("figcaption").innerText(), "Workshop 2");
      await page.screenshot({ path: join(shots, `catalogue-details-${language}.png`) });
      // Back past the first wraps to the last.
      await details.getByTestId("gallery-prev").click();
      await details.getByTestId("gallery-prev").click();
      await counter.filter({ hasText: "5 / 5" }).waitFor();
      await details.getByRole("tab").nth(1).click();
      await details.getByTestId("catalogue-version").filter({ hasText: "1.0.0" }).waitFor();
      await page.keyboard.press("Escape");
      await details.waitFor({ state: "detached" });

      // A build without a downloadable file says so in the details footer.
      await page.getByTestId("catalogue-search").fill("iron");
      await card(page, "iron").waitFor();
      await card(page, "iron").getByTestId("catalogue-card-details").click();
      await page.getByTestId("catalogue-details").getByRole("tab").nth(1).click();
      await page.getByTestId("catalogue-details").getByText(texts.footerRestricted).waitFor();
      await page.keyboard.press("Escape");

      // Without a CurseForge key the banner stands in for the results.
      await page.getByTestId("catalogue-source-curseforge").click();
      await page.getByTestId("catalogue-key-banner").filter({ hasText: texts.keyBanner }).waitFor();
      assert.equal(await page.getByTestId("catalogue-hits").count(), 0);
      assert.deepEqual(problems, []);
    });

    it("installs a mod with its required dependency, and tells the refusals", async (t) => {
      const { quarnel, page, problems, mods } = await open(language);
      const [status, answer] = await quarnel.call("mods_install_with_deps", {});
      if (status === 400 && /not found/.test(String(answer))) return t.skip("this build has no catalogue install command yet");
      await page.getByTestId("catalogue-search").fill("zinc");
      await card(page, "zinc").getByTestId("catalogue-card-install").click();
      const dialog = page.getByTestId("catalogue-install-dialog");
      await dialog.getByText(texts.dialog).waitFor();
      await dialog.getByTestId("catalogue-dialog-required").filter({ hasText: texts.required }).waitFor();
      await page.screenshot({ path: join(shots, `catalogue-install-dialog-${language}.png`) });
      await dialog.getByTestId("catalogue-dialog-install").filter({ hasText: texts.button }).click();
      await page.getByTestId("toast").filter({ hasText: texts.toast }).waitFor();
      await card(page, "zinc").getByTestId("catalogue-card-installed").filter({ hasText: texts.installed }).waitFor();
      assert.ok(existsSync(join(mods, "zinc.jar")));
      assert.ok(existsSync(join(mods, "copper.jar")));
      // The card switches the installed mod off and on again.
      const zinc = card(page, "zinc");
      await zinc.getByTestId("catalogue-card-toggle").filter({ hasText: texts.disable }).click();
      await zinc.getByTestId("catalogue-card-installed").filter({ hasText: texts.disabled }).waitFor();
      assert.ok(existsSync(join(mods, "zinc.jar.disabled")));
      await page.screenshot({ path: join(shots, `catalogue-card-disabled-${language}.png`) });
      await zinc.getByTestId("catalogue-card-toggle").filter({ hasText: texts.enable }).click();
      await zinc.getByTestId("catalogue-card-installed").filter({ hasText: texts.installed }).waitFor();
      assert.ok(existsSync(join(mods, "zinc.jar")));
      await page.screenshot({ path: join(shots, `catalogue-installed-${language}.png`) });
      // Hiding installed hits leaves a page with nothing new on it.
      await page.getByTestId("catalogue-show-installed").uncheck();
      await page.getByTestId("catalogue-all-installed").filter({ hasText: texts.allInstalled }).waitFor();
      await page.getByTestId("catalogue-show-installed").check();

      await page.getByTestId("catalogue-search").fill("iron");
      await card(page, "iron").getByTestId("catalogue-card-install").click();
      const restricted = page.getByTestId("toast").filter({ hasText: texts.restricted });
      await restricted.waitFor();
      await restricted.getByText(texts.openOn).waitFor();
      assert.ok(!existsSync(join(mods, "iron.jar")));

      await page.getByTestId("catalogue-search").fill("brass");
      await card(page, "brass").getByTestId("catalogue-card-install").click();
      await page.getByTestId("toast").filter({ hasText: texts.conflict }).waitFor();
      await page.screenshot({ path: join(shots, `catalogue-refusals-${language}.png`) });
      // The hand-placed jar is untouched.
      assert.match(String(spawnSync("unzip", ["-p", join(mods, "brass.jar"), "fabric.mod.json"]).stdout), /Old Brass/);

      // Remove on the card takes the mod out, and the card offers Install again.
      await page.getByTestId("catalogue-search").fill("zinc");
      await card(page, "zinc").getByTestId("catalogue-card-remove").click();
      await page.getByTestId("toast").filter({ hasText: texts.removed }).waitFor();
      await card(page, "zinc").getByTestId("catalogue-card-install").waitFor();
      assert.ok(!existsSync(join(mods, "zinc.jar")));
      assert.deepEqual(problems, []);
    });

    it("installs a ticked optional dependency with what it needs, and names the loader a mod targets", async (t) => {
      const { quarnel, page, problems, mods } = await open(language);
      const [status, answer] = await quarnel.call("mods_install_with_deps", {});
      if (status === 400 && /not found/.test(String(answer))) return t.skip("this build has no catalogue install command yet");
      await page.getByTestId("catalogue-search").fill("gears");
      await card(page, "tin").getByTestId("catalogue-card-install").click();
      const dialog = page.getByTestId("catalogue-install-dialog");
      await dialog.getByText(texts.tinDialog).waitFor();
      await dialog.getByTestId("catalogue-loader-requirements").filter({ hasText: texts.loaderInfo }).waitFor();
      // The loader project is a requirement to meet, not a mod to add.
      assert.equal(await dialog.getByTestId("catalogue-dialog-required").count(), 0);
      const optional = dialog.getByTestId("catalogue-dialog-optional").filter({ hasText: texts.optional });
      await optional.filter({ hasText: texts.subRequires }).waitFor();
      const install = dialog.getByTestId("catalogue-dialog-install");
      await install.filter({ hasText: texts.alone }).waitFor();
      await optional.getByRole("checkbox").check();
      await install.filter({ hasText: texts.withOptional }).waitFor();
      await page.screenshot({ path: join(shots, `catalogue-install-optional-${language}.png`) });
      await install.click();
      await page.getByTestId("toast").filter({ hasText: texts.tinToast }).waitFor();
      await card(page, "tin").getByTestId("catalogue-card-installed").waitFor();
      for (const name of ["tin.jar", "nickel.jar", "copper.jar"]) assert.ok(existsSync(join(mods, name)), name);
      assert.ok(!existsSync(join(mods, "loader.jar")));
      const [, installed] = await quarnel.call("mods_list_installed", { instanceId: "fab" });
      assert.deepEqual(installed.filter((m) => m.project_id).map((m) => m.project_id).sort(), ["copper", "nickel", "tin"]);
      await page.screenshot({ path: join(shots, `catalogue-installed-optional-${language}.png`) });
      assert.deepEqual(problems, []);
    });

    it("picks the game version from its list by keyboard, and keeps the search while the player looks at Installed", async () => {
      const { page, problems, modrinth } = await open(language);
      await page.getByTestId("catalogue-search").fill("zinc");
      await page.waitForFunction(() => [...document.querySelectorAll('[data-testid="catalogue-card"]')].map((c) => c.dataset.project).join() === "zinc");
      const mc = page.getByTestId("catalogue-mc");
      const list = page.getByTestId("catalogue-mc-list");
      assert.equal(await mc.inputValue(), "1.21.1");
      // Typing narrows the releases; nothing fits: said in the list, and Escape only closes it.
      await mc.fill("9.9");
      await list.getByText(texts.noMatch).waitFor();
      await page.keyboard.press("Escape");
      await list.waitFor({ state: "detached" });
      assert.equal(await page.getByTestId("catalogue-match-instance").count(), 0);
      // Emptied, the list offers "Any version" first; Arrow Down and Enter pick it.
      await mc.fill("");
      await list.getByRole("option", { name: texts.anyVersion }).waitFor();
      assert.deepEqual(await list.getByRole("option").allInnerTexts(), [texts.anyVersion, "1.21.1"]);
      await page.screenshot({ path: join(shots, `catalogue-mc-list-${language}.png`) });
      await page.keyboard.press("ArrowDown");
      const searched = page.waitForResponse((r) => r.url().includes("/ipc/mods_search"));
      await page.keyboard.press("Enter");
      await searched;
      await list.waitFor({ state: "detached" });
      await page.getByTestId("catalogue-match-instance").filter({ hasText: texts.matchInstance }).waitFor();
      assert.equal(await mc.getAttribute("placeholder"), texts.anyVersion);
      await card(page, "zinc").waitFor();

      // Installed and back: the view is the one left, filters, hits and all, without a new search.
      const searches = () => modrinth.requests.filter((r) => r === "GET /v2/search").length;
      await page.locator('[data-testid="catalogue-hits"]:not(.dim)').waitFor();
      const before = searches();
      await page.getByTestId("addons-view-browse").focus();
      await page.keyboard.press("ArrowRight");
      await page.getByTestId("addons-row").first().waitFor();
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("data-testid")), "addons-view-installed");
      assert.equal(await page.getByTestId("catalogue-browse").isVisible(), false);
      await page.keyboard.press("Home");
      await page.getByTestId("catalogue-browse").waitFor();
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("data-testid")), "addons-view-browse");
      assert.equal(await page.getByTestId("catalogue-search").inputValue(), "zinc");
      assert.equal(await mc.inputValue(), "");
      assert.equal(await card(page, "zinc").isVisible(), true);
      assert.equal(await page.getByTestId("catalogue-match-instance").isVisible(), true);
      assert.equal(searches(), before);
      // Match this instance puts the instance's version back.
      await page.getByTestId("catalogue-match-instance").click();
      await page.waitForFunction(() => document.querySelector('[data-testid="catalogue-mc"]')?.value === "1.21.1");
      assert.deepEqual(problems, []);
    });
  });
}
