// A Fabric server's mods on the real `quarnel --headless`, in both languages: a Modrinth mod found
// in Browse and installed with its required library from a local stand-in of Modrinth and its CDN,
// switched off in Installed, a client-only jar already in the folder set aside, the switched-off
// mod updated to a newer build (it stays off), and both Trail jars removed in bulk, each checked
// on disk.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { createServer } from "node:http";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { browserPerFile, shots } from "./browser.mjs";
import { openQuarnel } from "./quarnel.mjs";
import { JAVA, gameMirror, text } from "./servers-fixture.mjs";

const shared = browserPerFile({ before, after, afterEach });
const running = shared.running;
const sha1 = (b) => createHash("sha1").update(b).digest("hex");

/** A Fabric mod jar with its fabric.mod.json, made with the JDK's jar tool. */
function fabricJar(dir, id, environment = "*", version = "1.0") {
  const src = join(dir, `${id}-${version}-src`);
  mkdirSync(src, { recursive: true });
  writeFileSync(join(src, "fabric.mod.json"), JSON.stringify({ schemaVersion: 1, id, version, environment }));
  const jar = join(dir, `${id}-${version}.jar`);
  execFileSync(join(JAVA, "..", "jar"), ["cfM", jar, "-C", src, "fabric.mod.json"], { stdio: "pipe" });
  return readFileSync(jar);
}

/**
 * Modrinth and its CDN: "trail" requires "traillib"; the search answers "trail"; `publish` adds a
 * newer build of a project, named "<project>-<version>.jar".
 */
async function modrinth(dir) {
  let base;
  const titles = { trail: "Trail Tools", traillib: "Trail Lib" };
  const version = (p, number, jar, filename) => ({
    id: `${p}-${number}`, project_id: p, name: titles[p], version_number: number, game_versions: ["1.20.4"], loaders: ["fabric"], date_published: "2026-01-01T00:00:00Z",
    files: [{ url: `https://cdn.modrinth.com/data/${p}/${filename}`, filename, primary: true, size: jar.length, hashes: { sha1: sha1(jar) } }],
    dependencies: p === "trail" ? [{ project_id: "traillib", version_id: null, dependency_type: "required" }] : [],
  });
  // Each project's builds, newest first, with their jars by file name.
  const builds = { trail: [], traillib: [] };
  const files = {};
  const publish = (p, number, filename = `${p}-${number}.jar`) => {
    const jar = fabricJar(dir, p, "*", number);
    files[`${p}/${filename}`] = jar;
    builds[p].unshift(version(p, number, jar, filename));
    return jar;
  };
  publish("trail", "1.0", "trail.jar");
  publish("traillib", "1.0", "traillib.jar");
  const project = (p) => ({ id: p, slug: p, title: titles[p], description: "", body: "", icon_url: null, downloads: 10, team: "t", source_url: null, wiki_url: null });
  const http = createServer((req, res) => {
    const url = new URL(req.url, "http://x");
    const json = (body) => res.writeHead(200, { "Content-Type": "application/json" }).end(JSON.stringify(body));
    if (url.pathname === "/v2/search") return json({ hits: [{ project_id: "trail", slug: "trail", title: "Trail Tools", description: "Marks your way.", icon_url: null, downloads: 10, author: "Scout", date_modified: "2026-01-01T00:00:00Z", categories: ["fabric"] }], total_hits: 1, offset: 0, limit: 20 });
    const m = url.pathname.match(/^\/v2\/project\/(\w+)\/version$/);
    if (m && builds[m[1]]) return json(builds[m[1]]);
    const d = url.pathname.match(/^\/data\/(\w+\/[\w.-]+\.jar)$/);
    if (d && files[d[1]]) return res.writeHead(200, { "Content-Type": "application/java-archive" }).end(files[d[1]]);
    if (url.pathname === "/v2/projects") return json(Object.keys(builds).map(project));
    if (url.pathname === "/v2/version_files") return json({});
    res.writeHead(404).end("{}");
  });
  await new Promise((r) => http.listen(0, "127.0.0.1", r));
  base = `http://127.0.0.1:${http.address().port}`;
  running.add(() => new Promise((r) => http.close(r)));
  return { base, publish };
}

for (const language of ["en", "ru"]) {
  describe(`server mods (${language})`, () => {
    it("installs a Modrinth mod with its library into a Fabric server, switches it off and sets a client-only jar aside", async () => {
      const mirror = await gameMirror(running);
      const dir = mkdtempSync(join(tmpdir(), "quarnel-server-mods-"));
      running.add(() => execFileSync("rm", ["-rf", dir]));
      const catalogue = await modrinth(dir);
      const hud = fabricJar(dir, "hud", "client");
      const tr = (key, values) => text(language, key, values);
      let id;
      const { quarnel, page, problems } = await openQuarnel(shared, {
        language, viewport: { width: 1280, height: 900 }, refusals: true,
        env: {
          QUARNEL_MANIFEST_URL_OVERRIDE: `${mirror.base}/manifest.json`,
          QUARNEL_TEST_HOST_MAP: `api.modrinth.com=${catalogue.base},cdn.modrinth.com=${catalogue.base}`,
        },
        prepare: async (q) => {
          const [status, made] = await q.call("server_create", { name: "Modded", mcVersion: "1.20.4", loader: "vanilla", loaderVersion: null, maxHeapMb: 2048, eulaAccepted: true, createdFromInstance: null });
          assert.equal(status, 200, JSON.stringify(made));
          id = made.server?.id ?? made.id;
          // The record turned into a Fabric server's: the mods half needs no loader files.
          const record = join(q.dataRoot, "servers", id, "server.json");
          writeFileSync(record, JSON.stringify({ ...JSON.parse(readFileSync(record, "utf8")), loader: "fabric", loader_version: "0.15.7" }));
          mkdirSync(join(q.dataRoot, "servers", id, "runtime", "mods"), { recursive: true });
          writeFileSync(join(q.dataRoot, "servers", id, "runtime", "mods", "hud.jar"), hud);
        },
      });
      const shot = (name) => page.screenshot({ path: join(shots, `server-mods-${name}-${language}.png`) });
      const modsDir = join(quarnel.dataRoot, "servers", id, "runtime", "mods");
      const onDisk = () => (existsSync(modsDir) ? readdirSync(modsDir).filter((f) => !f.startsWith(".")).sort() : []);

      await page.getByTestId("rail-servers").click();
      await page.getByTestId("servers-tab-hosting").click();
      await page.getByTestId("server-workspace").waitFor();
      await page.locator("#server-panel-tab-addons").click();
      assert.equal(await page.getByTestId("server-addons-kinds").locator("button").first().textContent(), tr("servers.addons.kindMods"));

      // Browse: the card installs the mod and the library it requires.
      const card = page.getByTestId("server-browse-hit").filter({ hasText: "Trail Tools" });
      await card.getByTestId("server-browse-install").click();
      // The text up to its plural part: "Installed Trail Tools and …".
      const installedText = tr("servers.mods.installedWithDeps", { name: "Trail Tools" }).split("{count")[0].trim();
      await page.getByTestId("toast").filter({ hasText: installedText }).waitFor();
      await card.getByTestId("server-browse-installed").waitFor();
      assert.deepEqual(onDisk(), ["hud.jar", "trail.jar", "traillib.jar"]);
      await shot("installed-from-browse");

      // Installed: switch the mod off, then set the client-only jar aside.
      await page.getByTestId("server-addons-installed").click();
      const row = (file) => page.locator(`[data-testid="server-content-row"][data-file="${file}"]`);
      await row("trail.jar").getByTestId("server-content-toggle").click();
      await row("trail.jar.disabled").waitFor();
      assert.ok(onDisk().includes("trail.jar.disabled"));
      await page.getByTestId("server-mods-set-aside").click();
      await row("hud.jar.disabled").waitFor();
      await row("hud.jar.disabled").getByText(tr("servers.mods.setAsideClientOnly")).waitFor();
      assert.deepEqual(onDisk(), ["hud.jar.disabled", "trail.jar.disabled", "traillib.jar"]);
      await shot("set-aside");

      // Trail Tools 1.1 is published: the switched-off mod is updated and stays off.
      const trail11 = catalogue.publish("trail", "1.1");
      await page.getByTestId("server-content-check-updates").click();
      await row("trail.jar.disabled").getByTestId("server-content-update").filter({ hasText: "1.1" }).waitFor();
      await shot("mod-update");
      await row("trail.jar.disabled").getByTestId("server-content-update").click();
      await row("trail-1.1.jar.disabled").waitFor();
      assert.deepEqual(onDisk(), ["hud.jar.disabled", "trail-1.1.jar.disabled", "traillib.jar"]);
      assert.equal(sha1(readFileSync(join(modsDir, "trail-1.1.jar.disabled"))), sha1(trail11));
      assert.equal(await page.getByTestId("server-content-update").count(), 0);

      // Both Trail jars removed at once: focus moves to the row now in the first one's place.
      await row("trail-1.1.jar.disabled").locator('input[type="checkbox"]').check();
      await row("traillib.jar").locator('input[type="checkbox"]').check();
      await page.getByTestId("server-bulk-remove").click();
      const confirm = page.getByTestId("server-content-remove-dialog");
      await confirm.getByText(/^Trail (Tools|Lib), Trail (Tools|Lib)$/).waitFor();
      await confirm.getByTestId("confirm-button").click();
      await confirm.waitFor({ state: "detached" });
      await page.waitForFunction(() => document.activeElement?.closest('[data-testid="server-content-row"]')?.dataset.file === "hud.jar.disabled");
      assert.deepEqual(onDisk(), ["hud.jar.disabled"]);

      assert.deepEqual(problems, []);
    });
  });
}
