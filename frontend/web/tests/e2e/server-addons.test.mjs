// A Paper server's Add-ons tab on the real `quarnel --headless`, in both languages: the kinds it
// takes, a plugin search against a local stand-in of Modrinth, a plugin jar added from the file
// chooser, set aside, brought back and removed, a plugin installed from the catalogue card and
// updated to its newer build, each checked on disk; then a datapack in its world switched off and
// on in the world's level.dat, one installed from its catalogue card into the world, and Vanilla
// Tweaks packs built into it.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { createServer } from "node:http";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { gunzipSync } from "node:zlib";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { browserPerFile, shots } from "./browser.mjs";
import { openQuarnel } from "./quarnel.mjs";
import { waitFor } from "./wait.mjs";
import { JAVA, gameMirror, text } from "./servers-fixture.mjs";
import { levelDat, mcmeta, zip } from "./worlds-fixture.mjs";

const shared = browserPerFile({ before, after, afterEach });
const sha1 = (b) => createHash("sha1").update(b).digest("hex");
const running = shared.running;

/** A plugin jar: a plugin.yml at its root, made with the JDK's jar tool. */
function pluginJar(dir, name, version = "1.0") {
  const src = join(dir, `${name}-src`);
  mkdirSync(src, { recursive: true });
  writeFileSync(join(src, "plugin.yml"), `name: ${name}\nversion: ${version}\nmain: x.${name}\napi-version: "1.20"\n`);
  const jar = join(dir, `${name}.jar`);
  execFileSync(join(JAVA, "..", "jar"), ["cfM", jar, "-C", src, "plugin.yml"], { stdio: "pipe" });
  return jar;
}

/** Vanilla Tweaks' packs for the 1.20 release line. */
const VT_CATALOGUE = {
  categories: [{ category: "Survival", packs: [
    { name: "afk display", display: "AFK Display", version: "1.1.0", description: "Shows who is away from the keyboard.", incompatible: [] },
    { name: "graves", display: "Graves", version: "2.0.0", description: "Drops land in a grave.", incompatible: [] },
  ] }],
};

/** The bundle Vanilla Tweaks builds: AFK Display as a pack, Graves damaged on the way. */
function vtBundle(dir) {
  const afk = join(dir, "afk display v1.1.0.zip");
  zip(afk, { "pack.mcmeta": mcmeta("AFK Display"), "data/afk/function/tick.mcfunction": "say afk" });
  const graves = join(dir, "graves v2.0.0.zip");
  writeFileSync(graves, "not a zip");
  const bundle = join(dir, "bundle.zip");
  execFileSync("python3", ["-c", "import sys, zipfile, os\nz = zipfile.ZipFile(sys.argv[1], 'w')\nfor p in sys.argv[2:]: z.write(p, os.path.basename(p))\nz.close()", bundle, afk, graves]);
  return readFileSync(bundle);
}

/**
 * Modrinth and its CDN answering one plugin, "Better Signs", and one datapack; Vanilla Tweaks'
 * pack list and its builds; and what was asked.
 */
async function modrinth(signsJar, treesZip, bundle) {
  const asked = [];
  const vtForms = [];
  // Better Signs' builds, newest first.
  const signs = [];
  const publishSigns = (version, jar) => signs.unshift({ jar, build: {
    id: `V${version}`, project_id: "SIGNS", name: `Better Signs ${version}`, version_number: version, game_versions: ["1.20.4"], loaders: ["paper"], date_published: "2026-01-01T00:00:00Z", dependencies: [],
    files: [{ url: `https://cdn.modrinth.com/data/SIGNS/signs-${version}.jar`, filename: `signs-${version}.jar`, primary: true, size: jar.length, hashes: { sha1: sha1(jar) } }] } });
  publishSigns("2.0.0", signsJar);
  // Better Signs' page answers once the test has seen the detail wait for it.
  let releaseSignsPage;
  const signsPage = new Promise((r) => (releaseSignsPage = r));
  const http = createServer(async (req, res) => {
    const url = new URL(req.url, "http://x");
    asked.push(`${req.method} ${url.pathname}${url.search}`);
    const json = (body) => res.writeHead(200, { "Content-Type": "application/json" }).end(JSON.stringify(body));
    if (url.pathname === "/assets/resources/json/1.20/dpcategories.json") return json(VT_CATALOGUE);
    if (url.pathname === "/assets/server/zipdatapacks.php") {
      const chunks = [];
      req.on("data", (c) => chunks.push(c));
      return req.on("end", () => (vtForms.push(decodeURIComponent(Buffer.concat(chunks).toString())), json({ status: "success", link: "/download/bundle.zip" })));
    }
    if (url.pathname === "/download/bundle.zip") return res.writeHead(200, { "Content-Type": "application/zip" }).end(bundle);
    if (url.pathname === "/v2/search" && (url.searchParams.get("facets") ?? "").includes("datapack")) {
      return json({ hits: [{ project_id: "TREES", slug: "trees", title: "Tree Pack", description: "More trees.", icon_url: null, downloads: 99, author: "Oak", date_modified: "2026-01-01T00:00:00Z", categories: ["datapack"] }], total_hits: 1, offset: 0, limit: 20 });
    }
    if (url.pathname === "/v2/project/TREES/version") {
      return json([{ id: "T1", project_id: "TREES", name: "Tree Pack 1.0", version_number: "1.0", game_versions: ["1.20.4"], loaders: ["datapack"], date_published: "2026-01-01T00:00:00Z", dependencies: [],
        files: [{ url: "https://cdn.modrinth.com/data/TREES/trees.zip", filename: "trees.zip", primary: true, size: treesZip.length, hashes: { sha1: sha1(treesZip) } }] }]);
    }
    if (url.pathname === "/data/TREES/trees.zip") return res.writeHead(200, { "Content-Type": "application/zip" }).end(treesZip);
    if (url.pathname === "/v2/search") {
      return json({ hits: [{ project_id: "SIGNS", slug: "signs", title: "Better Signs", description: "Signs that do more.", icon_url: null, downloads: 1234, author: "Quill", date_modified: "2026-01-01T00:00:00Z", categories: ["paper"] }], total_hits: 1, offset: 0, limit: 20 });
    }
    if (url.pathname === "/v2/projects") return json([]);
    if (url.pathname === "/v2/project/SIGNS") return signsPage.then(() => json({ id: "SIGNS", slug: "signs", title: "Better Signs", description: "Signs that do more.", body: "**Signs** with colours.", icon_url: null, downloads: 1234, team: "t", gallery: [], updated: "2026-01-01T00:00:00Z", loaders: ["paper"], project_type: "plugin" }));
    if (url.pathname === "/v2/project/SIGNS/version") return json(signs.map(({ build }) => build));
    const signsFile = signs.find(({ build }) => url.pathname === `/data/SIGNS/${build.files[0].filename}`);
    if (signsFile) return res.writeHead(200, { "Content-Type": "application/java-archive" }).end(signsFile.jar);
    res.writeHead(404).end("{}");
  });
  await new Promise((r) => http.listen(0, "127.0.0.1", r));
  running.add(() => new Promise((r) => http.close(r)));
  return { base: `http://127.0.0.1:${http.address().port}`, asked, vtForms, publishSigns, releaseSignsPage };
}

for (const language of ["en", "ru"]) {
  describe(`server add-ons (${language})`, () => {
    it("searches plugins for the server's core, manages a local plugin jar, installs one from the catalogue and toggles a world datapack", async () => {
      const mirror = await gameMirror(running);
      mirror.releasePaperJar();
      const tr = (key, values) => text(language, key, values);
      const dir = mkdtempSync(join(tmpdir(), "quarnel-server-addons-"));
      running.add(() => execFileSync("rm", ["-rf", dir]));
      const jar = pluginJar(dir, "Greeter");
      zip(join(dir, "trees.zip"), { "pack.mcmeta": mcmeta("More trees"), "data/trees/function/grow.mcfunction": "say grow" });
      const catalogue = await modrinth(readFileSync(pluginJar(dir, "Signs")), readFileSync(join(dir, "trees.zip")), vtBundle(dir));
      let id;
      const { quarnel, page, problems } = await openQuarnel(shared, {
        language, viewport: { width: 1280, height: 900 }, refusals: true,
        env: {
          QUARNEL_MANIFEST_URL_OVERRIDE: `${mirror.base}/manifest.json`,
          QUARNEL_TEST_HOST_MAP: `api.papermc.io=${mirror.base},fill-data.papermc.io=${mirror.base},api.modrinth.com=${catalogue.base},cdn.modrinth.com=${catalogue.base},vanillatweaks.net=${catalogue.base}`,
          QUARNEL_TEST_PICK_FILES: jar,
          DBUS_SESSION_BUS_ADDRESS: "",
        },
        prepare: async (q) => {
          const [status, made] = await q.call("server_create", { name: "Plugins", mcVersion: "1.20.4", loader: "paper", loaderVersion: null, maxHeapMb: 2048, eulaAccepted: true, createdFromInstance: null });
          assert.equal(status, 200, JSON.stringify(made));
          id = made.server?.id ?? made.id;
          // The world as a first start leaves it, with one pack in its datapacks folder.
          const world = join(q.dataRoot, "servers", id, "runtime", "world");
          mkdirSync(join(world, "datapacks"), { recursive: true });
          writeFileSync(join(world, "level.dat"), levelDat());
          zip(join(world, "datapacks", "sunny.zip"), { "pack.mcmeta": mcmeta("Sunny days") });
          // A pack.mcmeta without a description: the game skips the pack.
          zip(join(world, "datapacks", "plain.zip"), { "pack.mcmeta": JSON.stringify({ pack: { pack_format: 26 } }) });
        },
      });
      const shot = (name) => page.screenshot({ path: join(shots, `server-addons-${name}-${language}.png`) });
      const pluginsDir = join(quarnel.dataRoot, "servers", id, "runtime", "plugins");
      const onDisk = () => (existsSync(pluginsDir) ? readdirSync(pluginsDir).filter((f) => f.endsWith(".jar") || f.endsWith(".disabled")).sort() : []);

      await page.getByTestId("rail-servers").click();
      await page.getByTestId("servers-tab-hosting").click();
      await page.getByTestId("server-workspace").waitFor();
      await page.locator("#server-panel-tab-addons").click();

      // Paper takes plugins and datapacks, no mods; Browse searches plugins for Paper 1.20.4.
      const kinds = page.getByTestId("server-addons-kinds");
      await kinds.waitFor();
      assert.deepEqual(await kinds.locator("button").allTextContents(), [tr("servers.addons.kindPlugins"), tr("servers.addons.kindDatapacks")]);
      await page.getByTestId("server-browse-hit").filter({ hasText: "Better Signs" }).waitFor();
      const search = catalogue.asked.find((a) => a.startsWith("GET /v2/search"));
      assert.ok(search, catalogue.asked.join("\n"));
      const facets = JSON.parse(new URL(`http://x${search.slice(4)}`).searchParams.get("facets"));
      assert.match(JSON.stringify(facets), /1\.20\.4/);
      assert.match(JSON.stringify(facets), /paper/);
      await page.getByText(tr("servers.addons.pinnedFacets", { core: "Paper", mcVersion: "1.20.4" })).waitFor();
      assert.deepEqual(await page.getByTestId("server-addons-source").locator("option").allTextContents(), ["Modrinth", "Hangar"]);
      await shot("browse");
      // The catalogue screens' layout and page size, kept with theirs; a new size searches again
      // from the first page.
      const hits = page.getByTestId("server-browse-hits");
      assert.equal(await hits.getAttribute("data-layout"), "grid");
      await page.getByTestId("server-browse-layout-list").click();
      assert.equal(await hits.getAttribute("data-layout"), "list");
      assert.equal(await page.getByTestId("server-browse-layout-list").getAttribute("aria-pressed"), "true");
      assert.equal(await page.getByTestId("server-browse-layout-list").getAttribute("aria-label"), tr("mods.layout.list"));
      const searches = () => catalogue.asked.filter((a) => a.startsWith("GET /v2/search") && !a.includes("datapack"));
      const before = searches().length;
      await page.getByTestId("server-browse-page-size").selectOption("50");
      const resized = await waitFor(() => searches().slice(before).find((a) => /[?&]limit=50(&|$)/.test(a)), { what: "a search for 50 hits" });
      assert.match(resized, /[?&]offset=0(&|$)/);
      const prefs = JSON.parse(await page.evaluate(() => localStorage.getItem("quarnel.browserPrefs")));
      assert.deepEqual([prefs.layout, prefs.pageSize], ["list", 50]);
      await shot("browse-list");
      // The card opens the project: its description and the versions this server can take.
      await page.getByTestId("server-browse-open").click();
      const detail = page.getByTestId("server-content-detail");
      await detail.getByText(tr("servers.contentDetail.loadingDescription")).waitFor();
      assert.equal(tr("servers.contentDetail.loadingDescription"), { en: "Loading description…", ru: "Загрузка описания…" }[language]);
      catalogue.releaseSignsPage();
      await detail.getByText("with colours").waitFor();
      await detail.getByTestId("server-detail-versions-tab").click();
      await detail.getByTestId("server-detail-version").filter({ hasText: "2.0.0" }).waitFor();
      await shot("detail");
      await page.keyboard.press("Escape");
      await detail.waitFor({ state: "detached" });

      // Installed: empty, with the full drop zone; a click picks the jar and installs it.
      await page.getByTestId("server-addons-installed").click();
      await page.getByTestId("server-content-empty").waitFor();
      assert.equal(await page.getByTestId("server-addons-dropzone").count(), 0, "the strip hides while the list is empty");
      await page.getByTestId("server-addons-dropzone-full").click();
      await page.getByTestId("toast").filter({ hasText: tr("servers.mods.localInstalled", { name: "Greeter.jar" }) }).waitFor();
      const row = page.getByTestId("server-content-row");
      await row.waitFor();
      assert.deepEqual(onDisk(), ["Greeter.jar"]);
      assert.equal(await row.getByTestId("server-content-open").count(), 0, "a jar the catalogue doesn't know has no project to open");
      await shot("installed");

      // Set aside and back: the file's name carries ".disabled" meanwhile.
      await row.getByTestId("server-content-toggle").click();
      await page.waitForFunction(() => document.querySelector('[data-testid="server-content-row"]')?.dataset.file === "Greeter.jar.disabled");
      assert.deepEqual(onDisk(), ["Greeter.jar.disabled"]);
      assert.equal(await row.getByTestId("server-content-toggle").textContent(), tr("servers.datapacks.enable"));
      await row.getByTestId("server-content-toggle").click();
      await page.waitForFunction(() => document.querySelector('[data-testid="server-content-row"]')?.dataset.file === "Greeter.jar");
      assert.deepEqual(onDisk(), ["Greeter.jar"]);

      // Remove, confirmed by name.
      await row.getByTestId("server-content-remove").click();
      const confirm = page.getByTestId("server-content-remove-dialog");
      await confirm.getByText(tr("servers.plugins.deleteConfirm", { name: "Greeter.jar" })).waitFor();
      await shot("remove");
      await confirm.getByTestId("confirm-button").click();
      await page.getByTestId("server-content-empty").waitFor();
      assert.deepEqual(onDisk(), []);

      // Back in Browse, the card installs the plugin from the catalogue and then reads as installed.
      await page.getByTestId("server-addons-browse").click();
      const card = page.getByTestId("server-browse-hit").filter({ hasText: "Better Signs" });
      await card.getByTestId("server-browse-install").click();
      await page.getByTestId("toast").filter({ hasText: tr("servers.plugins.installedOne", { name: "Better Signs" }) }).waitFor();
      await card.getByTestId("server-browse-installed").waitFor();
      assert.deepEqual(onDisk(), ["signs-2.0.0.jar"]);

      // A newer build is published: Installed offers it, and the update swaps the jar.
      const signs21 = readFileSync(pluginJar(join(dir, "v21"), "Signs", "2.1.0"));
      catalogue.publishSigns("2.1.0", signs21);
      await page.getByTestId("server-addons-installed").click();
      await page.getByTestId("server-content-check-updates").click();
      const signsRow = page.locator('[data-testid="server-content-row"][data-file="signs-2.0.0.jar"]');
      await signsRow.getByTestId("server-content-update").filter({ hasText: "2.1.0" }).waitFor();
      await page.getByTestId("server-content-update-all").filter({ hasText: tr("servers.addons.updateAll", { count: 1 }) }).waitFor();
      await shot("plugin-update");
      await signsRow.getByTestId("server-content-update").click();
      await page.locator('[data-testid="server-content-row"][data-file="signs-2.1.0.jar"]').waitFor();
      assert.deepEqual(onDisk(), ["signs-2.1.0.jar"]);
      assert.equal(sha1(readFileSync(join(pluginsDir, "signs-2.1.0.jar"))), sha1(signs21));
      assert.equal(await page.getByTestId("server-content-update").count(), 0);
      // The installed plugin the catalogue knows opens its project; a local jar it doesn't know did not.
      await page.locator('[data-testid="server-content-row"][data-file="signs-2.1.0.jar"]').getByTestId("server-content-open").click();
      await detail.getByText("with colours").waitFor();
      await detail.getByTestId("server-detail-versions-tab").click();
      await detail.getByTestId("server-detail-version").filter({ hasText: "2.1.0" }).waitFor();
      await shot("installed-detail");
      await page.keyboard.press("Escape");
      await detail.waitFor({ state: "detached" });

      // A build its author keeps to its own page: Update opens that page instead of downloading.
      const external = { source: "hangar", project_id: "SIGNS", version_id: "V2.2.0", name: "Better Signs 2.2.0", version_number: "2.2.0", mc_versions: ["1.20.4"], loaders: [], deps: [], published_at: null,
        primary_file: { filename: "signs-2.2.0.jar", url: "https://signs.example.org/download/2.2.0", sha1: null, size: 1, distribution_allowed: false } };
      const opened = [];
      const updateCalls = [];
      const ipc = (name) => (url) => decodeURIComponent(url.pathname) === `/ipc/${name}`;
      await page.route(ipc("server_check_plugin_updates"), (route) => route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify([{ sha1: sha1(signs21), state: { kind: "update_available", target: external } }]) }));
      await page.route(ipc("plugin:opener|open_url"), (route) => (opened.push(JSON.parse(route.request().postData()).url), route.fulfill({ status: 200, contentType: "application/json", body: "null" })));
      await page.route(ipc("server_update_plugin_one"), (route) => (updateCalls.push(route.request().postData()), route.continue()));
      await page.getByTestId("server-content-check-updates").click();
      const signs21Row = page.locator('[data-testid="server-content-row"][data-file="signs-2.1.0.jar"]');
      await signs21Row.getByTestId("server-content-update").filter({ hasText: "2.2.0" }).waitFor();
      await page.getByTestId("server-content-update-all").filter({ hasText: tr("servers.addons.updateAll", { count: 0 }) }).waitFor();
      await signs21Row.getByTestId("server-content-update").click();
      const rowName = await signs21Row.locator(".name").textContent();
      await page.getByTestId("toast").filter({ hasText: tr("servers.plugins.externalDownload", { name: rowName }) }).waitFor();
      assert.deepEqual(opened, ["https://signs.example.org/download/2.2.0"]);
      assert.deepEqual(updateCalls, []);
      assert.deepEqual(onDisk(), ["signs-2.1.0.jar"]);
      await shot("plugin-update-external");
      await page.unroute(ipc("server_check_plugin_updates"));
      await page.unroute(ipc("server_update_plugin_one"));

      // Datapacks: the world's pack switched on, then off, in its level.dat.
      await page.getByTestId("server-addons-kind-datapack").click();
      await page.getByTestId("server-addons-installed").click();
      const pack = page.locator('[data-testid="server-datapack-row"][data-file="sunny.zip"]');
      await pack.waitFor();
      const stateOf = async () => (await quarnel.call("server_list_datapacks", { id }))[1].entries.find((e) => e.record.filename === "sunny.zip").state;
      const levelHas = () => gunzipSync(readFileSync(join(quarnel.dataRoot, "servers", id, "runtime", "world", "level.dat"))).includes("file/sunny.zip");
      // A pack in neither of the world's lists is on, as the game has it.
      assert.equal(await stateOf(), "enabled");
      await pack.getByTestId("server-datapack-state").getByText(tr("servers.datapacks.stateEnabled"), { exact: true }).waitFor();
      await pack.getByTestId("server-datapack-toggle").click();
      await pack.getByTestId("server-datapack-state").getByText(tr("servers.datapacks.stateDisabled"), { exact: true }).waitFor();
      assert.equal(await stateOf(), "disabled");
      assert.equal(levelHas(), true, "the world's level.dat names the pack it keeps off");
      await shot("datapack-disabled");
      await pack.getByTestId("server-datapack-toggle").click();
      await pack.getByTestId("server-datapack-state").getByText(tr("servers.datapacks.stateEnabled"), { exact: true }).waitFor();
      assert.equal(await stateOf(), "enabled");
      // The pack the game skips says why, and cannot be switched.
      const plain = page.locator('[data-testid="server-datapack-row"][data-file="plain.zip"]');
      await plain.getByTestId("server-datapack-state").getByText(tr("servers.datapacks.ignored"), { exact: true }).waitFor();
      assert.equal(await plain.getByTestId("server-datapack-ignored-reason").textContent(), tr("worlds.datapacks.compatWontLoadNoDescription"));
      assert.equal(await plain.getByTestId("server-datapack-toggle").count(), 0);
      await shot("datapack-skipped");

      // A datapack from the catalogue goes into the world's datapacks folder.
      await page.getByTestId("server-addons-browse").click();
      const trees = page.getByTestId("server-browse-hit").filter({ hasText: "Tree Pack" });
      await trees.getByTestId("server-browse-install").click();
      await page.getByTestId("toast").filter({ hasText: tr("servers.mods.installedOne", { name: "Tree Pack" }) }).waitFor();
      await trees.getByTestId("server-browse-installed").waitFor();
      assert.ok(readdirSync(join(quarnel.dataRoot, "servers", id, "runtime", "world", "datapacks")).includes("trees.zip"));

      // Vanilla Tweaks builds two packs into the world; the damaged one alone is reported, the
      // other lists with its Vanilla Tweaks identity.
      await page.getByTestId("server-addons-installed").click();
      await page.getByTestId("server-vanilla-tweaks").click();
      const vt = page.getByTestId("vt-dialog");
      await vt.locator('[data-id="Survival/afk display"]').check();
      await vt.locator('[data-id="Survival/graves"]').check();
      await shot("vanilla-tweaks");
      await vt.getByTestId("vt-build").click();
      const failed = page.getByTestId("toast").filter({ hasText: language === "en" ? "1 pack could not be added" : "1 пак не удалось добавить" });
      await failed.waitFor();
      await failed.getByText("graves v2.0.0.zip").waitFor();
      await shot("vanilla-tweaks-failed");
      assert.deepEqual(catalogue.vtForms, ['packs={"Survival":["afk display","graves"]}&version=1.20']);
      await vt.getByRole("button", { name: tr("common.cancel"), exact: true }).click();
      await vt.waitFor({ state: "detached" });
      const afk = page.locator('[data-testid="server-datapack-row"][data-file="afk display v1.1.0.zip"]');
      await afk.waitFor();
      await afk.getByText("AFK Display").first().waitFor();
      assert.equal(await page.locator('[data-testid="server-datapack-row"][data-file="graves v2.0.0.zip"]').count(), 0);
      const worldPacks = readdirSync(join(quarnel.dataRoot, "servers", id, "runtime", "world", "datapacks")).sort();
      assert.deepEqual(worldPacks.filter((f) => f.endsWith(".zip")), ["afk display v1.1.0.zip", "plain.zip", "sunny.zip", "trees.zip"]);
      const afkRow = (await quarnel.call("server_list_datapacks", { id }))[1].entries.find((e) => e.record.filename === "afk display v1.1.0.zip");
      assert.equal(afkRow.record.source, "vanilla_tweaks");
      assert.equal(afkRow.record.project_id, "Survival/afk display");
      assert.equal(afkRow.state, "enabled");
      await shot("vanilla-tweaks-installed");
      // Opened again, the builder shows the pack the world holds as added; Graves can be tried again.
      await page.getByTestId("server-vanilla-tweaks").click();
      await vt.getByText(tr("addons.datapacks.vt.installed"), { exact: true }).waitFor();
      assert.equal(await vt.locator('[data-id="Survival/afk display"]').isDisabled(), true);
      assert.equal(await vt.locator('[data-id="Survival/graves"]').isDisabled(), false);
      await vt.getByRole("button", { name: tr("common.cancel"), exact: true }).click();
      await vt.waitFor({ state: "detached" });

      assert.deepEqual(problems, []);
    });
  });
}
