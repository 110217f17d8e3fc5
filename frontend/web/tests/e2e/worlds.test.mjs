// The Worlds tab on the real `quarnel --headless` with real worlds on disk: its tour, a backup
// from a row, a restore over the world and one beside it, the world's datapacks, deletion, an
// import through the chooser, parked worlds put back, backups whose world is gone, and a copy
// into another instance run as a task with its progress.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { browserPerFile, opsButtonTexts, recordOpsPanel, shots } from "./browser.mjs";
import { openQuarnel } from "./quarnel.mjs";
import { levelDat, mcmeta, zip, zipFolder } from "./worlds-fixture.mjs";

const shared = browserPerFile({ before, after, afterEach });
const running = shared.running;

/** Every per-screen tour but the Worlds tab's counts as seen. */
const ALL_BUT_WORLDS = { instanceSettings: "v1", logs: "v4", modpacks: "v1", servers: "v2", serverManage: "v3", addons: "v2", serverAddons: "v1", l10n: "v1", overview: "v1", deps: "v1" };

/** A world folder with its level.dat and a region file. */
function world(folder, extra = {}) {
  mkdirSync(join(folder, "region"), { recursive: true });
  writeFileSync(join(folder, "level.dat"), levelDat());
  writeFileSync(join(folder, "region", "r.0.0.mca"), Buffer.alloc(64 * 1024, 7));
  for (const [name, text] of Object.entries(extra)) {
    mkdirSync(join(folder, name, ".."), { recursive: true });
    writeFileSync(join(folder, name), text);
  }
}

async function open(language) {
  const scratch = mkdtempSync(join(tmpdir(), "quarnel-worlds-"));
  running.add(() => rmSync(scratch, { recursive: true, force: true }));
  world(join(scratch, "Imported"));
  const importZip = join(scratch, "Imported.zip");
  zipFolder(importZip, join(scratch, "Imported"));
  // A backup of a world that is gone from the instance.
  world(join(scratch, "Gone"));
  const goneZip = join(scratch, "gone.zip");
  zipFolder(goneZip, join(scratch, "Gone"));

  const instance = (id, name, mc) => JSON.stringify({ id, name, mc_version: mc, loader: "vanilla", max_heap_mb: 2048, extra_jvm_args: "", created_unix_ms: 1700000000000 });
  const files = {
    "instances/van/instance.json": instance("van", "Survival Worlds", "1.21.1"),
    "instances/other/instance.json": instance("other", "Creative Builds", "1.21.1"),
    "instances/blank/instance.json": instance("blank", "Unset", ""),
  };
  let saves, backups, otherSaves;
  const opened = await openQuarnel(shared, {
    language, files, viewport: { width: 1200, height: 820 }, refusals: true, contextualTours: true,
    env: { QUARNEL_TEST_PICK_FILES: importZip, DBUS_SESSION_BUS_ADDRESS: "" },
    route: (page) => page.addInitScript((tours) => {
      for (const [area, version] of Object.entries(tours)) localStorage.setItem(`quarnel.tour.${area}.${version}.done`, "1");
    }, ALL_BUT_WORLDS),
    prepare: async (q) => {
      saves = join(q.dataRoot, "instances", "van", ".minecraft", "saves");
      backups = join(q.dataRoot, "instances", "van", "backups");
      otherSaves = join(q.dataRoot, "instances", "other", ".minecraft", "saves");
      mkdirSync(join(q.dataRoot, "instances", "other", "datapacks"), { recursive: true });
      zip(join(q.dataRoot, "instances", "other", "datapacks", "Sunny.zip"), { "pack.mcmeta": mcmeta("Another sun"), "data/other/function/x.mcfunction": "say other" });
      world(join(saves, "Alpha"));
      const packs = join(saves, "Alpha", "datapacks");
      mkdirSync(packs, { recursive: true });
      zip(join(packs, "Sunny.zip"), { "pack.mcmeta": mcmeta("Sunny days"), "data/sun/function/rise.mcfunction": "time set day" });
      zip(join(packs, "Odd.ZIP"), { "pack.mcmeta": mcmeta("Odd"), "data/odd/function/x.mcfunction": "say odd" });
      world(join(saves, "Beta"));
      // An interrupted restore of "Lost", and a world moved here that waits for Beta's name.
      world(join(saves, ".tmp-restoring-Lost-0"));
      world(join(saves, ".tmp-migrate-moved-Beta-1"), { "moved.txt": "from elsewhere" });
      mkdirSync(join(backups, "Gone"), { recursive: true });
      writeFileSync(join(backups, "Gone", "2026-01-02T03-04-05.zip"), readFileSync(goneZip));
      assert.equal((await q.call("set_active_instance", { id: "van" }))[0], 200);
    },
  });
  return { ...opened, saves, backups, otherSaves };
}

const TEXTS = {
  en: {
    tab: "Worlds", tourTitle: "Your worlds", skip: "Skip", close: "Close",
    backedUp: "Backed up Alpha", total: "Total:", replace: "Replace current world", restored: (r) => `Restored Alpha → ${r}`,
    datapacks: "Datapacks (Beta)", ignored: "Ignored by the game", lowerCase: "Minecraft only loads files whose name ends in lower-case .zip.", disabled: "Disabled",
    deleteTitle: 'Delete "Beta"?', recovered: (n) => `Recovered ${n}`, interrupted: "A restore of \"Lost\" didn't finish.",
    waiting: "Moved world waiting for a free name", moveBack: "A move of \"Beta\" into this instance didn't finish.",
    excluded: "Not listed — no Minecraft version set: Unset", chooseTarget: "Choose a target instance first.",
    keptNameTaken: "1 kept as a plain copy — its name is in use by a different pack in the target library", notInstalled: "Minecraft 1.21.1 isn't installed here",
    copied: 'Copied "Alpha"', moved: 'Moved "Alpha (restored)"', nowIn: (n) => `Now in "Creative Builds" as "${n}"`, finishing: "Finishing", copying: "Copying files",
    keptLine: "Sunny.zip stays a plain copy, not linked to the target library: its name is in use by a different pack in the target library",
    orphanNote: "The backup will be unzipped as a new world.", goneRestored: "Restored Gone → Gone (restored)", added: 'Added world "Imported"',
  },
  ru: {
    tab: "Миры", tourTitle: "Ваши миры", skip: "Пропустить", close: "Закрыть",
    backedUp: "Копия мира Alpha создана", total: "Всего:", replace: "Заменить текущий мир", restored: (r) => `Восстановлено: Alpha → ${r}`,
    datapacks: "Датапаки (бета)", ignored: "Игра его не загружает", lowerCase: "Minecraft загружает только файлы, имя которых заканчивается на .zip строчными буквами.", disabled: "Выключен",
    deleteTitle: "Удалить «Beta»?", recovered: (n) => `Мир ${n} возвращён`, interrupted: "Восстановление «Lost» не завершилось.",
    waiting: "Перенесённый мир ждёт свободного имени", moveBack: "Перенос «Beta» в эту сборку не завершился.",
    excluded: "Не показаны — не задана версия Minecraft: Unset", chooseTarget: "Сначала выберите целевую сборку.",
    keptNameTaken: "1 останется обычной копией — его имя занято другим паком в целевой библиотеке", notInstalled: "Minecraft 1.21.1 здесь не установлен",
    copied: "Мир «Alpha» скопирован", moved: "Мир «Alpha (restored)» перенесён", nowIn: (n) => `Теперь в «Creative Builds» как «${n}»`, finishing: "Завершение", copying: "Копирование файлов",
    keptLine: "Sunny.zip остаётся обычной копией, не связанной с целевой библиотекой: его имя занято другим паком в целевой библиотеке",
    orphanNote: "Копия будет распакована как новый мир.", goneRestored: "Восстановлено: Gone → Gone (restored)", added: "Мир «Imported» добавлен",
  },
};

const row = (page, name) => page.locator(`[data-testid="world-row"][data-world="${name}"]`);
const toast = (page, text) => page.getByTestId("toast").filter({ hasText: text }).first();
/** Toasts with lines stay until dismissed; cleared so they cover no row. */
async function dismissToasts(page) {
  const toasts = page.getByTestId("toast");
  while (await toasts.count()) await toasts.first().getByRole("button").last().click();
}

for (const language of ["en", "ru"]) {
  const x = TEXTS[language];
  describe(`worlds tab (${language})`, () => {
    it("backs up, restores, deletes, imports, recovers and copies worlds", async () => {
      const { page, problems, quarnel, saves, backups, otherSaves } = await open(language);
      const shot = (name) => page.screenshot({ path: join(shots, `worlds-${name}-${language}.png`), animations: "disabled" });

      await page.getByTestId("rail-instances").click();
      await page.getByTestId("instance-card").filter({ hasText: "Survival Worlds" }).getByTestId("instance-card-open").click();
      await page.getByRole("tab", { name: x.tab, exact: true }).click();
      const tour = page.getByTestId("contextual-tour");
      await tour.getByRole("heading", { name: x.tourTitle }).waitFor();
      await shot("tour");
      await tour.getByRole("button", { name: x.skip }).click();
      await tour.waitFor({ state: "detached" });

      await row(page, "Alpha").waitFor();
      await page.getByTestId("worlds-stranded").filter({ hasText: x.interrupted }).waitFor();
      await page.getByTestId("worlds-stranded").filter({ hasText: x.waiting }).waitFor();
      await shot("list");

      // A backup from the row: told with its size, counted on the row.
      await row(page, "Alpha").getByTestId("world-backup").click();
      await toast(page, x.backedUp).waitFor();
      await row(page, "Alpha").getByTestId("world-backup-count").filter({ hasText: "1" }).waitFor();

      // Changed after the backup, then restored over: the change is gone and the state before
      // it stays as a "pre-restore-" backup.
      writeFileSync(join(saves, "Alpha", "after.txt"), "later");
      await row(page, "Alpha").click();
      const detail = page.getByTestId("world-detail");
      await detail.getByTestId("backup-row").waitFor();
      await detail.getByTestId("backups-total").filter({ hasText: x.total }).waitFor();
      await detail.getByTestId("backup-restore").click();
      const restore = page.getByTestId("restore-dialog");
      await restore.getByText(x.replace).waitFor();
      await shot("restore");
      await restore.getByTestId("restore-confirm").click();
      await toast(page, x.restored("Alpha")).waitFor();
      await detail.waitFor({ state: "detached" });
      assert.ok(!existsSync(join(saves, "Alpha", "after.txt")));
      assert.ok(readdirSync(join(backups, "Alpha")).some((f) => f.startsWith("pre-restore-")), readdirSync(join(backups, "Alpha")).join());

      // The first backup again, beside the world this time.
      await row(page, "Alpha").click();
      await detail.locator('[data-testid="backup-row"]:not([data-filename^="pre-restore-"])').getByTestId("backup-restore").click();
      await restore.getByTestId("restore-as-copy").check();
      await restore.getByTestId("restore-confirm").click();
      await toast(page, x.restored("Alpha (restored)")).waitFor();
      await row(page, "Alpha (restored)").waitFor();

      // The world's datapacks: the upper-case zip is ignored with its reason; Sunny switched off.
      await row(page, "Alpha").click();
      await detail.getByRole("tab", { name: x.datapacks }).click();
      const packs = detail.getByTestId("world-datapacks");
      const pack = (f) => packs.locator(`[data-testid="world-datapack"][data-filename="${f}"]`);
      await pack("Odd.ZIP").getByTestId("world-datapack-state").filter({ hasText: x.ignored }).waitFor();
      await pack("Odd.ZIP").getByText(x.lowerCase).waitFor();
      await pack("Sunny.zip").getByTestId("world-datapack-toggle").click();
      await pack("Sunny.zip").getByTestId("world-datapack-state").filter({ hasText: x.disabled }).waitFor();
      const [, listing] = await quarnel.call("datapacks_list_for_world", { instanceId: "van", world: "Alpha" });
      assert.equal(listing.packs.find((p) => p.filename === "Sunny.zip").state, "disabled");
      await shot("datapacks");

      // Copied into the other instance, whose library holds another pack named Sunny.zip: the
      // plan says so first, the toast after, and the task keeps its last step.
      await recordOpsPanel(page);
      await detail.getByTestId("world-migrate").click();
      const migrate = page.getByTestId("world-migrate-dialog");
      await migrate.getByTestId("migrate-excluded").filter({ hasText: x.excluded }).waitFor();
      await migrate.getByTestId("migrate-blocked").filter({ hasText: x.chooseTarget }).waitFor();
      await migrate.getByTestId("migrate-target").selectOption("other");
      await migrate.getByText(x.keptNameTaken).waitFor();
      await migrate.getByText(x.notInstalled).waitFor();
      await shot("migrate");
      await migrate.getByTestId("migrate-run").click();
      await migrate.waitFor({ state: "detached" });
      const copied = toast(page, x.copied);
      await copied.getByText(x.nowIn("Alpha")).waitFor();
      await copied.getByText(x.keptLine).waitFor();
      assert.ok(existsSync(join(otherSaves, "Alpha", "level.dat")));
      assert.ok(existsSync(join(saves, "Alpha", "level.dat")));
      await dismissToasts(page);
      await detail.getByRole("button", { name: x.close, exact: true }).click();
      await detail.waitFor({ state: "detached" });
      await page.getByTestId("ops-button").click();
      const task = page.getByTestId("ops-panel").locator(".row").filter({ hasText: "Alpha" });
      await task.locator(".phase").filter({ hasText: x.finishing }).waitFor();
      // The copy's bytes reached the task while it ran.
      const button = await opsButtonTexts(page);
      assert.ok(button.some((t) => /^1\s*\d{1,3}%$/.test(t)), button.join(" | "));
      await shot("migrate-task");
      await page.keyboard.press("Escape");
      await page.getByTestId("ops-panel").waitFor({ state: "detached" });

      // Moved from its open detail dialog: the dialog closes and the world leaves this instance.
      await row(page, "Alpha (restored)").click();
      await detail.getByTestId("world-migrate").click();
      await migrate.getByTestId("migrate-move").check();
      await migrate.getByTestId("migrate-shortcuts-note").waitFor();
      await migrate.getByTestId("migrate-target").selectOption("other");
      await migrate.getByTestId("migrate-planning").waitFor({ state: "detached" });
      await migrate.getByTestId("migrate-run").click();
      await toast(page, x.moved).getByText(x.nowIn("Alpha (restored)")).waitFor();
      await detail.waitFor({ state: "detached" });
      await row(page, "Alpha (restored)").waitFor({ state: "detached" });
      assert.ok(existsSync(join(otherSaves, "Alpha (restored)", "level.dat")));
      await dismissToasts(page);

      // Deleted with its backups; the world parked under its name may now go back.
      await row(page, "Beta").getByTestId("world-delete").click();
      const del = page.getByTestId("world-delete-dialog");
      await del.getByText(x.deleteTitle).waitFor();
      await shot("delete");
      await page.getByTestId("world-delete-confirm").click();
      await row(page, "Beta").waitFor({ state: "detached" });
      assert.ok(!existsSync(join(saves, "Beta")));
      const moved = page.locator('[data-testid="worlds-stranded"][data-kind="migration"]');
      await moved.getByText(x.moveBack).waitFor();
      await moved.getByTestId("worlds-recover").click();
      await toast(page, x.recovered("Beta")).waitFor();
      await row(page, "Beta").waitFor();
      assert.ok(existsSync(join(saves, "Beta", "moved.txt")));
      await page.locator('[data-testid="worlds-stranded"][data-kind="interrupted"]').getByTestId("worlds-recover").click();
      await toast(page, x.recovered("Lost")).waitFor();
      await row(page, "Lost").waitFor();

      // Backups whose world is gone open read-only and restore as a new world.
      await page.getByTestId("worlds-orphaned").getByTestId("worlds-orphaned-open").click();
      const orphan = page.getByTestId("worlds-orphaned-dialog");
      await orphan.getByTestId("backups-locked-note").filter({ hasText: x.orphanNote }).waitFor();
      assert.equal(await orphan.getByTestId("backups-create").count(), 0);
      await orphan.getByTestId("backup-restore").click();
      await restore.getByText(x.orphanNote).waitFor();
      await restore.getByTestId("restore-confirm").click();
      await toast(page, x.goneRestored).waitFor();
      await row(page, "Gone (restored)").waitFor();

      // A zip from the chooser joins under its name.
      await page.getByTestId("worlds-dropzone").click();
      await toast(page, x.added).waitFor();
      await row(page, "Imported").waitFor();
      assert.ok(existsSync(join(saves, "Imported", "level.dat")));
      await shot("after");

      assert.deepEqual(problems, []);
    });
  });
}
