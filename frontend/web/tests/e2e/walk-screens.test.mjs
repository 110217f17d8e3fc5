// The walk's instances as a player meets them on the real `quarnel --headless`, offline, in both
// languages: one verdict for a jar of the wrong loader and one count of the issues; the mod
// translations aimed at the interface's language and idle with nothing to translate; every folder
// no program can open said in one place with its path to copy.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { browserPerFile, reachable, shots } from "./browser.mjs";
import { openQuarnel, openerWithoutPrograms, tinyGameFiles, tinyGameJars } from "./quarnel.mjs";
import { jar } from "./deps-fixture.mjs";
import { OFFLINE, files, writeWalk } from "./walk-fixture.mjs";

const shared = browserPerFile({ before, after, afterEach });
const here = dirname(fileURLToPath(import.meta.url));
const catalogue = (language) => JSON.parse(readFileSync(join(here, "..", "..", "src", "lib", "i18n", "locales", `${language}.json`), "utf8"));
const text = (dict, key, values = {}) => Object.entries(values).reduce((s, [k, v]) => s.replaceAll(`{${k}}`, v), key.split(".").reduce((d, k) => d[k], dict));
const sized = (language, viewport) => `${language}-${viewport.width}x${viewport.height}`;


const LANG_PACK = JSON.stringify({ id: "lang", name: "Lang Pack", mc_version: "1.21.1", loader: "fabric", max_heap_mb: 2048, extra_jvm_args: "", created_unix_ms: 1700000000000 });
// Enough vanilla instances beside the walk's for the library to wrap its cards onto a second row.
const SPARE = Object.fromEntries(["Birch", "Cedar", "Elm", "Larch", "Maple", "Rowan"].map((name) => {
  const id = name.toLowerCase();
  return [`instances/${id}/instance.json`, JSON.stringify({ id, name, mc_version: "1.20.4", loader: "vanilla", max_heap_mb: 1024, extra_jvm_args: "", created_unix_ms: 1700000000000 })];
}));
const SERVER = { id: "Lobby", name: "Lobby", mc_version: "1.20.4", loader: "vanilla", loader_version: null, max_heap_mb: 1024, extra_jvm_args: "", created_unix_ms: 1700000000000, eula_accepted: true };

/**
 * The program offline over the walk's instances, a third one whose mod ships language files and a
 * server, in `language` while the browser itself is English; the page shows `active`.
 */
async function walk(language, active, { env = {}, viewport = { width: 1024, height: 700 }, more = {} } = {}) {
  const opened = await openQuarnel(shared, {
    language, locale: "en-US", viewport, env: { ...OFFLINE, ...env }, refusals: true,
    files: { ...files, ...more, "instances/lang/instance.json": LANG_PACK, "servers/Lobby/server.json": JSON.stringify(SERVER), "servers/Lobby/runtime/logs/server-latest.log": "" },
    prepare: async (q) => {
      writeWalk(q.dataRoot);
      const mods = join(q.dataRoot, "instances", "lang", ".minecraft", "mods");
      mkdirSync(mods, { recursive: true });
      jar(join(mods, "lamps.jar"), {
        "fabric.mod.json": JSON.stringify({ schemaVersion: 1, id: "lamps", name: "Lamps", version: "1.0.0", depends: { minecraft: "1.21.1" } }),
        "assets/lamps/lang/en_us.json": JSON.stringify({ "block.lamps.lantern": "Lantern", "block.lamps.candle": "Candle" }),
        "assets/lamps/lang/ru_ru.json": JSON.stringify({ "block.lamps.lantern": "Фонарь" }),
      });
      assert.equal((await q.call("set_active_instance", { id: active }))[0], 200);
    },
  });
  return { ...opened, c: catalogue(language) };
}

/** What keeps the control `id` from being pressed or read whole: covered, outside the window, its label cut. */
const unusable = (page, id) =>
  page.evaluate((testid) => {
    const el = document.querySelector(`[data-testid="${testid}"]`);
    if (!el) return ["missing"];
    const r = el.getBoundingClientRect();
    const found = [];
    if (!el.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2))) found.push("covered");
    if (r.left < 0 || r.top < 0 || r.right > innerWidth || r.bottom > innerHeight) found.push("outside the window");
    if (el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1) found.push("cut");
    return found;
  }, id);
const WINDOW = { width: 820, height: 520 };
// An installed game whose Java (Quarnel's own) was never downloaded, and an offline account to play it with.
const OFFLINE_ACCOUNT = { version: 3, accounts: [{ id: "of-1", kind: "offline", name: "Steve", uuid: "5627dd98-e6be-3c21-b8a8-e92344183641", expires_at: null }], active_id: "of-1" };
const BARE = JSON.stringify({ id: "bare", name: "Bare Game", mc_version: "1.20.4", loader: "vanilla", loader_version: null, max_heap_mb: 512, extra_jvm_args: "", created_unix_ms: 1 });

async function openInstance(page, name) {
  await page.getByTestId("rail-instances").click();
  await page.getByTestId("instance-card").filter({ hasText: name }).getByTestId("instance-card-open").click();
  await page.getByTestId("instance-page-name").filter({ hasText: name }).waitFor();
}

describe("the walk's screens", () => {
  for (const language of ["en", "ru"]) {
    it(`gives a jar for another loader one verdict and counts each issue once (${language})`, async () => {
      const { page, problems, c } = await walk(language, "fab");
      await openInstance(page, "Fabric Walk");
      await page.getByRole("tab", { name: text(c, "nav.addons") }).click();
      const forge = page.locator('[data-testid="addons-row"][data-filename="forgeonly-2.0.jar"]');
      await forge.locator('[data-status="warning"]').waitFor();
      // Its status is the one verdict: won't load, never also "may not work".
      const verdict = text(c, "mods.installed.reasonLoaderMismatch", { loader: "Forge" });
      assert.equal((await forge.getByTestId("addons-status").innerText()).trim(), verdict);
      assert.doesNotMatch(await forge.innerText(), new RegExp(text(c, "mods.installed.warningStatus")));

      // The panel lists every issue the chip counts, each once.
      const panel = page.getByTestId("deps-panel");
      await panel.getByTestId("deps-warning").waitFor();
      // The loader verdict comes with the mod list, the missing dependency with the report after it.
      await panel.getByTestId("deps-violation").waitFor();
      const listed = (await panel.getByTestId("deps-violation").count()) + (await panel.getByTestId("deps-warning").count());
      const issues = await page.getByTestId("addons-filter-issues").innerText();
      assert.equal(issues, text(c, "mods.installed.filterIssuesLabel", { count: listed }));
      assert.equal(listed, 2);
      assert.equal(await panel.getByTestId("deps-warning").innerText().then((t) => t.split("\n")[0].trim()), text(c, "deps.row.hintLine", { name: "forgeonly-2.0.jar", reason: verdict }));
      await page.screenshot({ path: join(shots, `walk-forge-verdict-${language}.png`) });

      // Its line leads to its row.
      await page.getByTestId("addons-filter-enabled").click();
      await panel.getByTestId("deps-warning").getByTestId("deps-jump").click();
      await forge.waitFor();
      assert.deepEqual(problems.filter((p) => !/Failed to load resource/.test(p)), []);
    });

    it(`aims mod translations at the interface's language and leaves nothing to press with nothing to translate (${language})`, async () => {
      const { page, problems, c } = await walk(language, "lang");
      const target = language === "ru" ? "ru_ru" : "en_us";
      await openInstance(page, "Lang Pack");
      const row = page.getByTestId("overview-l10n");
      await row.getByText(text(c, "page.overview.localization", { lang: target })).waitFor();
      await page.getByTestId("overview-l10n-percent").getByText(/\d/).waitFor();
      await page.screenshot({ path: join(shots, `walk-l10n-row-${language}.png`) });
      await row.click();
      const dialog = page.getByTestId("l10n-dialog");
      await dialog.getByTestId("l10n-ns").first().waitFor();
      assert.match(await dialog.getByTestId("l10n-lang").innerText(), new RegExp(`^${target}\\b`));
      await page.screenshot({ path: join(shots, `walk-l10n-dialog-${language}.png`) });
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });

      // The Fabric walk's jars carry no language files: nothing to share, apply or send anywhere.
      await openInstance(page, "Fabric Walk");
      await page.getByTestId("overview-l10n").click();
      await page.getByTestId("l10n-summary").getByText(text(c, "instance.l10n.summaryNothing")).waitFor();
      for (const id of ["l10n-export", "l10n-import", "l10n-apply", "l10n-apply-elsewhere", "l10n-ai-all"]) {
        assert.equal(await page.getByTestId(id).isDisabled(), true, `${id} can be pressed`);
      }
      await page.screenshot({ path: join(shots, `walk-l10n-nothing-${language}.png`) });
      assert.deepEqual(problems.filter((p) => !/Failed to load resource/.test(p)), []);
    });

    for (const viewport of [{ width: 1024, height: 700 }, { width: 820, height: 520 }]) {
      it(`says where each folder is that no program can open, with its path to copy (${sized(language, viewport)})`, async () => {
        const { page, problems, quarnel, c } = await walk(language, "fab", { env: openerWithoutPrograms(shared), viewport, more: SPARE });
        await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
        const instance = join(quarnel.dataRoot, "instances", "fab", ".minecraft");
        /** Presses `button`, then reads the failure shown in place, copies its path and closes it. */
        const refused = async (name, button, folder, placed) => {
          await button.click();
          const failure = page.getByTestId("open-failure");
          await failure.waitFor();
          await failure.scrollIntoViewIfNeeded();
          await placed?.();
          assert.match(await failure.innerText(), new RegExp(text(c, "common.openFailure.noProgram").replace(/[.]/g, "\\.")));
          assert.equal(await failure.getByTestId("open-failure-path").innerText(), folder);
          assert.doesNotMatch(await failure.innerText(), /xdg-open|exited with status/);
          await failure.getByTestId("open-failure-copy").click();
          await failure.getByTestId("open-failure-copied").waitFor();
          assert.equal(await page.evaluate(() => navigator.clipboard.readText()), folder);
          // In place, not a notice, and not in red text of its own.
          assert.equal(await page.getByTestId("toast").count(), 0, `${name}: a notice`);
          await page.screenshot({ path: join(shots, `walk-open-failure-${name}-${sized(language, viewport)}.png`) });
          await failure.getByRole("button", { name: text(c, "common.dismissWarning") }).click();
          await failure.waitFor({ state: "detached" });
        };

        await openInstance(page, "Fabric Walk");
        await refused("mods", page.getByTestId("instance-mods-folder"), join(instance, "mods"));
        await page.getByRole("tab", { name: text(c, "nav.addons") }).click();
        await refused("addons", page.getByTestId("addons-open-folder"), join(instance, "mods"));
        await page.getByRole("tab", { name: text(c, "nav.worlds") }).click();
        await refused("saves", page.getByTestId("worlds-open-saves"), join(instance, "saves"));
        await page.getByRole("tab", { name: text(c, "nav.settings") }).click();
        await refused("instance", page.getByTestId("settings-open-folder"), instance);

        // The Logs viewer's row button, said above the log.
        mkdirSync(join(instance, "logs"), { recursive: true });
        writeFileSync(join(instance, "logs", "latest.log"), "[12:00:00] [main/INFO]: Loading Minecraft 1.21.1\n");
        await page.getByTestId("instance-logs").click();
        const logRow = page.getByTestId("logs-viewer").getByTestId("log-row").filter({ hasText: "latest.log" });
        await logRow.hover();
        await refused("logs", logRow.getByTestId("log-open-folder"), join(instance, "logs"), async () => {
          // Headed by what failed, as the viewer's other actions are.
          const failure = page.getByTestId("logs-viewer").getByTestId("open-failure");
          assert.equal(await failure.locator("strong").innerText(), text(c, "logs.openFolder.errorToast"));
        });
        await page.getByTestId("logs-close").click();
        await page.getByTestId("logs-viewer").waitFor({ state: "detached" });

        // A library card's menu: said below the row of that card, across the grid, moving no card
        // to another column.
        await page.getByTestId("rail-instances").click();
        const card = page.getByTestId("instance-card").filter({ hasText: "Fabric Walk" });
        const columns = () => page.getByTestId("instance-card").evaluateAll((all) => all.map((e) => e.getBoundingClientRect().left));
        const belowItsRow = (before) => async () => {
          const { mine, cards, failure, grid } = await page.getByTestId("instance-library").evaluate((library) => {
            const box = (e) => e.getBoundingClientRect().toJSON();
            return {
              mine: box(library.querySelector('[data-testid=instance-card][data-instance-id="fab"]')),
              cards: [...library.querySelectorAll("[data-testid=instance-card]")].map(box),
              failure: box(library.querySelector("[data-testid=open-failure]")),
              grid: box(library.querySelector(".grid")),
            };
          });
          assert.ok(new Set(cards.map((b) => b.top)).size > 1, "the library has a single row of cards");
          for (const b of cards) {
            if (b.top === mine.top) assert.ok(b.bottom <= failure.top, "a card of its row is below the failure");
            else if (b.top > mine.top) assert.ok(b.top >= failure.bottom, "a card of a later row is above the failure");
          }
          assert.ok(Math.abs(failure.width - grid.width) < 1, `the failure is ${failure.width}px wide in a grid of ${grid.width}px`);
          assert.deepEqual(cards.map((b) => b.left), before);
        };
        for (const [name, item, folder, headline] of [
          ["library-folder", "instance-menu-open-folder", instance, "instance.manage.openFolderFailed"],
          ["library-mods", "instance-menu-open-mods-folder", join(instance, "mods"), "instance.manage.openModsFolderFailed"],
        ]) {
          // In view first: the menu closes on a scroll, as the click's own scrolling would be.
          await card.scrollIntoViewIfNeeded();
          const before = await columns();
          await card.getByTestId("instance-card-menu").click();
          // The menu's two folders are told apart by what failed.
          const named = async () => {
            assert.equal(await page.getByTestId("open-failure").locator("strong").first().innerText(), text(c, headline));
            await belowItsRow(before)();
          };
          await refused(name, page.getByTestId(item), folder, named);
        }

        await page.getByTestId("rail-servers").click();
        await page.getByTestId("servers-tab-hosting").click();
        await page.getByTestId("server-console").waitFor();
        await refused("server-logs", page.getByTestId("console-open-logs"), join(quarnel.dataRoot, "servers", "Lobby", "runtime", "logs"));

        await page.getByTestId("open-settings").click();
        await page.locator("#settings-tab-storage").click();
        const open = page.getByTestId("data-location-open");
        await page.waitForFunction(() => !document.querySelector("[data-testid=data-location-open]")?.disabled);
        await refused("data-folder", open, quarnel.dataRoot);
        assert.deepEqual(problems.filter((p) => !/Failed to load resource/.test(p)), []);
      });
    }
  }
});

describe("the walk's screens at the window's starting size", () => {
  let jars;
  before(() => (jars = tinyGameJars()));
  for (const language of ["en", "ru"]) {
    it(`shows Home's library header whole and answers a card's Play where it was pressed (${language})`, async () => {
      const { page, problems, c } = await walk(language, "van", {
        viewport: WINDOW, more: { "account.json": JSON.stringify(OFFLINE_ACCOUNT), ...tinyGameFiles(jars), "instances/bare/instance.json": BARE },
      });
      await page.getByTestId("home-aside").waitFor();
      for (const id of ["library-search", "library-import", "library-new-instance"]) assert.deepEqual(await unusable(page, id), [], id);
      assert.equal(await page.getByTestId("library-new-instance").innerText(), text(c, "sidebar.newInstance"));
      await page.screenshot({ path: join(shots, `walk-home-header-${language}.png`) });

      // Play on a card that cannot start: the refusal and its way out, on the screen of the card.
      for (const view of ["home", "instances"]) {
        await page.getByTestId(`rail-${view}`).click();
        const card = page.getByTestId("instance-card").filter({ hasText: "Bare Game" });
        await card.scrollIntoViewIfNeeded();
        await card.hover();
        await card.getByTestId("instance-card-play").click();
        const banner = page.getByTestId("launch-problem");
        await banner.getByTestId("java-rescue-download").waitFor();
        assert.ok((await banner.getByTestId("launch-problem-message").innerText()).includes(text(c, "errors.managedJavaMissing")), view);
        assert.equal(await banner.getByTestId("java-rescue-download").innerText(), text(c, "java.rescue.download"));
        assert.deepEqual(await unusable(page, "java-rescue-download"), [], `${view}: Download Java`);
        await page.screenshot({ path: join(shots, `walk-card-play-refused-${view}-${language}.png`) });
        await banner.getByTestId("launch-problem-dismiss").click();
        await banner.waitFor({ state: "detached" });
      }
      assert.deepEqual(problems.filter((p) => !/Failed to load resource/.test(p)), []);
    });
  }
});

