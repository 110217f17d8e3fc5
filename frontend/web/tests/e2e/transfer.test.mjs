// Copying mod data from another instance through the Settings tab's copy dialog, on the real
// `quarnel --headless`: a conflict kept, a refused row, an untouched other folder, the toast.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync, symlinkSync } from "node:fs";
import { join } from "node:path";
import { browserPerFile, shots } from "./browser.mjs";
import { openQuarnel } from "./quarnel.mjs";

const shared = browserPerFile({ before, after, afterEach });

const record = (id, name) => JSON.stringify({
  id, name, mc_version: "1.21.1", loader: "fabric", loader_version: null, max_heap_mb: 2048, extra_jvm_args: "", created_unix_ms: 1,
});

const files = {
  "instances/maps/instance.json": record("maps", "Map Maker"),
  "instances/maps/.minecraft/schematics/house.litematic": "new house",
  "instances/maps/.minecraft/schematics/tower.litematic": "tower",
  "instances/maps/.minecraft/xaero/minimap/Multiplayer_play.example.net/waypoints.txt": "waypoints",
  "instances/maps/.minecraft/journeymap/data/sp/World/map.png": "sp",
  "instances/maps/.minecraft/voicechat/settings.json": "{}",
  "instances/home/instance.json": record("home", "Home Base"),
  "instances/home/.minecraft/schematics/house.litematic": "old house",
  "app.json": JSON.stringify({ active_instance: "home" }),
};

const TEXTS = {
  en: {
    conflicts: "1 file is already here", broken: "Links to a missing folder:", done: "Copied data into Home Base", kept: "1 file kept as it was", kind: "Copying data",
    locked: "Data can be copied once the current task on this instance finishes.",
  },
  ru: {
    conflicts: "1 файл уже есть здесь", broken: "Ссылается на несуществующую папку:", done: "Данные скопированы в «Home Base»", kept: "1 файл оставлен как был", kind: "Копирование данных",
    locked: "Данные можно будет скопировать, когда закончится текущая задача этой сборки.",
  },
};

/** Holds the page's calls of one command until the test lets each go. */
function holdCommand(page, command) {
  const held = [];
  let arrived = () => undefined;
  const route = page.route(`**/ipc/${command}`, (r) => {
    held.push(r);
    arrived();
  });
  return {
    route,
    next: () => (held.length ? Promise.resolve(held.shift()) : new Promise((r) => (arrived = () => r(held.shift())))),
    release: () => page.unroute(`**/ipc/${command}`),
  };
}

describe("mod data copy", () => {
  for (const language of ["en", "ru"]) {
    const text = TEXTS[language];
    it(`copies mod data from another instance (${language})`, async () => {
      const { quarnel, page, problems } = await openQuarnel(shared, {
        // The Settings tab asks for Fabric builds, which the stand-in does not serve.
        language, files, viewport: { width: 1200, height: 900 }, refusals: true,
        // JourneyMap's server maps in the source point at a folder that is gone.
        prepare: (q) => symlinkSync(join(q.dataRoot, "gone"), join(q.dataRoot, "instances", "maps", ".minecraft", "journeymap", "data", "mp")),
      });
      await page.getByTestId("rail-instances").click();
      await page.getByTestId("instance-card").filter({ hasText: "Home Base" }).getByTestId("instance-card-open").click();
      await page.locator("[data-tour=tab-settings]").click();
      await page.getByTestId("settings-transfer").click();
      const dialog = page.getByTestId("transfer-dialog");
      await dialog.getByTestId("transfer-source").selectOption("maps");

      await dialog.getByTestId("transfer-item-schematics").waitFor();
      assert.equal(await dialog.getByTestId("transfer-check-schematics").isChecked(), true);
      assert.equal(await dialog.getByTestId("transfer-check-xaero").isChecked(), true);
      await dialog.getByTestId("transfer-item-schematics").getByText(text.conflicts).waitFor();
      // The broken link is refused: said once, by its location line, and it can't be ticked.
      const journeymap = dialog.getByTestId("transfer-item-journeymap");
      await journeymap.getByText(text.broken, { exact: false }).waitFor();
      assert.equal(await journeymap.getByTestId("transfer-refusal").count(), 0);
      assert.equal(await dialog.getByTestId("transfer-check-journeymap").isDisabled(), true);
      // Folders other mods made start unticked.
      assert.equal(await dialog.getByTestId("transfer-check-other-voicechat").isChecked(), false);
      await dialog.getByTestId("transfer-keep").check();
      await page.screenshot({ path: join(shots, `transfer-dialog-${language}.png`) });

      await dialog.getByTestId("transfer-copy").click();
      await dialog.waitFor({ state: "detached" });
      const toast = page.getByText(text.done);
      await toast.waitFor({ timeout: 60000 });
      await page.getByText(text.kept).waitFor();
      await page.screenshot({ path: join(shots, `transfer-done-${language}.png`) });

      const target = join(quarnel.dataRoot, "instances", "home", ".minecraft");
      assert.equal(readFileSync(join(target, "schematics", "house.litematic"), "utf8"), "old house");
      assert.equal(readFileSync(join(target, "schematics", "tower.litematic"), "utf8"), "tower");
      assert.equal(readFileSync(join(target, "xaero", "minimap", "Multiplayer_play.example.net", "waypoints.txt"), "utf8"), "waypoints");
      assert.ok(!existsSync(join(target, "voicechat")));
      assert.ok(!existsSync(join(target, "journeymap")));
      await page.getByTestId("ops-button").click();
      await page.getByTestId("ops-panel").getByText(`${text.kind} · Home Base`).waitFor();
      assert.deepEqual(problems, []);
    });

    // The game files of the target start installing while the dialog is open: Copy waits for them.
    it(`holds the copy back while a task runs on the target (${language})`, async () => {
      let activation;
      let install;
      const { page, problems } = await openQuarnel(shared, {
        language, files: { ...files, "app.json": JSON.stringify({ active_instance: "maps" }) }, viewport: { width: 1200, height: 900 }, refusals: true,
        route: async (p) => {
          activation = holdCommand(p, "set_active_instance");
          install = holdCommand(p, "install_instance");
          await Promise.all([activation.route, install.route]);
        },
      });
      // Install on Home Base's card makes it active first; that answer is held back.
      await page.getByTestId("rail-instances").click();
      const card = page.getByTestId("instance-card").filter({ hasText: "Home Base" });
      await card.getByTestId("instance-card-play").click();
      const first = await activation.next();
      await activation.release();
      await card.getByTestId("instance-card-open").click();
      await page.locator("[data-tour=tab-settings]").click();
      await page.getByTestId("settings-transfer").click();
      const dialog = page.getByTestId("transfer-dialog");
      await dialog.getByTestId("transfer-source").selectOption("maps");
      await dialog.getByTestId("transfer-item-schematics").waitFor();
      const copy = dialog.getByTestId("transfer-copy");
      assert.equal(await copy.isEnabled(), true);

      // The install begins as a task of Home Base while the dialog is open.
      await first.continue();
      const installing = await install.next();
      await dialog.getByTestId("transfer-locked").filter({ hasText: text.locked }).waitFor();
      assert.equal(await copy.isDisabled(), true);
      await page.screenshot({ path: join(shots, `transfer-locked-${language}.png`) });

      // Once it ends, the copy can go ahead; the dialog kept everything chosen.
      await installing.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify({ kind: "network", url: "https://piston-meta.mojang.com/v1", failure: { kind: "http_status", status: 503 } }) });
      await dialog.getByTestId("transfer-locked").waitFor({ state: "detached" });
      assert.equal(await dialog.getByTestId("transfer-check-schematics").isChecked(), true);
      await copy.click();
      await dialog.waitFor({ state: "detached" });
      await page.getByText(text.done).waitFor({ timeout: 60000 });
      assert.deepEqual(problems, []);
    });
  }
});
