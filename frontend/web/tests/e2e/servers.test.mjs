// Dedicated servers on the real `quarnel --headless` with real Java 17 running the stand-in
// server (tests/support/tiny_server, compiled here), in both languages: a server made in the
// wizard from a local game mirror, its start, console and "say hi", a stop, "Crashed" after a
// crash, "Force stop now" on a server that ignores its stop ("Stopped" after exit -1), and the
// connection card.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { createServer } from "node:http";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer as createTcpServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { browserPerFile, shots } from "./browser.mjs";
import { openQuarnel } from "./quarnel.mjs";

const shared = browserPerFile({ before, after, afterEach });
const running = shared.running;
const JAVA = "/usr/lib/jvm/java-17-openjdk-amd64/bin/java";
const here = dirname(fileURLToPath(import.meta.url));
const repo = join(here, "..", "..", "..", "..");
const locales = Object.fromEntries(["en", "ru"].map((l) => [l, JSON.parse(readFileSync(join(here, "..", "..", "src/lib/i18n/locales", `${l}.json`), "utf8"))]));
/** A text of the locale by its key, with `{name}` values filled in. */
const text = (language, key, values = {}) =>
  Object.entries(values).reduce((s, [k, v]) => s.replaceAll(`{${k}}`, String(v)), key.split(".").reduce((o, k) => o[k], locales[language]));

/** The stand-in server as a jar, built once. */
const serverJar = (() => {
  const dir = mkdtempSync(join(tmpdir(), "quarnel-tiny-server-"));
  try {
    const bin = dirname(JAVA);
    execFileSync(join(bin, "javac"), ["-d", dir, "tiny/Server.java"], { cwd: join(repo, "tests/support/tiny_server"), stdio: "pipe" });
    execFileSync(join(bin, "jar"), ["cfe", join(dir, "server.jar"), "tiny.Server", "-C", dir, "tiny"], { stdio: "pipe" });
    return readFileSync(join(dir, "server.jar"));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
})();
const sha1 = (b) => createHash("sha1").update(b).digest("hex");

/** The game's version list with 1.20.4, whose server download is the stand-in. */
async function gameMirror() {
  let base;
  const version = () => JSON.stringify({
    id: "1.20.4", type: "release", mainClass: "net.minecraft.client.main.Main",
    javaVersion: { component: "java-runtime-gamma", majorVersion: 17 },
    downloads: { client: { url: `${base}/client.jar`, sha1: "0".repeat(40), size: 1 }, server: { url: `${base}/server.jar`, sha1: sha1(serverJar), size: serverJar.length } },
    libraries: [],
  });
  const http = createServer((req, res) => {
    if (req.url === "/manifest.json") {
      const v = version();
      res.writeHead(200, { "Content-Type": "application/json" });
      return res.end(JSON.stringify({ latest: { release: "1.20.4", snapshot: "1.20.4" }, versions: [{ id: "1.20.4", type: "release", url: `${base}/1.20.4.json`, time: "2023-12-07T12:56:20+00:00", releaseTime: "2023-12-07T12:56:20+00:00", sha1: sha1(v) }] }));
    }
    if (req.url === "/1.20.4.json") return res.writeHead(200, { "Content-Type": "application/json" }).end(version());
    if (req.url === "/server.jar") return res.writeHead(200, { "Content-Type": "application/java-archive" }).end(serverJar);
    res.writeHead(404).end();
  });
  await new Promise((r) => http.listen(0, "127.0.0.1", r));
  base = `http://127.0.0.1:${http.address().port}`;
  running.add(() => new Promise((r) => http.close(r)));
  return base;
}

/** A port nothing listens on now. */
const freePort = () => new Promise((resolve) => {
  const s = createTcpServer().listen(0, "127.0.0.1", () => {
    const { port } = s.address();
    s.close(() => resolve(port));
  });
});

for (const language of ["en", "ru"]) {
  describe(`dedicated servers (${language})`, () => {
    it("creates a server in the wizard, runs it with its console, and stops, crashes and force-stops it", async () => {
      const mirror = await gameMirror();
      const tr = (key, values) => text(language, key, values);
      const { quarnel, page, problems } = await openQuarnel(shared, {
        // The diagnosis belongs to later work: its call is refused as not served.
        language, viewport: { width: 1280, height: 900 }, refusals: true,
        env: { QUARNEL_MANIFEST_URL_OVERRIDE: `${mirror}/manifest.json` },
      });
      const shot = (name) => page.screenshot({ path: join(shots, `servers-${name}-${language}.png`) });

      await page.getByTestId("rail-servers").click();
      await page.getByTestId("servers-tab-hosting").click();
      await page.getByTestId("servers-empty").waitFor();
      await page.getByTestId("servers-empty-create").click();

      // The first unmet condition is named until all are met.
      const wizard = page.getByTestId("server-wizard");
      await wizard.waitFor();
      // The program starts with a Default instance: the wizard opens on it; this server starts from scratch.
      await page.getByTestId("wizard-standalone").click();
      assert.equal(await page.getByTestId("wizard-blocked").textContent(), tr("servers.wizard.disabledReason.name"));
      await page.getByTestId("wizard-name").fill("Lobby");
      assert.equal(await page.getByTestId("wizard-blocked").textContent(), tr("servers.wizard.disabledReason.version"));
      await page.getByTestId("wizard-version").selectOption("1.20.4");
      assert.equal(await page.getByTestId("wizard-blocked").textContent(), tr("servers.wizard.disabledReason.eula"));
      await page.getByTestId("wizard-eula").check();
      await shot("wizard");
      await page.getByTestId("wizard-create").click();

      await page.getByTestId("server-workspace").waitFor();
      assert.equal(await page.getByTestId("server-name").textContent(), "Lobby");
      const [, listed] = await quarnel.call("server_list");
      assert.equal(listed.length, 1);
      const id = listed[0].id;
      // The machine's own Java 17, and a port of its own so parallel tests never collide.
      const [javaStatus] = await quarnel.call("server_set_java", { id, choice: { kind: "custom", path: JAVA } });
      assert.equal(javaStatus, 200);
      const port = await freePort();
      writeFileSync(join(quarnel.dataRoot, "servers", id, "runtime", "server.properties"), `server-port=${port}\nonline-mode=false\n`);
      await page.getByTestId("servers-tab-multiplayer").click();
      await page.getByTestId("servers-tab-hosting").click();

      const status = page.getByTestId("server-status");
      const lines = page.getByTestId("console-lines");
      const hasStatus = async (key) => page.waitForFunction(([el, want]) => document.querySelector(`[data-testid="${el}"]`)?.textContent?.includes(want), ["server-status", tr(key)], { timeout: 60000 });
      assert.equal(await page.getByTestId("console-input").isDisabled(), true);
      assert.match(await page.getByTestId("console-not-running").textContent(), new RegExp(tr("servers.console.notRunning")));
      assert.equal(await page.getByTestId("connect-stopped").textContent(), tr("servers.connect.stoppedHint"));

      // Start: the console fills, the badge reads running with the port, friends get addresses.
      await page.getByTestId("server-start").click();
      await lines.getByText("Done (").waitFor({ timeout: 60000 });
      await hasStatus("servers.status.running");
      assert.match(await status.textContent(), new RegExp(`· ${port}`));
      await page.getByTestId("connect-lan").waitFor();
      assert.match(await page.getByTestId("server-connection").textContent(), new RegExp(tr("servers.connect.localHint").replace(/[.*+?^${}()|[\]\\]/g, "\\$&")));
      const invites = await page.getByTestId("invite-address").allTextContents();
      for (const a of invites) assert.match(a, new RegExp(`:${port}$`));

      await page.getByTestId("console-input").fill("say hi");
      await page.getByTestId("console-input").press("Enter");
      await lines.getByText("echo: say hi").waitFor();
      assert.equal(await page.getByTestId("console-input").inputValue(), "", "a sent command clears the draft");
      // Searching the console marks the matches.
      await page.getByTestId("console-search").fill("say hi");
      await page.getByTestId("console-search").press("Enter");
      assert.equal(await page.getByTestId("console-match-counter").textContent(), tr("servers.console.matchCounter", { current: 1, total: 1 }));
      await shot("running");
      await page.getByTestId("console-search").press("Escape");

      // A clean stop.
      await page.getByTestId("server-stop").click();
      await hasStatus("servers.status.stopped");
      await page.getByTestId("server-start").waitFor();

      // A crash: the server exits with its own code.
      await page.getByTestId("server-start").click();
      await lines.getByText("Done (").last().waitFor({ timeout: 60000 });
      await page.getByTestId("console-input").waitFor({ state: "visible" });
      await page.waitForFunction(() => !document.querySelector('[data-testid="console-input"]')?.disabled);
      await page.getByTestId("console-input").fill("exit 3");
      await page.getByTestId("console-input").press("Enter");
      await hasStatus("servers.status.crashed");
      await page.getByTestId("console-past").waitFor();
      await shot("crashed");

      // A server that ignores "stop": after 3.5 s of stopping, "Force stop now" kills it; killed
      // by us (-1), it counts as stopped, not crashed.
      await page.getByTestId("server-start").click();
      await page.waitForFunction(() => !document.querySelector('[data-testid="console-input"]')?.disabled, null, { timeout: 60000 });
      await page.getByTestId("console-input").fill("ignore-stop");
      await page.getByTestId("console-input").press("Enter");
      await lines.getByText("echo: ignore-stop").waitFor();
      await page.getByTestId("server-stop").click();
      await page.getByTestId("server-force-stop").waitFor({ timeout: 20000 });
      await shot("force-stop");
      await page.getByTestId("server-force-stop").click();
      await hasStatus("servers.status.stopped");
      const [, after] = await quarnel.call("server_list");
      assert.equal(after[0].last_exit_code, -1);
      assert.equal(after[0].running, false);

      assert.deepEqual(problems, []);
    });
  });
}
