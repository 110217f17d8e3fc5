// The dependency report on the real `quarnel --headless`: the panel's violations, the questions
// when a library is switched off or a mod back on, Fix all, remove then Undo, and the gate
// that stops Play while something blocks the game.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { browserPerFile, openAddons, reachable, shots } from "./browser.mjs";
import { openQuarnel } from "./quarnel.mjs";
import { catalogueJars, closedAddress, depsFiles, depsJars, needsApiJar, startModrinth } from "./deps-fixture.mjs";
import { OFFLINE, files as walkFiles, writeWalk } from "./walk-fixture.mjs";
import { eventually, waitFor } from "./wait.mjs";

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
    off: "Disabled",
    chooseVersion: "Choose version",
    fits: "fits range",
    unfit: "out of range",
    installedVersion: "Installed Core Lib 3.1.0",
    installChild: "Install Copper Lib",
    installedChild: "Installed Copper Lib",
    removeChild: "Remove Copper Lib",
    removedChild: "Removed Copper Lib",
    fallback: "Couldn't find nickel automatically — opening search",
    offline: "Couldn't reach the mod catalogues to install fabric-api",
    offlineHint: "Once you're connected, press Install again.",
    checkFailed: "Couldn't check this instance's dependencies",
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
    off: "Выключен",
    chooseVersion: "Выбрать версию",
    fits: "подходит",
    unfit: "не подходит",
    installedVersion: "Установлено: Core Lib 3.1.0",
    installChild: "Установить Copper Lib",
    installedChild: "Установлено: Copper Lib",
    removeChild: "Удалить Copper Lib",
    removedChild: "Удалено: Copper Lib",
    fallback: "Не удалось найти nickel автоматически — открываем поиск",
    offline: "Не удалось связаться с каталогами модов, чтобы установить fabric-api",
    offlineHint: "Когда подключение появится, снова нажмите «Установить».",
    checkFailed: "Не удалось проверить зависимости этой сборки",
  },
};

const row = (page, filename) => page.locator(`[data-testid="addons-row"][data-filename="${filename}"]`);
const violations = (page) => page.getByTestId("deps-violation").allInnerTexts();

/** The controls of the page's main area that a notice on show lies over (where the area shows them). */
const underNotices = (page) =>
  page.evaluate(() => {
    const meet = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    const main = document.querySelector("main").getBoundingClientRect();
    const notices = [...document.querySelectorAll("[data-testid=toast]")].filter((t) => t.checkVisibility()).map((t) => t.getBoundingClientRect());
    return [...document.querySelectorAll("main :is(button, a[href], input, select, textarea, [role=tab])")].filter((el) => {
      const r = el.getBoundingClientRect();
      const shown = { left: Math.max(r.left, main.left), right: Math.min(r.right, main.right), top: Math.max(r.top, main.top), bottom: Math.min(r.bottom, main.bottom) };
      return r.width > 0 && r.height > 0 && shown.left < shown.right && shown.top < shown.bottom && notices.some((n) => meet(n, shown));
    }).map((el) => el.getAttribute("data-testid") ?? (el.textContent.trim() || el.outerHTML.slice(0, 80)));
  });


// Where the offline notice went at each size, in the language tested first.
const noticePlaces = {};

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
      await openAddons(page, "Deps Pack");
      const panel = page.getByTestId("deps-panel");
      await panel.getByText(words.title).waitFor();
      await panel.getByText(words.range).waitFor();
      // In the order of their kinds: the switched-off provider before the range.
      const texts = await violations(page);
      assert.equal(texts.length, 2);
      assert.ok(texts[0].includes(words.disabled) && texts[1].includes(words.range), texts.join(" | "));
      await row(page, "gamma.jar").getByTestId("addons-blocking").waitFor();
      await page.screenshot({ path: join(shots, `deps-panel-${language}.png`) });

      // The link to a dependent clears a search that hides its row.
      await page.getByTestId("addons-search").fill("alpha");
      await row(page, "gamma.jar").waitFor({ state: "detached" });
      await page.getByTestId("deps-jump").first().click();
      await row(page, "gamma.jar").waitFor();
      assert.equal(await page.getByTestId("addons-search").inputValue(), "");
      // ... and a filter that hides it gives way to Issues, where the dependent is one.
      await page.getByTestId("addons-filter-disabled").click();
      await row(page, "gamma.jar").waitFor({ state: "detached" });
      await page.getByTestId("deps-jump").first().click();
      await row(page, "gamma.jar").waitFor();
      assert.equal(await page.getByTestId("addons-filter-issues").getAttribute("aria-checked"), "true");
      await page.getByTestId("addons-filter-all").click();

      // Switching the library off offers its three dependents too.
      await row(page, "corelib.jar").getByTestId("addons-toggle").click();
      const disable = page.getByTestId("deps-question-dependents-on-disable");
      await disable.getByText(words.disableTitle).waitFor();
      assert.equal(await disable.getByTestId("deps-question-dependents").locator("li").count(), 3);
      assert.equal(await disable.getByTestId("deps-question-primary").innerText(), words.together);
      await page.screenshot({ path: join(shots, `deps-disable-dependents-${language}.png`) });
      await disable.getByTestId("deps-question-primary").click();
      for (const name of ["corelib", "alpha", "beta", "epsilon"]) {
        await waitFor(() => existsSync(join(mods, `${name}.jar.disabled`)), { what: `${name} switched off` });
      }

      // Switching a dependent back on offers its library with it, once the list shows it off.
      await row(page, "alpha.jar").getByTestId("addons-status").filter({ hasText: words.off }).waitFor();
      await row(page, "alpha.jar").getByTestId("addons-toggle").click();
      const enable = page.getByTestId("deps-question-enable-with-requirements");
      await enable.getByText(words.enableTitle).waitFor();
      await page.screenshot({ path: join(shots, `deps-enable-requirements-${language}.png`) });
      await enable.getByTestId("deps-question-primary").click();
      await enable.waitFor({ state: "detached" });
      await waitFor(() => existsSync(join(mods, "corelib.jar")) && existsSync(join(mods, "alpha.jar")), { what: "alpha and corelib switched on" });

      // Only the switched-off provider is left; Fix all turns it back on.
      await page.getByTestId("deps-fix-all").filter({ hasText: words.fixAll }).waitFor();
      await page.getByTestId("deps-fix-all").click();
      await page.getByTestId("toast").filter({ hasText: words.fixed }).waitFor();
      assert.ok(existsSync(join(mods, "helper.jar")));
      await panel.waitFor({ state: "detached" });

      // Remove, then Undo brings the file back. This wait has run out on loaded machines with
      // nothing on screen: the commands sent after the click go into the failure.
      const sent = [];
      page.on("request", (r) => r.url().includes("/ipc/") && sent.push(`${r.url().split("/ipc/")[1]} at ${Date.now() % 100000}`));
      page.on("requestfinished", (r) => r.url().includes("/ipc/") && sent.push(`${r.url().split("/ipc/")[1]} done at ${Date.now() % 100000}`));
      await row(page, "gamma.jar").getByTestId("addons-remove").click();
      sent.push(`clicked at ${Date.now() % 100000}`);
      const removed = page.getByTestId("toast").filter({ hasText: words.removed });
      await removed.waitFor().catch(async (e) => {
        const seen = await page.locator('[data-testid="toast"], [role="dialog"]').allInnerTexts();
        throw new Error(`${e.message}\non screen: ${JSON.stringify(seen)}, gamma.jar there: ${existsSync(join(mods, "gamma.jar"))}\n${sent.join("\n")}`);
      });
      assert.ok(!existsSync(join(mods, "gamma.jar")));
      await page.screenshot({ path: join(shots, `deps-removed-${language}.png`) });
      await removed.getByRole("button", { name: words.undo }).click();
      await page.getByTestId("toast").filter({ hasText: words.restored }).waitFor();
      assert.ok(existsSync(join(mods, "gamma.jar")));
      await row(page, "gamma.jar").waitFor();
      assert.deepEqual(problems, []);
    });

    it("installs a chosen version from the catalogue and searches for what it can't find", async () => {
      const scratch = mkdtempSync(join(tmpdir(), "quarnel-deps-"));
      shared.running.add(() => rmSync(scratch, { recursive: true, force: true }));
      const modrinth = await startModrinth(scratch);
      shared.running.add(modrinth.stop);
      let mods;
      const { page, problems } = await openQuarnel(shared, {
        language, files: depsFiles(language), viewport: { width: 1200, height: 900 }, refusals: true,
        env: { QUARNEL_TEST_HOST_MAP: `api.modrinth.com=${modrinth.base},cdn.modrinth.com=${modrinth.base}`, DBUS_SESSION_BUS_ADDRESS: "" },
        prepare: async (q) => {
          mods = catalogueJars(q.dataRoot);
          assert.equal((await q.call("set_active_instance", { id: "deps" }))[0], 200);
        },
      });
      await openAddons(page, "Deps Pack");

      // The range row lists Core Lib's builds, marking the one its range accepts.
      const range = page.locator('[data-testid="deps-violation"][data-kind="version_out_of_range"]');
      await range.getByTestId("deps-choose-version").filter({ hasText: words.chooseVersion }).click();
      const picked = range.getByTestId("deps-picker-version");
      await picked.nth(2).waitFor();
      const marks = await picked.evaluateAll((rows) => rows.map((r) => `${r.dataset.version}:${r.dataset.fits}`));
      assert.deepEqual(marks, ["4.0.0:false", "3.1.0:true", "2.0.0:false"]);
      assert.ok((await picked.nth(1).innerText()).includes(words.fits));
      assert.ok((await picked.nth(0).innerText()).includes(words.unfit));
      await page.screenshot({ path: join(shots, `deps-choose-version-${language}.png`) });

      // Installing the fitting build replaces the old file and clears the row.
      await picked.nth(1).getByTestId("deps-picker-install").click();
      await page.getByTestId("toast").filter({ hasText: words.installedVersion }).waitFor();
      await range.waitFor({ state: "detached" });
      assert.ok(existsSync(join(mods, "corelib-3.1.0.jar")) && !existsSync(join(mods, "corelib.jar")), modrinth.requests.join("\n"));

      // Zeta's catalogue build requires Copper Lib, which the tree offers to install.
      // Opened once, while the list still reloads after the Core Lib change.
      const zeta = row(page, "zeta.jar");
      await zeta.getByTestId("deps-cell-toggle").click();
      const install = zeta.getByRole("button", { name: words.installChild });
      await install.waitFor().catch(async (e) => {
        throw new Error(`${e.message}\nZeta's row: ${JSON.stringify(await zeta.innerText())}\n${modrinth.requests.join("\n")}`);
      });
      await zeta.getByTestId("deps-tree").scrollIntoViewIfNeeded();
      await page.screenshot({ path: join(shots, `deps-tree-install-${language}.png`) });
      await install.click();
      await page.getByTestId("toast").filter({ hasText: words.installedChild }).waitFor();
      assert.ok(existsSync(join(mods, "copper-1.2.0.jar")), modrinth.requests.join("\n"));
      // The install reloads the rows, the graph and the instance list; the tree stays open and
      // shows Copper Lib installed.
      await row(page, "copper-1.2.0.jar").waitFor();
      await zeta.locator('[data-testid="deps-child"][data-state="installed"]').filter({ hasText: "Copper Lib" }).waitFor();
      assert.equal(await zeta.getByTestId("deps-cell-toggle").getAttribute("aria-expanded"), "true");
      await zeta.getByTestId("deps-tree").scrollIntoViewIfNeeded();
      await page.screenshot({ path: join(shots, `deps-tree-installed-${language}.png`) });
      // Copper Lib's own tree says who needs it, in the required-by colour with its bar and arrow.
      const copper = row(page, "copper-1.2.0.jar");
      const copperToggle = copper.locator("[data-testid=deps-cell] > button.link").first();
      await copperToggle.click();
      const by = copper.getByTestId("deps-required-by");
      await by.getByText("Zeta", { exact: false }).waitFor();
      assert.deepEqual(await by.evaluate((el) => [getComputedStyle(el).borderLeftColor, getComputedStyle(el.querySelector("svg").parentElement).color]),
        ["rgb(167, 139, 250)", "rgb(167, 139, 250)"]);
      await by.scrollIntoViewIfNeeded();
      await page.screenshot({ path: join(shots, `deps-required-by-${language}.png`) });
      await copperToggle.click();

      // The tree removes an installed child too: nothing enabled needs Copper Lib by its own
      // files, so it goes at once, with Undo offered, and the tree offers to install it again.
      await zeta.getByRole("button", { name: words.removeChild }).click();
      const removed = page.getByTestId("toast").filter({ hasText: words.removedChild });
      await removed.waitFor();
      await waitFor(() => !existsSync(join(mods, "copper-1.2.0.jar")), { what: "Copper Lib removed" });
      await row(page, "copper-1.2.0.jar").waitFor({ state: "detached" });
      await zeta.getByRole("button", { name: words.installChild }).waitFor();
      await page.screenshot({ path: join(shots, `deps-tree-removed-${language}.png`) });
      await removed.getByRole("button").last().click();
      await removed.waitFor({ state: "detached" });

      // Nickel is in no catalogue: the browser opens searching for it.
      await page.locator('[data-testid="deps-violation"][data-kind="missing_required"]').getByTestId("deps-install").click();
      await page.getByTestId("toast").filter({ hasText: words.fallback }).waitFor();
      await page.getByTestId("catalogue-browse").waitFor();
      assert.equal(await page.getByTestId("catalogue-search").inputValue(), "nickel");
      await page.screenshot({ path: join(shots, `deps-install-fallback-${language}.png`) });
      assert.deepEqual(problems, []);
    });

    it("says the catalogues can't be reached when a missing mod is installed offline", async () => {
      const closed = await closedAddress();
      const { page, problems } = await openQuarnel(shared, {
        language, files: depsFiles(language), viewport: { width: 1200, height: 900 }, refusals: true,
        env: { QUARNEL_TEST_HOST_MAP: `api.modrinth.com=${closed},cdn.modrinth.com=${closed},api.curseforge.com=${closed}`, DBUS_SESSION_BUS_ADDRESS: "" },
        prepare: async (q) => {
          needsApiJar(q.dataRoot);
          assert.equal((await q.call("set_active_instance", { id: "deps" }))[0], 200);
        },
      });
      await openAddons(page, "Deps Pack");
      await page.locator('[data-testid="deps-violation"][data-kind="missing_required"]').getByTestId("deps-install").click();
      const toast = page.getByTestId("toast").filter({ hasText: words.offline });
      await toast.waitFor();
      const text = await toast.innerText();
      assert.ok(text.includes(words.offlineHint), text);
      assert.doesNotMatch(text, language === "en" ? /opening search/ : /открываем поиск/);
      // Nothing to search offline: the installed list stays.
      assert.equal(await page.getByTestId("catalogue-browse").count(), 0);
      const bar = await page.locator("header.bar").boundingBox();
      assert.ok((await toast.boundingBox()).y >= bar.y + bar.height, "the notice covers the title bar");
      await page.screenshot({ path: join(shots, `deps-install-offline-${language}.png`) });
      assert.deepEqual(problems, []);
    });

    it("keeps that notice off the report's controls in the window's starting size and at 1024x700, and shows all of it on its details button", async () => {
      const closed = await closedAddress();
      const { page, problems } = await openQuarnel(shared, {
        language, files: walkFiles, viewport: { width: 1024, height: 700 }, refusals: true,
        env: { ...OFFLINE, QUARNEL_TEST_HOST_MAP: `api.modrinth.com=${closed},cdn.modrinth.com=${closed},api.curseforge.com=${closed}`, DBUS_SESSION_BUS_ADDRESS: "" },
        prepare: async (q) => {
          writeWalk(q.dataRoot);
          assert.equal((await q.call("set_active_instance", { id: "fab" }))[0], 200);
        },
      });
      await openAddons(page, "Fabric Walk");
      // The jar that needs fabric-api beside a Forge jar: Fix all, Fix incompatible mods, the
      // rows' ways to the list, Select all and the rows' boxes crowd every corner.
      await page.getByTestId("deps-fix-all").waitFor();
      await page.getByTestId("updates-fix").waitFor();
      for (const size of [{ width: 1400, height: 900 }, { width: 1024, height: 700 }, { width: 820, height: 520 }]) {
        const at = `${size.width}x${size.height}`;
        await page.setViewportSize(size);
        await page.locator('[data-testid="deps-violation"][data-kind="missing_required"]').getByTestId("deps-install").click();
        const notice = page.getByTestId("toast").filter({ hasText: words.offline });
        await notice.waitFor();
        assert.deepEqual(await underNotices(page), [], `at ${at} a notice covers these`);
        // The way back stays free too, Back and the crumbs of the title bar included.
        for (const id of ["deps-fix-all", "updates-fix", "deps-install", "deps-jump", "language-switcher", "ops-button", "nav-back", "breadcrumbs"]) {
          assert.ok(await reachable(page, id), `at ${at} ${id} is covered (notices at ${await page.getByTestId("toasts").getAttribute("data-corner")})`);
        }
        // Either language puts the notice in the same place: the title bar or the same corner.
        const corner = await page.getByTestId("toasts").getAttribute("data-corner");
        noticePlaces[at] ??= corner;
        assert.equal(corner, noticePlaces[at], `at ${at} the notice is in ${corner} in ${language}, in ${noticePlaces[at]} in the other language`);
        await page.screenshot({ path: join(shots, `deps-notice-${at}-${language}.png`) });
        // Folded, its details button shows its lines too (whole, it shows them already); its
        // close button ends it.
        const unfold = notice.getByTestId("toast-unfold");
        if (await unfold.isVisible()) await unfold.click();
        await eventually(async () => assert.ok(await notice.evaluate((n) => {
          const more = n.querySelector(".more").getBoundingClientRect(), last = [...n.querySelectorAll(".line")].at(-1).getBoundingClientRect();
          return n.checkVisibility() && more.height > 1 && last.bottom <= more.bottom + 0.5 && last.top >= 0 && last.bottom <= innerHeight;
        }), `at ${at} the notice is cut off once unfolded`));
        assert.ok((await notice.innerText()).includes(words.offlineHint));
        await page.screenshot({ path: join(shots, `deps-notice-unfolded-${at}-${language}.png`) });
        await notice.getByTestId("toast-close").click();
        await notice.waitFor({ state: "detached" });
      }
      assert.deepEqual(problems, []);
    });

    it("gates Play, fixes what it can and launches anyway", async () => {
      let mods;
      const files = depsFiles(language);
      files["app.json"] = JSON.stringify({ general: { language, compact_mode: true } });
      const { page, problems } = await openQuarnel(shared, {
        language, files, viewport: { width: 420, height: 820 }, refusals: true, ready: "launch-pad",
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
      await page.getByTestId("launch-problem").waitFor();
      assert.deepEqual(problems.filter((p) => !p.includes("status of 400")), []);
    });

    it("launches when the dependency check fails and says so on the Overview", async () => {
      const { page, problems } = await openQuarnel(shared, {
        language, files: depsFiles(language), viewport: { width: 1200, height: 800 }, refusals: true,
        // The check itself is refused here; everything else is the program's own.
        route: (p) => p.route("**/ipc/instance_dependency_preflight", (r) => r.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify({ kind: "io", path: "mods", details: "disk went away" }) })),
        prepare: async (q) => {
          depsJars(q.dataRoot);
          assert.equal((await q.call("set_active_instance", { id: "deps" }))[0], 200);
        },
      });
      await page.getByTestId("rail-instances").click();
      await page.getByTestId("instance-card").filter({ hasText: "Deps Pack" }).getByTestId("instance-card-open").click();
      await page.getByTestId("instance-play").click();
      // No gate: the launch goes on and fails on the stand-in game files.
      await page.getByTestId("launch-problem").waitFor();
      assert.equal(await page.getByTestId("deps-gate").count(), 0);
      const item = page.getByTestId("attention-depsCheckFailed");
      await item.filter({ hasText: words.checkFailed }).waitFor();
      await page.screenshot({ path: join(shots, `deps-check-failed-overview-${language}.png`) });
      await item.getByTestId("attention-view-depsCheckFailed").click();
      await page.getByTestId("addons-tab").waitFor();
      assert.deepEqual(problems.filter((p) => !p.includes("status of 400")), []);
    });
  });
}
