// The Shared game settings section on the real `quarnel --headless`: the unreadable state and
// its way out, the options join question, the game-closed question and a repair.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { browserPerFile, shots } from "./browser.mjs";
import { openQuarnel } from "./quarnel.mjs";
import { zip } from "./worlds-fixture.mjs";

const shared = browserPerFile({ before, after, afterEach });

const files = {
  "instances/alpha/instance.json": JSON.stringify({
    id: "alpha", name: "Alpha", mc_version: "1.21.1", loader: "vanilla", loader_version: null, max_heap_mb: 2048, extra_jvm_args: "", created_unix_ms: 1,
  }),
  "instances/alpha/quarnel/settings-sync.json": "{",
  "instances/alpha/.minecraft/options.txt": "version:3955\nfov:0.5\nlang:en_us\n",
  "versions/1.21.1/1.21.1.json": JSON.stringify({ id: "1.21.1", type: "release" }),
  "shared/settings/options.json": JSON.stringify({ values: { fov: { float: "0.8" } } }),
  "app.json": JSON.stringify({ active_instance: "alpha" }),
};

const TEXTS = {
  en: { unreadable: "can't be read", joining: "Shared game options already exist", closed: "Is the game closed?", repair: "Replace the shared copy with this instance's" },
  ru: { unreadable: "не читаются", joining: "Общие настройки игры уже есть", closed: "Игра закрыта?", repair: "Заменить общую копию копией этой сборки" },
};

describe("shared game settings", () => {
  for (const language of ["en", "ru"]) {
    const text = TEXTS[language];
    it(`turns sync on and off, joins, asks and repairs (${language})`, async () => {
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
      for (let i = 0; i < 100 && !readFileSync(join(inst, ".minecraft", "options.txt"), "utf8").includes("fov:0.8"); i++)
        await new Promise((r) => setTimeout(r, 50));
      assert.equal(readFileSync(join(inst, ".minecraft", "options.txt"), "utf8"), "version:3955\nfov:0.8\nlang:en_us\n");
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
      for (let i = 0; i < 100 && !(await section.getByTestId("sync-toggle-servers").isChecked()); i++)
        await new Promise((r) => setTimeout(r, 50));
      assert.equal(await section.getByTestId("sync-toggle-servers").isChecked(), true, await section.innerText());

      // The damaged shared copy: the row offers to replace it with this instance's file.
      const repair = section.getByTestId("sync-repair-options");
      await repair.getByText(text.repair).waitFor();
      await section.screenshot({ path: join(shots, `sync-repair-${language}.png`) });
      await repair.click();
      await repair.waitFor({ state: "detached" });
      const sharedCopy = JSON.parse(readFileSync(join(quarnel.dataRoot, "shared", "settings", "options.json"), "utf8"));
      assert.deepEqual(sharedCopy.values.fov, { float: "0.8" });
      assert.equal(readFileSync(join(quarnel.dataRoot, "shared", "settings", "backups", "options.json.1"), "utf8"), "{");
      assert.deepEqual(problems, []);
    });
  }
});
