// A player's walk through the instance screens on the real `quarnel --headless`, offline, in
// both languages, over two hand-made instances (walk-fixture.mjs): the version list and its
// retries, the Logs button and its diagnosis, the log viewer's own words, the Screenshots tab,
// a failed install in the operations panel and a keyring that does not answer.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { browserPerFile, shots } from "./browser.mjs";
import { openQuarnel } from "./quarnel.mjs";
import { OFFLINE, files, writeWalk } from "./walk-fixture.mjs";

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
      const deadline = Date.now() + 15_000;
      while (requests.length < 3 && Date.now() < deadline) await page.waitForTimeout(250);
      assert.ok(requests.length >= 3, `only ${requests.length} version-list requests`);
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
      await page.getByRole("tab", { name: text(c, "instancePage.tab.screenshots") }).click();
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
      await page.getByRole("tab", { name: text(c, "instancePage.tab.addons") }).click();
      await page.getByTestId("deps-violation").first().waitFor();
      const deadline = Date.now() + 5000;
      while (!asked.includes("mods_resolve_dep_names") && Date.now() < deadline) await page.waitForTimeout(100);
      assert.ok(asked.includes("mods_resolve_dep_names"), "the missing dependency's name was never asked for");
      // The Forge jar is incompatible here: the toolbar offers the migration plan for it.
      const fix = page.getByTestId("updates-fix");
      await fix.waitFor();
      assert.equal(await fix.innerText(), text(c, "mods.migration.openBtn"));
      await shot(page, "deps-report", language);
      await page.getByRole("tab", { name: text(c, "instancePage.tab.screenshots") }).click();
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

/** Whether the first on-screen element marked `attr`=`value` lies inside the window. */
const onScreen = (page, attr, value) =>
  page.evaluate(([a, v]) => [...document.querySelectorAll(`[${a}="${v}"]`)].some((el) => {
    const r = el.getBoundingClientRect();
    return r.width > 0 && r.height > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;
  }), [attr, value]);

/** Steps through the contextual tour on screen to its end, checking each step's target. */
async function walkContextual(page, label) {
  const pop = page.getByTestId("contextual-tour");
  await pop.waitFor();
  const total = Number(/(\d+)\D*$/.exec(await pop.locator(".counter").innerText())[1]);
  for (let i = 0; i < total; i++) {
    const target = await pop.getAttribute("data-step");
    await page.locator("[data-testid=contextual-tour][data-targeted=true]").waitFor({ timeout: 3000 }).catch(() => assert.fail(`${label}: step ${i + 1} (${target}) highlights nothing`));
    assert.ok(await onScreen(page, "data-tour-ctx", target), `${label}: step ${i + 1} (${target}) is off screen`);
    if (i === 0) assert.equal(await page.getByTestId("contextual-tour-back").count(), total > 1 ? 1 : 0, `${label}: Back on a one-step tour`);
    await pop.locator("[data-primary]").click();
  }
  await pop.waitFor({ state: "detached" });
}

describe("tours", () => {
  for (const language of ["en", "ru"]) {
    it(`points every step of the first-run tour and of the instance screens' tours at an element on screen (${language})`, async () => {
      const c = catalogue(language);
      const { page, problems } = await openQuarnel(shared, { language, files, tour: true, contextualTours: true, prepare: async (q) => {
        writeWalk(q.dataRoot);
        assert.equal((await q.call("set_active_instance", { id: "van" }))[0], 200);
      } });
      const pop = page.getByTestId("tour-popover");
      await pop.waitFor();
      // The chooser offers its two levels only.
      assert.equal(await pop.getAttribute("data-step"), "chooser");
      assert.equal(await page.getByTestId("tour-back").count(), 0);
      assert.equal(await page.getByTestId("tour-skip").count(), 0);
      await page.getByTestId("tour-level-basic").click();
      const order = ["welcome", "signIn", "pickInstance", "instanceSettings", "installPlay", "browseMods", "importModpacks"];
      const targets = { signIn: "account-section", pickInstance: "instance-picker", instanceSettings: "tab-settings", installPlay: "play-btn", browseMods: "tab-mods", importModpacks: "open-modpacks" };
      for (const id of order) {
        await page.locator(`[data-testid=tour-popover][data-step=${id}]`).waitFor();
        if (targets[id]) {
          await page.locator("[data-testid=tour-popover][data-targeted=true]").waitFor({ timeout: 3000 }).catch(() => assert.fail(`step ${id} highlights nothing`));
          assert.ok(await onScreen(page, "data-tour", targets[id]), `step ${id}: its target is off screen`);
        }
        if (id === "browseMods") await shot(page, "tour-mods", language);
        await page.getByTestId(id === "importModpacks" ? "tour-finish" : "tour-next").click();
      }
      await pop.waitFor({ state: "detached" });

      // The instance page's own tours, each walked to its end.
      await page.getByTestId("instance-page").waitFor();
      await page.getByRole("tab", { name: text(c, "instance.settings.tabAria") }).click();
      await walkContextual(page, "instance settings");
      await page.getByRole("tab", { name: text(c, "nav.worlds") }).click();
      await walkContextual(page, "worlds");
      await page.getByRole("tab", { name: text(c, "instancePage.tab.addons") }).click();
      await walkContextual(page, "add-ons");
      await page.getByTestId("instance-logs").click();
      await walkContextual(page, "logs");
      assert.deepEqual(problems.filter((p) => !/Failed to load resource/.test(p)), []);
    });
  }
});
