// What a player reads when something goes wrong or there is nothing to show, on the real
// `quarnel --headless`, offline, in both languages: no system text, no prefix said twice, a
// fix that names its problem and stays within half the memory, one button for one job.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { totalmem } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { browserPerFile, shots } from "./browser.mjs";
import { openQuarnel, openerWithoutPrograms } from "./quarnel.mjs";
import { OFFLINE, files, writeWalk } from "./walk-fixture.mjs";

const shared = browserPerFile({ before, after, afterEach });
const here = dirname(fileURLToPath(import.meta.url));
const catalogue = (language) => JSON.parse(readFileSync(join(here, "..", "..", "src", "lib", "i18n", "locales", `${language}.json`), "utf8"));
const text = (dict, key) => key.split(".").reduce((d, k) => d[k], dict);
const fill = (template, values) => template.replace(/\{(\w+)\}/g, (_, k) => String(values[k]));
const shot = (page, name, language) => page.screenshot({ path: join(shots, `wording-${name}-${language}.png`) });
const SYSTEM_TEXT = /xdg-open|exited with status|opener:|no release host|IO error|Ошибка ввода-вывода/;


/** The program offline over the walk's instances, on the page of `active`. */
async function walk(language, active, env = {}) {
  const opened = await openQuarnel(shared, {
    language,
    files,
    env: { ...OFFLINE, ...env },
    refusals: true,
    prepare: async (q) => {
      writeWalk(q.dataRoot);
      assert.equal((await q.call("set_active_instance", { id: active }))[0], 200);
    },
  });
  const { page } = opened;
  await page.getByTestId("rail-instances").click();
  await page.getByTestId("instance-card").filter({ hasText: active === "van" ? "Vanilla Walk" : "Fabric Walk" }).getByTestId("instance-card-open").click();
  await page.getByTestId("instance-page").waitFor();
  return { ...opened, c: catalogue(language) };
}

describe("what a player reads", () => {
  for (const language of ["en", "ru"]) {
    it(`names the fix, keeps it within half the memory, says "Reload" for a list and where a folder is (${language})`, async () => {
      const { page, problems, quarnel, c } = await walk(language, "van", openerWithoutPrograms(shared));
      await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);

      // Needs attention names what went wrong.
      const item = page.getByTestId("attention-launchFix");
      await item.waitFor();
      const problem = text(c, "logs.diagnosis.patterns.outOfMemory.title");
      assert.equal((await item.innerText()).split("\n")[0].trim(), fill(text(c, "instancePage.attention.launchFixNamed"), { problem }));

      // The version list is offline: it is fetched again with "Reload", a list's own word.
      const overview = page.getByTestId("instance-overview");
      await overview.getByText(text(c, "page.overview.versionListFailed")).waitFor();
      await overview.getByRole("button", { name: text(c, "page.overview.errorRetry"), exact: true }).first().waitFor();
      assert.equal(text(c, "page.overview.errorRetry"), language === "en" ? "Reload" : "Обновить");
      assert.equal(await overview.getByRole("button", { name: /^(Try again|Retry|Повторить)$/ }).count(), 0);
      await shot(page, "attention", language);

      // The out-of-memory fix proposes at most half of this machine's memory.
      await page.getByTestId("attention-view-launchFix").click();
      const banner = page.getByTestId("diagnosis-banner");
      await banner.waitFor();
      await banner.getByTestId("diagnosis-fix").click();
      const halfMb = Math.floor(totalmem() / 1048576 / 2);
      const sentence = banner.getByTestId("repair-sentence").or(banner.getByTestId("diagnosis-unavailable"));
      await sentence.first().waitFor();
      if (await banner.getByTestId("repair-sentence").count()) {
        const toMb = Number(/(\d[\d\s\u00a0,]*)\D*$/.exec(await banner.getByTestId("repair-sentence").innerText())[1].replace(/\D/g, ""));
        assert.ok(toMb <= halfMb, `the fix proposes ${toMb} MB, over half of ${halfMb * 2} MB`);
        assert.ok(toMb > 2048, `the fix proposes ${toMb} MB, no more than the instance has`);
      }
      await shot(page, "memory-fix", language);
      await page.keyboard.press("Escape");
      await banner.waitFor({ state: "detached" });

      // No program opens the screenshots folder: said in words, with where it is and its path to copy.
      await page.getByRole("tab", { name: text(c, "nav.screenshots") }).click();
      await page.getByTestId("screenshots-open-folder").click();
      const failure = page.getByTestId("open-failure");
      await failure.waitFor();
      const folder = join(quarnel.dataRoot, "instances", "van", ".minecraft", "screenshots");
      assert.match(await failure.innerText(), new RegExp(text(c, "common.openFailure.noProgram").replace(/[.]/g, "\\.")));
      assert.equal(await failure.getByTestId("open-failure-path").innerText(), folder);
      assert.doesNotMatch(await failure.innerText(), SYSTEM_TEXT);
      await failure.getByTestId("open-failure-copy").click();
      await failure.getByTestId("open-failure-copied").getByText(text(c, "common.openFailure.copied")).waitFor();
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), folder);
      // It stands in the tab: no notice covers the button that made it.
      assert.equal(await page.getByTestId("toast").count(), 0);
      await shot(page, "open-failure", language);

      // Installing offline fails: the finished row says why once, without "Failed:" before it.
      await page.getByTestId("instance-install").click();
      await page.getByTestId("ops-button").click();
      const row = page.locator("[data-testid=ops-row][data-state=failed]");
      await row.waitFor();
      const reason = await row.getByTestId("ops-row-reason").innerText();
      const failed = text(c, "tasks.panel.failed");
      assert.ok(!reason.startsWith(`${failed}:`), reason);
      assert.ok(reason.length > 8, reason);
      assert.equal(await row.locator("..").getByRole("img", { name: failed }).count(), 1);
      await shot(page, "ops-failed", language);
      assert.deepEqual(problems.filter((p) => !/Failed to load resource/.test(p)), []);
    });

    it(`offers one fix for incompatible mods, says when there is nothing to translate, and fits the account popover (${language})`, async () => {
      const { page, problems, c } = await walk(language, "fab");
      // The walk's one jar carries no language files.
      const percent = page.getByTestId("overview-l10n-percent");
      await percent.getByText(text(c, "instance.l10n.nothingShort")).waitFor();
      const lineHeight = await percent.evaluate((e) => parseFloat(getComputedStyle(e).lineHeight));
      assert.ok((await percent.boundingBox()).height < lineHeight * 1.5, "the figure breaks over lines");
      await shot(page, "overview-l10n", language);
      await page.getByTestId("overview-l10n").click();
      const summary = page.getByTestId("l10n-summary");
      await summary.waitFor();
      assert.equal((await summary.innerText()).trim(), text(c, "instance.l10n.summaryNothing"));
      assert.doesNotMatch(await summary.innerText(), /100\s?%/);
      await shot(page, "l10n-nothing", language);
      await page.keyboard.press("Escape");
      await summary.waitFor({ state: "detached" });

      // The Forge jar is incompatible here: the toolbar offers the migration, the report no second button.
      await page.getByRole("tab", { name: text(c, "nav.addons") }).click();
      await page.getByTestId("deps-violation").first().waitFor();
      await page.getByTestId("updates-fix").waitFor();
      const fixes = page.getByRole("button", { name: new RegExp(language === "en" ? "^Fix incompatible" : "^Исправить несовместим") });
      assert.equal(await fixes.count(), 1);
      await shot(page, "fix-incompatible", language);

      // The account popover: both buttons on one line each, their icons inside them.
      await page.getByTestId("account-button").click();
      const popover = page.getByTestId("account-popover");
      await popover.waitFor();
      for (const id of ["add-offline", "microsoft-signin"]) {
        const fit = await popover.getByTestId(id).evaluate((b) => {
          const box = b.getBoundingClientRect();
          const icon = b.querySelector("svg").getBoundingClientRect();
          const line = parseFloat(getComputedStyle(b).lineHeight) || 20;
          const range = document.createRange();
          range.selectNodeContents([...b.childNodes].find((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim()));
          return { lines: new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size, iconInside: icon.left >= box.left && icon.right <= box.right && icon.width >= 13, overflow: b.scrollWidth > b.clientWidth + 1, tall: box.height > line * 2 };
        });
        assert.deepEqual(fit, { lines: 1, iconInside: true, overflow: false, tall: false }, id);
      }
      await shot(page, "account-popover", language);
      assert.deepEqual(problems.filter((p) => !/Failed to load resource/.test(p)), []);
    });

    it(`words the update check and the data-folder refusals as sentences before any plan (${language})`, async () => {
      const { page, problems, quarnel, c } = await walk(language, "van");
      await page.getByTestId("open-settings").click();
      await page.locator("#settings-tab-updates").click();
      await page.getByTestId("settings-updates-check").click();
      const status = page.getByTestId("settings-updates-status");
      await status.waitFor();
      assert.equal(await status.innerText(), text(c, "errors.updateHostUnset"));
      await shot(page, "update-check", language);

      // A typed data-folder path is refused for what is wrong with it, with no move plan shown.
      await page.locator("#settings-tab-storage").click();
      await page.getByTestId("data-location-change").click();
      const input = page.getByTestId("data-location-path");
      await input.waitFor();
      const notes = join(quarnel.home, "notes.txt");
      mkdirSync(dirname(notes), { recursive: true });
      writeFileSync(notes, "not a folder");
      const refusals = [
        ["Games/Quarnel", "notAbsolute"],
        [notes, "notAFolder"],
      ];
      for (const [typed, reason] of refusals) {
        if (!(await input.count())) await page.getByTestId("data-location-change").click();
        await input.fill(typed);
        await page.getByTestId("data-location-path-use").click();
        const error = page.getByTestId("data-location-error");
        await error.waitFor();
        assert.equal(await error.innerText(), fill(text(c, "errors.dataLocationInvalid"), { reason: text(c, `errors.dataLocationInvalidReason.${reason}`) }));
        assert.equal(await page.getByTestId("data-location-confirm").count(), 0, `${typed}: a plan was shown`);
        // A sentence in the page's type that breaks between words.
        const style = await error.evaluate((e) => ({ font: getComputedStyle(e).fontFamily, wordBreak: getComputedStyle(e).wordBreak }));
        assert.doesNotMatch(style.font, /mono/i);
        assert.notEqual(style.wordBreak, "break-all");
        await shot(page, `data-location-${reason}`, language);
      }
      assert.deepEqual(problems.filter((p) => !/Failed to load resource/.test(p)), []);
    });
  }
});
