// Dedicated servers on the real `quarnel --headless` with real Java 17 running the stand-in
// server (tests/support/tiny_server, compiled here), in both languages: a server made in the
// wizard from a local game mirror, its start, console and "say hi", a stop, "Crashed" after a
// crash, "Force stop now" on a server that ignores its stop ("Stopped" after exit -1), the
// connection card, then a Paper server from the same mirror standing in for Paper's services.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { browserPerFile, shots } from "./browser.mjs";
import { openQuarnel } from "./quarnel.mjs";
import { JAVA, freePort, gameMirror, serverJar, sha1, text } from "./servers-fixture.mjs";

const shared = browserPerFile({ before, after, afterEach });
const running = shared.running;

for (const language of ["en", "ru"]) {
  describe(`dedicated servers (${language})`, () => {
    it("offers only instances with a game version, and says why the version list is empty offline", async () => {
      const tr = (key, values) => text(language, key, values);
      const { page } = await openQuarnel(shared, {
        language, viewport: { width: 1280, height: 900 }, refusals: true,
        // A port nothing listens on stands in for Mojang's servers without a network.
        env: { QUARNEL_MANIFEST_URL_OVERRIDE: `http://127.0.0.1:${await freePort()}/manifest.json` },
        files: {
          "instances/aaa/instance.json": JSON.stringify({ id: "aaa", name: "Unset", mc_version: "", loader: "vanilla", max_heap_mb: 2048, extra_jvm_args: "", created_unix_ms: 1600000000000 }),
          "instances/fab/instance.json": JSON.stringify({ id: "fab", name: "Fabric Pack", mc_version: "1.21.1", loader: "fabric", loader_version: "0.16.0", max_heap_mb: 2048, extra_jvm_args: "", created_unix_ms: 1700000000000 }),
        },
      });
      await page.getByTestId("rail-servers").click();
      await page.getByTestId("servers-tab-hosting").click();
      await page.getByTestId("servers-empty-create").click();
      const wizard = page.getByTestId("server-wizard");
      await wizard.waitFor();
      // An instance without a game version is shown as such, and not chosen.
      const select = page.getByTestId("wizard-instance");
      assert.equal(await select.inputValue(), "fab");
      const unset = select.locator("option", { hasText: tr("servers.wizard.instanceNoVersion", { name: "Unset" }) });
      assert.equal(await unset.count(), 1);
      assert.equal(await unset.isDisabled(), true);
      await page.getByTestId("wizard-name").fill("Lobby");
      await page.getByTestId("wizard-eula").check();
      assert.equal(await page.getByTestId("wizard-blocked").count(), 0);
      await page.screenshot({ path: join(shots, `servers-wizard-instances-${language}.png`) });

      // From scratch, offline: the reason the list is empty, and a Reload that shows it tried.
      await page.getByTestId("wizard-standalone").click();
      const failed = wizard.getByTestId("version-list-failed");
      await failed.waitFor();
      await failed.getByTestId("version-list-reload").click();
      await failed.getByTestId("version-list-tried").waitFor();
      assert.match(await failed.getByTestId("version-list-tried").innerText(), language === "en" ? /^Tried again at .+ — still no answer\.$/ : /^Повторили попытку в .+ — ответа по-прежнему нет\.$/);
      await page.screenshot({ path: join(shots, `servers-wizard-offline-${language}.png`) });
    });

    it("creates a server in the wizard, runs it with its console, stops, crashes and force-stops it, then creates a Paper server", async () => {
      const mirror = await gameMirror(running);
      const tr = (key, values) => text(language, key, values);
      const { quarnel, page, problems } = await openQuarnel(shared, {
        // The diagnosis belongs to later work: its call is refused as not served.
        language, viewport: { width: 1280, height: 900 }, refusals: true,
        env: {
          QUARNEL_MANIFEST_URL_OVERRIDE: `${mirror.base}/manifest.json`,
          QUARNEL_TEST_HOST_MAP: `api.papermc.io=${mirror.base},fill-data.papermc.io=${mirror.base}`,
        },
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
      // A build list cut off by the network: Reload fetches it again and hands its focus on to
      // the build select that takes its place.
      let loaderCalls = 0;
      const fabricList = (url) => decodeURIComponent(url.pathname) === "/ipc/list_fabric_loaders";
      await page.route(fabricList, (route) => route.fulfill(++loaderCalls === 1
        ? { status: 400, contentType: "application/json", body: JSON.stringify({ kind: "network", url: "https://meta.fabricmc.net/v2/versions/loader/1.20.4", failure: { kind: "unreachable" }, details: "connection refused" }) }
        : { status: 200, contentType: "application/json", body: JSON.stringify([{ version: "0.16.10-beta", stable: false, build: 0 }, { version: "0.16.9", stable: true, build: 0 }]) }));
      await page.getByTestId("loader-fabric").click();
      const reload = wizard.getByTestId("loader-reload");
      await reload.waitFor();
      assert.ok((await wizard.getByTestId("loader-choice").getByRole("alert").innerText()).startsWith(tr("instance.loader.errorVersionList", { loader: "Fabric" })));
      await reload.click();
      await page.waitForFunction(() => document.activeElement?.getAttribute("data-testid") === "loader-version");
      assert.equal(await page.getByTestId("loader-version").inputValue(), "0.16.9");
      assert.equal(await page.getByTestId("loader-version").locator("option:checked").textContent(), tr("instance.loader.recommended", { version: "0.16.9" }));
      await shot("wizard-reloaded");
      await page.unroute(fabricList);
      await page.getByTestId("loader-vanilla").click();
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
      // The picker's status icon of the running server pulses.
      const icon = page.locator('[data-status="running"]').filter({ has: page.locator("svg") }).first();
      assert.equal(await icon.evaluate((el) => getComputedStyle(el).animationName), "quarnel-server-running");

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
      await page.getByTestId("server-force-stop").waitFor();
      await shot("force-stop");
      await page.getByTestId("server-force-stop").click();
      await hasStatus("servers.status.stopped");
      const [, after] = await quarnel.call("server_list");
      assert.equal(after[0].last_exit_code, -1);
      assert.equal(after[0].running, false);

      // A plugin core: the wizard offers the versions Paper publishes and installs its newest
      // stable build; while the jar downloads the form reads "Creating…" and stays locked.
      await page.getByTestId("servers-create").click();
      await wizard.waitFor();
      await page.getByTestId("wizard-standalone").click();
      await page.getByTestId("wizard-name").fill("Plugins");
      await page.getByTestId("loader-paper").click();
      await page.getByText(tr("servers.core.latestBuildHint")).waitFor();
      await page.getByTestId("wizard-version").locator('option[value="1.20.4"]').waitFor({ state: "attached" });
      await page.getByTestId("wizard-version").selectOption("1.20.4");
      await page.getByTestId("wizard-eula").check();
      await page.getByTestId("wizard-create").click();
      await page.waitForFunction((want) => document.querySelector('[data-testid="wizard-create"]')?.textContent === want, tr("servers.wizard.creating"));
      assert.equal(await page.getByTestId("wizard-name").isDisabled(), true);
      await shot("wizard-paper");
      mirror.releasePaperJar();

      await page.waitForFunction(() => document.querySelector('[data-testid="server-name"]')?.textContent === "Plugins", null, { timeout: 60000 });
      assert.equal(await page.getByTestId("server-pick").textContent().then((t) => t.trim()), "Plugins · 1.20.4 · Paper");
      assert.match(await page.getByTestId("server-card").textContent(), /Paper \(497\)/);
      assert.equal(await page.getByTestId("server-content-folder").textContent(), tr("servers.pluginsFolder"));
      await page.getByTestId("server-pick").click();
      await page.getByTestId("server-pick-list").getByText("Lobby · 1.20.4 · Vanilla").waitFor();
      await shot("paper-created");
      await page.keyboard.press("Escape");
      const [, both] = await quarnel.call("server_list");
      assert.deepEqual(both.map((s) => [s.name, s.loader]).sort(), [["Lobby", "vanilla"], ["Plugins", "paper"]]);
      const installed = readFileSync(join(quarnel.dataRoot, "servers", both.find((s) => s.loader === "paper").id, "runtime", "server.jar"));
      assert.equal(sha1(installed), sha1(serverJar));

      assert.deepEqual(problems, []);
    });
  });
}
