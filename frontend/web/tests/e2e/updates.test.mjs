// Mod updates and the migration dialog on the real `quarnel --headless`: holds, the offline
// compatibility scan and the CurseForge key status are its own; the update check, single
// updates, the changelog and migration planning and applying are answered by stand-ins in the
// page's route until the back end serves them.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { browserPerFile, shots } from "./browser.mjs";
import { openQuarnel } from "./quarnel.mjs";
import { waitFor } from "./wait.mjs";

const shared = browserPerFile({ before, after, afterEach });

function jar(path, entries) {
  const r = spawnSync("python3", ["-c", "import sys, json, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\nfor k, v in json.loads(sys.argv[2]).items(): z.writestr(k, v)\nz.close()", path, JSON.stringify(entries)]);
  assert.equal(r.status, 0, String(r.stderr));
}
const sha1 = (path) => createHash("sha1").update(readFileSync(path)).digest("hex");

const MODS = [
  { id: "sodium", name: "Sodium", source: "modrinth" },
  { id: "iris", name: "Iris", source: "modrinth" },
  { id: "lithium", name: "Lithium", source: "modrinth" },
  { id: "indium", name: "Indium", source: "modrinth" },
  { id: "238222", name: "JEI", source: "curseforge" },
];

const version = (project_id, name, number) => ({
  source: "modrinth", project_id, version_id: `${project_id}-${number}`, name, version_number: number, mc_versions: ["1.21.1"], loaders: ["fabric"],
  primary_file: { filename: `${project_id}-${number}.jar`, url: `https://cdn.modrinth.com/${project_id}.jar`, sha1: null, size: 1, distribution_allowed: true }, deps: [], published_at: "2026-05-01T10:00:00Z",
});

/** The instance, its registered mods (a Forge jar among them, which the scan flags) and the stand-ins. */
async function open(language) {
  const rows = {};
  const calls = [];
  const sockets = [];
  let releasePlan;
  const files = {
    "instances/fab/instance.json": JSON.stringify({ id: "fab", name: "Fabric Pack", mc_version: "1.21.1", loader: "fabric", loader_version: "0.16.0", max_heap_mb: 2048, extra_jvm_args: "", created_unix_ms: 1700000000000 }),
  };
  const answer = (route, value, status = 200) => route.fulfill({ status, contentType: "application/json", body: JSON.stringify(value) });
  const stand = {
    mods_last_update_check: () => null,
    mods_check_updates: () => MODS.map((m) => ({
      sha1: rows[m.id], name: m.name, source: m.source, project_id: m.id, current_version_id: `${m.id}-1.0`, current_version_number: "1.0",
      state: m.source === "curseforge" ? { kind: "check_failed", reason: "CurseForge needs an API key" } : { kind: "update_available", target: version(m.id, m.name, "2.0") },
    })),
    mods_update_one: (a) => ({ primary_name: a.target.name, installed_dependencies: a.target.project_id === "iris" ? ["Fabric API"] : [], details: [] }),
    mods_changelog: () => ({ truncated: 5, sections: [
      { version_id: "sodium-2.0", version_number: "2.0", published_at: "2026-05-01T10:00:00Z", body_html: "<ul><li>Faster chunk meshing</li><li>Fixed a crash with <code>Iris</code></li></ul>" },
      { version_id: "sodium-1.5", version_number: "1.5", published_at: "2026-03-02T10:00:00Z", body_html: "" },
    ] }),
    mods_plan_mc_migration: async (a) => {
      const channel = a.onProgress;
      const frame = (index, message) => sockets.forEach((s) => s.send(JSON.stringify({ event: channel, payload: { index, message } })));
      frame(0, { phase: "checking_installed", done: 5, total: 5 });
      frame(1, { phase: "finding_replacements", done: 1, total: 3 });
      await new Promise((r) => (releasePlan = r));
      return {
        fits: [{ sha1: rows.sodium, name: "Sodium" }],
        replaceable: [
          { sha1: rows.iris, name: "Iris", source: "modrinth", project_id: "iris", target: version("iris", "Iris", "1.8.1") },
          { sha1: rows.indium, name: "Indium", source: "modrinth", project_id: "indium", target: version("indium", "Indium", "1.0.30") },
        ],
        new_dependencies: [{ source: "modrinth", project_id: "P7dR8mSH", target: version("P7dR8mSH", "Fabric API", "0.102.0"), needed_by: ["Iris"] }],
        stranded: [{ sha1: rows.anvil, name: "Anvil", reason: { kind: "loader_too_old", built_for_mc: "1.20.1" } }],
        no_platform_build: [{ sha1: rows.lithium, name: "Lithium" }],
        unjudged: [{ sha1: rows.jei, name: "JEI", reason: "platform_unavailable" }],
      };
    },
    mods_apply_mc_migration: () => ({ outcomes: [
      { kind: "replaced", old_sha1: rows.iris, name: "Iris", new_sha1: "1".repeat(40) },
      { kind: "installed_dependency", name: "Fabric API", sha1: "2".repeat(40) },
      { kind: "failed", name: "Indium", error: { kind: "mods_platform_unreachable", url: "https://api.modrinth.com/v2/version/indium" } },
    ] }),
  };
  const opened = await openQuarnel(shared, {
    language, files, viewport: { width: 1280, height: 860 }, refusals: true,
    prepare: async (q) => {
      const dir = join(q.dataRoot, "instances", "fab");
      const mods = join(dir, ".minecraft", "mods");
      mkdirSync(mods, { recursive: true });
      mkdirSync(join(dir, "quarnel"), { recursive: true });
      const registry = [];
      for (const m of MODS) {
        const file = join(mods, `${m.id}.jar`);
        jar(file, { "fabric.mod.json": JSON.stringify({ schemaVersion: 1, id: m.name.toLowerCase(), name: m.name, version: "1.0", depends: { minecraft: "1.21.1" } }) });
        rows[m.id] = sha1(file);
        registry.push({ filename: `${m.id}.jar`, sha1: rows[m.id], source: m.source, project_id: m.id, version_id: `${m.id}-1.0`, name: m.name, version_number: "1.0", installed_at: "2026-01-01T00:00:00+00:00", enabled: true });
      }
      rows.jei = rows["238222"];
      // A Forge jar dropped by hand: the offline scan calls it a loader mismatch.
      jar(join(mods, "anvil-forge.jar"), { "META-INF/mods.toml": `modLoader="javafml"\nloaderVersion="[47,)"\n[[mods]]\nmodId="anvil"\nversion="1.0"\ndisplayName="Anvil"\n` });
      rows.anvil = sha1(join(mods, "anvil-forge.jar"));
      spawnSync("sh", ["-c", `cat > '${join(dir, "quarnel", "installed-mods.json")}'`], { input: JSON.stringify({ version: 4, mods: registry }) });
      assert.equal((await q.call("set_active_instance", { id: "fab" }))[0], 200);
    },
    route: async (page) => {
      await page.routeWebSocket(/\/events/, (ws) => {
        ws.connectToServer();
        sockets.push(ws);
      });
      for (const [name, reply] of Object.entries(stand)) {
        await page.route(`**/ipc/${name}`, async (route) => {
          const args = route.request().postDataJSON() ?? {};
          calls.push({ name, args });
          await answer(route, await reply(args));
        });
      }
    },
  });
  const { page } = opened;
  await page.getByTestId("rail-instances").click();
  await page.getByTestId("instance-card").filter({ hasText: "Fabric Pack" }).getByTestId("instance-card-open").click();
  await page.getByTestId("instance-page-name").filter({ hasText: "Fabric Pack" }).waitFor();
  return { ...opened, calls, rows, releasePlan: () => releasePlan?.() };
}

const row = (page, name) => page.getByTestId("addons-row").filter({ has: page.locator(".name", { hasText: new RegExp(`^${name}$`) }) });
const named = (calls, name) => calls.filter((c) => c.name === name);

for (const [language, texts] of [
  ["en", { banner: "CurseForge requires an API key", changelog: "Faster chunk meshing", truncated: "Showing the latest 2 of 5 versions.", noNotes: "The author didn't include notes for this version.", allowUpdates: "Allow updates", updatedOne: "Updated 1 mod", installedDep: "+ installed: Fabric API", review: "Update 1 mod", reviewNone: "Update 0 mods", hint: "Won't load: a mod for Forge", searching: "Looking for replacements…", progress: "1 of 3", summary: "1 mod already fits this configuration · 2 can be re-fetched · 1 is stranded · 1 has no release for this version", unjudged: "1 mod couldn't be verified either way — left as they are", builtFor: "Built for Minecraft 1.20.1.", result: "2 of 3 changes applied", failed: "Failed", settingsLine: "1 of 6 installed mods have no version for this configuration." }],
  ["ru", { banner: "Для CurseForge нужен API-ключ", changelog: "Faster chunk meshing", truncated: "Показаны последние 2 из 5 версий.", noNotes: "Автор не оставил заметок к этой версии.", allowUpdates: "Разрешить обновления", updatedOne: "Обновлён 1 мод", installedDep: "+ установлено: Fabric API", review: "Обновить 1 мод", reviewNone: "Обновить 0 модов", hint: "Не загрузится: мод для Forge", searching: "Ищем замены…", progress: "1 из 3", summary: "1 мод уже подходит к этой конфигурации · 2 можно скачать заново · 1 остался без замены · у 1 нет выпуска для этой версии", unjudged: "1 мод не удалось проверить ни в ту, ни в другую сторону — он оставлен как есть", builtFor: "Собран для Minecraft 1.20.1.", result: "Применено 2 из 3 изменений", failed: "Ошибка", settingsLine: "У 1 из 6 установленных модов нет версии для этой конфигурации." }],
]) {
  describe(`mod updates and migration (${language})`, () => {
    it("checks, shows the CurseForge banner and a changelog, holds, updates one and all after review", async () => {
      const { page, problems, calls, quarnel } = await open(language);
      await page.locator("[data-tour=tab-mods]").click();
      await page.getByTestId("addons-row").first().waitFor();
      // The offline scan flags the Forge jar on its row.
      await row(page, "anvil-forge.jar").or(row(page, "Anvil")).getByTestId("updates-hint").filter({ hasText: texts.hint }).waitFor();

      await page.locator("button", { has: page.getByTestId("updates-check") }).click();
      await page.getByTestId("updates-cf-banner").filter({ hasText: texts.banner }).waitFor();
      assert.equal(await page.getByTestId("updates-badge").count(), 4);
      await page.getByTestId("updates-checked-at").waitFor();
      await page.screenshot({ path: join(shots, `updates-list-${language}.png`) });

      // The changelog between the installed build and the offered one.
      await row(page, "Sodium").getByTestId("updates-fromto").click();
      const log = page.getByTestId("updates-changelog");
      await log.getByText(texts.changelog).waitFor();
      await log.getByText(texts.truncated).waitFor();
      await log.getByText(texts.noNotes).waitFor();
      assert.deepEqual(named(calls, "mods_changelog")[0].args, { source: "modrinth", projectId: "sodium", targetVersionId: "sodium-2.0", baseVersionId: "sodium-1.0" });
      await page.screenshot({ path: join(shots, `updates-changelog-${language}.png`) });
      await page.keyboard.press("Escape");
      await log.waitFor({ state: "detached" });

      // Holding drops the offer; the back end keeps the hold.
      await row(page, "Lithium").getByTestId("updates-hold").click();
      await row(page, "Lithium").getByTestId("updates-hold").filter({ hasText: texts.allowUpdates }).waitFor();
      assert.equal(await row(page, "Lithium").getByTestId("updates-badge").count(), 0);
      const [, held] = await quarnel.call("mods_list_holds", { instanceId: "fab" });
      assert.deepEqual(held, [{ source: "modrinth", project_id: "lithium" }]);

      // One update, with the dependency it brought.
      await row(page, "Iris").getByTestId("updates-one").click();
      await page.getByTestId("toast").filter({ hasText: texts.updatedOne }).filter({ hasText: texts.installedDep }).waitFor();
      assert.equal(await row(page, "Iris").getByTestId("updates-badge").count(), 0);
      const one = named(calls, "mods_update_one");
      assert.equal(one.length, 1);
      assert.equal(one[0].args.target.version_id, "iris-2.0");
      assert.equal(one[0].args.allowOffPlatform, false);

      // Update all: two left, one unticked.
      await page.getByTestId("updates-all").click();
      const review = page.getByTestId("updates-review");
      assert.deepEqual(await review.getByTestId("updates-review-row").evaluateAll((r) => r.map((x) => x.dataset.name)), ["Indium", "Sodium"]);
      await review.getByTestId("updates-review-row").filter({ hasText: "Indium" }).locator("input").uncheck();
      await review.getByTestId("updates-review-row").filter({ hasText: "Sodium" }).locator("input").uncheck();
      await review.getByTestId("updates-review-confirm").filter({ hasText: texts.reviewNone }).waitFor();
      assert.ok(await review.getByTestId("updates-review-confirm").isDisabled());
      await review.getByTestId("updates-review-row").filter({ hasText: "Sodium" }).locator("input").check();
      await page.screenshot({ path: join(shots, `updates-review-${language}.png`) });
      await review.getByTestId("updates-review-confirm").filter({ hasText: texts.review }).click();
      await review.waitFor({ state: "detached" });
      // The second "Updated 1 mod" toast, without a dependency line this time.
      await page.getByTestId("toast").filter({ hasText: texts.updatedOne }).nth(1).waitFor();
      await waitFor(() => named(calls, "mods_update_one").length >= 2, { what: "the second update" });
      assert.deepEqual(named(calls, "mods_update_one").map((c) => c.args.target.project_id), ["iris", "sodium"]);
      await row(page, "Indium").getByTestId("updates-badge").waitFor();
      assert.equal(await row(page, "Sodium").getByTestId("updates-badge").count(), 0);

      // The bulk bar updates the selected rows that have an update.
      await row(page, "Indium").locator("input[type=checkbox]").first().check();
      await page.getByTestId("addons-bulk-update").click();
      await row(page, "Indium").getByTestId("updates-badge").waitFor({ state: "detached" });
      assert.deepEqual(named(calls, "mods_update_one").map((c) => c.args.target.project_id), ["iris", "sodium", "indium"]);

      // A hand-placed jar can be looked for on Modrinth.
      await row(page, "anvil-forge.jar").or(row(page, "Anvil")).getByTestId("updates-find-alt").click();
      await page.getByTestId("find-alternative").waitFor();
      await page.keyboard.press("Escape");
      await page.getByTestId("find-alternative").waitFor({ state: "detached" });

      // The banner leads to the CurseForge key in the settings.
      await page.getByTestId("updates-cf-settings").click();
      await page.getByTestId("settings-dialog").waitFor();
      assert.deepEqual(problems, []);
    });

    it("plans a migration: progress, forced dependency, Keep alone enables Apply, the result", async () => {
      const { page, problems, calls, rows, releasePlan } = await open(language);
      // The Settings tab's line counts the Forge jar and opens the dialog.
      await page.locator("[data-tour=tab-settings]").click();
      await page.getByTestId("settings-compat-line").filter({ hasText: texts.settingsLine }).waitFor();
      await page.locator("[data-tour=tab-mods]").click();
      await page.getByTestId("updates-fix").click();

      const dialog = page.getByTestId("migration-dialog");
      await dialog.getByTestId("migration-loading").filter({ hasText: texts.searching }).filter({ hasText: texts.progress }).waitFor();
      await page.screenshot({ path: join(shots, `migration-loading-${language}.png`) });
      releasePlan();
      await dialog.getByTestId("migration-summary").filter({ hasText: texts.summary }).waitFor();
      await dialog.getByTestId("migration-unjudged").filter({ hasText: texts.unjudged }).waitFor();
      await dialog.getByText(texts.builtFor).waitFor();

      const apply = dialog.getByTestId("migration-apply").locator("button");
      assert.ok(await apply.isDisabled());
      await dialog.getByTestId("migration-apply-reason").waitFor();

      // Ticking Iris ticks and locks Fabric API; unticking releases it.
      const dep = dialog.getByTestId("migration-dep");
      const iris = dialog.locator('[data-testid=migration-replace][data-name="Iris"]');
      await iris.check();
      assert.ok(await dep.isChecked());
      assert.ok(await dep.isDisabled());
      await iris.uncheck();
      assert.ok(!(await dep.isChecked()));
      assert.ok(await dep.isEnabled());
      assert.ok(await apply.isDisabled());

      // Keep alone is a choice.
      await dialog.locator('[data-name="Anvil"]').getByTestId("migration-keep").click();
      assert.ok(await apply.isEnabled());
      await iris.check();
      await dialog.locator('[data-testid=migration-replace][data-name="Indium"]').check();
      await page.screenshot({ path: join(shots, `migration-plan-${language}.png`) });
      await apply.click();

      await dialog.getByTestId("migration-result-summary").filter({ hasText: texts.result }).waitFor();
      await dialog.getByTestId("migration-outcome").filter({ hasText: texts.failed }).waitFor();
      const sent = named(calls, "mods_apply_mc_migration")[0].args;
      assert.equal(sent.instanceId, "fab");
      assert.deepEqual(sent.selections.replace.map((r) => r.old_sha1), [rows.iris, rows.indium]);
      assert.deepEqual(sent.selections.new_dependencies.map((v) => v.project_id), ["P7dR8mSH"]);
      assert.deepEqual(sent.selections.stranded, [{ sha1: rows.anvil, disposition: "keep" }, { sha1: rows.lithium, disposition: "keep" }]);
      await page.screenshot({ path: join(shots, `migration-result-${language}.png`) });
      await dialog.getByTestId("migration-done").click();
      await dialog.waitFor({ state: "detached" });
      assert.deepEqual(problems, []);
    });
  });
}
