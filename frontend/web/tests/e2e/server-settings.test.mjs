// A dedicated server's Settings tab on the real `quarnel --headless`, in both languages: the
// properties editor over a hand-written server.properties (defaults the file lacks, a repeated
// key, a key with a space before "=", a custom key, CRLF lines), saved and checked byte for
// byte; the launch form; a vanilla server switched to Paper against a local stand-in of Paper's
// services; and the server deleted.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, realpathSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { browserPerFile, shots } from "./browser.mjs";
import { openQuarnel } from "./quarnel.mjs";
import { gameMirror, serverJar, sha1, text } from "./servers-fixture.mjs";

const shared = browserPerFile({ before, after, afterEach });
const running = shared.running;

const FILE = [
  "#Minecraft server properties",
  "motd=First",
  "difficulty=easy",
  "my-plugin.flag=on",
  "motd =spaced",
  "motd=Second",
  "server-port=25999",
  "",
].join("\r\n");

for (const language of ["en", "ru"]) {
  describe(`server settings (${language})`, () => {
    it("deletes a server kept on another disk through a link and says where its folder stays", async () => {
      const tr = (key, values) => text(language, key, values);
      let disk;
      const { quarnel, page, problems } = await openQuarnel(shared, {
        language,
        prepare: async (q) => {
          disk = join(q.home, "disk", "srv");
          mkdirSync(join(disk, "runtime"), { recursive: true });
          writeFileSync(join(disk, "server.json"), JSON.stringify({
            id: "srv", name: "Far Away", mc_version: "1.20.4", loader: "vanilla", loader_version: null,
            max_heap_mb: 2048, extra_jvm_args: "", created_unix_ms: 1, eula_accepted: true,
          }));
          mkdirSync(join(q.dataRoot, "servers"), { recursive: true });
          symlinkSync(disk, join(q.dataRoot, "servers", "srv"));
        },
      });
      await page.getByTestId("rail-servers").click();
      await page.getByTestId("servers-tab-hosting").click();
      await page.getByTestId("server-workspace").waitFor();
      await page.locator("#server-panel-tab-settings").click();
      await page.getByTestId("server-delete").click();
      await page.getByTestId("server-delete-dialog").getByTestId("confirm-button").click();
      await page.getByTestId("toast").filter({ hasText: tr("servers.deleteLinkKept", { path: realpathSync(disk) }) }).waitFor();
      await page.getByTestId("servers-empty").waitFor();
      assert.equal(existsSync(join(quarnel.dataRoot, "servers", "srv")), false);
      assert.ok(existsSync(join(disk, "server.json")), "the folder on the other disk stays");
      assert.deepEqual(problems, []);
    });

    it("edits server.properties and the launch form, switches vanilla to Paper and deletes the server", async () => {
      const mirror = await gameMirror(running);
      mirror.releasePaperJar();
      const tr = (key, values) => text(language, key, values);
      let id;
      const { quarnel, page, problems } = await openQuarnel(shared, {
        language, viewport: { width: 1280, height: 1000 }, refusals: true,
        env: {
          QUARNEL_MANIFEST_URL_OVERRIDE: `${mirror.base}/manifest.json`,
          QUARNEL_TEST_HOST_MAP: `api.papermc.io=${mirror.base},fill-data.papermc.io=${mirror.base}`,
        },
        prepare: async (q) => {
          const [status, made] = await q.call("server_create", { name: "Lobby", mcVersion: "1.20.4", loader: "vanilla", loaderVersion: null, maxHeapMb: 2048, eulaAccepted: true, createdFromInstance: null });
          assert.equal(status, 200, JSON.stringify(made));
          id = made.server?.id ?? made.id;
          writeFileSync(join(q.dataRoot, "servers", id, "runtime", "server.properties"), FILE);
        },
      });
      const shot = (name) => page.screenshot({ path: join(shots, `server-settings-${name}-${language}.png`), fullPage: true });
      const propsFile = join(quarnel.dataRoot, "servers", id, "runtime", "server.properties");

      await page.getByTestId("rail-servers").click();
      await page.getByTestId("servers-tab-hosting").click();
      await page.getByTestId("server-workspace").waitFor();
      await page.locator("#server-panel-tab-settings").click();
      const editor = page.getByTestId("server-properties-editor");
      await editor.getByTestId("server-prop-pvp").waitFor();

      // What the file lacks shows its default; a repeated key its last value; the spaced key and
      // the plugin's key are the file's own, listed apart.
      const control = (key) => editor.getByTestId(`server-prop-${key}`).locator("input, select").first();
      assert.equal(await control("pvp").isChecked(), true);
      assert.equal(await control("motd").inputValue(), "Second");
      assert.equal(await control("difficulty").inputValue(), "easy");
      const other = editor.getByTestId("server-props-group-other");
      assert.deepEqual(await other.locator("label").allTextContents(), ["my-plugin.flag", "motd "]);
      assert.match(await editor.getByTestId("server-prop-difficulty").textContent(), new RegExp(tr("servers.props.difficulty.label")));
      assert.match(await editor.getByTestId("server-prop-motd").textContent(), new RegExp(tr("servers.propsUi.changed")));
      assert.doesNotMatch(await editor.getByTestId("server-prop-pvp").textContent(), new RegExp(tr("servers.propsUi.changed")));

      await control("motd").fill("Hello");
      await control("difficulty").selectOption("hard");
      await control("view-distance").fill("12");
      await other.locator("input").first().fill("off");
      // "Only changed" with a search keeps the changed rows that match; the custom group goes.
      await editor.getByTestId("server-props-only-changed").check();
      await editor.getByTestId("server-props-search").fill("view-dist");
      assert.deepEqual(await editor.locator('[data-testid^="server-prop-"][data-testid$="distance"]').evaluateAll((els) => els.map((e) => e.dataset.testid)), ["server-prop-view-distance"]);
      assert.equal(await editor.getByTestId("server-props-group-other").count(), 0);
      await editor.getByTestId("server-props-search").fill("zzz-nothing");
      await editor.getByText(tr("servers.propsUi.noResults")).waitFor();
      await editor.getByTestId("server-props-search").fill("");
      await editor.getByTestId("server-props-only-changed").uncheck();
      await shot("properties");

      await editor.getByTestId("server-props-save").click();
      await editor.getByTestId("server-props-saved").waitFor();
      assert.equal(readFileSync(propsFile, "utf8"), [
        "#Minecraft server properties",
        "motd=Hello",
        "difficulty=hard",
        "my-plugin.flag=off",
        "motd =spaced",
        "motd=Hello",
        "server-port=25999",
        "view-distance=12",
        "",
      ].join("\n"));
      // Editing again drops the marker until the next save.
      await control("pvp").uncheck();
      assert.equal(await editor.getByTestId("server-props-saved").count(), 0);

      // The launch form: rename, then memory and arguments.
      await page.getByTestId("server-name-input").fill("  Survival  ");
      await page.getByTestId("server-jvm-args").fill("-XX:+UseG1GC");
      await page.getByTestId("server-launch-save").click();
      await page.getByTestId("server-launch-saved").waitFor();
      assert.equal(await page.getByTestId("server-name").textContent(), "Survival");
      const [, afterSave] = await quarnel.call("server_list");
      assert.deepEqual([afterSave[0].name, afterSave[0].extra_jvm_args], ["Survival", "-XX:+UseG1GC"]);

      // Vanilla switches to the Paper family: Paper first, with the conversion warning.
      assert.equal(await page.getByTestId("server-core-current").textContent(), `${tr("servers.core.current")}: Vanilla`);
      await page.getByTestId("server-switch-core").click();
      const dialog = page.getByTestId("switch-core-dialog");
      await dialog.waitFor();
      assert.deepEqual(await dialog.getByTestId("switch-core-target").locator("option").allTextContents(), ["Paper", "Purpur"]);
      await dialog.getByText(tr("servers.core.warnConvert", { target: "Paper" })).waitFor();
      await dialog.getByText(tr("servers.core.backupNote")).waitFor();
      await shot("switch-core");
      await dialog.getByTestId("switch-core-confirm").click();
      await page.getByTestId("toast").filter({ hasText: tr("servers.core.switched", { target: "Paper" }) }).waitFor({ timeout: 60000 });
      await dialog.waitFor({ state: "detached" });
      await page.waitForFunction((want) => document.querySelector('[data-testid="server-core-current"]')?.textContent === want, `${tr("servers.core.current")}: Paper (497)`);
      const [, switched] = await quarnel.call("server_list");
      assert.equal(switched[0].loader, "paper");
      assert.equal(sha1(readFileSync(join(quarnel.dataRoot, "servers", id, "runtime", "server.jar"))), sha1(serverJar));
      // Paper now offers only Purpur, with the family note.
      await page.getByTestId("server-switch-core").click();
      assert.deepEqual(await dialog.getByTestId("switch-core-target").locator("option").allTextContents(), ["Purpur"]);
      await dialog.getByText(tr("servers.core.warnPaperFamily")).waitFor();
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });

      // Delete, confirmed: the server and its folder are gone.
      await page.getByTestId("server-delete").click();
      const confirm = page.getByTestId("server-delete-dialog");
      await confirm.getByText(tr("servers.delete.question", { name: "Survival" })).waitFor();
      await shot("delete");
      await confirm.getByTestId("confirm-button").click();
      await page.getByTestId("servers-empty").waitFor();
      const [, none] = await quarnel.call("server_list");
      assert.deepEqual(none, []);
      assert.equal(existsSync(join(quarnel.dataRoot, "servers", id)), false);

      assert.deepEqual(problems, []);
    });
  });
}
