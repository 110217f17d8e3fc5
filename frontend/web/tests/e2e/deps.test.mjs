// The dependency report on the real `quarnel --headless`: the panel's violations, the questions
// when a library is switched off or a mod back on, Fix all, remove then Undo, and the gate
// that stops Play while something blocks the game.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { browserPerFile, shots } from "./browser.mjs";
import { openQuarnel } from "./quarnel.mjs";
import { depsFiles, depsJars } from "./deps-fixture.mjs";

const shared = browserPerFile({ before, after, afterEach });

const TEXTS = {
  en: {
    title: "What stops the game",
    disabled: "gamma.jar won't load: helper.jar is disabled",
    range: "epsilon.jar needs corelib.jar from 3.0.0, but older than 4.0.0 — installed: 2.0.0",
    disableTitle: "Disable corelib.jar?",
    together: "Disable together with 3 dependents",
    enableTitle: "Enable alpha.jar together with corelib.jar?",
    fixAll: "Fix all (1)",
    fixed: "Fixed 1 of 1",
    removed: "Removed gamma.jar",
    undo: "Undo",
    restored: "Restored gamma.jar",
    gateFixed: "Fixed 1 of 2",
  },
  ru: {
    title: "Что мешает запуску игры",
    disabled: "gamma.jar не загрузится: helper.jar выключен",
    range: "epsilon.jar требует corelib.jar от 3.0.0, но ниже 4.0.0 — установлена версия 2.0.0",
    disableTitle: "Выключить corelib.jar?",
    together: "Выключить вместе с 3 зависимыми модами",
    enableTitle: "Включить alpha.jar вместе с corelib.jar?",
    fixAll: "Исправить всё (1)",
    fixed: "Исправлено 1 из 1",
    removed: "Удалено: gamma.jar",
    undo: "Отменить",
    restored: "Восстановлено: gamma.jar",
    gateFixed: "Исправлено 1 из 2",
  },
};

const row = (page, filename) => page.locator(`[data-testid="addons-row"][data-filename="${filename}"]`);
const violations = (page) => page.getByTestId("deps-violation").allInnerTexts();

for (const language of ["en", "ru"]) {
  const words = TEXTS[language];
  describe(`dependency report (${language})`, () => {
    it("shows the violations, asks about dependents and requirements, fixes all, removes and undoes", async () => {
      let mods;
      const { page, problems } = await openQuarnel(shared, {
        language, files: depsFiles(language), viewport: { width: 1200, height: 900 }, refusals: true,
        prepare: async (q) => {
          mods = depsJars(q.dataRoot);
          assert.equal((await q.call("set_active_instance", { id: "deps" }))[0], 200);
        },
      });
      await page.getByTestId("rail-instances").click();
      await page.getByTestId("instance-card").filter({ hasText: "Deps Pack" }).getByTestId("instance-card-open").click();
      await page.locator("[data-tour=tab-mods]").click();
      const panel = page.getByTestId("deps-panel");
      await panel.getByText(words.title).waitFor();
      await panel.getByText(words.range).waitFor();
      // In the order of their kinds: the switched-off provider before the range.
      const texts = await violations(page);
      assert.equal(texts.length, 2);
      assert.ok(texts[0].includes(words.disabled) && texts[1].includes(words.range), texts.join(" | "));
      await row(page, "gamma.jar").getByTestId("addons-blocking").waitFor();
      await page.screenshot({ path: join(shots, `deps-panel-${language}.png`) });

      // Switching the library off offers its three dependents too.
      await row(page, "corelib.jar").getByTestId("addons-toggle").click();
      const disable = page.getByTestId("deps-question-dependents-on-disable");
      await disable.getByText(words.disableTitle).waitFor();
      assert.equal(await disable.getByTestId("deps-question-dependents").locator("li").count(), 3);
      assert.equal(await disable.getByTestId("deps-question-primary").innerText(), words.together);
      await page.screenshot({ path: join(shots, `deps-disable-dependents-${language}.png`) });
      await disable.getByTestId("deps-question-primary").click();
      for (const name of ["corelib", "alpha", "beta", "epsilon"]) {
        for (let i = 0; i < 50 && !existsSync(join(mods, `${name}.jar.disabled`)); i++) await new Promise((r) => setTimeout(r, 100));
        assert.ok(existsSync(join(mods, `${name}.jar.disabled`)), `${name} is switched off`);
      }

      // Switching a dependent back on offers its library with it.
      await row(page, "alpha.jar").getByTestId("addons-toggle").click();
      const enable = page.getByTestId("deps-question-enable-with-requirements");
      await enable.getByText(words.enableTitle).waitFor();
      await page.screenshot({ path: join(shots, `deps-enable-requirements-${language}.png`) });
      await enable.getByTestId("deps-question-primary").click();
      await enable.waitFor({ state: "detached" });
      for (let i = 0; i < 50 && !existsSync(join(mods, "alpha.jar")); i++) await new Promise((r) => setTimeout(r, 100));
      assert.ok(existsSync(join(mods, "corelib.jar")) && existsSync(join(mods, "alpha.jar")));

      // Only the switched-off provider is left; Fix all turns it back on.
      await page.getByTestId("deps-fix-all").filter({ hasText: words.fixAll }).waitFor();
      await page.getByTestId("deps-fix-all").click();
      await page.getByTestId("toast").filter({ hasText: words.fixed }).waitFor();
      assert.ok(existsSync(join(mods, "helper.jar")));
      await panel.waitFor({ state: "detached" });

      // Remove, then Undo brings the file back.
      await row(page, "gamma.jar").getByTestId("addons-remove").click();
      const removed = page.getByTestId("toast").filter({ hasText: words.removed });
      await removed.waitFor();
      assert.ok(!existsSync(join(mods, "gamma.jar")));
      await page.screenshot({ path: join(shots, `deps-removed-${language}.png`) });
      await removed.getByRole("button", { name: words.undo }).click();
      await page.getByTestId("toast").filter({ hasText: words.restored }).waitFor();
      assert.ok(existsSync(join(mods, "gamma.jar")));
      await row(page, "gamma.jar").waitFor();
      assert.deepEqual(problems, []);
    });

    it("gates Play, fixes what it can and launches anyway", async () => {
      let mods;
      const files = depsFiles(language);
      files["app.json"] = JSON.stringify({ general: { language, compact_mode: true } });
      const { page, problems } = await openQuarnel(shared, {
        language, files, viewport: { width: 420, height: 820 }, refusals: true, ready: "launch-pad",
        // The version-fix planner is not served by this build: its refusal is worded in the dialog.
        ignoreConsole: /404/,
        prepare: async (q) => {
          mods = depsJars(q.dataRoot);
          assert.equal((await q.call("set_active_instance", { id: "deps" }))[0], 200);
        },
      });
      await page.getByTestId("launch-pad").getByTestId("play").click();
      const gate = page.getByTestId("deps-gate");
      await gate.getByText(words.title).waitFor();
      await gate.getByText(words.disabled).waitFor();
      await gate.getByText(words.range).waitFor();
      await page.screenshot({ path: join(shots, `deps-gate-${language}.png`) });

      // The provider comes back on; the range has no fix here, so the dialog stays and says so.
      await gate.getByTestId("deps-gate-fix").click();
      await gate.getByTestId("deps-gate-message").filter({ hasText: words.gateFixed }).waitFor();
      assert.ok(existsSync(join(mods, "helper.jar")));
      assert.equal(await gate.getByTestId("deps-gate-violations").locator("li").count(), 1);
      await page.screenshot({ path: join(shots, `deps-gate-fixed-${language}.png`) });

      // Launch anyway goes on to the launch, which fails on the stand-in game files.
      await gate.getByTestId("deps-gate-anyway").click();
      await gate.waitFor({ state: "detached" });
      await page.getByTestId("launch-problem").waitFor({ timeout: 20000 });
      assert.deepEqual(problems.filter((p) => !p.includes("status of 400")), []);
    });
  });
}
