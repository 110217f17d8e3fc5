// The self-update screens on the real `quarnel --headless`, whose release host is a stand-in
// release feed: the start notice, What's new, the Home card, the privacy row and the Updates
// section. The program runs from the build folder, not an install prefix, so an install is
// refused before any download.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { browserPerFile, shots } from "./browser.mjs";
import { openQuarnel } from "./quarnel.mjs";

const shared = browserPerFile({ before, after, afterEach });
const HOST = "releases.quarnel.test";

/** The release feed: `release.tag` (or `release.status`) answered at /rorodozu/latest.json. */
async function startFeed() {
  const release = { tag: "v0.29.0", status: 200, asked: 0 };
  const server = createServer((req, res) => {
    if (req.url !== "/rorodozu/latest.json") return res.writeHead(404).end();
    release.asked++;
    const base = `http://127.0.0.1:${server.address().port}`;
    const name = `quarnel-${release.tag.slice(1)}-linux-x86_64.tar.gz`;
    const assets = [name, "SHA256SUMS", `${name}.cosign.bundle`].map((n) => ({ name: n, browser_download_url: `${base}/${n}`, size: 10 }));
    res.writeHead(release.status, { "Content-Type": "application/json" });
    res.end(release.status === 200 ? JSON.stringify({ tag_name: release.tag, html_url: "https://github.com/quarnel-mc/quarnel/releases/tag/v0.29.0", assets }) : "{}");
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  shared.running.add(() => new Promise((r) => server.close(r)));
  const env = {
    QUARNEL_TEST_RELEASE_HOST: HOST,
    QUARNEL_TEST_HOST_MAP: `${HOST}=http://127.0.0.1:${server.address().port}`,
    QUARNEL_EXTRA_ALLOWED_HOSTS: `127.0.0.1,${HOST}`,
  };
  return { release, env };
}

const TEXTS = {
  en: {
    updated: "Quarnel updated to 0.28.0",
    whatsNew: "What's new",
    available: "Quarnel 0.29.0 is available",
    youAreOn: "You're on 0.28.0.",
    update: "Update",
    installFailed: "Couldn't install the update",
    notInPrefix: "in-app install is not supported for this installation",
    dialogTitle: "What's new in Quarnel 0.28.0",
    added: "Added",
    headline: "Quarnel 0.28.0",
    excerpt: /^Quarnel updates itself: Check for updates in Settings/,
    rowName: "Update check on startup",
    on: "On",
    sectionAvailable: "Version 0.29.0 is available. You have 0.28.0.",
    skipped: "Quarnel won't remind you about 0.29.0 at startup.",
    upToDate: "You're on the latest version (0.28.0).",
    checkFailed: /^Couldn't check: /,
    github: "Changes on GitHub",
  },
  ru: {
    updated: "Quarnel обновлён до 0.28.0",
    whatsNew: "Что нового",
    available: "Доступна версия Quarnel 0.29.0",
    youAreOn: "У вас версия 0.28.0.",
    update: "Обновить",
    installFailed: "Не удалось установить обновление",
    notInPrefix: "in-app install is not supported for this installation",
    dialogTitle: "Что нового в Quarnel 0.28.0",
    added: "Добавлено",
    headline: "Quarnel 0.28.0",
    excerpt: /^Quarnel обновляет себя сам: Проверить обновления в настройках/,
    rowName: "Проверка обновлений при запуске",
    on: "Вкл.",
    sectionAvailable: "Доступна версия 0.29.0. У вас версия 0.28.0.",
    skipped: "Quarnel не будет напоминать о версии 0.29.0 при запуске.",
    upToDate: "У вас последняя версия (0.28.0).",
    checkFailed: /^Не удалось проверить: /,
    github: "Изменения на GitHub",
  },
};

const shot = (page, name) => page.screenshot({ path: join(shots, `self-update-${name}.png`) });
const appFile = (quarnel) => JSON.parse(readFileSync(join(quarnel.dataRoot, "app.json"), "utf8"));

for (const language of ["en", "ru"]) {
  const x = TEXTS[language];
  describe(`self-update screens (${language})`, () => {
    it("offers the update at start, shows what is new, and runs the Updates section against the feed", async () => {
      const feed = await startFeed();
      const files = { "app.json": JSON.stringify({ general: { language, check_updates_on_startup: true, auto_update_enabled: false }, changelog_seen_version: "0.26.0" }) };
      const { quarnel, page, problems } = await openQuarnel(shared, {
        language, files, env: feed.env, updateCheck: true, viewport: { width: 1200, height: 800 }, locale: language === "ru" ? "ru-RU" : "en-US", refusals: true, unserved: true,
      });

      // Start: the What's new notice after the update from 0.26.0 and the notice of 0.29.0.
      const updated = page.getByTestId("toast").filter({ hasText: x.updated });
      const available = page.getByTestId("toast").filter({ hasText: x.available });
      await updated.waitFor();
      await available.waitFor();
      assert.match(await available.innerText(), new RegExp(x.youAreOn.replace(/\./g, "\\.")));
      await shot(page, `start-${language}`);
      assert.equal(appFile(quarnel).changelog_seen_version, "0.28.0");
      // Update from the notice: this copy lives in no install prefix, so the back end refuses.
      await available.getByRole("button", { name: x.update, exact: true }).click();
      const failed = page.getByTestId("toast").filter({ hasText: x.installFailed });
      await failed.filter({ hasText: x.notInPrefix }).waitFor();
      await failed.locator("button.btn-icon").click();

      await updated.getByRole("button", { name: x.whatsNew }).click();
      const dialog = page.getByTestId("whats-new");
      await dialog.getByRole("heading", { name: x.dialogTitle }).waitFor();
      assert.deepEqual(await dialog.getByTestId("changelog-entry").evaluateAll((els) => els.map((e) => e.dataset.version)), ["0.28.0", "0.27.0"]);
      await dialog.getByText(x.added, { exact: true }).first().waitFor();
      await shot(page, `whats-new-${language}`);
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });

      // Home's card opens the same dialog with its one entry.
      const card = page.getByTestId("news-card");
      await card.getByText(x.headline).waitFor();
      assert.match(await card.locator(".excerpt").innerText(), x.excerpt);
      await shot(page, `home-card-${language}`);
      await card.getByTestId("news-more").click();
      assert.equal(await dialog.getByTestId("changelog-entry").count(), 1);
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });

      // The privacy row says the check is on and its Change lands on the switch.
      await page.getByTestId("open-settings").click();
      await page.locator("#settings-tab-privacy").click();
      const row = page.getByTestId("privacy-updates");
      await row.getByText(x.rowName).waitFor();
      await row.getByText(x.on, { exact: true }).waitFor();
      await shot(page, `privacy-${language}`);
      await row.getByRole("button").click();
      await page.locator('[data-anchor="updates.startupCheck"].field-flash').waitFor();
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("data-testid")), "settings-updates-startup");

      // The section starts on the update the start notice found.
      const status = page.getByTestId("settings-updates-status");
      await status.filter({ hasText: x.sectionAvailable }).waitFor();
      await page.getByTestId("settings-updates-block").waitFor({ state: "detached" });
      const asked = feed.release.asked;
      await page.getByTestId("settings-updates-check").click();
      await status.filter({ hasText: x.sectionAvailable }).waitFor();
      await shot(page, `section-available-${language}`);

      // Don't remind me, and back.
      await page.getByTestId("settings-updates-skip").click();
      await page.getByTestId("settings-updates-skipped").filter({ hasText: x.skipped }).waitFor();
      assert.equal(appFile(quarnel).update_dismissed_version, "0.29.0");
      assert.equal(await page.getByTestId("settings-updates-skip").count(), 0);
      await page.getByTestId("settings-updates-unskip").click();
      await page.getByTestId("settings-updates-skipped").waitFor({ state: "detached" });
      assert.equal(appFile(quarnel).update_dismissed_version ?? null, null);

      // Update now meets the same refusal and the button comes back.
      await page.getByTestId("settings-updates-install").click();
      await page.getByTestId("toast").filter({ hasText: x.notInPrefix }).last().waitFor();
      await page.getByTestId("settings-updates-install").filter({ hasText: language === "en" ? "Update now" : "Обновить сейчас" }).waitFor();

      // Up to date, then an unreadable answer.
      feed.release.tag = "v0.28.0";
      await page.getByTestId("settings-updates-check").click();
      await status.filter({ hasText: x.upToDate }).waitFor();
      feed.release.status = 404;
      await page.getByTestId("settings-updates-check").click();
      await status.filter({ hasText: x.checkFailed }).waitFor();
      assert.ok(feed.release.asked >= asked + 3);

      // The changelog: the installed version open, with its link.
      const log = page.locator('[data-anchor="updates.changelog"]');
      await log.scrollIntoViewIfNeeded();
      const open = log.locator('[data-testid=changelog-entry][data-version="0.28.0"]');
      await open.getByText(x.github).waitFor();
      assert.equal(await log.locator('[data-testid=changelog-entry][data-version="0.27.0"] ul').count(), 0);
      await shot(page, `section-changelog-${language}`);
      assert.deepEqual(problems, []);
    });
  });
}
