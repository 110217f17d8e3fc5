// Mod updates and the game-version migration on the real `quarnel --headless` against a
// stand-in Modrinth serving real jars: a Fabric instance moved to a new game version is
// migrated through the dialog, a single update brings the dependency its new build needs,
// and an update whose download fails leaves the old jar in place.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { addonsSettled, browserPerFile, shots } from "./browser.mjs";
import { openQuarnel } from "./quarnel.mjs";
import { LOADERS, NEW_MC, build, fileName, instanceFiles, placeInstalled, registryRows, sha1, startModrinth } from "./updates-fixture.mjs";

const shared = browserPerFile({ before, after, afterEach });

/** The instance with the jars of `installed` (build ids), its page open on the instance. */
async function open(language, installed) {
  const scratch = mkdtempSync(join(tmpdir(), "quarnel-updates-real-"));
  shared.running.add(() => rmSync(scratch, { recursive: true, force: true }));
  const modrinth = await startModrinth(scratch);
  shared.running.add(modrinth.stop);
  let mods;
  const opened = await openQuarnel(shared, {
    language, files: instanceFiles(), env: { ...modrinth.env, DBUS_SESSION_BUS_ADDRESS: "" }, viewport: { width: 1280, height: 860 }, refusals: true,
    prepare: async (q) => {
      mods = placeInstalled(q.dataRoot, modrinth.bytes, installed);
      assert.equal((await q.call("set_active_instance", { id: "fab" }))[0], 200);
    },
  });
  const { page } = opened;
  await page.getByTestId("rail-instances").click();
  await page.getByTestId("instance-card").filter({ hasText: "Fabric Pack" }).getByTestId("instance-card-open").click();
  await page.getByTestId("instance-page-name").filter({ hasText: "Fabric Pack" }).waitFor();
  return { ...opened, modrinth, mods };
}

const row = (page, filename) => page.locator(`[data-testid="addons-row"][data-filename="${filename}"]`);
const jarsIn = (mods) => readdirSync(mods).sort();
const rowOf = (rows, projectId) => rows.find((r) => r.project_id === projectId);

const TEXTS = {
  en: {
    loaderUpdated: `Fabric updated to ${LOADERS[NEW_MC]} for Minecraft ${NEW_MC}`,
    settingsLine: "2 of 3 installed mods have no version for this configuration.",
    summary: "1 mod already fits this configuration · 1 can be re-fetched · 1 is stranded",
    noBuild: "No build has been published yet for this Minecraft version and loader.",
    result: "3 of 3 changes applied",
    outcomes: ["Replaced Lumen 2.0.0", "Installed Glow Lib 1.0.0", "Disabled Rusty"],
    off: "Disabled",
    updated: "Updated 1 mod",
    installedDep: "+ installed: Glow Lib",
    failed: (name) => `Couldn't update ${name}`,
    kept: "The previous version is still in place.",
  },
  ru: {
    loaderUpdated: `Fabric обновлён до ${LOADERS[NEW_MC]} для Minecraft ${NEW_MC}`,
    settingsLine: "У 2 из 3 установленных модов нет версии для этой конфигурации.",
    summary: "1 мод уже подходит к этой конфигурации · 1 можно скачать заново · 1 остался без замены",
    noBuild: "Для этой версии Minecraft и загрузчика сборка ещё не опубликована.",
    result: "Применено 3 из 3 изменений",
    outcomes: ["Заменён Lumen 2.0.0", "Установлен Glow Lib 1.0.0", "Выключен Rusty"],
    off: "Выключен",
    updated: "Обновлён 1 мод",
    installedDep: "+ установлено: Glow Lib",
    failed: (name) => `Не удалось обновить ${name}`,
    kept: "Прежняя версия осталась на месте.",
  },
};

for (const language of ["en", "ru"]) {
  const words = TEXTS[language];
  describe(`mod updates and migration against Modrinth (${language})`, () => {
    it("moves the instance to a new game version and migrates its mods through the dialog", async () => {
      const { page, problems, quarnel, modrinth, mods } = await open(language, ["LUMENv10", "RUSTYv10", "STONEv10"]);
      await page.locator("[data-tour=tab-settings]").click();
      const select = page.getByTestId("settings-mc");
      await select.locator(`option[value="${NEW_MC}"]`).waitFor({ state: "attached" });
      await select.selectOption(NEW_MC);
      await page.getByTestId("toast").filter({ hasText: words.loaderUpdated }).waitFor();
      const record = JSON.parse(readFileSync(join(quarnel.dataRoot, "instances", "fab", "instance.json"), "utf8"));
      assert.deepEqual([record.mc_version, record.loader, record.loader_version], [NEW_MC, "fabric", LOADERS[NEW_MC]]);

      // Lumen and Rusty declare 1.21.1 only; Stone any 1.21.
      await page.getByTestId("settings-compat-line").filter({ hasText: words.settingsLine }).waitFor();
      await page.getByTestId("settings-fix-mods").click();
      const dialog = page.getByTestId("migration-dialog");
      await dialog.getByTestId("migration-summary").filter({ hasText: words.summary }).waitFor();
      await dialog.locator('li.decide[data-name="Rusty"]').getByText(words.noBuild).waitFor();

      // Ticking Lumen's 2.0.0 ticks and locks the Glow Lib it needs.
      const lumen = dialog.locator('[data-testid=migration-replace][data-name="Lumen"]');
      const glow = dialog.getByTestId("migration-dep");
      assert.equal(await glow.count(), 1);
      assert.equal(await glow.getAttribute("data-name"), "Glow Lib 1.0.0");
      await lumen.check();
      assert.ok(await glow.isChecked());
      assert.ok(await glow.isDisabled());
      await dialog.locator('li.decide[data-name="Rusty"]').getByTestId("migration-disable").click();
      await page.screenshot({ path: join(shots, `updates-real-migration-plan-${language}.png`) });
      await dialog.getByTestId("migration-apply").locator("button").click();

      await dialog.getByTestId("migration-result-summary").filter({ hasText: words.result }).waitFor();
      const outcomes = (await dialog.getByTestId("migration-outcome").allInnerTexts()).map((t) => t.replace(/\s+/g, " ").trim());
      assert.deepEqual(outcomes, words.outcomes);
      await page.screenshot({ path: join(shots, `updates-real-migration-result-${language}.png`) });
      await dialog.getByTestId("migration-done").click();
      await dialog.waitFor({ state: "detached" });

      // On disk: Lumen's new build in place of the old, Glow Lib beside it, Rusty switched off,
      // Stone untouched; each jar the bytes Modrinth listed.
      const [lumenNew, glowLib, rusty, stone] = ["LUMENv20", "GLOWv100", "RUSTYv10", "STONEv10"].map(build);
      assert.deepEqual(jarsIn(mods), [fileName(glowLib), fileName(lumenNew), `${fileName(rusty)}.disabled`, fileName(stone)].sort());
      for (const b of [lumenNew, glowLib, stone]) assert.equal(sha1(readFileSync(join(mods, fileName(b)))), sha1(modrinth.bytes[b.id]), fileName(b));
      const rows = registryRows(quarnel.dataRoot);
      assert.equal(rows.length, 4);
      assert.deepEqual(
        Object.fromEntries(rows.map((r) => [r.project_id, { version_id: r.version_id, sha1: r.sha1.toLowerCase(), enabled: r.enabled, source: r.source }])),
        {
          LUMENmod: { version_id: "LUMENv20", sha1: sha1(modrinth.bytes.LUMENv20), enabled: true, source: "modrinth" },
          GLOWlib0: { version_id: "GLOWv100", sha1: sha1(modrinth.bytes.GLOWv100), enabled: true, source: "modrinth" },
          RUSTYmod: { version_id: "RUSTYv10", sha1: sha1(modrinth.bytes.RUSTYv10), enabled: false, source: "modrinth" },
          STONEmod: { version_id: "STONEv10", sha1: sha1(modrinth.bytes.STONEv10), enabled: true, source: "modrinth" },
        },
      );
      assert.equal(rowOf(rows, "LUMENmod").version_number, "2.0.0");
      // The rows are named after their projects, as a single update names them.
      assert.deepEqual([rowOf(rows, "LUMENmod").name, rowOf(rows, "GLOWlib0").name], ["Lumen", "Glow Lib"]);

      // The Mods tab shows the same.
      await page.locator("[data-tour=tab-mods]").click();
      await row(page, fileName(lumenNew)).filter({ hasText: "2.0.0" }).waitFor();
      const lumenLine = (await row(page, fileName(lumenNew)).locator(".line").innerText()).replace(/\s+/g, " ");
      assert.equal(lumenLine.match(/2\.0\.0/g)?.length, 1, lumenLine);
      assert.ok(lumenLine.startsWith("Lumen 2.0.0"), lumenLine);
      await row(page, fileName(glowLib)).waitFor();
      await row(page, fileName(rusty)).getByTestId("addons-status").filter({ hasText: words.off }).waitFor();
      await page.screenshot({ path: join(shots, `updates-real-migrated-mods-${language}.png`) });
      assert.deepEqual(problems, []);
    });

    it("updates a mod with the dependency its new build needs; a failed download keeps the old jar", async () => {
      const { page, problems, quarnel, modrinth, mods } = await open(language, ["LUMENv10", "STONEv10", "BRICKv10", "CLAYv100"]);
      await page.locator("[data-tour=tab-mods]").click();
      await row(page, fileName(build("LUMENv10"))).waitFor();
      await addonsSettled(page);
      await page.locator("button", { has: page.getByTestId("updates-check") }).click();
      // Lumen, Brick and Clay have a 1.1.0; Stone is up to date.
      for (const id of ["LUMENv10", "BRICKv10", "CLAYv100"]) await row(page, fileName(build(id))).getByTestId("updates-badge").waitFor();
      assert.equal(await page.getByTestId("updates-badge").count(), 3);
      const before = Object.fromEntries(["BRICKv10", "CLAYv100"].map((id) => [id, readFileSync(join(mods, fileName(build(id))))]));

      await row(page, fileName(build("LUMENv10"))).getByTestId("updates-one").click();
      await page.getByTestId("toast").filter({ hasText: words.updated }).filter({ hasText: words.installedDep }).waitFor();
      await row(page, fileName(build("LUMENv11"))).filter({ hasText: "1.1.0" }).waitFor();
      await row(page, fileName(build("GLOWv100"))).waitFor();
      await page.screenshot({ path: join(shots, `updates-real-updated-${language}.png`) });

      // Brick's file comes with other bytes than listed, Clay's answers 500: each refused, the
      // old jar byte for byte where it was and its row still on 1.0.0 with the update offered.
      for (const [old, name] of [["BRICKv10", "Brick"], ["CLAYv100", "Clay"]]) {
        const r = row(page, fileName(build(old)));
        await r.getByTestId("updates-one").click();
        await page.getByTestId("toast").filter({ hasText: words.failed(name) }).filter({ hasText: words.kept }).waitFor();
        await r.getByTestId("updates-one").and(page.locator(":enabled")).waitFor();
        assert.match(await r.innerText(), /1\.0\.0/);
        await r.getByTestId("updates-badge").waitFor();
        assert.ok(readFileSync(join(mods, fileName(build(old)))).equals(before[old]), `${name}'s old jar is unchanged`);
        if (name === "Brick") await page.screenshot({ path: join(shots, `updates-real-failed-${language}.png`) });
      }
      const asked = (id) => modrinth.requests.filter((q) => q.path.includes(`/versions/${id}/`)).length;
      assert.ok(asked("BRICKv11") >= 1 && asked("CLAYv110") >= 1, "both downloads were tried");

      const [lumen, glow, stone, brick, clay] = ["LUMENv11", "GLOWv100", "STONEv10", "BRICKv10", "CLAYv100"].map(build);
      assert.deepEqual(jarsIn(mods), [lumen, glow, stone, brick, clay].map(fileName).sort());
      for (const b of [lumen, glow, stone]) assert.equal(sha1(readFileSync(join(mods, fileName(b)))), sha1(modrinth.bytes[b.id]), fileName(b));
      const rows = registryRows(quarnel.dataRoot);
      assert.deepEqual(rows.map((r) => `${r.project_id}:${r.version_id}:${r.sha1.toLowerCase()}:${r.enabled}`).sort(), [lumen, glow, stone, brick, clay].map((b) => `${b.project}:${b.id}:${sha1(modrinth.bytes[b.id])}:true`).sort());
      assert.deepEqual(problems, []);
    });
  });
}
