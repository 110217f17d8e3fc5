// The settings pages and the tours in headless Chromium against the real `quarnel --headless`.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { browserPerFile, shots } from "./browser.mjs";
import { startCurseForge } from "./curseforge.mjs";
import { openPage, openQuarnel, startKeyring } from "./quarnel.mjs";
import { waitFor } from "./wait.mjs";

const shared = browserPerFile({ before, after, afterEach });
const LANGS = ["en", "ru"];


// The browser in the test's language; a command that answers with an error is a 400 the page
// words itself, but one the back end does not serve is a problem.
const look = (language) => ({ viewport: { width: 1200, height: 800 }, locale: language === "ru" ? "ru-RU" : "en-US", refusals: true, unserved: true });
const open = (language, options = {}) => openQuarnel(shared, { language, ...look(language), ...options });

const general = async (quarnel, at) => (await quarnel.call("app_settings_get", {}, at))[1].general;

async function openSection(page, name) {
  if (!(await page.getByTestId("settings-dialog").isVisible().catch(() => false))) await page.getByTestId("open-settings").click();
  await page.locator(`#settings-tab-${name}`).click();
  await page.locator(`[data-anchor]`).first().waitFor();
}

const shot = (page, name) => page.screenshot({ path: join(shots, `${name}.png`) });

const catalogue = (language) => JSON.parse(readFileSync(join(dirname(fileURLToPath(import.meta.url)), "..", "..", "src", "lib", "i18n", "locales", `${language}.json`), "utf8"));
const text = (dict, key) => key.split(".").reduce((d, k) => d[k], dict);

// A file the move cannot delete from the old folder, whoever runs the test.
function makeUndeletable(dir) {
  mkdirSync(dir, { recursive: true });
  const file = join(dir, "keep.txt");
  writeFileSync(file, "kept");
  if (process.getuid?.() === 0) {
    const r = spawnSync("chattr", ["+i", file]);
    assert.equal(r.status, 0, `chattr: ${r.stderr}`);
    return () => spawnSync("chattr", ["-i", file]);
  }
  spawnSync("chmod", ["555", dir]);
  return () => spawnSync("chmod", ["755", dir]);
}

for (const language of LANGS) {
  describe(`settings and tours (${language})`, () => {
    it("walks the first-run tour from the first window and remembers it across a restart", async () => {
      const { quarnel, page, problems } = await open(language, { tour: true });
      const pop = page.getByTestId("tour-popover");
      await pop.waitFor();
      assert.equal(await pop.getAttribute("data-step"), "chooser");
      assert.equal(await page.evaluate(() => document.body.getAttribute("data-tour-active")), "true");
      assert.match(await pop.innerText(), language === "en" ? /Step 1 of 8/ : /Шаг 1 из 8/);
      await shot(page, `tour-chooser-${language}`);
      // The first choice is Basic, and it is saved as the explanation level.
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("data-testid")), "tour-level-basic");
      await page.getByTestId("tour-level-advanced").click();
      await waitFor(async () => (await general(quarnel)).explanation_level === "advanced");
      assert.equal(await pop.getAttribute("data-step"), "welcome");
      assert.match(await pop.innerText(), language === "en" ? /NOT AN OFFICIAL MINECRAFT PRODUCT/ : /НЕ ЯВЛЯЕТСЯ ОФИЦИАЛЬНЫМ ПРОДУКТОМ MINECRAFT/);
      await page.getByTestId("tour-next").click();
      // The sign-in step points at the account button: the popover sits right of it.
      assert.equal(await pop.getAttribute("data-step"), "signIn");
      const button = await page.getByTestId("account-button").boundingBox();
      const box = await pop.boundingBox();
      assert.ok(box.x >= button.x + button.width + 16 - 1, `popover at ${box.x}, button ends at ${button.x + button.width}`);
      // The shade takes every press, the lit target's too: the page stays as the step explains it.
      await page.mouse.click(button.x + button.width / 2, button.y + button.height / 2);
      assert.equal(await page.getByTestId("account-button").getAttribute("aria-expanded"), "false");
      assert.equal(await page.getByTestId("account-popover").count(), 0);
      assert.equal(await pop.getAttribute("data-step"), "signIn");
      await shot(page, `tour-signin-${language}`);
      await page.getByTestId("tour-next").click();
      // The instance step points at Home's library, so it is placed beside it, not in the middle.
      assert.equal(await pop.getAttribute("data-step"), "pickInstance");
      await page.locator("[data-tour=instance-picker]").first().waitFor();
      const anchored = await pop.boundingBox();
      assert.ok(Math.abs(anchored.x + anchored.width / 2 - 600) >= 2, `centre at ${anchored.x + anchored.width / 2}`);
      await page.getByTestId("tour-next").click();
      // The instance page's tabs: the tour opens the active instance's page to point at them.
      assert.equal(await pop.getAttribute("data-step"), "instanceSettings");
      await page.locator("[data-testid=tour-popover][data-targeted=true]").waitFor();
      await page.getByTestId("instance-page").waitFor();
      if (language === "en") {
        for (let i = 0; i < 3; i++) await page.getByTestId("tour-next").click();
        assert.equal(await pop.getAttribute("data-step"), "importModpacks");
        assert.equal(await page.getByTestId("tour-skip").count(), 0);
        await page.getByTestId("tour-finish").click();
      } else {
        // Escape completes the tour exactly as Skip does.
        await page.keyboard.press("Escape");
      }
      await pop.waitFor({ state: "detached" });
      assert.equal(await page.evaluate(() => document.body.hasAttribute("data-tour-active")), false);
      await waitFor(async () => (await quarnel.call("app_settings_get"))[1].onboarding?.tour_completed_version === "0.6.0");
      assert.deepEqual(problems, []);
      await page.close();

      // The program restarts itself; the tour stays done.
      const next = quarnel.restarted();
      await quarnel.call("restart_rorodozu").catch(() => undefined);
      const again = await openPage(shared, await next, look(language));
      await again.page.getByTestId("open-settings").waitFor();
      await again.page.waitForTimeout(1500);
      assert.equal(await again.page.getByTestId("tour-popover").count(), 0);
      assert.deepEqual(again.problems, []);
    });

    it("puts the level back when it can't be saved, and says when the finished tour can't be remembered", async () => {
      const { quarnel, page, problems } = await open(language, { tour: true });
      const dict = catalogue(language);
      const pop = page.getByTestId("tour-popover");
      await pop.waitFor();
      const refuse = (route) => route.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify({ kind: "io", path: "/data/app.json", details: "disk full" }) });
      const saving = (url) => url.pathname === "/ipc/app_settings_patch_general" || url.pathname === "/ipc/app_settings_mark_tour_completed";
      await page.route(saving, refuse);
      await page.getByTestId("tour-level-advanced").click();
      // The welcome step comes back to the plain words once the save is refused.
      await pop.locator("h2").filter({ hasText: text(dict, "onboarding.tour.welcome.titleBasic") }).waitFor();
      await page.getByTestId("tour-skip").click();
      await pop.waitFor({ state: "detached" });
      await page.getByText(text(dict, "onboarding.controls.completionNotSaved")).first().waitFor();
      await shot(page, `tour-not-remembered-${language}`);
      assert.equal((await quarnel.call("app_settings_get"))[1].onboarding?.tour_completed_version ?? null, null);
      // Help shows the level that is saved, and why the other one wasn't.
      await page.unroute(saving);
      await openSection(page, "help");
      assert.equal(await page.getByTestId("settings-level-basic").getAttribute("aria-pressed"), "true");
      const words = text(dict, "settings.general.notSaved").split("{error}")[0];
      await page.locator('[data-anchor="help.tipsLevel"]').getByText(words).waitFor();
      assert.equal((await general(quarnel)).explanation_level ?? "basic", "basic");
      assert.deepEqual(problems, []);
    });

    it("replays the tour from Help, closing the settings first", async () => {
      const { page, problems } = await open(language);
      await page.evaluate(() => localStorage.setItem("quarnel.tour.logs.v4.done", "1"));
      await openSection(page, "help");
      await page.getByTestId("settings-level-advanced").click();
      await page.getByTestId("settings-replay-tour").click();
      await page.getByTestId("settings-dialog").waitFor({ state: "detached" });
      const pop = page.getByTestId("tour-popover");
      await pop.waitFor();
      // During a replay the saved level is the highlighted choice and is marked current.
      assert.equal(await page.getByTestId("tour-level-advanced").getAttribute("aria-pressed"), "true");
      assert.match(await page.getByTestId("tour-level-advanced").innerText(), language === "en" ? /Current/ : /Сейчас/);
      assert.equal(await page.evaluate(() => localStorage.getItem("quarnel.tour.logs.v4.done")), null);
      await page.getByTestId("tour-level-basic").click();
      const basicTitle = language === "en" ? "Welcome to Quarnel" : "Добро пожаловать в Quarnel";
      assert.equal(await pop.locator("h2").innerText(), basicTitle);
      await page.getByTestId("tour-skip").click();
      await pop.waitFor({ state: "detached" });
      assert.deepEqual(problems, []);
    });

    it("changes a real setting on every page, and the changes survive a reload", async () => {
      const { quarnel, page, problems } = await open(language);
      await openSection(page, "appearance");
      await shot(page, `settings-appearance-${language}`);
      await page.getByTestId("settings-sidebar-gallery").uncheck();
      await page.getByTestId("settings-fx-iconZoom").uncheck();
      assert.equal(await page.evaluate(() => document.documentElement.classList.contains("icon-zoom")), false);

      await openSection(page, "game");
      await page.getByTestId("settings-gpu").or(page.getByTestId("settings-gpu-reason")).waitFor();
      await page.getByTestId("settings-start-minimise").click();
      await shot(page, `settings-game-${language}`);
      await page.getByTestId("settings-server-ping").setChecked(false);
      await page.getByTestId("settings-sync-new").setChecked(true);

      await openSection(page, "integrations");
      await page.getByTestId("curseforge-key-status").waitFor();
      await shot(page, `settings-integrations-${language}`);
      await page.getByTestId("settings-discord").uncheck();
      assert.equal(await page.getByTestId("settings-discord-hide").isDisabled(), true);

      await openSection(page, "privacy");
      const row = page.getByTestId("privacy-serverPing");
      await row.getByText(language === "en" ? "Not allowed" : "Не разрешено").waitFor();
      await shot(page, `settings-privacy-${language}`);
      // Change opens the setting itself, with the focus on its switch.
      await row.getByRole("button").click();
      await page.locator('[data-anchor="game.serverPing"].field-flash').waitFor();
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("data-testid")), "settings-server-ping");

      await openSection(page, "storage");
      await page.getByTestId("data-location-current").filter({ hasText: quarnel.dataRoot }).waitFor();
      await page.getByTestId("cache-size").waitFor();
      await shot(page, `settings-storage-${language}`);
      await page.getByTestId("settings-ttl").fill("0");
      await page.getByTestId("settings-ttl").press("Tab");
      await page.getByTestId("settings-retention").check();
      await page.getByTestId("settings-retention-files").fill("0");
      await page.getByTestId("settings-retention-files").press("Tab");
      await page.getByText(language === "en" ? "Enter a whole number of at least 1." : /не меньше 1/).first().waitFor();
      await page.getByTestId("settings-retention-files").fill("5");
      await page.getByTestId("settings-retention-files").press("Tab");
      await shot(page, `settings-storage-retention-${language}`);

      await openSection(page, "help");
      await page.getByTestId("settings-level-advanced").click();
      await shot(page, `settings-help-${language}`);

      await openSection(page, "about");
      await page.getByTestId("about-build").waitFor();
      const version = (await quarnel.call("app_version"))[1];
      assert.equal(await page.getByTestId("about-version").innerText(), `Quarnel v${version}`);
      await shot(page, `settings-about-${language}`);

      await waitFor(async () => {
        const g = await general(quarnel);
        return g.hidden_sidebar_buttons?.includes("gallery") && g.game_start_window === "minimise" && g.allow_server_ping === false &&
          g.settings_sync_new_instances === true && g.discord_presence_enabled === false && g.mod_metadata_ttl_days === 0 &&
          g.log_retention?.enabled === true && g.log_retention?.max_files === 5 && g.explanation_level === "advanced";
      });

      await page.reload();
      await page.getByTestId("content").waitFor();
      assert.equal(await page.evaluate(() => document.documentElement.classList.contains("icon-zoom")), false);
      await openSection(page, "appearance");
      assert.equal(await page.getByTestId("settings-sidebar-gallery").isChecked(), false);
      assert.equal(await page.getByTestId("settings-fx-iconZoom").isChecked(), false);
      await openSection(page, "game");
      assert.equal(await page.getByTestId("settings-start-minimise").getAttribute("aria-pressed"), "true");
      assert.equal(await page.getByTestId("settings-server-ping").isChecked(), false);
      await openSection(page, "integrations");
      assert.equal(await page.getByTestId("settings-discord").isChecked(), false);
      await openSection(page, "storage");
      assert.equal(await page.getByTestId("settings-ttl").inputValue(), "0");
      assert.equal(await page.getByTestId("settings-retention-files").inputValue(), "5");
      await openSection(page, "help");
      assert.equal(await page.getByTestId("settings-level-advanced").getAttribute("aria-pressed"), "true");
      assert.deepEqual(problems, []);
    });

    it("says on Appearance that the settings couldn't be read, and Retry brings its controls back", async () => {
      let failing = true;
      const { page, problems } = await open(language, {
        route: (p) => p.route((url) => url.pathname === "/ipc/app_settings_get", (route) => failing
          ? route.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify({ kind: "io", path: "/data/app.json", details: "app.json is locked" }) })
          : route.continue()),
      });
      await openSection(page, "appearance");
      const words = text(catalogue(language), "settings.general.loadFailed").split("{error}")[0];
      const line = page.getByTestId("settings-dialog").getByRole("alert").filter({ hasText: words });
      await line.filter({ hasText: "app.json is locked" }).waitFor();
      assert.equal(await page.getByTestId("settings-language").isDisabled(), true);
      assert.equal(await page.getByTestId("settings-sidebar-gallery").isDisabled(), true);
      await shot(page, `settings-appearance-load-failed-${language}`);
      failing = false;
      await line.getByRole("button", { name: text(catalogue(language), "settings.general.retryBtn") }).click();
      await line.waitFor({ state: "detached" });
      await waitFor(async () => !(await page.getByTestId("settings-language").isDisabled()));
      assert.equal(await page.getByTestId("settings-sidebar-gallery").isDisabled(), false);
      assert.deepEqual(problems, []);
    });

    it("searches the settings from the keyboard and moves through the sections with the arrow keys", async () => {
      const { page, problems } = await open(language);
      const dict = catalogue(language);
      await page.getByTestId("open-settings").click();
      const dialog = page.getByTestId("settings-dialog");
      const box = page.getByTestId("settings-search");
      const results = page.getByTestId("settings-results");
      const highlighted = () => results.locator("[role=option][aria-selected=true]").innerText();

      await box.fill(language === "en" ? "server" : "сервер");
      const options = results.getByRole("option");
      await options.first().waitFor();
      assert.ok((await options.count()) >= 2, "several settings name servers");
      assert.equal(await highlighted(), await options.first().innerText());
      // The highlight stops at the top; Enter opens the highlighted one.
      await box.press("ArrowUp");
      assert.equal(await highlighted(), await options.first().innerText());
      await box.press("ArrowDown");
      const second = await options.nth(1).innerText();
      assert.equal(await highlighted(), second);
      await box.press("Enter");
      await results.waitFor({ state: "detached" });
      const status = await page.getByTestId("settings-status").innerText();
      assert.ok(status.startsWith(`${text(dict, "settings.search.jumpedTo")} ${second}`), status);
      await dialog.locator(".field-flash").waitFor();

      // Nothing found; Escape empties the box and leaves the dialog open.
      await box.fill("zzqxw");
      await results.getByText(text(dict, "settings.search.noResults")).waitFor();
      await shot(page, `settings-search-none-${language}`);
      await box.press("Escape");
      assert.equal(await box.inputValue(), "");
      assert.equal(await dialog.isVisible(), true);

      // The section list wraps around and Home and End reach its ends; the chosen tab has the focus.
      const tab = (name) => page.locator(`#settings-tab-${name}`);
      const focused = () => page.evaluate(() => document.activeElement?.id);
      await tab("game").click();
      for (const [key, name] of [["ArrowUp", "appearance"], ["ArrowUp", "about"], ["ArrowDown", "appearance"], ["End", "about"], ["Home", "appearance"], ["ArrowDown", "game"]]) {
        await page.keyboard.press(key);
        await waitFor(async () => (await focused()) === `settings-tab-${name}`, { what: `${name} after ${key}` });
        assert.equal(await tab(name).getAttribute("aria-selected"), "true");
      }
      await dialog.getByRole("heading", { name: text(dict, "settings.sections.game"), exact: true }).waitFor();
      assert.deepEqual(problems, []);
    });

    it("says Checking… on every privacy row until the settings have loaded", async () => {
      let release;
      const held = new Promise((r) => (release = r));
      const { page, problems } = await open(language, {
        route: (p) => p.route((url) => url.pathname === "/ipc/app_settings_get", async (route) => (await held, route.continue())),
      });
      const dict = catalogue(language);
      await openSection(page, "privacy");
      const rows = ["serverPing", "ai", "updates"].map((id) => page.getByTestId(`privacy-${id}`));
      for (const row of rows) await row.getByText(text(dict, "settings.privacy.state.checking"), { exact: true }).waitFor();
      await shot(page, `settings-privacy-checking-${language}`);
      release();
      // Pings are on by default, AI translation is off until allowed.
      await rows[0].getByText(text(dict, "settings.privacy.state.allowed"), { exact: true }).waitFor();
      await rows[1].getByText(text(dict, "settings.privacy.state.notAllowed"), { exact: true }).waitFor();
      await waitFor(async () => !(await page.getByTestId("settings-dialog").getByText(text(dict, "settings.privacy.state.checking"), { exact: true }).count()), { what: "no row still checking" });
      assert.deepEqual(problems, []);
    });

    it("keeps a setting it jumped to in view while the section around it loads", async () => {
      const { page, problems } = await open(language);
      await openSection(page, "privacy");
      // The Game section's Linux note arrives after the jump and lengthens the block above.
      let release;
      const held = new Promise((r) => (release = r));
      await page.route((url) => url.pathname === "/ipc/app_build_info", async (route) => (await held, route.continue()));
      await page.getByTestId("privacy-serverPing").getByRole("button").click();
      const block = page.locator('[data-anchor="game.serverPing"]');
      await page.locator('[data-anchor="game.serverPing"].field-flash').waitFor();
      // The block's middle against its scroll box's middle.
      const offset = () => block.evaluate((el) => {
        const view = el.closest(".right").getBoundingClientRect();
        const r = el.getBoundingClientRect();
        return r.top + r.height / 2 - (view.top + view.height / 2);
      });
      const before = await offset();
      release();
      await page.getByText(text(catalogue(language), "settings.general.playing.linuxMinimise")).waitFor();
      await waitFor(async () => Math.abs((await offset()) - before) < 2);
      await shot(page, `settings-jump-kept-${language}`);
      // Once the player scrolls, the block is theirs to move.
      await page.mouse.move(700, 400);
      await page.mouse.wheel(0, 300);
      await waitFor(async () => Math.abs((await offset()) - before) > 50);
      assert.deepEqual(problems, []);
    });

    it("saves, refuses and clears the CurseForge key in Integrations", async () => {
      const keyring = await startKeyring();
      shared.running.add(keyring.stop);
      const curseforge = await startCurseForge({ key: "good-key", projects: [] });
      shared.running.add(curseforge.stop);
      const { page, problems } = await open(language, { keyring, env: { QUARNEL_TEST_HOST_MAP: curseforge.hostMap } });
      await openSection(page, "integrations");
      const status = page.getByTestId("curseforge-key-status");
      const result = page.getByTestId("curseforge-key-result");
      const words = language === "en"
        ? { none: "No key — this build has no built-in key", own: "Your own key is stored", rejected: "Rejected by CurseForge — not saved.", saved: "Saved — your own key is in use now." }
        : { none: "Ключа нет — в эту сборку ключ не встроен", own: "Сохранён ваш ключ", rejected: "CurseForge отклонил ключ — не сохранено.", saved: "Сохранено — теперь используется ваш ключ." };
      await status.filter({ hasText: words.none }).waitFor();
      const input = page.getByTestId("curseforge-key-input");
      // Only spaces: nothing to save.
      await input.fill("   ");
      assert.equal(await page.getByTestId("curseforge-key-save").isDisabled(), true);
      await input.fill("wrong-key");
      await page.getByTestId("curseforge-key-save").click();
      await result.filter({ hasText: words.rejected }).waitFor();
      await input.fill("  good-key  ");
      await input.press("Enter");
      await result.filter({ hasText: words.saved }).waitFor();
      await status.filter({ hasText: words.own }).waitFor();
      assert.equal(await input.inputValue(), "");
      assert.deepEqual(curseforge.requests.map((r) => r.key), ["wrong-key", "good-key"]);
      await shot(page, `settings-curseforge-${language}`);
      await page.getByTestId("curseforge-key-clear").click();
      await status.filter({ hasText: words.none }).waitFor();
      assert.deepEqual(problems, []);
    });

    it("clears the mod download cache and measures the data folder again", async () => {
      const { quarnel, page, problems } = await open(language);
      const cacheDir = join(quarnel.dataRoot, "mod-cache");
      mkdirSync(cacheDir, { recursive: true });
      writeFileSync(join(cacheDir, `${"a".repeat(40)}.jar`), Buffer.alloc(3 * 1024 * 1024));
      await openSection(page, "storage");
      const total = page.getByTestId("data-location-size");
      const measured = async () => ((await total.innerText()).trim() || undefined);
      await page.getByTestId("cache-size").waitFor();
      await waitFor(async () => /\d/.test((await measured()) ?? ""), { what: "the data folder's size" });
      const before = await measured();
      await page.getByTestId("cache-clear").click();
      const words = text(catalogue(language), "settings.storage.cleared").split("{freed}")[0];
      await page.getByText(words).first().waitFor();
      await waitFor(async () => await page.getByTestId("cache-clear").isDisabled(), { what: "an empty cache" });
      // The cleared megabytes came out of the data folder too.
      await waitFor(async () => { const now = await measured(); return /\d/.test(now ?? "") && now !== before; }, { what: "the data folder measured again" });
      await shot(page, `settings-storage-cache-cleared-${language}`);
      assert.deepEqual(problems, []);
    });

    it("asks for the new data folder's path when the browser has no folder picker", async () => {
      const { quarnel, page, problems } = await open(language, { unserved: false });
      const target = join(quarnel.dataRoot, "..", "..", "typed-here");
      mkdirSync(target);
      await openSection(page, "storage");
      await page.getByTestId("data-location-change").click();
      const field = page.getByTestId("data-location-path");
      await field.waitFor();
      assert.match(await page.getByTestId("data-location-path-form").innerText(),
        language === "en" ? /can't open a folder picker/ : /не может открыть окно выбора папки/);
      assert.equal(await field.inputValue(), quarnel.dataRoot);
      await field.fill(target);
      await shot(page, `settings-move-typed-${language}`);
      await page.getByTestId("data-location-path-use").click();
      await page.getByTestId("data-location-confirm").waitFor();
      assert.ok((await page.getByTestId("data-location-confirm-to").innerText()).startsWith(target));
      assert.equal(await page.getByTestId("data-location-path-form").count(), 0);
      assert.deepEqual(problems, []);
    });

    it("follows a move it did not start, and keeps the focus in the dialog when Cancel goes", async () => {
      // The move is the status's alone: the window was reloaded while another copy ran it.
      let phase = "copying";
      const cancels = [];
      const { page, problems } = await open(language, {
        route: async (p) => {
          await p.route((url) => url.pathname === "/ipc/get_data_location", async (route) => {
            const real = await (await route.fetch()).json();
            await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ ...real, relocation: { kind: "running", phase } }) });
          });
          await p.route((url) => url.pathname === "/ipc/cancel_data_location_move", (route) => (cancels.push(1), route.fulfill({ status: 200, contentType: "application/json", body: "null" })));
        },
      });
      const dict = catalogue(language);
      const dialog = page.getByTestId("data-move-dialog");
      await dialog.getByText(text(dict, "settings.storage.dataLocation.progress.copying")).waitFor();
      const cancel = dialog.getByRole("button", { name: text(dict, "settings.storage.dataLocation.progress.cancelBtn") });
      await cancel.click();
      await waitFor(async () => cancels.length === 1 && (await cancel.isDisabled()), { what: "the cancel sent" });
      // The copy had finished meanwhile: the switch goes on, and Cancel leaves.
      phase = "switching";
      await dialog.getByText(text(dict, "settings.storage.dataLocation.progress.cancelTooLate")).waitFor();
      await cancel.waitFor({ state: "detached" });
      await waitFor(() => page.evaluate(() => !!document.activeElement?.closest("[data-testid=data-move-dialog]")), { what: "the focus inside the dialog" });
      // Escape does not dismiss a move in progress.
      await page.keyboard.press("Escape");
      assert.equal(await dialog.isVisible(), true);
      await shot(page, `settings-move-too-late-${language}`);
      assert.deepEqual(problems, []);
    });

    it("moves the data folder to a new place and asks for the restart", async () => {
      const { quarnel, page, problems } = await open(language);
      const release = makeUndeletable(join(quarnel.dataRoot, "stuck"));
      // The kept file must be deletable again before the data root goes.
      shared.running.delete(quarnel.stop);
      shared.running.add(async () => release());
      shared.running.add(quarnel.stop);
      const target = join(quarnel.dataRoot, "..", "..", "moved-here");
      mkdirSync(target);
      await page.route((url) => decodeURIComponent(url.pathname) === "/ipc/plugin:dialog|open", (route) =>
        route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(target) }));
      await openSection(page, "storage");
      await page.getByTestId("data-location-change").click();
      const confirm = page.getByTestId("data-location-confirm");
      await confirm.waitFor();
      const to = await page.getByTestId("data-location-confirm-to").innerText();
      assert.ok(to.startsWith(target), to);
      await shot(page, `settings-move-confirm-${language}`);
      await page.getByTestId("confirm-button").click();
      const dialog = page.getByTestId("data-move-dialog");
      await dialog.waitFor();
      await page.getByTestId("data-move-restart").waitFor();
      const body = await dialog.innerText();
      assert.match(body, language === "en" ? /Data moved — restart to finish/ : /Данные перенесены — перезапустите/);
      assert.match(body, language === "en" ? /could not remove 1 item from the old folder/ : /не смог удалить .* 1 элемент:/);
      assert.equal(await page.getByTestId("data-move-leftovers").innerText(), "stuck");
      await shot(page, `settings-move-restart-${language}`);
      assert.deepEqual(problems, []);

      // Restart: the program comes back on the new folder.
      const next = quarnel.restarted();
      await page.getByTestId("data-move-restart").click();
      const again = await openPage(shared, await next, look(language));
      await openSection(again.page, "storage");
      await again.page.getByTestId("data-location-current").filter({ hasText: to }).waitFor();
      assert.equal((await quarnel.call("get_data_location", {}, await next))[1].effective, to);
    });
  });
}

describe("effects", () => {
  it("shimmers the Browse icon on hover while the rainbow effect is on, never under reduced motion, and zooms icons while that is on", async () => {
    const { page, problems } = await open("en");
    const browse = page.getByTestId("rail-browse");
    const animation = () => browse.locator("svg").evaluate((el) => getComputedStyle(el).animationName);
    await browse.hover();
    assert.equal(await animation(), "quarnel-icon-rainbow");
    await page.emulateMedia({ reducedMotion: "reduce" });
    assert.equal(await animation(), "none");
    await page.emulateMedia({ reducedMotion: "no-preference" });
    assert.equal(await animation(), "quarnel-icon-rainbow");
    await openSection(page, "appearance");
    // Icon buttons grow their icon on hover while the zoom effect is on.
    const close = page.getByTestId("settings-dialog").getByRole("button", { name: "Close settings" });
    const scale = () => close.locator("svg").evaluate((el) => getComputedStyle(el).transform);
    await close.hover();
    await waitFor(async () => (await scale()) === "matrix(1.2, 0, 0, 1.2, 0, 0)", { what: "the zoomed icon" });
    await page.getByTestId("settings-fx-iconZoom").uncheck();
    await close.hover();
    await waitFor(async () => (await scale()) === "none", { what: "the icon at its own size" });
    await page.getByTestId("settings-fx-rainbowIcons").uncheck();
    await page.keyboard.press("Escape");
    await page.getByTestId("settings-dialog").waitFor({ state: "detached" });
    await browse.hover();
    assert.equal(await animation(), "none");
    assert.equal(await page.evaluate(() => localStorage.getItem("quarnel.fx.rainbowIcons")), "false");
    assert.deepEqual(problems, []);
  });
});
