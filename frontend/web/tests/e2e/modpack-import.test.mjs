// Importing modpacks on the real `quarnel --headless`: a pack chosen from disk opens the picker
// with its groups, counts and warnings and imports with one file the CDN lacks (the instance is
// kept, the toast names the file); a pack made only of bundled files installs with nothing to
// tick; a catalogue pack's quick install fetches the newest version, shows the operation with its
// progress while a download is held, and toasts with an Open action.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { copyFileSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { browserPerFile, shots } from "./browser.mjs";
import { openQuarnel } from "./quarnel.mjs";
import { startModpackCatalogues } from "./modpack-fixture.mjs";
import { jar } from "./deps-fixture.mjs";
import { zip } from "./worlds-fixture.mjs";

const shared = browserPerFile({ before, after, afterEach });

const TEXTS = {
  en: {
    saves: "This pack includes saved worlds in its overrides. They will be copied into the new instance.",
    count: (a, b) => `${a} of ${b} selected`, mods: /^Mods \(3 · .+\)$/, resourcepacks: /^Resource packs \(1 · .+\)$/,
    cannot: "Cannot auto-install (2)", required: "Required mods unchecked: 1 — the pack may not launch.",
    other: "Pack files unchecked: 1 — the pack will differ from the author's build, but it will still launch.",
    partial: "Modpack imported — 1 mod failed", bundledOnly: "This pack lists no files to download: what it installs is bundled inside it.",
    importedBundled: "Imported Bundled Only", importedSky: "Imported Sky Odyssey", open: "Open", kind: "Importing modpack",
    done: "Done.", metaSky: "Minecraft 1.20.1 · Fabric",
  },
  ru: {
    saves: "В файлах пакета есть сохранённые миры. Они будут скопированы в новую сборку.",
    count: (a, b) => `Выбрано ${a} из ${b}`, mods: /^Моды \(3 · .+\)$/, resourcepacks: /^Наборы ресурсов \(1 · .+\)$/,
    cannot: "Не устанавливаются автоматически (2)", required: "Снято обязательных модов: 1 — пакет может не запуститься.",
    other: "Снято файлов пакета: 1 — сборка будет отличаться от авторской, но запустится.",
    partial: "Модпак импортирован — 1 мод не установлен", bundledOnly: "Пакет не перечисляет файлов для скачивания: всё, что он устанавливает, лежит внутри него.",
    importedBundled: "Bundled Only импортирован", importedSky: "Sky Odyssey импортирован", open: "Открыть", kind: "Импорт модпака",
    done: "Готово.", metaSky: "Minecraft 1.20.1 · Fabric",
  },
};

const sha1 = (b) => createHash("sha1").update(b).digest("hex");
const sha512 = (b) => createHash("sha512").update(b).digest("hex");

/** The CDN's files (path to bytes) and the index rows that point at them. */
function cdnFiles(scratch) {
  const cdn = {};
  const row = (path, name, client, extra = {}) => {
    const at = `/data/${name.slice(0, 8).padEnd(8, "0")}/versions/v1/${path.split("/").at(-1)}`;
    const file = join(scratch, `${name}.bin`);
    jar(file, { "fabric.mod.json": JSON.stringify({ schemaVersion: 1, id: name, name, version: "1.0.0" }), "pad.txt": name.repeat(300) });
    const bytes = readFileSync(file);
    if (!extra.missing) cdn[at] = bytes;
    return { path, hashes: { sha1: sha1(bytes), sha512: sha512(bytes) }, env: { client, server: "required" }, downloads: [`https://cdn.modrinth.com${at}`], fileSize: bytes.length };
  };
  return { cdn, row };
}

const index = (name, versionId, files) => JSON.stringify({ formatVersion: 1, game: "minecraft", versionId, name, files, dependencies: { minecraft: "1.20.1", "fabric-loader": "0.16.0" } });

const picker = (page) => page.getByTestId("pack-picker");
const toast = (page, text) => page.getByTestId("toast").filter({ hasText: text });
const shot = (page, name, language) => page.screenshot({ path: join(shots, `modpack-import-${name}-${language}.png`) });

for (const language of ["en", "ru"]) {
  const texts = TEXTS[language];
  describe(`modpack import (${language})`, () => {
    it("picks files, imports from disk and from the catalogue, and reports each outcome", async () => {
      const scratch = mkdtempSync(join(tmpdir(), "quarnel-packs-"));
      shared.running.add(() => rmSync(scratch, { recursive: true, force: true }));
      const { cdn, row } = cdnFiles(scratch);

      // From disk: two mods and a resource pack to fetch, one mod the CDN lacks, an optional mod,
      // one file outside the instance and one on another host; overrides with a saved world.
      const trails = join(scratch, "sky-trails.mrpack");
      zip(trails, {
        "modrinth.index.json": index("Sky Trails", "1.2.0", [
          row("mods/sodium.jar", "sodium", "required"), row("mods/minimap.jar", "minimap", "optional"),
          row("mods/gone.jar", "gone", "required", { missing: true }), row("resourcepacks/faithful.zip", "faithful", "required"),
          row("../escape.jar", "escape", "required"),
          { ...row("mods/elsewhere.jar", "elsewhere", "required"), downloads: ["https://example.com/elsewhere.jar"] },
        ]),
        "overrides/config/sky.toml": "speed = 2\n",
        "overrides/saves/Trail World/level.dat": "not really nbt",
      });
      const bundled = join(scratch, "bundled-only.mrpack");
      zip(bundled, { "modrinth.index.json": index("Bundled Only", "1", []), "overrides/config/only.txt": "all inside\n" });
      // The catalogue's newest Sky Odyssey: one mod and a resource pack.
      const skyAt = "/data/MRsky001/versions/MRsky-v3/sky-odyssey-3.0.0.mrpack";
      const skyFile = join(scratch, "sky-odyssey.mrpack");
      zip(skyFile, { "modrinth.index.json": index("Sky Odyssey", "3.0.0", [row("mods/lithium.jar", "lithium", "required"), row("resourcepacks/clouds.zip", "clouds", "optional")]) });
      cdn[skyAt] = readFileSync(skyFile);

      const catalogues = await startModpackCatalogues({ cdn, packFiles: { "MRsky-v3": skyAt } });
      shared.running.add(catalogues.stop);
      // The chooser answers with this path; each step copies the pack it needs there.
      const picked = join(scratch, "picked.mrpack");
      copyFileSync(trails, picked);
      const { quarnel, page, problems } = await openQuarnel(shared, {
        language,
        viewport: { width: 1200, height: 860 },
        env: { QUARNEL_TEST_HOST_MAP: catalogues.hostMap, QUARNEL_TEST_PICK_FILES: picked },
        refusals: true,
      });
      await page.getByTestId("rail-browse").click();

      // The picker: groups with counts and sizes, the Mods group open, the warnings.
      await page.getByTestId("modpacks-dropzone").click();
      await picker(page).waitFor();
      assert.match(await picker(page).getByTestId("pack-picker-name").innerText(), /Sky Trails\s+1\.2\.0/);
      await picker(page).getByTestId("pack-picker-saves").filter({ hasText: texts.saves }).waitFor();
      const groups = picker(page).getByTestId("pack-picker-group");
      assert.deepEqual(await groups.evaluateAll((els) => els.map((e) => [e.dataset.group, e.open])), [["mods", true], ["resourcepacks", false]]);
      assert.match(await groups.nth(0).getByTestId("pack-picker-group-header").innerText(), texts.mods);
      assert.match(await groups.nth(1).getByTestId("pack-picker-group-header").innerText(), texts.resourcepacks);
      assert.equal(await picker(page).getByTestId("pack-picker-count").innerText(), texts.count(4, 4));
      const unresolvable = picker(page).getByTestId("pack-picker-unresolvable");
      assert.match(await unresolvable.locator("summary").innerText(), new RegExp(texts.cannot.replace(/[()]/g, "\\$&")));
      await unresolvable.locator("summary").click();
      assert.match(await unresolvable.innerText(), /\.\.\/escape\.jar[\s\S]*mods\/elsewhere\.jar/);

      // Unticking: a required mod warns, an optional one adds nothing, a required pack file notes.
      const fileBox = (path) => picker(page).locator(`[data-testid="pack-picker-file"][data-path="${path}"]`);
      await fileBox("mods/sodium.jar").uncheck();
      await picker(page).getByTestId("pack-picker-required-warning").filter({ hasText: texts.required }).waitFor();
      await fileBox("mods/minimap.jar").uncheck();
      assert.equal(await picker(page).getByTestId("pack-picker-required-warning").innerText(), texts.required);
      assert.equal(await picker(page).getByTestId("pack-picker-other-notice").count(), 0);
      await groups.nth(1).locator("summary").click();
      await fileBox("resourcepacks/faithful.zip").uncheck();
      await picker(page).getByTestId("pack-picker-other-notice").filter({ hasText: texts.other }).waitFor();
      assert.equal(await picker(page).getByTestId("pack-picker-count").innerText(), texts.count(1, 4));
      assert.equal(await picker(page).getByTestId("pack-picker-all").evaluate((e) => e.indeterminate), true);
      await shot(page, "picker-warnings", language);
      await picker(page).getByTestId("pack-picker-all").check();
      assert.equal(await picker(page).getByTestId("pack-picker-count").innerText(), texts.count(4, 4));
      assert.equal(await picker(page).getByTestId("pack-picker-required-warning").count(), 0);
      // With files, nothing ticked leaves nothing to install.
      await picker(page).getByTestId("pack-picker-all").uncheck();
      assert.equal(await picker(page).getByTestId("pack-picker-count").innerText(), texts.count(0, 4));
      assert.equal(await picker(page).getByTestId("pack-picker-all").evaluate((e) => e.indeterminate), false);
      assert.equal(await picker(page).getByTestId("pack-picker-install").isDisabled(), true);
      await picker(page).getByTestId("pack-picker-all").check();
      assert.equal(await picker(page).getByTestId("pack-picker-install").isEnabled(), true);

      // The file the CDN lacks fails alone: the instance stays and the toast names it.
      await picker(page).getByTestId("pack-picker-install").click();
      await toast(page, texts.partial).filter({ hasText: "gone.jar" }).waitFor({ timeout: 60000 });
      await shot(page, "partial-failure", language);
      const [, listed] = await quarnel.call("list_instances");
      const trailsInstance = listed.find((i) => i.name === "Sky Trails");
      assert.ok(trailsInstance, JSON.stringify(listed.map((i) => i.name)));
      assert.equal(trailsInstance.mrpack_name, "Sky Trails");
      // A picked pack is the player's file: left where it was.
      assert.ok(readFileSync(picked).length > 0);

      // A pack of bundled files only: nothing to tick, Install still runs.
      copyFileSync(bundled, picked);
      await page.getByTestId("modpacks-dropzone").click();
      await picker(page).getByTestId("pack-picker-notice").filter({ hasText: texts.bundledOnly }).waitFor();
      assert.equal(await picker(page).getByTestId("pack-picker-count").count(), 0);
      assert.equal(await picker(page).getByTestId("pack-picker-install").isEnabled(), true);
      await shot(page, "picker-bundled-only", language);
      await picker(page).getByTestId("pack-picker-install").click();
      await toast(page, texts.importedBundled).waitFor({ timeout: 60000 });

      // Quick install: the newest version is fetched and inspected; the import shows in the
      // operations panel while the mod's download is held.
      const card = page.locator('[data-testid="modpacks-card"][data-project="MRsky001"]');
      await card.getByTestId("modpacks-quick-install").click();
      await picker(page).getByTestId("pack-picker-name").filter({ hasText: "Sky Odyssey" }).waitFor();
      assert.equal(await picker(page).locator("header p").innerText(), texts.metaSky);
      const held = catalogues.hold("cdn", (_, path) => path.endsWith("/lithium.jar"));
      await picker(page).getByTestId("pack-picker-install").click();
      await held.arrived;
      await page.getByTestId("ops-button").click();
      const panel = page.getByTestId("ops-panel");
      // Running while its first file waits on the held download.
      await panel.getByText(`${texts.kind} · Sky Odyssey`).waitFor();
      assert.doesNotMatch(await panel.innerText(), new RegExp(`Sky Odyssey\\s+${texts.done.replace(".", "\\.")}`));
      await shot(page, "running", language);
      await held.release();
      const done = toast(page, texts.importedSky);
      await done.waitFor({ timeout: 60000 });
      const finished = await panel.innerText();
      assert.match(finished, new RegExp(`${texts.kind} · Sky Odyssey\\s+${texts.done.replace(".", "\\.")}`));
      // The import with a failed file does not read as done.
      assert.doesNotMatch(finished, new RegExp(`Sky Trails\\s+${texts.done.replace(".", "\\.")}`));
      await shot(page, "imported", language);
      const activated = page.waitForResponse((r) => decodeURIComponent(new URL(r.url()).pathname) === "/ipc/set_active_instance");
      await done.getByRole("button", { name: texts.open, exact: true }).click();
      await activated;
      const [, after] = await quarnel.call("list_instances");
      const sky = after.find((i) => i.name === "Sky Odyssey");
      assert.deepEqual([sky.mrpack_project_id, sky.mrpack_version_id, sky.mrpack_source], ["MRsky001", "MRsky-v3", "modrinth"]);
      // Open made the new instance the active one.
      assert.equal((await quarnel.call("get_active_instance"))[1]?.id, sky.id);
      // The finished import opens its report; its rows are laid out as they scroll into view.
      if (!(await panel.isVisible())) await page.getByTestId("ops-button").click();
      await panel.getByText(`${texts.kind} · Sky Odyssey`).click();
      const report = page.getByTestId("install-report");
      await report.locator("ul.rows > li").first().waitFor();
      assert.deepEqual([...new Set(await report.locator("ul.rows > li").evaluateAll((rows) => rows.map((r) => getComputedStyle(r).contentVisibility)))], ["auto"]);
      await shot(page, "report", language);
      await page.keyboard.press("Escape");
      await report.waitFor({ state: "detached" });
      assert.deepEqual(problems, []);
    });
  });
}
