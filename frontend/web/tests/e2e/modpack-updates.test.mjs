// Imported modpacks on the real `quarnel --headless`: a pack imported from the stand-in Modrinth
// and one made by hand in the Imported list (filters, the modified tag, the update sweep and its
// throttling), the pack drawer's sections with Re-import and Restore, the Overview's pack card and attention
// items, a substitute from Modrinth for the pack mod that could not be fetched, the update flow
// (counts with the world count, progress, the new version), a version
// switch's risks and its failure text, and the Settings tab's pack-detach question.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { browserPerFile, shots } from "./browser.mjs";
import { openQuarnel } from "./quarnel.mjs";
import { startModpackCatalogues } from "./modpack-fixture.mjs";
import { jar } from "./deps-fixture.mjs";
import { levelDat, zip } from "./worlds-fixture.mjs";

const shared = browserPerFile({ before, after, afterEach });

const TEXTS = {
  en: {
    oneUpdate: "1 pack has an update", noResults: "No packs match the filter.", modified: "modified", updateTag: "Update 3.0.0",
    instanceLabel: "Instance: Sky Odyssey", mods: "Mods (2)", removed: "Removed from pack (1)", restore: "Restore", reimporting: "Re-importing…", reimport: "Re-import pack files",
    missing: "Pack mods needing attention (1)", hostNotAllowed: "Host not allowed", findAlt: "Find in other sources",
    updateLine: "Update available → 3.0.0", dialogTitle: "Update to 3.0.0", summary: "+1 added · −1 removed · 1 updated",
    bump: "Minecraft 1.20.1 → 1.21.1. After updating, click Install to download the new Minecraft version.", backup: "Back up worlds first (1)",
    updating: "Updating…", downloading: /Downloading \d of 2: /, backingUp: /Backing up world 1 of 1: Home/, applying: /Applying the changes…/, upToDate: "Up to date",
    packMissing: "1 pack mod not installed", packUpdate: "A modpack update is available", cardBadge: "Update: 3.0.0",
    switchTitle: "Change version — Sky Odyssey", installed: "Installed", older: "Older", reviewTitle: "Switch to 2.0.0?",
    riskMc: "Minecraft 1.21.1 → 1.20.1.", riskDowngrade: "This is an older version of the pack.", riskUser: "1 mod(s) you added yourself will be kept", riskManual: "1 manually-placed jar(s) will be kept",
    switchBtn: "Switch to 2.0.0", detachTitle: "Switch Minecraft to 1.21.1?", dontChange: "Don't change", detach: "Detach",
    notCheckable: "Update check isn't available for this import.", findTitle: "Find “mods/elsewhere.jar” in another source", substituted: "(replaced with alternative)",
  },
  ru: {
    oneUpdate: "У 1 модпака есть обновление", noResults: "Нет модпаков под этот фильтр.", modified: "изменён", updateTag: "Обновление 3.0.0",
    instanceLabel: "Сборка: Sky Odyssey", mods: "Моды (2)", removed: "Удалено из модпака (1)", restore: "Восстановить", reimporting: "Повторный импорт…", reimport: "Импортировать файлы модпака заново",
    missing: "Моды модпака, требующие внимания (1)", hostNotAllowed: "Сайт не разрешён", findAlt: "Найти в других источниках",
    updateLine: "Доступно обновление → 3.0.0", dialogTitle: "Обновить до 3.0.0", summary: "+1 добавлено · −1 удалено · 1 обновлено",
    bump: "Minecraft 1.20.1 → 1.21.1. После обновления нажмите «Установить», чтобы загрузить новую версию Minecraft.", backup: "Сначала сделать копии миров (1)",
    updating: "Обновление…", downloading: /Загрузка \d из 2: /, backingUp: /Резервная копия мира 1 из 1: Home/, applying: /Применение изменений…/, upToDate: "Последняя версия",
    packMissing: "1 мод модпака не установлен", packUpdate: "Доступно обновление модпака", cardBadge: "Обновление: 3.0.0",
    switchTitle: "Смена версии — Sky Odyssey", installed: "Установлена", older: "Старше", reviewTitle: "Перейти на 2.0.0?",
    riskMc: "Minecraft 1.21.1 → 1.20.1.", riskDowngrade: "Это более старая версия модпака.", riskUser: "Добавленные вами моды (1) останутся", riskManual: "Положенные вручную jar-файлы (1) останутся",
    switchBtn: "Перейти на 2.0.0", detachTitle: "Сменить Minecraft на 1.21.1?", dontChange: "Не менять", detach: "Отвязать",
    notCheckable: "Для этого импорта проверка обновлений недоступна.", findTitle: "Найти «mods/elsewhere.jar» в другом источнике", substituted: "(заменён альтернативой)",
  },
};

const sha1 = (b) => createHash("sha1").update(b).digest("hex");
const sha512 = (b) => createHash("sha512").update(b).digest("hex");

/**
 * Sky Odyssey in three versions on the stand-in CDN. 1.0.0 (1.20.1): Sodium, Minimap, a resource
 * pack, a file on a host the program does not fetch from, and a config override. 3.0.0 (1.21.1):
 * Sodium rebuilt, Lithium new, Minimap gone. 2.0.0 lists a jar the CDN lacks, so applying it fails.
 */
function skyOdyssey(scratch) {
  const cdn = {};
  const files = {};
  const mod = (key, name, build) => {
    const at = `/data/${name.padEnd(8, "0").slice(0, 8)}/versions/${build}/${name}.jar`;
    const path = join(scratch, `${key}.jar`);
    jar(path, { "fabric.mod.json": JSON.stringify({ schemaVersion: 1, id: name, name, version: build }), "pad.txt": key.repeat(200) });
    const bytes = readFileSync(path);
    files[key] = { at, bytes, sha1: sha1(bytes) };
    return { path: `mods/${name}.jar`, hashes: { sha1: sha1(bytes), sha512: sha512(bytes) }, env: { client: "required", server: "required" }, downloads: [`https://cdn.modrinth.com${at}`], fileSize: bytes.length };
  };
  const rows = {
    sodium1: mod("sodium1", "sodium", "1.0"), minimap: mod("minimap", "minimap", "1.0"), clouds: { ...mod("clouds", "clouds", "1.0"), path: "resourcepacks/clouds.zip" },
    elsewhere: { ...mod("elsewhere", "elsewhere", "1.0"), downloads: ["https://example.com/elsewhere.jar"] },
    sodium3: mod("sodium3", "sodium", "3.0"), lithium: mod("lithium", "lithium", "3.0"), absent: mod("absent", "absent", "2.0"),
  };
  for (const [key, f] of Object.entries(files)) if (key !== "absent") cdn[f.at] = f.bytes;
  const index = (version, mc, list) => JSON.stringify({ formatVersion: 1, game: "minecraft", versionId: version, name: "Sky Odyssey", files: list, dependencies: { minecraft: mc, "fabric-loader": "0.16.0" } });
  const packs = {
    "MRsky-v1": index("1.0.0", "1.20.1", [rows.sodium1, rows.minimap, rows.clouds, rows.elsewhere]),
    "MRsky-v2": index("2.0.0", "1.20.1", [rows.sodium1, rows.absent, rows.clouds]),
    "MRsky-v3": index("3.0.0", "1.21.1", [rows.sodium3, rows.lithium, rows.clouds]),
  };
  const packFiles = {};
  for (const [version, text] of Object.entries(packs)) {
    const at = `/data/MRsky001/versions/${version}/sky-odyssey.mrpack`;
    const path = join(scratch, `${version}.mrpack`);
    zip(path, { "modrinth.index.json": text, "overrides/config/sky.toml": "speed = 2\n" });
    cdn[at] = readFileSync(path);
    packFiles[version] = at;
  }
  // On Modrinth under a name of its own: the substitute for the file on the other host.
  const againPath = join(scratch, "elsewhere-again.jar");
  jar(againPath, { "fabric.mod.json": JSON.stringify({ schemaVersion: 1, id: "elsewhere_again", name: "Elsewhere Again", version: "1.2" }) });
  const again = readFileSync(againPath);
  files.again = { bytes: again, sha1: sha1(again) };
  const mods = [{
    id: "MRelse01", slug: "elsewhere-again", title: "Elsewhere Again", author: "Wanderer", downloads: 4200, loaders: ["fabric"],
    versions: [{ id: "MRelse-v12", version_number: "1.2", game_versions: ["1.20.1"], date_published: "2026-01-20T12:00:00Z", filename: "elsewhere-again-1.2.jar", bytes: again }],
  }];
  return { cdn, packFiles, files, mods };
}

// Finished as a person sees them: a dialog that is still fading in shows what lies under it.
const shot = (page, name, language) => page.screenshot({ path: join(shots, `modpack-updates-${name}-${language}.png`), animations: "disabled" });
const drawer = (page) => page.getByTestId("pack-drawer");

for (const language of ["en", "ru"]) {
  const texts = TEXTS[language];
  describe(`imported modpacks (${language})`, () => {
    it("lists, checks, shows, updates, switches and detaches a pack", async () => {
      const scratch = mkdtempSync(join(tmpdir(), "quarnel-pack-updates-"));
      shared.running.add(() => rmSync(scratch, { recursive: true, force: true }));
      const sky = skyOdyssey(scratch);
      const catalogues = await startModpackCatalogues({ cdn: sky.cdn, packFiles: sky.packFiles, mods: sky.mods });
      shared.running.add(catalogues.stop);

      // A pack instance made by hand (no project id: its update check is not available) and a plain one.
      const files = {
        "instances/iron/instance.json": JSON.stringify({ id: "iron", name: "Iron Works", mc_version: "1.20.1", loader: "vanilla", max_heap_mb: 1024, extra_jvm_args: "", created_unix_ms: 1700000000000, mrpack_name: "Iron Age", mrpack_source: "modrinth" }),
        "instances/plain/instance.json": JSON.stringify({ id: "plain", name: "Plain", mc_version: "1.21.1", loader: "vanilla", max_heap_mb: 1024, extra_jvm_args: "", created_unix_ms: 1700000000001 }),
      };
      let skyId;
      const checks = [];
      const reimportHeld = {};
      reimportHeld.promise = new Promise((r) => (reimportHeld.resolve = r));
      const { quarnel, page, problems } = await openQuarnel(shared, {
        language,
        files,
        viewport: { width: 1200, height: 860 },
        env: { QUARNEL_TEST_HOST_MAP: catalogues.hostMap },
        refusals: true,
        // The start-up sweep runs only with the start-up check on.
        updateCheck: true,
        async prepare(q) {
          // Sky Odyssey 1.0.0 imported as the catalogue's quick install does, with every file ticked.
          const [s1, staged] = await q.call("modpack_fetch_to_temp", { source: "modrinth", projectId: "MRsky001", versionId: "MRsky-v1" });
          assert.equal(s1, 200, JSON.stringify(staged));
          const shas = [sky.files.sodium1.sha1, sky.files.minimap.sha1, sky.files.clouds.sha1];
          const [s2, outcome] = await q.call("modpack_import", { path: staged, selectedShas: shas, applyOverrides: true, hintProjectId: "MRsky001", hintSource: "modrinth", hintVersionId: "MRsky-v1", onProgress: "__CHANNEL__:p", onInstallProgress: "__CHANNEL__:b" });
          assert.equal(s2, 200, JSON.stringify(outcome));
          skyId = outcome.instance.id;
          const game = join(q.dataRoot, "instances", skyId, ".minecraft");
          // The user removes Minimap, places a jar by hand and has one world.
          const [s3, removed] = await q.call("mods_uninstall", { instanceId: skyId, sha1: sky.files.minimap.sha1 });
          assert.equal(s3, 200, JSON.stringify(removed));
          jar(join(game, "mods", "handmade.jar"), { "fabric.mod.json": JSON.stringify({ schemaVersion: 1, id: "handmade", name: "Handmade", version: "1" }) });
          mkdirSync(join(game, "saves", "Home"), { recursive: true });
          writeFileSync(join(game, "saves", "Home", "level.dat"), levelDat());
        },
        async route(p) {
          p.on("request", (r) => r.url().includes("/ipc/modpacks_check_updates") && checks.push(JSON.parse(r.postData() ?? "{}").instanceIds));
          // The re-import is held until the test has seen its busy button.
          await p.route((url) => url.pathname.endsWith("/modpack_reimport_overrides"), async (r) => (await reimportHeld.promise, r.continue()));
        },
      });

      // The Imported list: both packs, the start-up sweep's update and the modified tag.
      await page.getByTestId("rail-browse").click();
      await page.getByTestId("modpacks-tab-imported").click();
      const cards = page.getByTestId("imported-card");
      await page.getByTestId("imported-update-count").filter({ hasText: texts.oneUpdate }).waitFor();
      assert.equal(await cards.count(), 2);
      const skyCard = cards.filter({ hasText: texts.instanceLabel });
      await skyCard.getByTestId("imported-modified").filter({ hasText: texts.modified }).waitFor();
      await skyCard.getByTestId("imported-update").filter({ hasText: texts.updateTag }).waitFor();
      await shot(page, "list", language);
      await page.getByTestId("imported-loader").selectOption("vanilla");
      assert.deepEqual(await cards.evaluateAll((els) => els.map((e) => e.dataset.instance)), ["iron"]);
      await page.getByTestId("imported-filter").fill("zzz");
      await page.getByTestId("imported-no-results").filter({ hasText: texts.noResults }).waitFor();
      await page.getByTestId("imported-filter").fill("");
      await page.getByTestId("imported-loader").selectOption("");

      // One sweep at start; going away and back asks nothing; the button forces one.
      assert.equal(checks.length, 1);
      assert.deepEqual([...checks[0]].sort(), [skyId, "iron"].sort());
      await page.getByTestId("modpacks-tab-browse").click();
      await page.getByTestId("modpacks-tab-imported").click();
      await skyCard.waitFor();
      assert.equal(checks.length, 1);
      await page.getByTestId("imported-check-updates").click();
      await skyCard.getByTestId("imported-update").waitFor();
      assert.equal(checks.length, 2);

      // The drawer: mods with their origin, the removed file restored, the missing mod.
      await skyCard.click();
      await drawer(page).getByTestId("pack-section-mods").locator("h3").filter({ hasText: texts.mods }).waitFor();
      const badges = await drawer(page).getByTestId("pack-mod").evaluateAll((els) => els.map((e) => e.dataset.badge).sort());
      assert.deepEqual(badges, ["manual", "pack"]);
      await drawer(page).getByTestId("pack-section-resourcePacks").waitFor();
      const removedSection = drawer(page).getByTestId("pack-section-removed");
      await removedSection.locator("h3").filter({ hasText: texts.removed }).waitFor();
      const missing = drawer(page).getByTestId("pack-section-missing");
      await missing.locator("h3").filter({ hasText: texts.missing }).waitFor();
      await missing.getByText(texts.hostNotAllowed).waitFor();
      await missing.getByTestId("pack-find-alternative").filter({ hasText: texts.findAlt }).waitFor();
      await drawer(page).getByTestId("pack-drawer-update").filter({ hasText: texts.updateLine }).waitFor();
      await shot(page, "drawer", language);
      // Re-importing the pack's files brings back a config the user deleted; Restore the removed mod.
      const config = join(quarnel.dataRoot, "instances", skyId, ".minecraft", "config", "sky.toml");
      rmSync(config);
      const reimported = page.waitForResponse((r) => r.url().includes("/ipc/modpack_reimport_overrides"));
      await removedSection.getByTestId("pack-reimport").click();
      await removedSection.getByTestId("pack-reimport").filter({ hasText: texts.reimporting }).waitFor();
      assert.equal(await removedSection.getByTestId("pack-restore").isDisabled(), true);
      await shot(page, "reimporting", language);
      reimportHeld.resolve();
      await removedSection.getByTestId("pack-reimport").filter({ hasText: texts.reimport }).waitFor();
      assert.equal((await reimported).status(), 200);
      assert.equal(readFileSync(config, "utf8"), "speed = 2\n");
      await removedSection.getByTestId("pack-restore").filter({ hasText: texts.restore }).click();
      await removedSection.waitFor({ state: "detached" });
      await drawer(page).getByTestId("pack-mod").nth(2).waitFor();
      await page.keyboard.press("Escape");
      await drawer(page).waitFor({ state: "detached" });

      // The Overview: the pack card with its update, the pack items; View opens the drawer.
      await page.getByTestId("rail-instances").click();
      await page.getByTestId("instance-card").filter({ hasText: "Sky Odyssey" }).getByTestId("instance-card-open").click();
      await page.locator("#instance-tab-panel-tab-overview").click();
      const card = page.getByTestId("overview-pack");
      await card.getByTestId("overview-pack-badge").filter({ hasText: texts.cardBadge }).waitFor();
      await page.getByTestId("attention-packMissing").filter({ hasText: texts.packMissing }).waitFor();
      await page.getByTestId("attention-packUpdate").filter({ hasText: texts.packUpdate }).waitFor();
      await shot(page, "overview", language);
      await page.getByTestId("attention-view-packUpdate").click();
      await drawer(page).waitFor();

      // The mod on the other host: found on Modrinth from its file name, installed, and the
      // pack remembers it as the substitute; the Overview stops counting it as not installed.
      await drawer(page).getByTestId("pack-find-alternative").click();
      const finder = page.getByTestId("find-alternative");
      await finder.getByText(texts.findTitle).waitFor();
      const hit = finder.getByTestId("find-alternative-hit").filter({ hasText: "Elsewhere Again" });
      await hit.waitFor();
      await shot(page, "substitute-search", language);
      const resolved = page.waitForResponse((r) => r.url().includes("/ipc/modpack_resolve_missing_with"));
      await hit.getByTestId("find-alternative-install").click();
      assert.equal((await resolved).status(), 200);
      await finder.waitFor({ state: "detached" });
      const substitute = drawer(page).getByTestId("pack-missing").filter({ hasText: texts.substituted });
      await substitute.waitFor();
      assert.equal(await substitute.getAttribute("data-state"), "substituted");
      await drawer(page).getByTestId("pack-find-alternative").waitFor({ state: "detached" });
      await shot(page, "substitute-done", language);
      const skyDir = join(quarnel.dataRoot, "instances", skyId);
      assert.equal(sha1(readFileSync(join(skyDir, ".minecraft", "mods", "elsewhere-again-1.2.jar"))), sky.files.again.sha1);
      const origin = JSON.parse(readFileSync(join(skyDir, "quarnel", "installed-mods.json"), "utf8")).pack_origin;
      assert.deepEqual(origin.resolved_missing.map((r) => [r.filename, r.sha1]), [["elsewhere.jar", sky.files.again.sha1]]);
      await page.keyboard.press("Escape");
      await drawer(page).waitFor({ state: "detached" });
      await page.getByTestId("attention-packMissing").waitFor({ state: "detached" });
      await page.getByTestId("overview-mods-total").locator("dd").filter({ hasText: /^4$/ }).waitFor();

      // The update from the Overview: the counts with the world count, then progress while a download is held.
      await card.getByTestId("overview-pack-update").click();
      const dialog = page.getByTestId("pack-update-dialog");
      await dialog.getByText(texts.dialogTitle).waitFor();
      assert.equal(await dialog.getByTestId("pack-update-summary").innerText(), texts.summary);
      assert.equal(await dialog.getByTestId("pack-update-bump").innerText(), texts.bump);
      assert.equal(await dialog.getByTestId("pack-update-backup-label").innerText(), texts.backup);
      await shot(page, "update-dialog", language);
      // Every progress text the card shows, kept as it changes.
      await page.evaluate(() => {
        window.__packProgress = [];
        new MutationObserver(() => {
          const text = document.querySelector("[data-testid=overview-pack] [data-testid=pack-update-progress]")?.textContent.trim();
          if (text && text !== window.__packProgress.at(-1)) window.__packProgress.push(text);
        }).observe(document.body, { subtree: true, childList: true, characterData: true });
      });
      const held = catalogues.hold("cdn", (_, path) => path === sky.files.lithium.at);
      await dialog.getByTestId("pack-update-confirm").click();
      const progress = card.getByTestId("pack-update-progress");
      await progress.getByText(texts.updating).waitFor();
      await held.arrived;
      await shot(page, "update-progress", language);
      await held.release();
      await progress.waitFor({ state: "detached" });
      await dialog.waitFor({ state: "detached" });
      await card.getByTestId("overview-pack-state").filter({ hasText: texts.upToDate }).waitFor();
      await page.getByTestId("attention-packUpdate").waitFor({ state: "detached" });
      const seen = await page.evaluate(() => window.__packProgress);
      for (const text of [texts.downloading, texts.backingUp, texts.applying]) assert.ok(seen.some((t) => text.test(t)), `${text} in ${JSON.stringify(seen)}`);
      const record = JSON.parse(readFileSync(join(quarnel.dataRoot, "instances", skyId, "instance.json"), "utf8"));
      assert.equal(record.mrpack_version_id, "MRsky-v3");
      assert.equal(record.mc_version, "1.21.1");

      // Change version: the list with its badges, the review's risks, then the update fails.
      await card.getByTestId("overview-pack-details").click();
      await drawer(page).getByTestId("pack-drawer-switch").click();
      const sw = page.getByTestId("pack-switch");
      await sw.getByText(texts.switchTitle).waitFor();
      const row = (id) => sw.locator(`[data-version="${id}"]`);
      await row("MRsky-v3").getByText(texts.installed).waitFor();
      await row("MRsky-v2").getByText(texts.older).waitFor();
      await row("MRsky-v2").click();
      await sw.getByText(texts.reviewTitle).waitFor();
      const risks = await sw.getByTestId("pack-switch-risks").locator("li").evaluateAll((els) => els.map((e) => e.dataset.risk));
      // The substitute installed earlier is a mod of the user's own now.
      assert.deepEqual(risks, ["riskMcChange", "riskDowngrade", "riskCustomizationsUser", "riskCustomizationsManual", "riskBundledOverrides"]);
      const riskText = await sw.getByTestId("pack-switch-risks").innerText();
      for (const part of [texts.riskMc, texts.riskDowngrade, texts.riskUser, texts.riskManual]) assert.ok(riskText.includes(part), `${part} in ${riskText}`);
      await shot(page, "switch-review", language);
      await sw.getByTestId("pack-switch-confirm").filter({ hasText: texts.switchBtn }).click();
      await dialog.getByTestId("pack-update-confirm").click();
      const failure = drawer(page).getByTestId("pack-update-error");
      await failure.waitFor();
      assert.ok((await failure.innerText()).length > 0);
      await shot(page, "update-failed", language);
      assert.equal(JSON.parse(readFileSync(join(quarnel.dataRoot, "instances", skyId, "instance.json"), "utf8")).mrpack_version_id, "MRsky-v3");
      await page.keyboard.press("Escape");
      await drawer(page).waitFor({ state: "detached" });

      // Settings: a new game version asks about the pack; "Don't change" keeps both, Detach drops the link.
      const iron = async () => JSON.parse(readFileSync(join(quarnel.dataRoot, "instances", "iron", "instance.json"), "utf8"));
      await page.getByTestId("rail-instances").click();
      await page.getByTestId("instance-card").filter({ hasText: "Iron Works" }).getByTestId("instance-card-open").click();
      await page.locator("#instance-tab-panel-tab-overview").click();
      await page.getByTestId("overview-pack-state").filter({ hasText: texts.notCheckable }).waitFor();
      await page.locator("#instance-tab-panel-tab-settings").click();
      await page.getByTestId("settings-mc").selectOption("1.21.1");
      const ask = page.getByTestId("pack-detach");
      await ask.getByText(texts.detachTitle).waitFor();
      await shot(page, "detach", language);
      await ask.getByRole("button", { name: texts.dontChange }).click();
      await ask.waitFor({ state: "detached" });
      assert.equal(await page.getByTestId("settings-mc").inputValue(), "1.20.1");
      assert.equal((await iron()).mrpack_name, "Iron Age");
      await page.getByTestId("settings-mc").selectOption("1.21.1");
      await ask.getByTestId("pack-detach-detach").filter({ hasText: texts.detach }).click();
      await ask.waitFor({ state: "detached" });
      // The Overview shows the change once the list reloaded after it.
      await page.locator("#instance-tab-panel-tab-overview").click();
      await page.getByTestId("overview-pack").waitFor({ state: "detached" });
      await page.getByTestId("instance-overview").locator("dl dd").first().filter({ hasText: "1.21.1" }).waitFor();
      const after = await iron();
      assert.equal(after.mrpack_name ?? null, null);
      assert.equal(after.mc_version, "1.21.1");

      assert.deepEqual(problems, []);
    });
  });
}
