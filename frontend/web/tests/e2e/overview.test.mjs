// The instance Overview on the real `quarnel --headless`: the mods section and the status of an
// instance whose mods stop the game, a vanilla instance with mods, Optimise against a stand-in
// Modrinth, and the per-screen tours of the Settings and Add-ons tabs, shown once and not again
// after closing.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { createServer } from "node:http";
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { browserPerFile, shots } from "./browser.mjs";
import { openQuarnel, skipContextualTours } from "./quarnel.mjs";
import { depsFiles, depsJars, jar } from "./deps-fixture.mjs";
import { eventually } from "./wait.mjs";

const shared = browserPerFile({ before, after, afterEach });
const locale = (language) => JSON.parse(readFileSync(new URL(`../../src/lib/i18n/locales/${language}.json`, import.meta.url), "utf8"));

const TEXTS = {
  en: {
    wontStart: "The game won't start",
    blocking: "2 mods will stop the game from starting",
    blockingThree: "3 mods will stop the game from starting",
    vanilla: "No mod loader selected — 1 installed mod will not load. Pick a loader on the instance's Settings tab.",
    optimiseTip: "Add a mod loader (Fabric/Forge/…) to use Optimise",
    optimiseTitle: "Optimise performance",
    notForVersion: "No build for Minecraft 1.21.1",
    install: "Install 2",
    installNone: "Install 0",
    done: "Optimise done — installed 2, skipped 0",
    step: (n, total) => `Step ${n} of ${total}`,
    next: "Next",
    gotIt: "Got it",
    skip: "Skip",
    settingsTab: ["Settings", "Instance settings"],
  },
  ru: {
    wontStart: "Игра не запустится",
    blocking: "2 мода не дадут игре запуститься",
    blockingThree: "3 мода не дадут игре запуститься",
    vanilla: "Загрузчик модов не выбран — 1 установленный мод не загрузится. Выберите загрузчик на вкладке «Настройки» сборки.",
    optimiseTip: "Чтобы оптимизировать сборку, добавьте загрузчик модов (Fabric, Forge…)",
    optimiseTitle: "Оптимизация производительности",
    notForVersion: "Нет сборки для Minecraft 1.21.1",
    install: "Установить (2)",
    installNone: "Установить (0)",
    done: "Оптимизация готова — установлено: 2, пропущено: 0",
    step: (n, total) => `Шаг ${n} из ${total}`,
    next: "Далее",
    gotIt: "Понятно",
    skip: "Пропустить",
    settingsTab: ["Настройки", "Настройки сборки"],
  },
};

async function openInstance(page, name) {
  await page.getByTestId("rail-instances").click();
  await page.getByTestId("instance-card").filter({ hasText: name }).getByTestId("instance-card-open").click();
  // The page keeps the tab it showed for the instance before.
  await page.locator("#instance-tab-panel-tab-overview").click();
  await page.getByTestId("instance-overview").waitFor();
}
const stat = (page, id) => page.getByTestId(`overview-mods-${id}`).locator("dd");

/** A vanilla instance holding one hand-placed mod. */
function vanillaFiles(files, language) {
  files["instances/plain/instance.json"] = JSON.stringify({ id: "plain", name: "Plain", mc_version: "1.21.1", loader: "vanilla", max_heap_mb: 1024, extra_jvm_args: "", created_unix_ms: 1700000000001 });
  files["app.json"] = JSON.stringify({ general: { language } });
  return files;
}

/**
 * Modrinth with builds for 1.21.1 Fabric of two of the performance mods (Sodium and Lithium, by
 * their project ids), or with `none` of them; every other project has none.
 */
async function startModrinth(scratch, { none = false } = {}) {
  const offered = none ? {} : { AANobbMI: { slug: "sodium", title: "Sodium" }, gvQqBUqZ: { slug: "lithium", title: "Lithium" } };
  const files = {};
  for (const [id, p] of Object.entries(offered)) {
    const path = join(scratch, `${p.slug}.jar`);
    jar(path, { "fabric.mod.json": JSON.stringify({ schemaVersion: 1, id: p.slug, name: p.title, version: "1.0.0" }) });
    files[id] = readFileSync(path);
  }
  let base = "";
  const version = (id) => ({
    id: `${id}-v1`, project_id: id, name: `${offered[id].title} 1.0`, version_number: "1.0.0", game_versions: ["1.21.1"], loaders: ["fabric"],
    date_published: "2026-01-01T00:00:00Z", changelog: null, status: "listed", dependencies: [],
    files: [{ url: `${base}/cdn/${id}.jar`, filename: `${offered[id].slug}.jar`, hashes: { sha1: createHash("sha1").update(files[id]).digest("hex") }, size: files[id].length, primary: true }],
  });
  const project = (id) => ({ id, slug: offered[id].slug, title: offered[id].title, description: "", body: "", icon_url: null, downloads: 1, source_url: null, wiki_url: null, team: "t", gallery: [], loaders: ["fabric"], categories: [], additional_categories: [] });
  const server = createServer((req, res) => {
    const url = new URL(req.url, "http://x");
    const json = (status, body) => (res.writeHead(status, { "Content-Type": "application/json" }), res.end(JSON.stringify(body)));
    const ids = () => JSON.parse(url.searchParams.get("ids") ?? "[]");
    let m;
    if ((m = /^\/v2\/project\/([^/]+)\/version$/.exec(url.pathname))) return json(200, offered[m[1]] ? [version(m[1])] : []);
    if ((m = /^\/v2\/project\/([^/]+)$/.exec(url.pathname))) return offered[m[1]] ? json(200, project(m[1])) : json(404, {});
    if ((m = /^\/v2\/version\/([^/]+)$/.exec(url.pathname))) return offered[m[1].replace(/-v1$/, "")] ? json(200, version(m[1].replace(/-v1$/, ""))) : json(404, {});
    if (url.pathname === "/v2/projects") return json(200, ids().filter((id) => offered[id]).map(project));
    if (url.pathname === "/v2/versions") return json(200, ids().map((v) => v.replace(/-v1$/, "")).filter((id) => offered[id]).map(version));
    if (url.pathname === "/v2/version_files") return json(200, {});
    if ((m = /^\/cdn\/(.+)\.jar$/.exec(url.pathname)) && files[m[1]]) return res.writeHead(200, { "Content-Type": "application/java-archive" }), res.end(files[m[1]]);
    json(404, { error: "not_found" });
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  base = `http://127.0.0.1:${server.address().port}`;
  return { base, stop: () => new Promise((r) => server.close(r)) };
}

for (const language of ["en", "ru"]) {
  const words = TEXTS[language];
  describe(`instance overview (${language})`, () => {
    it("counts the mods, says the game won't start and why, and warns about mods without a loader", async () => {
      const { page, problems, quarnel } = await openQuarnel(shared, {
        language, files: vanillaFiles(depsFiles(language), language), viewport: { width: 1200, height: 900 }, refusals: true,
        prepare: async (q) => {
          depsJars(q.dataRoot);
          mkdirSync(join(q.dataRoot, "instances", "plain", ".minecraft", "mods"), { recursive: true });
          jar(join(q.dataRoot, "instances", "plain", ".minecraft", "mods", "lone.jar"), { "fabric.mod.json": JSON.stringify({ schemaVersion: 1, id: "lone", name: "Lone", version: "1.0.0" }) });
          assert.equal((await q.call("set_active_instance", { id: "deps" }))[0], 200);
        },
      });
      await openInstance(page, "Deps Pack");
      // The Settings tab shows its short label and is named for what it holds.
      const [label, name] = words.settingsTab;
      assert.equal((await page.getByRole("tab", { name, exact: true }).innerText()).trim(), label);
      // Six jars, one switched off; Gamma (its library is off) and Epsilon (wrong library range) block.
      await page.getByTestId("instance-status").filter({ hasText: words.wontStart }).waitFor();
      // The counts come from the mod listing, which may answer after the status.
      await stat(page, "total").filter({ hasText: /^\d+$/ }).waitFor();
      assert.deepEqual(await Promise.all(["total", "enabled", "disabled", "problems"].map((id) => stat(page, id).innerText())), ["6", "5", "1", "2"]);
      assert.equal(await page.getByTestId("overview-mods-problems").getAttribute("data-tone"), "danger");
      // No update check has run: unknown.
      assert.equal(await stat(page, "updates").innerText(), "—");
      assert.equal((await page.getByTestId("attention-blocking").innerText()).includes(words.blocking), true);
      assert.equal(await page.getByTestId("attention-mayNotWork").count(), 0);
      await page.getByTestId("instance-status").hover();
      await page.getByText(words.blocking).last().waitFor();
      await page.screenshot({ path: join(shots, `overview-blocking-${language}.png`) });

      // A jar put in by hand, which a listing elsewhere takes in: the back end says it reconciled
      // the mods, and the Overview's problems follow without the Add-ons tab ever opening.
      const mods = join(quarnel.dataRoot, "instances", "deps", ".minecraft", "mods");
      jar(join(mods, "zeta.jar"), { "fabric.mod.json": JSON.stringify({ schemaVersion: 1, id: "zeta", name: "Zeta", version: "1.0.0", depends: { nowhere: "*" } }) });
      assert.equal((await quarnel.call("mods_list_installed", { instanceId: "deps" }))[0], 200);
      await stat(page, "problems").filter({ hasText: /^3$/ }).waitFor();
      assert.equal((await page.getByTestId("attention-blocking").innerText()).includes(words.blockingThree), true);
      assert.equal(await page.getByTestId("addons-tab").count(), 0);

      // View opens the installed list filtered to the mods with issues: the two blocking ones.
      const issuesShown = async () => {
        await page.getByTestId("addons-blocking").nth(2).waitFor();
        assert.equal(await page.getByTestId("addons-filter-issues").getAttribute("aria-checked"), "true");
        const files = await page.getByTestId("addons-row").evaluateAll((rows) => rows.map((r) => r.dataset.filename));
        assert.deepEqual(files.sort(), ["epsilon.jar", "gamma.jar", "zeta.jar"]);
        assert.equal(await page.getByTestId("addons-blocking").count(), 3);
      };
      await page.getByTestId("attention-blocking").getByRole("button").click();
      await issuesShown();
      // So does the Problems count.
      await page.locator("#instance-tab-panel-tab-overview").click();
      await page.getByTestId("overview-mods-problems").click();
      await issuesShown();

      // A vanilla instance with an enabled mod: the warning, and Optimise off with its reason.
      await openInstance(page, "Plain");
      await page.getByTestId("overview-vanilla-mods").filter({ hasText: words.vanilla }).waitFor();
      assert.equal(await stat(page, "total").innerText(), "1");
      assert.ok(await page.getByTestId("overview-optimise").isDisabled());
      // The tip opens on the pointer's arrival: a re-render as the listing answers may take it
      // away again, so the pointer comes back until it shows.
      await eventually(async () => {
        await page.mouse.move(0, 0);
        await page.getByTestId("overview-optimise").hover({ force: true });
        await page.getByText(words.optimiseTip).waitFor({ timeout: 5000 });
      });
      await page.screenshot({ path: join(shots, `overview-vanilla-${language}.png`) });
      assert.deepEqual(problems, []);
    });

    it("moves through the tabs with the arrow keys, and keeps a dismissed attention list away for that instance alone after a restart", async () => {
      const files = depsFiles(language);
      files["instances/nover/instance.json"] = JSON.stringify({ id: "nover", name: "No Version", mc_version: "", loader: "vanilla", max_heap_mb: 1024, extra_jvm_args: "", created_unix_ms: 1700000000002 });
      const { page, problems } = await openQuarnel(shared, {
        language, files, viewport: { width: 1200, height: 900 }, refusals: true,
        prepare: async (q) => {
          depsJars(q.dataRoot);
          assert.equal((await q.call("set_active_instance", { id: "deps" }))[0], 200);
        },
      });
      const o = locale(language).page.overview;
      const texts = { show: o.attentionShow, dismiss: o.attentionDismissAria, versionMissing: o.attnPickVersion };
      await openInstance(page, "Deps Pack");
      // The tabs pattern: the arrows go round, Home and End to the ends; the tab reached has the focus.
      const tabOf = (id) => page.locator(`#instance-tab-panel-tab-${id}`);
      await tabOf("overview").focus();
      for (const [key, want, panel] of [["ArrowRight", "addons", "addons-tab"], ["End", "settings", undefined], ["ArrowRight", "overview", "instance-overview"], ["ArrowLeft", "settings", undefined], ["Home", "overview", "instance-overview"]]) {
        await page.keyboard.press(key);
        await page.locator(`#instance-tab-panel-tab-${want}[aria-selected="true"]:focus`).waitFor();
        if (panel) await page.locator("#instance-tab-panel").getByTestId(panel).waitFor();
      }

      const list = page.getByTestId("attention");
      const showButton = page.getByRole("button", { name: texts.show, exact: true });
      await list.getByTestId("attention-blocking").waitFor();
      await list.getByRole("button", { name: texts.dismiss, exact: true }).click();
      await list.waitFor({ state: "detached" });
      await showButton.waitFor();
      await page.screenshot({ path: join(shots, `overview-attention-dismissed-${language}.png`) });
      // Another instance's list still shows.
      await openInstance(page, "No Version");
      await list.getByTestId("attention-versionMissing").filter({ hasText: texts.versionMissing }).waitFor();
      assert.equal(await showButton.count(), 0);

      // The front end starts again: the dismissal holds for Deps Pack only.
      await page.reload();
      await page.getByTestId("content").waitFor();
      await openInstance(page, "No Version");
      await list.getByTestId("attention-versionMissing").waitFor();
      await openInstance(page, "Deps Pack");
      await page.getByTestId("instance-status").filter({ hasText: words.wontStart }).waitFor();
      await showButton.waitFor();
      assert.equal(await list.count(), 0);
      assert.equal(await page.evaluate(() => localStorage.getItem("quarnel.attentionCollapsed")), JSON.stringify(["deps"]));
      await showButton.click();
      await list.getByTestId("attention-blocking").waitFor();
      assert.equal(await showButton.count(), 0);
      assert.equal(await page.evaluate(() => localStorage.getItem("quarnel.attentionCollapsed")), "[]");
      assert.deepEqual(problems, []);
    });

    it("offers the performance mods that fit and installs them one after another", async () => {
      const scratch = mkdtempSync(join(tmpdir(), "quarnel-optimise-"));
      shared.running.add(() => rmSync(scratch, { recursive: true, force: true }));
      const modrinth = await startModrinth(scratch);
      shared.running.add(modrinth.stop);
      const files = depsFiles(language);
      const { page, problems } = await openQuarnel(shared, {
        language, files, viewport: { width: 1200, height: 900 }, refusals: true,
        env: { QUARNEL_TEST_HOST_MAP: `api.modrinth.com=${modrinth.base},cdn.modrinth.com=${modrinth.base}`, DBUS_SESSION_BUS_ADDRESS: "" },
        prepare: async (q) => assert.equal((await q.call("set_active_instance", { id: "deps" }))[0], 200),
      });
      await openInstance(page, "Deps Pack");
      await page.getByTestId("overview-mods-empty").waitFor();
      await page.getByTestId("overview-optimise").click();
      const dialog = page.getByTestId("optimise-dialog");
      await dialog.getByText(words.optimiseTitle).waitFor();
      assert.deepEqual(await dialog.getByTestId("optimise-install").locator("li .title").allInnerTexts(), ["Sodium", "Lithium"]);
      await dialog.getByTestId("optimise-skipped").getByText(words.notForVersion).first().waitFor();
      await page.screenshot({ path: join(shots, `optimise-dialog-${language}.png`) });
      await dialog.getByTestId("optimise-confirm").filter({ hasText: words.install }).click();
      await dialog.waitFor({ state: "detached" });
      await page.getByTestId("toast").filter({ hasText: words.done }).waitFor();
      await stat(page, "total").filter({ hasText: "2" }).waitFor();
      await page.screenshot({ path: join(shots, `optimise-done-${language}.png`) });
      assert.deepEqual(problems, []);
    });

    it("says an instance with nothing to add is already optimised, and installs nothing", async () => {
      const scratch = mkdtempSync(join(tmpdir(), "quarnel-optimise-"));
      shared.running.add(() => rmSync(scratch, { recursive: true, force: true }));
      const modrinth = await startModrinth(scratch, { none: true });
      shared.running.add(modrinth.stop);
      const { page, problems } = await openQuarnel(shared, {
        language, files: depsFiles(language), viewport: { width: 1200, height: 900 }, refusals: true,
        env: { QUARNEL_TEST_HOST_MAP: `api.modrinth.com=${modrinth.base},cdn.modrinth.com=${modrinth.base}`, DBUS_SESSION_BUS_ADDRESS: "" },
        prepare: async (q) => assert.equal((await q.call("set_active_instance", { id: "deps" }))[0], 200),
      });
      const texts = locale(language).optimise;
      await openInstance(page, "Deps Pack");
      await page.getByTestId("overview-optimise").click();
      const dialog = page.getByTestId("optimise-dialog");
      await dialog.getByTestId("optimise-nothing").filter({ hasText: texts.nothingToInstall }).waitFor();
      assert.equal(await dialog.getByTestId("optimise-install").count(), 0);
      const confirm = dialog.getByTestId("optimise-confirm");
      assert.equal((await confirm.innerText()).trim(), words.installNone);
      assert.ok(await confirm.isDisabled());
      await page.screenshot({ path: join(shots, `optimise-nothing-${language}.png`) });
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
      await page.getByTestId("overview-mods-empty").waitFor();
      assert.deepEqual(problems, []);
    });

    it("shows the Settings tab's tour once, and the Add-ons tour with its explanations", async () => {
      // English reads the advanced texts, Russian the basic ones.
      const level = language === "en" ? "advanced" : "basic";
      const files = depsFiles(language);
      files["app.json"] = JSON.stringify({ general: { language, explanation_level: level } });
      const { page, problems } = await openQuarnel(shared, {
        language, files, viewport: { width: 1200, height: 800 }, refusals: true, contextualTours: true,
        // The Overview's own tour (the translation row) is walked by translations.test.mjs.
        route: (page) => skipContextualTours(page, ["overview"]),
        prepare: async (q) => {
          depsJars(q.dataRoot);
          assert.equal((await q.call("set_active_instance", { id: "deps" }))[0], 200);
        },
      });
      const texts = locale(language).onboarding;
      const say = (obj, key) => obj[level === "basic" ? `${key}Basic` : key];
      await openInstance(page, "Deps Pack");
      await page.locator("[data-tour=tab-settings]").click();
      const tour = page.getByTestId("contextual-tour");
      const steps = [["game", "settings-game"], ["actions", "settings-actions"], ["integrity", "settings-integrity"], ["danger", "settings-danger"]];
      for (const [i, [id, target]] of steps.entries()) {
        await tour.getByText(words.step(i + 1, 4)).waitFor();
        const step = texts.contextual.instanceSettings[id];
        await tour.getByText(say(step, "title"), { exact: true }).waitFor();
        await tour.getByText(say(step, "body")).waitFor();
        const box = await page.locator(`[data-tour-ctx="${target}"]`).boundingBox();
        assert.ok(box && box.width > 0 && box.height > 0, `${target} is on the screen`);
        if (i === 0) await page.screenshot({ path: join(shots, `tour-settings-${language}.png`) });
        if (i === 3) await page.screenshot({ path: join(shots, `tour-settings-last-${language}.png`) });
        await tour.getByRole("button", { name: i === 3 ? words.gotIt : words.next }).click();
      }
      await tour.waitFor({ state: "detached" });
      assert.equal(await page.evaluate(() => localStorage.getItem("quarnel.tour.instanceSettings.v1.done")), "1");

      // Not again: neither on coming back to the tab nor after a reload.
      await page.locator("#instance-tab-panel-tab-overview").click();
      await page.locator("[data-tour=tab-settings]").click();
      await page.getByTestId("instance-settings").waitFor();
      await page.reload();
      await openInstance(page, "Deps Pack");
      await page.locator("[data-tour=tab-settings]").click();
      await page.getByTestId("instance-settings").waitFor();
      await new Promise((r) => setTimeout(r, 500));
      assert.equal(await tour.count(), 0);

      // The Add-ons tab: four steps, the datapack library among them; Skip closes it for good.
      await page.locator("[data-tour=tab-mods]").click();
      await tour.getByText(words.step(1, 4)).waitFor();
      await tour.getByText(say(texts.contextual.addons.kindSwitch, "title"), { exact: true }).waitFor();
      await page.screenshot({ path: join(shots, `tour-addons-${language}.png`) });
      await tour.getByRole("button", { name: words.skip, exact: true }).click();
      await tour.waitFor({ state: "detached" });
      assert.equal(await page.evaluate(() => localStorage.getItem("quarnel.tour.addons.v2.done")), "1");

      // The (i) beside the kinds explains mods.
      await page.getByRole("button", { name: texts.modConcept.triggerAriaLabel }).click();
      await page.getByText(say(texts.modConcept, "p1")).waitFor();
      await page.screenshot({ path: join(shots, `concept-mods-${language}.png`) });
      await page.keyboard.press("Escape");
      await page.getByText(say(texts.modConcept, "p1")).waitFor({ state: "detached" });
      // A press outside it or a new window size closes it as well.
      const trigger = page.getByRole("button", { name: texts.modConcept.triggerAriaLabel });
      await trigger.click();
      await page.getByText(say(texts.modConcept, "p1")).waitFor();
      await page.getByTestId("instance-page-name").click();
      await page.getByText(say(texts.modConcept, "p1")).waitFor({ state: "detached" });
      await trigger.click();
      await page.getByText(say(texts.modConcept, "p1")).waitFor();
      const size = page.viewportSize();
      await page.setViewportSize({ width: size.width - 40, height: size.height });
      await page.getByText(say(texts.modConcept, "p1")).waitFor({ state: "detached" });
      await page.setViewportSize(size);
      assert.deepEqual(problems, []);
    });
  });
}

describe("the Overview's error strip", () => {
  for (const language of ["en", "ru"]) {
    const words = locale(language);
    it(`shows why the accounts couldn't be read or removed, each dismissed on its own (${language})`, async () => {
      // An account file that is no JSON: the list can't be read at start.
      const { quarnel, page, problems } = await openQuarnel(shared, { language, files: { "account.json": "{ not json" }, refusals: true });
      await openInstance(page, "Default");
      const strip = page.getByTestId("overview-errors");
      const listLine = strip.getByTestId("overview-error-accounts");
      const wording = words.errors.io.replace("{path}", join(quarnel.dataRoot, "account.json"));
      assert.ok((await listLine.innerText()).includes(wording), await listLine.innerText());
      await page.screenshot({ path: join(shots, `overview-errors-${language}.png`) });
      await listLine.getByRole("button", { name: words.common.dismissWarning }).click();
      await listLine.waitFor({ state: "detached" });
      assert.equal(await strip.count(), 0);
      assert.deepEqual(problems, []);
    });

    it(`keeps a failed removal's reason in the strip after the dialog is closed (${language})`, async () => {
      const steve = { id: "of-1", kind: "offline", name: "Steve", uuid: "5627dd98-e6be-3c21-b8a8-e92344183641", expires_at: null };
      const refused = { kind: "keyring", op: "delete", details: "the keyring is locked" };
      const { page, problems } = await openQuarnel(shared, {
        language,
        refusals: true,
        files: { "account.json": JSON.stringify({ version: 3, accounts: [steve], active_id: "of-1" }) },
        route: (p) => p.route((url) => url.pathname === "/ipc/remove_account", (r) => r.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify(refused) })),
      });
      await page.getByTestId("home-aside").getByTestId("account-picker").click();
      await page.getByRole("option", { name: /Steve/ }).getByTestId("remove-account").click();
      const confirm = page.getByTestId("remove-account-dialog");
      await confirm.getByTestId("confirm-button").click();
      const reason = await confirm.getByRole("alert").innerText();
      await confirm.getByRole("button", { name: words.common.cancel }).click();
      await confirm.waitFor({ state: "detached" });
      await openInstance(page, "Default");
      const line = page.getByTestId("overview-errors").getByTestId("overview-error-accountRemoval");
      assert.equal((await line.innerText()).trim(), reason.trim());
      await page.screenshot({ path: join(shots, `overview-remove-error-${language}.png`) });
      assert.deepEqual(problems, []);
    });
  }
});
