// A player's walk through the instance screens on the real `quarnel --headless`, offline, in
// both languages, over two hand-made instances (walk-fixture.mjs): the version list and its
// retries, the Logs button and its diagnosis, the log viewer's own words, the Screenshots tab,
// a failed install in the operations panel and a keyring that does not answer. Then every tour
// step by step, the notices beside the instance header, and the keyboard's way round the shell.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { browserPerFile, reachable, shots } from "./browser.mjs";
import { CONTEXTUAL_TOURS, openQuarnel } from "./quarnel.mjs";
import { catalogueJars, depsFiles, jar, startModrinth } from "./deps-fixture.mjs";
import { OFFLINE, files, writeWalk } from "./walk-fixture.mjs";
import { eventually, waitFor } from "./wait.mjs";

const shared = browserPerFile({ before, after, afterEach });
const here = dirname(fileURLToPath(import.meta.url));
const catalogue = (language) => JSON.parse(readFileSync(join(here, "..", "..", "src", "lib", "i18n", "locales", `${language}.json`), "utf8"));
const text = (dict, key) => key.split(".").reduce((d, k) => d[k], dict);
const shot = (page, name, language) => page.screenshot({ path: join(shots, `screens-${name}-${language}.png`) });

/** The program offline over the walk's instances, on the page of `active`. */
async function walk(language, active = "van") {
  const requests = [];
  const asked = [];
  const opened = await openQuarnel(shared, {
    language,
    files,
    env: OFFLINE,
    prepare: async (q) => {
      writeWalk(q.dataRoot);
      assert.equal((await q.call("set_active_instance", { id: active }))[0], 200);
    },
    route: (page) => page.on("request", (r) => {
      const command = decodeURIComponent(new URL(r.url()).pathname).replace(/^\/ipc\//, "");
      asked.push(command);
      if (command === "list_versions") requests.push(Date.now());
    }),
  });
  const { page } = opened;
  const name = active === "van" ? "Vanilla Walk" : "Fabric Walk";
  await page.getByTestId("rail-instances").click();
  await page.getByTestId("instance-card").filter({ hasText: name }).getByTestId("instance-card-open").click();
  await page.getByTestId("instance-page").waitFor();
  return { ...opened, requests, asked, c: catalogue(language) };
}

describe("the instance screens, offline", () => {
  for (const language of ["en", "ru"]) {
    it(`retries the version list, opens the game's log with one diagnosis, and words it all in the interface language (${language})`, async () => {
      const { page, problems, requests, c } = await walk(language);
      const heading = text(c, "page.overview.versionListFailed");
      const overview = page.getByTestId("instance-overview");
      await overview.getByText(heading).waitFor();
      // Worded after the saved language applied: no English under a Russian heading.
      if (language === "ru") assert.doesNotMatch(await overview.innerText(), /Couldn't|connect/);
      // The retries after 2 and 5 seconds happen, without a page error.
      await waitFor(() => requests.length >= 3, { what: "three version-list requests" });
      await shot(page, "overview", language);

      // Logs opens the newest game log, not the launcher's own, with the out-of-memory card once.
      await page.getByTestId("instance-logs").click();
      const viewer = page.getByTestId("logs-viewer");
      await viewer.getByTestId("log-text").waitFor();
      assert.match(await viewer.locator("[data-testid=log-row].on").innerText(), /latest\.log/);
      await viewer.getByTestId("diagnosis-banner").or(viewer.getByTestId("file-diagnosis")).first().waitFor();
      await page.waitForTimeout(500);
      assert.equal((await viewer.getByTestId("diagnosis-banner").count()) + (await viewer.getByTestId("file-diagnosis").count()), 1);
      // Lines before any tag, and the read caps, in the interface language.
      assert.match(await viewer.getByTestId("logs-level-other").innerText(), new RegExp(`^${text(c, "logs.toolbar.levelOther")} 1$`));
      const caps = await viewer.getByTestId("logs-cap").locator("option").allInnerTexts();
      assert.deepEqual(caps, language === "ru" ? ["1 МБ", "5 МБ", "25 МБ", "100 МБ"] : ["1 MB", "5 MB", "25 MB", "100 MB"]);
      await shot(page, "logs", language);

      // The crash report's lead section is worded by the page; its own sections keep their names.
      await viewer.locator("[data-testid=log-row]", { hasText: "crash-" }).click();
      await viewer.getByTestId("crash-section").first().waitFor();
      assert.deepEqual(await viewer.locator("[data-testid=crash-section] > summary").allInnerTexts(), [text(c, "logs.toolbar.crashHead"), "System Details"]);
      await shot(page, "crash", language);
      await page.keyboard.press("Escape");
      await viewer.waitFor({ state: "detached" });

      // The Screenshots tab: the grid with the folder button among its controls.
      await page.getByRole("tab", { name: text(c, "nav.screenshots") }).click();
      await page.getByTestId("screenshot-thumb").waitFor();
      await page.getByTestId("screenshots-open-folder").waitFor();
      await shot(page, "screenshots", language);

      // Installing offline fails: the finished row says why, not the last step it reached.
      await page.getByTestId("instance-install").click();
      await page.getByTestId("instance-install").waitFor();
      await page.getByTestId("ops-button").click();
      const row = page.locator("[data-testid=ops-row][data-state=failed]");
      await row.waitFor();
      const reason = await row.getByTestId("ops-row-reason").innerText();
      assert.ok(!reason.startsWith(`${text(c, "tasks.panel.failed")}:`), reason);
      assert.ok(reason.length > 4, reason);
      assert.doesNotMatch(await row.innerText(), new RegExp(text(c, "install.phase.manifest")));
      await shot(page, "ops-failed", language);
      assert.deepEqual(problems.filter((p) => !/Failed to load resource/.test(p)), []);
    });

    it(`shows the empty Screenshots tab with its folder button and words a silent keyring (${language})`, async () => {
      const { page, problems, asked, c } = await walk(language, "fab");
      // The jar that needs fabric-api: the report asks the catalogues' caches for the missing
      // dependency's name rather than showing its id only.
      await page.getByRole("tab", { name: text(c, "nav.addons") }).click();
      await page.getByTestId("deps-violation").first().waitFor();
      await waitFor(() => asked.includes("mods_resolve_dep_names"), { what: "the missing dependency's name to be asked for" });
      // The Forge jar is incompatible here: the toolbar offers the migration plan for it.
      const fix = page.getByTestId("updates-fix");
      await fix.waitFor();
      assert.equal(await fix.innerText(), text(c, "mods.preflight.fixIncompatible").replace("{count}", "1"));
      await shot(page, "deps-report", language);
      await page.getByRole("tab", { name: text(c, "nav.screenshots") }).click();
      const empty = page.getByTestId("screenshots-empty");
      await empty.getByText(text(c, "screenshots.emptyTab")).waitFor();
      await empty.getByTestId("screenshots-open-folder").waitFor();
      await shot(page, "screenshots-empty", language);

      // No keyring answers on this machine: advice in the interface language, the system's words
      // folded away, and no saving.
      await page.getByTestId("open-settings").click();
      await page.locator("#settings-tab-integrations").click();
      const detail = page.getByTestId("curseforge-key-detail");
      await detail.waitFor();
      assert.equal(await detail.innerText(), text(c, "settings.curseforge.keyringUnavailable"));
      assert.equal(await page.getByTestId("curseforge-key-input").isDisabled(), true);
      assert.equal(await page.getByTestId("curseforge-key-save").isDisabled(), true);
      await shot(page, "keyring", language);
      assert.deepEqual(problems.filter((p) => !/Failed to load resource/.test(p)), []);
    });
  }
});

/** Whether an element marked `attr`=`value` lies inside the window (one taller than the window
 * with its top in view). */
const onScreenIn = ([a, v]) => [...document.querySelectorAll(`[${a}="${v}"]`)].some((el) => {
  const r = el.getBoundingClientRect();
  const bottom = r.height > innerHeight ? r.top + 1 : r.bottom;
  return r.width > 0 && r.height > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth && bottom <= innerHeight;
});
const onScreen = (page, attr, value) => page.evaluate(onScreenIn, [attr, value]);


/** Steps through the contextual tour on screen to its end, checking each step's target, its way
 * out and the language switch; returns the targets in order. With `language` each step is
 * photographed. */
async function walkContextual(page, label, language) {
  const pop = page.getByTestId("contextual-tour");
  await pop.waitFor();
  const total = Number(/(\d+)\D*$/.exec(await pop.locator(".counter").innerText())[1]);
  // The next screen's tour may follow at once: this one is known by its layer.
  const layer = await pop.getAttribute("aria-labelledby");
  const targets = [];
  for (let i = 0; i < total; i++) {
    await pop.locator(".counter").filter({ hasText: new RegExp(`\\b${i + 1}\\D+${total}\\b`) }).waitFor();
    const target = await pop.getAttribute("data-step");
    targets.push(target);
    await page.locator("[data-testid=contextual-tour][data-targeted=true]").waitFor().catch(() => assert.fail(`${label}: step ${i + 1} (${target}) highlights nothing`));
    // A reveal step may still be scrolling its target into view.
    await page.waitForFunction(onScreenIn, ["data-tour-ctx", target]).catch(() => assert.fail(`${label}: step ${i + 1} (${target}) is off screen`));
    assert.ok(await reachable(page, "language-switcher"), `${label}: step ${i + 1} covers the language switch`);
    if (i < total - 1) assert.ok(await pop.locator(".skip").isVisible(), `${label}: step ${i + 1} has no Skip`);
    if (i === 0) assert.equal(await page.getByTestId("contextual-tour-back").count(), total > 1 ? 1 : 0, `${label}: Back on a one-step tour`);
    if (language) await shot(page, `tour-${target}`, language);
    await pop.locator("[data-primary]").click();
  }
  await page.locator(`[aria-labelledby="${layer}"]`).waitFor({ state: "detached" });
  return targets;
}

const SERVER = { id: "Lobby", name: "Lobby", mc_version: "1.20.4", loader: "vanilla", loader_version: null, max_heap_mb: 1024, extra_jvm_args: "", created_unix_ms: 1700000000000, eula_accepted: true };
const seen = (page, area) => page.evaluate((key) => localStorage.getItem(key), `quarnel.tour.${area}.${CONTEXTUAL_TOURS[area]}.done`);

/** The controls marked `attr`=`value` or inside such an element that the tour popover lies over. */
const underPopover = (page, attr, value) =>
  page.evaluate(([a, v]) => {
    const pop = document.querySelector("[data-testid=tour-popover]").getBoundingClientRect();
    const meet = (r) => r.width > 0 && r.height > 0 && r.left < pop.right && pop.left < r.right && r.top < pop.bottom && pop.top < r.bottom;
    const controls = "h2, button, input, select";
    return [...document.querySelectorAll(`[${a}="${v}"]`)].flatMap((el) => [...(el.matches(controls) ? [el] : []), ...el.querySelectorAll(controls)])
      .filter((el) => meet(el.getBoundingClientRect())).map((el) => el.getAttribute("data-testid") ?? el.outerHTML.slice(0, 80));
  }, [attr, value]);

// The window opens at 820x520; the browser tests' own size is 1200x760.
const WINDOW = { width: 820, height: 520 };
const sized = (language, viewport) => (viewport ? `${language}-${viewport.width}x${viewport.height}` : language);

describe("tours", () => {
  for (const language of ["en", "ru"]) for (const viewport of [undefined, { width: 1024, height: 700 }, WINDOW]) {
    it(`walks the first-run tour on a fresh data root with a way out and the language switch on every step (${sized(language, viewport)})`, async () => {
      const c = catalogue(language);
      const other = language === "en" ? "ru" : "en";
      const tag = sized(language, viewport);
      const { page, problems } = await openQuarnel(shared, { language, tour: true, viewport });
      const pop = page.getByTestId("tour-popover");
      await pop.waitFor();
      // The chooser offers its two levels, and Skip from the first step on.
      assert.equal(await pop.getAttribute("data-step"), "chooser");
      assert.equal(await page.getByTestId("tour-back").count(), 0);
      assert.ok(await page.getByTestId("tour-skip").isVisible());
      // The language switch stays above the shade: the tour rewords itself and goes on.
      assert.ok(await reachable(page, "language-switcher"), "the shade covers the language switch");
      await page.getByTestId("language-switcher").click();
      await page.getByTestId(`language-${other}`).click();
      await pop.getByText(text(catalogue(other), "onboarding.chooser.title")).waitFor();
      await shot(page, "tour-language", tag);
      await page.getByTestId("language-switcher").click();
      await page.getByTestId(`language-${language}`).click();
      await pop.getByText(text(c, "onboarding.chooser.title")).waitFor();

      await page.getByTestId("tour-level-basic").click();
      const order = ["welcome", "signIn", "pickInstance", "instanceSettings", "installPlay", "browseMods", "importModpacks"];
      const targets = { signIn: "account-section", pickInstance: "instance-picker", instanceSettings: "tab-settings", installPlay: "play-btn", browseMods: "tab-mods", importModpacks: "open-modpacks" };
      // What a step's words send the player to.
      const named = { installPlay: ["tab-settings"] };
      for (const id of order) {
        await page.locator(`[data-testid=tour-popover][data-step=${id}]`).waitFor();
        assert.ok(await reachable(page, "language-switcher"), `step ${id}: the shade covers the language switch`);
        if (id !== "importModpacks") assert.ok(await page.getByTestId("tour-skip").isVisible(), `step ${id} has no Skip`);
        // Tab goes round the step's buttons and the language switch.
        if (id === "welcome") {
          await page.getByTestId("tour-next").focus();
          await page.keyboard.press("Tab");
          assert.equal(await page.evaluate(() => document.activeElement.getAttribute("data-testid")), "language-switcher");
          await page.keyboard.press("Tab");
          assert.equal(await page.evaluate(() => document.activeElement.getAttribute("data-testid")), "tour-skip");
        }
        if (targets[id]) {
          await page.locator("[data-testid=tour-popover][data-targeted=true]").waitFor().catch(() => assert.fail(`step ${id} highlights nothing`));
          assert.ok(await onScreen(page, "data-tour", targets[id]), `step ${id}: its target is off screen`);
          if (id === "signIn") {
            assert.deepEqual(await page.getByTestId("tour-spotlight").evaluate((el) => [getComputedStyle(el).animationName, getComputedStyle(el).animationDuration]),
              ["fade-in", "0.22s"], "the spotlight fades in");
          }
          // No step lies over the controls of what it points at (the library is too wide to have
          // its step beside it).
          assert.deepEqual(await underPopover(page, "data-tour", targets[id]), [], `step ${id} covers its target's controls`);
        }
        for (const what of named[id] ?? []) {
          assert.ok(await onScreen(page, "data-tour", what), `step ${id}: ${what}, which it names, is off screen`);
          assert.deepEqual(await underPopover(page, "data-tour", what), [], `step ${id} covers ${what}, which it names`);
        }
        if (id === "pickInstance") await shot(page, "tour-pick-instance", tag);
        // The seeded instance has no version yet: its Play is dimmed, and the step says what to do
        // first, by what Play does rather than how it looks.
        if (id === "installPlay") {
          await pop.getByText(text(c, "onboarding.tour.installPlay.noVersionBasic")).waitFor();
          assert.equal(await pop.locator("h2").innerText(), text(c, "onboarding.tour.installPlay.noVersionTitleBasic"));
          assert.doesNotMatch(await pop.innerText(), /gr[ae]y|colou?r|сер[аоыу]|цвет/i);
          await shot(page, "tour-play-no-version", tag);
        }
        await page.getByTestId(id === "importModpacks" ? "tour-finish" : "tour-next").click();
      }
      await pop.waitFor({ state: "detached" });
      assert.deepEqual(problems.filter((p) => !/Failed to load resource/.test(p)), []);
    });
  }
  for (const language of ["en", "ru"]) for (const viewport of [undefined, WINDOW]) {
    it(`points every step of every screen's tour at an element on screen and leaves the scroll as it found it (${sized(language, viewport)})`, async () => {
      const c = catalogue(language);
      const tag = sized(language, viewport);
      const scratch = mkdtempSync(join(tmpdir(), "quarnel-tours-"));
      shared.running.add(() => rmSync(scratch, { recursive: true, force: true }));
      // The dependencies view needs the catalogue's word on what a mod requires.
      const modrinth = await startModrinth(scratch);
      shared.running.add(modrinth.stop);
      const { page, problems } = await openQuarnel(shared, {
        language, viewport, contextualTours: true,
        files: { ...files, ...depsFiles(language), "servers/Lobby/server.json": JSON.stringify(SERVER) },
        env: { QUARNEL_TEST_HOST_MAP: `api.modrinth.com=${modrinth.base},cdn.modrinth.com=${modrinth.base}` },
        prepare: async (q) => {
          writeWalk(q.dataRoot);
          const mods = catalogueJars(q.dataRoot);
          jar(join(mods, "lamps.jar"), { "fabric.mod.json": JSON.stringify({ schemaVersion: 1, id: "lamps", name: "Lamps", version: "1.0.0" }), "assets/lamps/lang/en_us.json": JSON.stringify({ "block.lamps.candle": "Candle" }) });
          assert.equal((await q.call("set_active_instance", { id: "deps" }))[0], 200);
        },
      });
      const open = async (name) => {
        await page.getByTestId("rail-instances").click();
        await page.getByTestId("instance-card").filter({ hasText: name }).getByTestId("instance-card-open").click();
        await page.getByTestId("instance-page").waitFor();
      };
      const tab = (key) => page.getByRole("tab", { name: text(c, key), exact: true });

      // The instance screens: the Overview's translation row (below a small window's edge until
      // its step brings it up) and the dialog it opens.
      await open("Deps Pack");
      await walkContextual(page, "overview", tag);
      await page.getByTestId("overview-l10n").click();
      await page.getByTestId("l10n-dialog").waitFor();
      await walkContextual(page, "translations");
      // The focus the tour took comes back into the dialog under it.
      await page.waitForFunction(() => !!document.activeElement?.closest("[data-testid=l10n-dialog]"))
        .catch(() => assert.fail("the focus did not come back into the translations dialog"));
      await page.keyboard.press("Escape");
      await page.getByTestId("l10n-dialog").waitFor({ state: "detached" });

      // Settings scrolls to its lower cards and puts the page back where it was.
      const scrolled = () => page.getByTestId("content").evaluate((main) => main.scrollTop);
      // As the player has the page when pressing the tab, which the press itself does not scroll.
      const settingsTab = page.getByRole("tab", { name: text(c, "instance.settings.tabAria") });
      await settingsTab.scrollIntoViewIfNeeded();
      const before = await scrolled();
      await settingsTab.click();
      const walked = await walkContextual(page, "instance settings");
      assert.equal(walked.at(-1), "settings-danger");
      assert.equal(await scrolled(), before, "the page stays scrolled after the Settings tour");
      assert.ok(await onScreen(page, "data-testid", "instance-page-name"), "the header is off screen after the Settings tour");
      await shot(page, "tour-settings-after", tag);

      await tab("nav.worlds").click();
      await walkContextual(page, "worlds");
      await tab("nav.addons").click();
      await walkContextual(page, "add-ons");
      await walkContextual(page, "dependencies");

      await open("Vanilla Walk");
      await page.getByTestId("instance-logs").click();
      await walkContextual(page, "logs");
      await page.waitForFunction(() => !!document.activeElement?.closest("[data-testid=logs-viewer]"))
        .catch(() => assert.fail("the focus did not come back into the log viewer"));
      await page.keyboard.press("Escape");
      await page.getByTestId("logs-viewer").waitFor({ state: "detached" });

      await page.getByTestId("rail-browse").click();
      await walkContextual(page, "modpacks");

      // The Hosting tab with a server: its page's tour and the tab's own, one after the other.
      await page.getByTestId("rail-servers").click();
      await page.getByTestId("servers-tab-hosting").click();
      await page.getByTestId("server-workspace").waitFor();
      await walkContextual(page, "hosting", tag);
      await walkContextual(page, "hosting", tag);
      await page.locator("#server-panel-tab-addons").click();
      await walkContextual(page, "server add-ons", tag);

      for (const area of Object.keys(CONTEXTUAL_TOURS)) assert.equal(await seen(page, area), "1", `the ${area} tour was not walked`);
      assert.deepEqual(problems.filter((p) => !/Failed to load resource/.test(p)), []);
    });
  }
});

describe("notices", () => {
  for (const language of ["en", "ru"]) {
    it(`keep off the instance header's actions and the button that made them, at most three, and warnings leave by themselves (${language})`, async () => {
      const { page, problems } = await walk(language);
      // The Worlds tab words a world it could not import as a notice (a folder no program opens
      // is worded in place).
      await page.getByRole("tab", { name: text(catalogue(language), "nav.worlds") }).click();
      const fromFolder = page.getByTestId("worlds-from-folder").first();
      await fromFolder.waitFor();
      // No typed folder is there: each import leaves a warning. Three are kept, and as many of
      // the newest show as fit where they cover nothing.
      const notices = page.getByTestId("toast");
      for (let i = 1; i <= 4; i++) {
        await fromFolder.click();
        const typed = page.getByTestId("worlds-typed-path");
        await typed.getByTestId("worlds-typed-path-input").fill(`/nowhere/${"a-folder-name-without-spaces-".repeat(4)}${i}`);
        await typed.getByTestId("worlds-typed-path-use").click();
        await notices.nth(Math.min(i, 3) - 1).waitFor({ state: "attached" });
      }
      await eventually(async () => assert.equal(await notices.count(), 3));
      assert.ok(await notices.last().isVisible(), "the newest notice is hidden");
      // A path with no spaces wraps inside its notice, whose close button stays in the window.
      const fits = await page.evaluate(() => [...document.querySelectorAll("[data-testid=toast]")].filter((t) => t.checkVisibility()).map((t) => t.scrollWidth <= t.clientWidth && t.querySelector("button").getBoundingClientRect().right <= innerWidth));
      assert.ok(fits.length > 0 && fits.every(Boolean), `notices that overflow: ${JSON.stringify(fits)}`);
      for (const id of ["instance-logs", "instance-install", "worlds-from-folder", "worlds-open-saves"]) {
        assert.ok(await reachable(page, id), `a notice covers ${id} (corner ${await page.getByTestId("toasts").getAttribute("data-corner")})`);
      }
      await shot(page, "notices", language);
      // The pointer rests elsewhere: the warnings time out.
      await page.mouse.move(600, 400);
      await notices.first().waitFor({ state: "detached" });
      await page.waitForFunction(() => document.querySelectorAll("[data-testid=toast]").length === 0);
      assert.deepEqual(problems.filter((p) => !/Failed to load resource/.test(p)), []);
    });
  }
});

/** The test id (or tag) and landmark of the focused element. */
const focused = (page) => page.evaluate(() => {
  const a = document.activeElement;
  return { id: a?.getAttribute("data-testid") ?? a?.tagName, region: ["main", "nav", "header"].find((r) => a?.closest(r))?.toUpperCase() ?? "" };
});

describe("keyboard", () => {
  for (const language of ["en", "ru"]) {
    it(`reaches the title bar and the rail before the page, skips to the page, and moves focus into and out of the account popover and the New-server wizard (${language})`, async () => {
      const c = catalogue(language);
      const { page, problems } = await openQuarnel(shared, { language });
      // The first stop: the skip link, shown while focused.
      await page.keyboard.press("Tab");
      assert.equal((await focused(page)).id, "skip-to-page");
      const skip = page.getByTestId("skip-to-page");
      // The saved language may apply a moment after the page is up.
      await eventually(async () => assert.equal(await skip.innerText(), text(c, "shell.skipToPage")));
      assert.ok((await skip.boundingBox()).width > 20);
      await shot(page, "skip-link", language);
      const stops = [];
      for (let i = 0; i < 30; i++) {
        await page.keyboard.press("Tab");
        stops.push((await focused(page)).region);
      }
      const first = (region) => stops.indexOf(region);
      assert.ok(first("HEADER") >= 0 && first("HEADER") < first("NAV") && first("NAV") < first("MAIN"), stops.join(" "));
      // Enter on it puts the next Tab inside the page.
      await skip.focus();
      await page.keyboard.press("Enter");
      assert.equal((await focused(page)).id, "content");
      await page.keyboard.press("Tab");
      assert.equal((await focused(page)).region, "MAIN");

      // The account popover takes focus and gives it back.
      await page.getByTestId("account-button").focus();
      await page.keyboard.press("Enter");
      await page.getByTestId("account-popover").waitFor();
      assert.ok(await page.evaluate(() => !!document.activeElement?.closest("[data-testid=account-popover]")), "focus stayed outside the account popover");
      await page.keyboard.press("Escape");
      await page.getByTestId("account-popover").waitFor({ state: "detached" });
      assert.equal((await focused(page)).id, "account-button");

      // The New-server wizard opened with Enter: focus on its name, Escape closes it and goes back.
      await page.getByTestId("rail-servers").click();
      await page.getByTestId("servers-tab-hosting").click();
      await page.getByTestId("servers-create").focus();
      await page.keyboard.press("Enter");
      await page.getByTestId("server-wizard").waitFor();
      assert.equal((await focused(page)).id, "wizard-name");
      await shot(page, "server-wizard-focus", language);
      await page.keyboard.press("Escape");
      await page.getByTestId("server-wizard").waitFor({ state: "detached" });
      assert.equal((await focused(page)).id, "servers-create");
      assert.deepEqual(problems.filter((p) => !/Failed to load resource/.test(p)), []);
    });
  }
});
