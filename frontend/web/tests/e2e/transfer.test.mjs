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
  en: { conflicts: "1 file is already here", broken: "Links to a missing folder:", done: "Copied data into Home Base", kept: "1 file kept as it was", kind: "Copying data" },
  ru: { conflicts: "1 файл уже есть здесь", broken: "Ссылается на несуществующую папку:", done: "Данные скопированы в «Home Base»", kept: "1 файл оставлен как был", kind: "Копирование данных" },
};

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
  }
});
