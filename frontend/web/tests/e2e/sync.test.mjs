// The Shared game settings section on the real `quarnel --headless`: the unreadable state and
// its way out, the options join question, the game-closed question and a repair; then launches
// of the tiny test game that the sync before launch stops: the game-closed question and the
// three ways out of a failed sync.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { browserPerFile, shots } from "./browser.mjs";
import { JAVA_HOME, openQuarnel, tinyGameFiles, tinyGameJars } from "./quarnel.mjs";
import { zip } from "./worlds-fixture.mjs";
import { eventually, waitFor } from "./wait.mjs";

const shared = browserPerFile({ before, after, afterEach });

// Alpha for the section; Tiny, synced, on the tiny game whose jar says its DataVersion.
const dataFiles = (jars) => ({
  ...tinyGameFiles(jars, { sleepMs: 1500, record: { type: "release" } }),
  "account.json": JSON.stringify({ version: 3, accounts: [{ id: "of-1", kind: "offline", name: "Steve", uuid: "5627dd98-e6be-3c21-b8a8-e92344183641", expires_at: null }], active_id: "of-1" }),
  "instances/tiny/instance.json": JSON.stringify({
    id: "tiny", name: "Tiny Game", mc_version: "1.20.4", loader: "vanilla", loader_version: null, max_heap_mb: 512, extra_jvm_args: "", created_unix_ms: 1,
    java: { kind: "custom", path: `${JAVA_HOME}/bin/java` },
  }),
  "instances/tiny/quarnel/settings-sync.json": JSON.stringify({ version: 1, kinds: { options: { enabled: true, join: "done" } }, last_error: null }),
  "instances/tiny/.minecraft/options.txt": "version:3700\nfov:0.25\nlang:en_us\n",
  "instances/alpha/instance.json": JSON.stringify({
    id: "alpha", name: "Alpha", mc_version: "1.21.1", loader: "vanilla", loader_version: null, max_heap_mb: 2048, extra_jvm_args: "", created_unix_ms: 1,
  }),
  "instances/alpha/quarnel/settings-sync.json": "{",
  "instances/alpha/.minecraft/options.txt": "version:3955\nfov:0.5\nlang:en_us\n",
  "versions/1.21.1/1.21.1.json": JSON.stringify({ id: "1.21.1", type: "release" }),
  "shared/settings/options.json": JSON.stringify({ values: { fov: { float: "0.8" } } }),
  "app.json": JSON.stringify({ active_instance: "alpha" }),
});

const TEXTS = {
  en: { unreadable: "can't be read", joining: "Shared game options already exist", closed: "Is the game closed?", repair: "Replace the shared copy with this instance's" },
  ru: { unreadable: "не читаются", joining: "Общие настройки игры уже есть", closed: "Игра закрыта?", repair: "Заменить общую копию копией этой сборки" },
};
const LAUNCH_TEXTS = {
  en: { failed: "Game settings didn't sync", closed: "It's closed", repair: "Replace the shared copy and launch", skip: "Launch without sync", stop: "Don't sync game options here" },
  ru: { failed: "Настройки игры не синхронизировались", closed: "Игра закрыта", repair: "Заменить общую копию и запустить", skip: "Запустить без синхронизации", stop: "Не синхронизировать настройки игры здесь" },
};

describe("shared game settings", () => {
  let files;
  before(() => (files = dataFiles(tinyGameJars({ "version.json": JSON.stringify({ world_version: 3700 }) }))));

  for (const language of ["en", "ru"]) {
    const text = TEXTS[language];
    const words = LAUNCH_TEXTS[language];
    it(`turns sync on and off, joins, asks, repairs and launches through the sync questions (${language})`, async () => {
      const { quarnel, page, problems } = await openQuarnel(shared, {
        language, files, viewport: { width: 1200, height: 1000 }, refusals: true,
        prepare: (q) => zip(join(q.dataRoot, "versions", "1.21.1", "1.21.1.jar"), { "version.json": JSON.stringify({ world_version: 3955 }) }),
      });
      const inst = join(quarnel.dataRoot, "instances", "alpha");
      await page.getByTestId("rail-instances").click();
      await page.getByTestId("instance-card").filter({ hasText: "Alpha" }).getByTestId("instance-card-open").click();
      await page.locator("[data-tour=tab-settings]").click();
      const section = page.getByTestId("settings-shared-settings");

      // The unreadable record: nothing syncs until it is turned off here.
      await section.getByTestId("sync-unreadable").getByText(text.unreadable, { exact: false }).waitFor();
      await section.screenshot({ path: join(shots, `sync-unreadable-${language}.png`) });
      await section.getByTestId("sync-stop-all").click();
      await section.getByTestId("sync-row-options").waitFor();
      const record = JSON.parse(readFileSync(join(inst, "quarnel", "settings-sync.json"), "utf8"));
      assert.deepEqual(Object.keys(record.kinds), ["history", "hotbars", "options", "servers"]);
      assert.ok(Object.values(record.kinds).every((k) => k.enabled === false));

      // Options: shared ones exist and this instance has its own, so turning on asks.
      await section.getByTestId("sync-toggle-options").check();
      const question = page.getByTestId("sync-join-question");
      await question.getByText(text.joining).waitFor();
      await page.screenshot({ path: join(shots, `sync-join-${language}.png`) });
      await question.getByTestId("confirm-button").click();
      await question.waitFor({ state: "detached" });
      await eventually(() => assert.equal(readFileSync(join(inst, ".minecraft", "options.txt"), "utf8"), "version:3955\nfov:0.8\nlang:en_us\n"));
      assert.equal(await section.getByTestId("sync-toggle-options").isChecked(), true, await section.innerText());

      // Meanwhile the shared options copy gets damaged (its row shows at the next read), and a
      // marker that does not parse leaves it unknown whether a lost game still runs.
      writeFileSync(join(quarnel.dataRoot, "shared", "settings", "options.json"), "{");
      mkdirSync(join(inst, "quarnel", "settings-sync"), { recursive: true });
      writeFileSync(join(inst, "quarnel", "settings-sync", "running.json"), "?");
      await section.getByTestId("sync-toggle-servers").check();
      const closed = page.getByTestId("sync-closed-question");
      await closed.getByText(text.closed).waitFor();
      await page.screenshot({ path: join(shots, `sync-closed-${language}.png`) });
      await closed.getByTestId("confirm-button").click();
      await closed.waitFor({ state: "detached" });
      await eventually(async () => assert.equal(await section.getByTestId("sync-toggle-servers").isChecked(), true, await section.innerText()));

      // The damaged shared copy: the row offers to replace it with this instance's file.
      const repair = section.getByTestId("sync-repair-options");
      await repair.getByText(text.repair).waitFor();
      await section.screenshot({ path: join(shots, `sync-repair-${language}.png`) });
      await repair.click();
      await repair.waitFor({ state: "detached" });
      const sharedCopy = JSON.parse(readFileSync(join(quarnel.dataRoot, "shared", "settings", "options.json"), "utf8"));
      assert.deepEqual(sharedCopy.values.fov, { float: "0.8" });
      assert.equal(readFileSync(join(quarnel.dataRoot, "shared", "settings", "backups", "options.json.1"), "utf8"), "{");

      // Tiny, synced with the same shared copies, launches from the compact window's pad; each
      // dialog answer is followed by the game starting and closing again.
      const tiny = join(quarnel.dataRoot, "instances", "tiny");
      const sharedOptions = join(quarnel.dataRoot, "shared", "settings", "options.json");
      const sessions = async () => (await quarnel.call("get_playtime", { instanceId: "tiny" }))[1].session_count;
      assert.equal((await quarnel.call("set_active_instance", { id: "tiny" }))[0], 200);
      assert.equal((await quarnel.call("app_settings_patch_general", { patch: { compact_mode: true } }))[0], 200);
      await page.setViewportSize({ width: 420, height: 820 });
      await page.goto(quarnel.url);
      const pad = page.getByTestId("launch-pad");
      const played = async (count) => {
        await pad.getByTestId("running-pill").waitFor();
        await pad.getByTestId("play").waitFor();
        await eventually(async () => assert.equal(await sessions(), count));
      };
      const failedDialog = async (shot) => {
        const dialog = page.getByTestId("launch-sync-failed");
        await dialog.getByText(words.failed).waitFor();
        await page.screenshot({ path: join(shots, `sync-launch-${shot}-${language}.png`), animations: "disabled" });
        return dialog;
      };

      // A marker left by a game Quarnel lost track of: the launch asks, then goes ahead, and the
      // marker it leaves names the game it started until that game has closed.
      mkdirSync(join(tiny, "quarnel", "settings-sync"), { recursive: true });
      writeFileSync(join(tiny, "quarnel", "settings-sync", "running.json"), "?");
      await pad.getByTestId("play").click();
      const closedDialog = page.getByTestId("launch-sync-closed");
      await closedDialog.getByText(text.closed).waitFor();
      assert.equal(await sessions(), 0);
      await page.screenshot({ path: join(shots, `sync-launch-closed-${language}.png`), animations: "disabled" });
      assert.equal(await closedDialog.getByTestId("confirm-button").innerText(), words.closed);
      await closedDialog.getByTestId("confirm-button").click();
      await pad.getByTestId("running-pill").waitFor();
      const [, runningNow] = await quarnel.call("running_instances");
      const marker = JSON.parse(readFileSync(join(tiny, "quarnel", "settings-sync", "running.json"), "utf8"));
      assert.equal(marker.pid, runningNow[0].pid);
      await played(1);
      await waitFor(() => !existsSync(join(tiny, "quarnel", "settings-sync", "running.json")), { what: "the running marker to go" });

      // A damaged shared copy: repair and launch puts Tiny's options in it, the damaged one in the backups.
      writeFileSync(sharedOptions, "{repair");
      await pad.getByTestId("play").click();
      let dialog = await failedDialog("repair");
      assert.equal(await dialog.getByTestId("confirm-button").innerText(), words.repair);
      assert.equal(await dialog.getByTestId("confirm-secondary").innerText(), words.skip);
      await dialog.getByTestId("confirm-button").click();
      await played(2);
      const options = readFileSync(join(tiny, ".minecraft", "options.txt"), "utf8");
      assert.deepEqual(JSON.parse(readFileSync(sharedOptions, "utf8")).values.fov, { float: options.match(/^fov:(.*)$/m)[1] });
      assert.equal(readFileSync(join(quarnel.dataRoot, "shared", "settings", "backups", "options.json.1"), "utf8"), "{repair");

      // Damaged again: launching without sync leaves both files as they are, before and after the game.
      writeFileSync(sharedOptions, "{skip");
      await pad.getByTestId("play").click();
      dialog = await failedDialog("skip");
      await dialog.getByTestId("confirm-secondary").click();
      await played(3);
      assert.equal(readFileSync(sharedOptions, "utf8"), "{skip");
      assert.equal(readFileSync(join(tiny, ".minecraft", "options.txt"), "utf8"), options);

      // A shared copy that cannot be read at all (a folder in its place) offers no repair: the
      // kind can stop syncing here, and the launch goes ahead without it.
      rmSync(sharedOptions);
      mkdirSync(sharedOptions);
      await pad.getByTestId("play").click();
      dialog = await failedDialog("stop");
      assert.equal(await dialog.getByTestId("confirm-button").innerText(), words.skip);
      assert.equal(await dialog.getByTestId("confirm-secondary").innerText(), words.stop);
      await dialog.getByTestId("confirm-secondary").click();
      await played(4);
      const tinyRecord = JSON.parse(readFileSync(join(tiny, "quarnel", "settings-sync.json"), "utf8"));
      assert.equal(tinyRecord.kinds.options.enabled, false);
      assert.equal(readFileSync(join(tiny, ".minecraft", "options.txt"), "utf8"), options);
      assert.deepEqual(problems, []);
    });
  }
});
