// The Add-ons tab's installed mods list on the real `quarnel --headless`: hand-dropped jars,
// switching a mod off, picking jars that may not fit, showing a jar in its folder, the filters
// that rest on the dependency report, and catalogue details with a pack's files identified.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { browserPerFile, openAddons, shots } from "./browser.mjs";
import { openQuarnel, skipContextualTours } from "./quarnel.mjs";
import { depsFiles, depsJars, jar as fixedJar, startModrinth } from "./deps-fixture.mjs";
import { waitFor } from "./wait.mjs";

const shared = browserPerFile({ before, after, afterEach });
const running = shared.running;

/** A jar with the given entries, written by Python's zipfile. */
function jar(path, entries) {
  const r = spawnSync("python3", ["-c", "import sys, json, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\nfor k, v in json.loads(sys.argv[2]).items(): z.writestr(k, v)\nz.close()", path, JSON.stringify(entries)]);
  assert.equal(r.status, 0, String(r.stderr));
}
const forgeToml = (id) => `modLoader="javafml"\nloaderVersion="[47,)"\n[[mods]]\nmodId="${id}"\nversion="1.0"\n`;
const fabricJson = (id, name) => JSON.stringify({ schemaVersion: 1, id, name, version: "2.0" });

async function open(language) {
  const scratch = mkdtempSync(join(tmpdir(), "quarnel-addons-"));
  running.add(() => rmSync(scratch, { recursive: true, force: true }));
  // A recording opener first on PATH stands in for the desktop's.
  const bin = join(scratch, "bin");
  mkdirSync(bin);
  const opened = join(scratch, "opened.txt");
  writeFileSync(join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(join(bin, "xdg-open"), 0o755);
  const picks = [join(scratch, "anvil-forge.jar"), join(scratch, "barrel-forge.jar")];
  jar(picks[0], { "META-INF/mods.toml": forgeToml("anvil") });
  jar(picks[1], { "META-INF/mods.toml": forgeToml("barrel") });

  const files = {
    "instances/fab/instance.json": JSON.stringify({ id: "fab", name: "Fabric Pack", mc_version: "1.21.1", loader: "fabric", max_heap_mb: 2048, extra_jvm_args: "", created_unix_ms: 1700000000000 }),
  };
  let mods;
  const { quarnel, page, problems } = await openQuarnel(shared, {
    language, files, viewport: { width: 1200, height: 800 }, refusals: true,
    env: { PATH: `${bin}:${process.env.PATH}`, QUARNEL_TEST_PICK_FILES: picks.join("\n"), DBUS_SESSION_BUS_ADDRESS: "" },
    prepare: async (q) => {
      // Jars dropped into the folder by hand, behind the launcher's back.
      mods = join(q.dataRoot, "instances", "fab", ".minecraft", "mods");
      mkdirSync(mods, { recursive: true });
      jar(join(mods, "zinc.jar"), { "fabric.mod.json": fabricJson("zinc", "Zinc") });
      jar(join(mods, "copper.jar"), { "fabric.mod.json": fabricJson("copper", "Copper") });
      jar(join(mods, "iron.jar.disabled"), { "fabric.mod.json": fabricJson("iron", "Iron") });
      // The instance the tab belongs to is the active one.
      assert.equal((await q.call("set_active_instance", { id: "fab" }))[0], 200);
    },
  });
  await openAddons(page, "Fabric Pack");
  return { quarnel, page, problems, mods, opened };
}

// The stand-in opener appends a line per call; the shell creates the file before it writes, so
// only whole lines count.
async function openedLines(opened, count) {
  return waitFor(() => {
    const lines = (existsSync(opened) ? readFileSync(opened, "utf8") : "").split("\n").slice(0, -1);
    return lines.length >= count && lines;
  }, { what: `${count} opener calls` });
}

const rowNames = async (page) => (await page.getByTestId("addons-row").evaluateAll((rows) => rows.map((r) => r.dataset.filename)));

const row = (page, filename) => page.locator(`[data-testid="addons-row"][data-filename="${filename}"]`);
const chipText = (page, f) => page.getByTestId(`addons-filter-${f}`).innerText();
const locale = (language) => JSON.parse(readFileSync(new URL(`../../src/lib/i18n/locales/${language}.json`, import.meta.url), "utf8"));
const sha1 = (path) => createHash("sha1").update(readFileSync(path)).digest("hex");

/**
 * The instance of the catalogue cases, against a stand-in Modrinth: Core Lib came with the pack
 * and isn't identified yet; Zeta (which requires Copper Lib) and Copper Lib came from Modrinth.
 */
async function openCatalogueInstance(language, options = {}) {
  const scratch = mkdtempSync(join(tmpdir(), "quarnel-addons-mr-"));
  running.add(() => rmSync(scratch, { recursive: true, force: true }));
  const modrinth = await startModrinth(scratch, { libraries: ["corelib", "copper"] });
  running.add(modrinth.stop);
  const { page, problems } = await openQuarnel(shared, {
    language, files: depsFiles(language), viewport: { width: 1200, height: 900 }, refusals: true, ...options,
    env: { QUARNEL_TEST_HOST_MAP: `api.modrinth.com=${modrinth.base},cdn.modrinth.com=${modrinth.base}`, DBUS_SESSION_BUS_ADDRESS: "" },
    prepare: async (q) => {
      const dir = join(q.dataRoot, "instances", "deps");
      const mods = join(dir, ".minecraft", "mods");
      mkdirSync(mods, { recursive: true });
      mkdirSync(join(dir, "quarnel"), { recursive: true });
      const fabric = (id, name, version) => ({ "fabric.mod.json": JSON.stringify({ schemaVersion: 1, id, name, version, depends: {} }) });
      fixedJar(join(mods, "corelib.jar"), fabric("corelib", "Core Lib", "2.0.0"));
      fixedJar(join(mods, "zeta.jar"), fabric("zeta", "Zeta", "1.0.0"));
      fixedJar(join(mods, "copper.jar"), fabric("copper", "Copper Lib", "1.2.0"));
      const at = "2026-01-01T00:00:00+00:00";
      const registered = (filename, project, number) => ({
        filename, sha1: sha1(join(mods, filename)), source: "modrinth", project_id: project, version_id: `${project}${number.replace(/\D/g, "")}`,
        name: project, version_number: number, installed_at: at, enabled: true,
      });
      const core = sha1(join(mods, "corelib.jar"));
      writeFileSync(join(dir, "quarnel", "installed-mods.json"), JSON.stringify({
        version: 4,
        mods: [
          { filename: "corelib.jar", sha1: core, source: null, project_id: null, version_id: null, name: "corelib", version_number: null, installed_at: at, enabled: true, enrich_attempted: false },
          registered("zeta.jar", "zeta", "1.0.0"),
          registered("copper.jar", "copper", "1.2.0"),
        ],
        pack_origin: { source: "modrinth", project_name: "Test Pack", version: "1", files: [{ sha1: core, name: "Core Lib", filename: "corelib.jar", install_path: "mods/corelib.jar", url: "", size: 1, project_id: "", version_id: "", env_client: "required", source: "modrinth" }] },
      }));
      assert.equal((await q.call("set_active_instance", { id: "deps" }))[0], 200);
    },
  });
  return { page, problems, modrinth };
}

for (const [language, texts] of [
  ["en", { manual: "manual mod", disabled: "Disabled", maybe: "2 mods may not be compatible", anyway: "Install anyway", installed: "Installed 2 mods", issues: "Issues (2)", issuesOne: "Issues (1)", by: "by Smith · 10 dl", pack: "from modpack", packTip: "From modpack: Test Pack", actions: "Actions for Core Lib", needed: "Needed by others (1)", unused: "Unused libraries (1)", updates: "Updates (0)", recheckDone: "More actions", clear: "Clear", noLoader: "Select a non-vanilla instance to install mods" }],
  ["ru", { manual: "добавлен вручную", disabled: "Выключен", maybe: "2 мода могут оказаться несовместимыми", anyway: "Всё равно установить", installed: "Установлено 2 мода", issues: "Проблемы (2)", issuesOne: "Проблемы (1)", by: "Smith · 10 загр.", pack: "из модпака", packTip: "Из модпака: Test Pack", actions: "Действия с модом Core Lib", needed: "Нужны другим (1)", unused: "Ненужные библиотеки (1)", updates: "Обновления (0)", recheckDone: "Другие действия", clear: "Сбросить", noLoader: "Выберите сборку с загрузчиком модов, чтобы устанавливать моды" }],
]) {
  describe(`add-ons tab (${language})`, () => {
    it("says on the mods drop zone of a vanilla instance why it takes no jars", async () => {
      const { page, problems } = await openQuarnel(shared, {
        language, viewport: { width: 1200, height: 900 }, refusals: true,
        files: { "instances/plain/instance.json": JSON.stringify({ id: "plain", name: "Plain", mc_version: "1.21.1", loader: "vanilla", max_heap_mb: 1024, extra_jvm_args: "", created_unix_ms: 1 }) },
      });
      await page.getByTestId("rail-instances").click();
      await page.getByTestId("instance-card").filter({ hasText: "Plain" }).getByTestId("instance-card-open").click();
      await page.locator("[data-tour=tab-mods]").click();
      const zone = page.getByTestId("addons-dropzone");
      await zone.filter({ hasText: texts.noLoader }).waitFor();
      assert.equal(await zone.getAttribute("aria-disabled"), "true");
      assert.deepEqual(problems, []);
    });

    it("moves through the kinds and the views with the arrow keys, and each kind keeps the view it showed", async () => {
      const { page, problems } = await open(language);
      const words = locale(language);
      const selectedIn = (prefix) => page.locator(`[data-testid^="${prefix}"][aria-selected="true"]`).getAttribute("data-testid");
      const focused = () => page.evaluate(() => document.activeElement?.getAttribute("data-testid"));
      const kinds = await page.locator('[data-testid^="addons-kind-"]').evaluateAll((tabs) => tabs.map((b) => b.dataset.testid));
      assert.deepEqual((await page.locator('[data-testid^="addons-kind-"]').allInnerTexts()).slice(0, 3).map((x) => x.trim()),
        [words.addons.kindMods, words.addons.kindResourcePacks, words.addons.kindShaders]);
      // One stop in the tab order per group: the chosen tab.
      const inTabOrder = () => page.locator('[role="tab"][data-testid^="addons-"][tabindex="0"]').evaluateAll((tabs) => tabs.map((b) => b.dataset.testid));
      assert.deepEqual(await inTabOrder(), ["addons-kind-mod", "addons-view-installed"]);
      await page.getByTestId("addons-kind-mod").focus();
      for (const [key, want] of [["ArrowRight", kinds[1]], ["End", kinds.at(-1)], ["ArrowRight", kinds[0]], ["ArrowLeft", kinds.at(-1)], ["Home", kinds[0]], ["ArrowRight", "addons-kind-resource_pack"]]) {
        await page.keyboard.press(key);
        await waitFor(async () => (await focused()) === want && (await selectedIn("addons-kind-")) === want, { what: `${key} choosing and focusing ${want}` });
      }
      // Resource packs open on what is installed; Arrow Left on the views shows their catalogue.
      assert.equal(await selectedIn("addons-view-"), "addons-view-installed");
      await page.getByTestId("addons-view-installed").focus();
      await page.keyboard.press("ArrowLeft");
      await page.getByTestId("catalogue-browse").waitFor();
      assert.equal(await focused(), "addons-view-browse");
      assert.equal(await page.getByTestId("addons-view-browse").innerText(), words.mods.browse.tabBrowse);
      await page.screenshot({ path: join(shots, `addons-kinds-keyboard-${language}.png`) });
      // Mods kept their own view, and resource packs theirs.
      await page.getByTestId("addons-kind-mod").click();
      await row(page, "zinc.jar").waitFor();
      assert.equal(await selectedIn("addons-view-"), "addons-view-installed");
      await page.getByTestId("addons-kind-resource_pack").click();
      await page.getByTestId("catalogue-browse").waitFor();
      assert.equal(await selectedIn("addons-view-"), "addons-view-browse");
      assert.deepEqual(problems, []);
    });

    it("lists hand-dropped jars, searches, sorts, filters, switches off, installs picked jars and shows a file", async () => {
      const { page, problems, mods, opened } = await open(language);
      await page.getByTestId("addons-row").first().waitFor();
      assert.deepEqual(await rowNames(page), ["copper.jar", "iron.jar", "zinc.jar"]);
      assert.equal(await page.getByTestId("addons-manual").count(), 3);
      // No catalogue knows them: each shows the mod glyph in place of a picture.
      assert.equal(await page.getByTestId("addons-icon-placeholder").count(), 3);
      assert.equal(await page.getByTestId("addons-icon-placeholder").locator("svg").count(), 3);
      await page.getByTestId("addons-manual").first().filter({ hasText: texts.manual }).waitFor();

      await page.getByTestId("addons-search").fill("zin");
      assert.deepEqual(await rowNames(page), ["zinc.jar"]);
      await page.getByTestId("addons-search").fill("");
      await page.getByTestId("addons-sort").selectOption("name-desc");
      assert.deepEqual(await rowNames(page), ["zinc.jar", "iron.jar", "copper.jar"]);
      await page.getByTestId("addons-filter-disabled").click();
      assert.deepEqual(await rowNames(page), ["iron.jar"]);
      await page.getByTestId("addons-filter-all").click();

      // Disable renames the file.
      const zinc = page.locator('[data-testid="addons-row"][data-filename="zinc.jar"]');
      await zinc.getByTestId("addons-toggle").click();
      await zinc.getByTestId("addons-status").filter({ hasText: texts.disabled }).waitFor();
      assert.ok(existsSync(join(mods, "zinc.jar.disabled")));
      assert.ok(!existsSync(join(mods, "zinc.jar")));

      // Two Forge jars picked for a Fabric instance: asked about, then installed anyway.
      await page.getByTestId("addons-dropzone").click();
      const dialog = page.getByTestId("addons-compat-dialog");
      await dialog.getByText(texts.maybe).waitFor();
      await page.screenshot({ path: join(shots, `addons-compat-${language}.png`) });
      await dialog.getByTestId("addons-install-anyway").click();
      await dialog.waitFor({ state: "detached" });
      await page.getByText(texts.installed).waitFor();
      assert.ok(existsSync(join(mods, "anvil-forge.jar")));
      assert.ok(existsSync(join(mods, "barrel-forge.jar")));
      await page.locator('[data-testid="addons-row"][data-filename="barrel-forge.jar"]').waitFor();
      // Forge jars won't load here: they warn, and the Issues chip is amber since nothing blocks.
      await page.locator('[data-testid="addons-row"][data-filename="barrel-forge.jar"][data-status="warning"]').waitFor();
      await page.getByTestId("addons-filter-issues").filter({ hasText: "(2)" }).waitFor();
      assert.match(await page.getByTestId("addons-filter-issues").getAttribute("class"), /\bwarning\b/);

      // "Show in folder" reaches the opener with the jar's folder.
      await page.locator('[data-testid="addons-row"][data-filename="copper.jar"]').getByTestId("addons-reveal").click();
      assert.deepEqual(await openedLines(opened, 1), [mods]);

      // "Mods folder" opens the folder itself.
      await page.getByTestId("addons-open-folder").click();
      assert.deepEqual(await openedLines(opened, 2), [mods, mods]);

      // Bulk Update waits for an update to be found.
      await row(page, "zinc.jar").getByRole("checkbox").check();
      assert.ok(await page.getByTestId("addons-bulk-update").isDisabled());
      await page.getByRole("button", { name: texts.clear }).click();
      await page.screenshot({ path: join(shots, `addons-installed-${language}.png`) });

      // Removing a row hands the keyboard focus to the row that took its place.
      assert.deepEqual(await rowNames(page), ["zinc.jar", "iron.jar", "copper.jar", "barrel-forge.jar", "anvil-forge.jar"]);
      await row(page, "copper.jar").getByTestId("addons-remove").click();
      await page.waitForFunction(() => document.activeElement?.dataset?.filename === "barrel-forge.jar");
      assert.ok(!existsSync(join(mods, "copper.jar")));
      assert.deepEqual(problems, []);
    });

    it("filters to the mods with issues and gives way to All when a filter has nothing", async () => {
      const { page, problems } = await openQuarnel(shared, {
        language, files: depsFiles(language), viewport: { width: 1200, height: 900 }, refusals: true,
        prepare: async (q) => {
          depsJars(q.dataRoot);
          assert.equal((await q.call("set_active_instance", { id: "deps" }))[0], 200);
        },
      });
      await openAddons(page, "Deps Pack");
      // Gamma needs Helper, which is off; Epsilon needs a Core Lib the instance doesn't have.
      const issues = page.getByTestId("addons-filter-issues");
      await issues.filter({ hasText: texts.issues }).waitFor();
      assert.match(await issues.getAttribute("class"), /\bdanger\b/);
      await issues.click();
      assert.deepEqual(await rowNames(page), ["epsilon.jar", "gamma.jar"]);
      assert.deepEqual(await page.getByTestId("addons-row").evaluateAll((rows) => rows.map((r) => r.dataset.status)), ["blocking", "blocking"]);
      await page.screenshot({ path: join(shots, `addons-issues-${language}.png`) });

      // Switching Helper on mends Gamma: the chip counts one, the list keeps the filter.
      await page.getByTestId("addons-filter-all").click();
      await row(page, "helper.jar").getByTestId("addons-toggle").click();
      await issues.filter({ hasText: texts.issuesOne }).waitFor();
      await issues.click();
      await page.waitForFunction(() => [...document.querySelectorAll('[data-testid="addons-row"]')].map((r) => r.dataset.filename).join() === "epsilon.jar");
      assert.deepEqual(await rowNames(page), ["epsilon.jar"]);

      // No update check has run: Updates has nothing and gives way to All.
      assert.equal(await chipText(page, "updates"), texts.updates);
      await page.getByTestId("addons-filter-updates").click();
      await page.waitForFunction(() => document.querySelector('[data-testid="addons-filter-all"]')?.getAttribute("aria-checked") === "true");
      assert.equal((await rowNames(page)).length, 6);

      // More actions re-checks compatibility and dependencies.
      await page.getByTestId("addons-more").click();
      await page.getByTestId("addons-recheck").click();
      await page.getByTestId("addons-more").filter({ hasText: texts.recheckDone }).waitFor();
      assert.deepEqual(problems, []);
    });

    it("shows catalogue details, identifies a pack's file once, and tells needed mods from unused libraries", async () => {
      const { page, problems, modrinth } = await openCatalogueInstance(language);
      await openAddons(page, "Deps Pack");
      // Core Lib is known by its catalogue name once the pack's files were identified.
      const core = row(page, "corelib.jar");
      await core.getByTestId("addons-author").filter({ hasText: texts.by }).waitFor();
      await core.getByText("Core Lib", { exact: true }).waitFor();
      await core.getByTestId("addons-from-pack").filter({ hasText: texts.pack }).waitFor();
      // The chip is short; pointing at it names the pack. The row's buttons are one named group.
      await core.getByTestId("addons-from-pack").hover();
      await page.locator("#q-tooltip.shown").getByText(texts.packTip, { exact: true }).waitFor();
      await core.getByRole("group", { name: texts.actions, exact: true }).getByTestId("addons-toggle").waitFor();
      await row(page, "zeta.jar").getByTestId("addons-author").filter({ hasText: texts.by }).waitFor();
      assert.equal(await page.getByTestId("addons-no-details").count(), 0);
      // A pack's own file follows its pack: no hold switch unless it is held.
      await row(page, "zeta.jar").getByTestId("updates-hold").waitFor();
      assert.equal(await core.getByTestId("updates-hold").count(), 0);
      const asked = (path) => modrinth.requests.filter((r) => r.startsWith(path)).length;
      assert.equal(asked("POST /v2/version_files"), 1, modrinth.requests.join("\n"));

      // Zeta requires Copper Lib; nothing requires Core Lib.
      await page.getByTestId("addons-filter-needed").filter({ hasText: texts.needed }).waitFor();
      await page.getByTestId("addons-filter-unusedLibraries").filter({ hasText: texts.unused }).waitFor();
      await page.getByTestId("addons-filter-needed").click();
      assert.deepEqual(await rowNames(page), ["copper.jar"]);
      await page.getByTestId("addons-filter-unusedLibraries").click();
      assert.deepEqual(await rowNames(page), ["corelib.jar"]);
      assert.equal(await core.getByTestId("addons-mod-page").count(), 1);
      await page.screenshot({ path: join(shots, `addons-catalogue-${language}.png`) });

      // Details opens the catalogue's page of the project.
      await core.getByTestId("addons-details").click();
      await page.getByTestId("catalogue-details-name").filter({ hasText: "Core Lib" }).waitFor();
      await page.getByTestId("catalogue-details-installed").first().waitFor();
      await page.screenshot({ path: join(shots, `addons-details-${language}.png`) });
      assert.equal(asked("POST /v2/version_files"), 1);
      assert.deepEqual(problems, []);
    });

    it("walks the dependencies tour on a mod and the library it requires, once", async () => {
      const files = depsFiles(language);
      files["app.json"] = JSON.stringify({ general: { language, explanation_level: "advanced" } });
      // The Overview's own tour (the translation row) is walked by translations.test.mjs.
      const { page, problems } = await openCatalogueInstance(language, { files, contextualTours: true, route: (page) => skipContextualTours(page, ["overview"]) });
      const onboarding = locale(language).onboarding;
      const stepOf = (current, total) => onboarding.controls.stepOf.replace("{current}", current).replace("{total}", total);
      const tour = page.getByTestId("contextual-tour");
      await openAddons(page, "Deps Pack");
      // The tab's own tour comes first; the dependencies tour waits for it and for the list.
      await tour.getByText(onboarding.contextual.addons.kindSwitch.title, { exact: true }).waitFor();
      await tour.getByRole("button", { name: onboarding.controls.skipContextual, exact: true }).click();

      // Zeta requires Copper Lib, an enabled row: cell, requires, then required by on Copper's row.
      const deps = onboarding.contextual.deps;
      await tour.getByText(deps.cell.title, { exact: true }).waitFor();
      await tour.getByText(stepOf(1, 3)).waitFor();
      await row(page, "zeta.jar").locator('[data-tour-ctx="deps-cell"]').waitFor();
      await tour.getByRole("button", { name: onboarding.controls.next }).click();
      await tour.getByText(deps.requires.title, { exact: true }).waitFor();
      await row(page, "zeta.jar").locator('[data-tour-ctx="deps-requires"]').waitFor();
      await tour.getByRole("button", { name: onboarding.controls.next }).click();
      await tour.getByText(deps.requiredBy.title, { exact: true }).waitFor();
      assert.equal(await page.locator('[data-tour-ctx="deps-required-by"]').getAttribute("data-filename"), "copper.jar");
      await page.screenshot({ path: join(shots, `addons-deps-tour-${language}.png`) });
      await tour.getByRole("button", { name: onboarding.controls.gotIt }).click();
      await tour.waitFor({ state: "detached" });

      // Seen: not again after a reload.
      await page.reload();
      await openAddons(page, "Deps Pack");
      await row(page, "zeta.jar").waitFor();
      await page.waitForTimeout(1000);
      assert.equal(await tour.count(), 0);
      assert.deepEqual(problems, []);
    });
  });
}
