// Creating, renaming and deleting instances through their screens, on the real `quarnel --headless`.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, realpathSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { createServer } from "node:net";
import { dirname, join } from "node:path";
import { browserPerFile, shots } from "./browser.mjs";
import { openQuarnel } from "./quarnel.mjs";
import { makePng } from "./png.mjs";
import { OFFLINE, files, writeWalk } from "./walk-fixture.mjs";
import { waitFor } from "./wait.mjs";

const shared = browserPerFile({ before, after, afterEach });

async function open(language, prepare) {
  const { quarnel, page, problems } = await openQuarnel(shared, { language, prepare });
  await page.getByTestId("rail-instances").click();
  await page.getByTestId("instance-library").waitFor();
  return { quarnel, page, problems };
}

const cards = (page) => page.getByTestId("instance-card");

describe("new instance offline", () => {
  for (const [language, tried] of [
    ["en", /^Tried again at .+ — still no answer\.$/],
    ["ru", /^Повторили попытку в .+ — ответа по-прежнему нет\.$/],
  ]) {
    it(`shows that Reload tried again when the version list can't be loaded (${language})`, async () => {
      // A port nothing listens on stands in for Mojang's servers without a network.
      const closed = await new Promise((r) => {
        const s = createServer().listen(0, "127.0.0.1", () => {
          const { port } = s.address();
          s.close(() => r(port));
        });
      });
      const { page } = await openQuarnel(shared, { language, env: { QUARNEL_MANIFEST_URL_OVERRIDE: `http://127.0.0.1:${closed}/manifest.json` } });
      await page.getByTestId("rail-instances").click();
      await page.getByTestId("library-new-instance").click();
      const dialog = page.getByTestId("new-instance-dialog");
      const note = dialog.getByTestId("version-list-failed");
      await note.waitFor();
      assert.equal(await note.getByTestId("version-list-tried").count(), 0);
      const reload = note.getByTestId("version-list-reload");
      // Busy while it asks (however short the asking), then when it last asked.
      await reload.evaluate((button) => {
        window.__wasBusy = false;
        new MutationObserver(() => (window.__wasBusy ||= button.getAttribute("aria-busy") === "true")).observe(button, { attributes: true });
      });
      await reload.click();
      await note.getByTestId("version-list-tried").waitFor();
      assert.equal(await page.evaluate(() => window.__wasBusy), true);
      assert.match(await note.getByTestId("version-list-tried").innerText(), tried);
      assert.equal(await reload.isDisabled(), false);
      await page.screenshot({ path: join(shots, `new-instance-offline-${language}.png`) });
    });
  }
});

describe("new instance with a version list that fails first", () => {
  it("gives the focus back to the version picker when Reload finds the list", async () => {
    let failing = true;
    const { page, problems } = await openQuarnel(shared, {
      refusals: true,
      route: (p) => p.route((url) => url.pathname === "/ipc/list_versions", (r) => failing
        ? r.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify({ kind: "io", path: "manifest.json", details: "no answer" }) })
        : r.continue()),
    });
    await page.getByTestId("rail-instances").click();
    await page.getByTestId("library-new-instance").click();
    const dialog = page.getByTestId("new-instance-dialog");
    const reload = dialog.getByTestId("version-list-reload");
    await reload.waitFor();
    failing = false;
    await reload.focus();
    await reload.press("Enter");
    await dialog.getByTestId("new-instance-version").waitFor();
    await page.waitForFunction(() => document.activeElement?.getAttribute("data-testid") === "new-instance-version");
    assert.deepEqual(problems, []);
  });

  for (const [language, pickFirst] of [["en", "Pick a Minecraft version first"], ["ru", "Сначала выберите версию Minecraft"]]) {
    it(`forgets a snapshot once snapshots are hidden again (${language})`, async () => {
      const versions = [{ id: "1.21.1", version_type: "release" }, { id: "24w14a", version_type: "snapshot" }];
      const { page, problems } = await openQuarnel(shared, {
        language,
        route: (p) => p.route((url) => url.pathname === "/ipc/list_versions",
          (r) => r.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(versions) })),
      });
      await page.getByTestId("rail-instances").click();
      await page.getByTestId("library-new-instance").click();
      const dialog = page.getByTestId("new-instance-dialog");
      await dialog.getByTestId("new-instance-name").fill("Snap");
      await dialog.getByTestId("new-instance-snapshots").check();
      await dialog.getByTestId("new-instance-version").selectOption("24w14a");
      await dialog.getByTestId("new-instance-snapshots").uncheck();
      assert.equal(await dialog.getByTestId("new-instance-version").inputValue(), "");
      await dialog.getByTestId("new-instance-create").click();
      assert.equal(await dialog.getByTestId("new-instance-error").textContent(), pickFirst);
      assert.deepEqual(problems, []);
    });
  }
});

describe("the Settings tab with a version list that fails first", () => {
  for (const [language, reloadText] of [["en", "Reload"], ["ru", "Обновить"]]) {
    it(`says so in place of the version picker and gives it the focus once Reload finds the list (${language})`, async () => {
      let failing = true;
      const { page, problems } = await openQuarnel(shared, {
        language, refusals: true,
        route: (p) => p.route((url) => url.pathname === "/ipc/list_versions", (r) => failing
          ? r.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify({ kind: "io", path: "manifest.json", details: "no answer" }) })
          : r.continue()),
      });
      await page.locator('[data-rail-instance="Default"]').click();
      await page.locator("#instance-tab-panel-tab-settings").click();
      const tab = page.getByTestId("instance-settings");
      const reload = tab.getByTestId("version-list-reload");
      await reload.filter({ hasText: reloadText }).waitFor();
      assert.equal(await tab.getByTestId("settings-mc").count(), 0);
      await page.screenshot({ path: join(shots, `settings-version-list-failed-${language}.png`) });
      failing = false;
      await reload.focus();
      await reload.press("Enter");
      await tab.getByTestId("settings-mc").waitFor();
      await page.waitForFunction(() => document.activeElement?.getAttribute("data-testid") === "settings-mc");
      assert.deepEqual(await tab.getByTestId("settings-mc").locator("option").evaluateAll((o) => o.map((x) => x.value)), ["", "1.21.1"]);
      assert.equal(await tab.getByTestId("version-list-reload").count(), 0);
      assert.deepEqual(problems, []);
    });
  }
});

describe("loader builds that can't be listed", () => {
  const json = (status, body) => ({ status, contentType: "application/json", body: JSON.stringify(body) });
  for (const [language, forge] of [
    ["en", "Forge promotions feed for forge is unavailable"],
    ["ru", "Лента рекомендованных версий Forge для forge недоступна"],
  ]) {
    it(`words the Forge feed's failure, and Reload hands the focus to the build picker (${language})`, async () => {
      let fabricDown = true;
      const { page, problems } = await openQuarnel(shared, {
        language,
        refusals: true,
        route: async (p) => {
          await p.route((url) => url.pathname === "/ipc/list_forge_loaders", (r) => r.fulfill(json(400, { kind: "forge_promotions_unavailable", flavor: "forge" })));
          await p.route((url) => url.pathname === "/ipc/list_fabric_loaders", (r) => r.fulfill(fabricDown
            ? json(400, { kind: "network", url: "http://127.0.0.1/fabric", failure: { kind: "timeout" }, details: "" })
            : json(200, [{ version: "0.16.9", stable: true }])));
        },
      });
      await page.getByTestId("rail-instances").click();
      await page.getByTestId("library-new-instance").click();
      const dialog = page.getByTestId("new-instance-dialog");
      await dialog.getByTestId("new-instance-version").selectOption("1.21.1");
      const loaders = dialog.getByTestId("loader-choice");
      await loaders.getByTestId("loader-forge").click();
      await loaders.getByText(forge, { exact: true }).waitFor();
      await loaders.getByTestId("loader-fabric").click();
      const reload = loaders.getByTestId("loader-reload");
      await reload.waitFor();
      await page.screenshot({ path: join(shots, `loader-reload-${language}.png`) });
      fabricDown = false;
      await reload.focus();
      await reload.press("Enter");
      await page.waitForFunction(() => document.activeElement?.getAttribute("data-testid") === "loader-version");
      assert.deepEqual(problems, []);
    });
  }
});

describe("instances", () => {
  it("creates, renames and deletes instances, and keeps the last one", async () => {
    const { quarnel, page, problems } = await open("en");
    // The first start seeded the Default instance.
    await cards(page).filter({ hasText: "Default" }).waitFor();

    await page.getByTestId("library-new-instance").click();
    const dialog = page.getByTestId("new-instance-dialog");
    await dialog.waitFor();
    await dialog.getByTestId("new-instance-create").click();
    assert.equal(await dialog.getByTestId("new-instance-error").textContent(), "Name is required");
    await dialog.getByTestId("new-instance-name").fill("Sky Block");
    await dialog.getByTestId("new-instance-version").selectOption("1.21.1");
    // A typed value off the step commits to the nearest step, with the label to match.
    const memory = dialog.getByTestId("memory-input");
    await memory.fill("3000");
    await memory.press("Tab");
    assert.equal(await memory.inputValue(), "3072");
    await dialog.getByText("Memory (max heap): 3.0 GB").waitFor();
    await page.screenshot({ path: join(shots, "new-instance-en.png") });
    await dialog.getByTestId("new-instance-create").click();
    await dialog.waitFor({ state: "detached" });
    await cards(page).filter({ hasText: "Sky Block" }).waitFor();
    const [, listed] = await quarnel.call("list_instances");
    const made = listed.find((i) => i.name === "Sky Block");
    assert.equal(made.id, "Sky-Block");
    assert.equal(made.max_heap_mb, 3072);
    assert.equal((await quarnel.call("get_active_instance"))[1].id, "Sky-Block");

    // Renamed behind the page: the library shows it after the next reload.
    assert.equal((await quarnel.call("rename_instance_dir", { id: "Sky-Block", newName: "Sky Islands" }))[0], 200);
    assert.equal((await quarnel.call("set_instance_name", { id: "Sky-Islands", name: "Sky Islands" }))[0], 200);
    await page.reload();
    await page.getByTestId("rail-instances").click();
    await cards(page).filter({ hasText: "Sky Islands" }).waitFor();
    assert.equal(await cards(page).count(), 2);

    // Delete one of the two.
    await cards(page).filter({ hasText: "Default" }).getByTestId("instance-card-menu").click();
    await page.getByTestId("instance-menu-delete").click();
    const confirm = page.getByTestId("delete-instance-dialog");
    await confirm.getByText("Delete Default?").waitFor();
    await page.screenshot({ path: join(shots, "delete-instance-en.png") });
    await confirm.getByTestId("delete-instance-confirm").click();
    await confirm.waitFor({ state: "detached" });
    await page.waitForFunction(() => document.querySelectorAll("[data-testid=instance-card]").length === 1);
    // The menu that asked went with its card; the focus goes to the card of the active instance.
    await page.waitForFunction(() => document.activeElement?.closest("[data-testid=instance-card]")?.getAttribute("data-instance-id") === "Sky-Islands");

    // The last one cannot go, and the menu says why.
    await cards(page).first().getByTestId("instance-card-menu").click();
    const last = page.getByTestId("instance-menu-delete");
    assert.equal(await last.isDisabled(), true);
    await page.getByText("The launcher needs at least one instance.").waitFor();
    await page.screenshot({ path: join(shots, "instance-menu-en.png") });
    assert.deepEqual(problems, []);
  });

  const KEPT = {
    en: (path) => `Only the link to the instance was deleted; its folder stays at ${path}`,
    ru: (path) => `Удалена только ссылка на сборку; сама папка осталась на месте: ${path}`,
  };
  for (const language of ["en", "ru"]) {
    it(`deletes an instance kept on another disk through a link and says where its folder stays (${language})`, async () => {
      let disk;
      const { page, problems } = await open(language, async (quarnel) => {
        disk = join(quarnel.home, "disk", "big");
        mkdirSync(join(disk, ".minecraft"), { recursive: true });
        writeFileSync(join(disk, "instance.json"), JSON.stringify({
          id: "big", name: "Big Pack", mc_version: "1.21.1", loader: "vanilla", loader_version: null,
          max_heap_mb: 2048, extra_jvm_args: "", created_unix_ms: 1,
        }));
        symlinkSync(disk, join(quarnel.dataRoot, "instances", "big"));
      });
      await cards(page).filter({ hasText: "Big Pack" }).getByTestId("instance-card-menu").click();
      await page.getByTestId("instance-menu-delete").click();
      const confirm = page.getByTestId("delete-instance-dialog");
      await confirm.getByTestId("delete-instance-confirm").click();
      await confirm.waitFor({ state: "detached" });
      await page.getByTestId("toast").filter({ hasText: KEPT[language](realpathSync(disk)) }).waitFor();
      await page.screenshot({ path: join(shots, `delete-linked-instance-${language}.png`) });
      assert.equal(await cards(page).filter({ hasText: "Big Pack" }).count(), 0);
      assert.ok(existsSync(join(disk, "instance.json")), "the folder on the other disk stays");
      assert.deepEqual(problems, []);
    });
  }

  it("shows the creation dialog and its errors in Russian", async () => {
    const { page, problems } = await open("ru");
    await page.getByTestId("library-new-instance").click();
    const dialog = page.getByTestId("new-instance-dialog");
    await dialog.getByText("Новая сборка").first().waitFor();
    await dialog.getByTestId("new-instance-name").fill("Default");
    await dialog.getByTestId("new-instance-create").click();
    assert.equal(await dialog.getByTestId("new-instance-error").textContent(), "Сначала выберите версию Minecraft");
    await dialog.getByTestId("new-instance-version").selectOption("1.21.1");
    await dialog.getByTestId("loader-fabric").click();
    // The fixture has no Fabric list, so no build can be chosen.
    await dialog.getByTestId("new-instance-create").click();
    await dialog.getByText("Сначала выберите версию Fabric").waitFor();
    await page.screenshot({ path: join(shots, "new-instance-ru.png") });
    assert.deepEqual(problems.filter((p) => !p.includes("Failed to load resource")), []);
  });

  const TEXTS = {
    en: { saved: "Saved", preview: "Will become: ", decode: "That file is not a supported image.", title: "Instance picture" },
    ru: { saved: "Сохранено", preview: "Получится: ", decode: "Этот файл не похож на поддерживаемое изображение.", title: "Картинка сборки" },
  };
  for (const language of ["en", "ru"]) {
    it(`renames an instance, moves its folder and gives it a picture from its Settings tab (${language})`, async () => {
      const text = TEXTS[language];
      const { quarnel, page, problems } = await open(language);
      const card = cards(page).first();
      await card.getByTestId("instance-card-menu").click();
      // Rename opens the instance page's Settings tab with the name field focused.
      await page.getByTestId("instance-menu-rename").click();
      const dialog = page.getByTestId("instance-settings");
      await dialog.waitFor();
      const name = dialog.getByTestId("settings-name");
      await page.waitForFunction(() => document.activeElement?.getAttribute("data-testid") === "settings-name");

      // The name saves when the field is left; a blank entry puts the old name back.
      await name.fill("   ");
      await name.press("Tab");
      assert.equal(await name.inputValue(), "Default");
      await name.fill("Небесные острова");
      await name.press("Enter");
      await dialog.getByText(text.saved).first().waitFor();
      await page.getByTestId("instance-page-name").getByText("Небесные острова").waitFor();

      // The folder follows a new name through the preview.
      await dialog.getByTestId("settings-folder-change").click();
      const folder = page.getByTestId("rename-folder-dialog");
      await folder.getByTestId("rename-folder-name").fill("Sky Islands");
      await folder.getByTestId("rename-folder-preview").getByText(`${text.preview}Sky-Islands`).waitFor();
      await folder.getByTestId("rename-folder-name").fill("!!!");
      await page.waitForFunction(() => document.querySelector("[data-testid=rename-folder-confirm]")?.disabled === true);
      await folder.getByTestId("rename-folder-name").fill("Sky Islands");
      await folder.getByTestId("rename-folder-preview").getByText(`${text.preview}Sky-Islands`).waitFor();
      await page.screenshot({ path: join(shots, `rename-folder-${language}.png`) });
      await folder.getByTestId("rename-folder-confirm").click();
      await folder.waitFor({ state: "detached" });
      const [, listed] = await quarnel.call("list_instances");
      assert.deepEqual(listed.map((i) => [i.id, i.name]), [["Sky-Islands", "Небесные острова"]]);

      // Something that is no picture is refused before any dialog.
      await dialog.getByTestId("avatar-file").setInputFiles({ name: "notes.png", mimeType: "image/png", buffer: Buffer.from("not a picture") });
      await page.getByText(text.decode).waitFor();
      assert.equal(await page.getByTestId("instance-picture-dialog").count(), 0);

      // A tall picture: covered at 2.56, dragged as far as it goes, saved as the instance's picture.
      await dialog.getByTestId("avatar-file").setInputFiles({ name: "tall.png", mimeType: "image/png", buffer: makePng(100, 300, [30, 140, 200, 255]) });
      const picture = page.getByTestId("instance-picture-dialog");
      await picture.getByText(text.title).waitFor();
      const frame = picture.getByTestId("picture-frame");
      assert.equal(Number(await frame.getAttribute("data-scale")).toFixed(2), "2.56");
      const box = await frame.boundingBox();
      await page.mouse.move(box.x + 128, box.y + 128);
      await page.mouse.down();
      await page.mouse.move(box.x + 200, box.y + 400, { steps: 4 });
      await page.mouse.up();
      await page.mouse.move(box.x + 128, box.y + 128);
      await page.mouse.wheel(0, -300);
      assert.ok(Number(await frame.getAttribute("data-scale")) > 2.56);
      await page.screenshot({ path: join(shots, `instance-picture-${language}.png`) });
      await picture.getByTestId("picture-save").click();
      await picture.waitFor({ state: "detached" });
      const header = page.getByTestId("instance-page").locator("header.head");
      await header.getByTestId("instance-avatar-picture").waitFor();
      await dialog.getByTestId("instance-avatar-picture").waitFor();
      const [status, icon] = await quarnel.call("instance_icon", { instanceId: "Sky-Islands" });
      assert.equal(status, 200);
      const png = Buffer.from(icon.png_base64, "base64");
      assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [256, 256]);
      await page.screenshot({ path: join(shots, `rename-settings-${language}.png`) });

      // Removing it brings the letter back at once.
      await dialog.getByTestId("avatar-remove").click();
      await dialog.getByTestId("instance-avatar-letter").waitFor();
      await header.getByTestId("instance-avatar-letter").waitFor();
      assert.equal((await quarnel.call("instance_icon", { instanceId: "Sky-Islands" }))[1], null);
      assert.deepEqual(problems, []);
    });
  }

  const DELETED = {
    en: { toast: "Deleted Sky. Default is now active.", edit: "Change instance picture", remove: "Remove picture" },
    ru: { toast: "Сборка Sky удалена. Теперь активна Default.", edit: "Сменить картинку сборки", remove: "Убрать картинку" },
  };
  for (const language of ["en", "ru"]) {
    it(`changes the picture from the Overview, deletes the instance from its Settings tab and says which plays now (${language})`, async () => {
      const text = DELETED[language];
      const { quarnel, page, problems } = await openQuarnel(shared, {
        language,
        prepare: async (q) => {
          assert.equal((await q.call("create_instance", { name: "Sky", mcVersion: "1.21.1", loader: "vanilla", loaderVersion: null, maxHeapMb: 2048 }))[0], 200);
          assert.equal((await q.call("set_active_instance", { id: "Sky" }))[0], 200);
        },
      });
      await page.locator('[data-rail-instance="Sky"]').click();
      await page.locator("#instance-tab-panel-tab-overview").click();
      const overview = page.getByTestId("instance-overview");
      const edit = overview.getByTestId("avatar-edit");
      assert.equal(await edit.getAttribute("aria-label"), text.edit);
      await overview.getByTestId("avatar-file").setInputFiles({ name: "wide.png", mimeType: "image/png", buffer: makePng(300, 100, [200, 60, 30, 255]) });
      const picture = page.getByTestId("instance-picture-dialog");
      await picture.getByTestId("picture-save").click();
      await picture.waitFor({ state: "detached" });
      await overview.getByTestId("instance-avatar-picture").waitFor();
      assert.equal(await overview.getByTestId("avatar-remove").getAttribute("aria-label"), text.remove);
      assert.notEqual((await quarnel.call("instance_icon", { instanceId: "Sky" }))[1], null);
      await page.screenshot({ path: join(shots, `overview-picture-${language}.png`) });

      await page.locator("#instance-tab-panel-tab-settings").click();
      await page.getByTestId("settings-delete").click();
      const confirm = page.getByTestId("delete-instance-dialog");
      await confirm.getByTestId("delete-instance-confirm").click();
      await confirm.waitFor({ state: "detached" });
      await page.getByTestId("toast").filter({ hasText: text.toast }).waitFor();
      // The button that asked belonged to the deleted instance's tab; the rail's picker takes the focus.
      await page.waitForFunction(() => document.activeElement?.getAttribute("data-rail-instance") === "Default");
      // The tab shows the next instance from its top.
      await page.waitForFunction(() => document.querySelector("[data-testid=instance-settings]").scrollTop === 0);
      // The header and the tabs stay in view above the scrolled tab.
      assert.equal(await page.evaluate(() => document.querySelector("[data-testid=content]").scrollTop), 0);
      assert.equal((await quarnel.call("get_active_instance"))[1].id, "Default");
      await page.screenshot({ path: join(shots, `settings-deleted-${language}.png`) });
      assert.deepEqual(problems, []);
    });
  }

  for (const [language, made] of [["en", "Created from server gone-server"], ["ru", "Создана на основе сервера gone-server"]]) {
    it(`says which server an instance was made from and clones it from its Settings tab (${language})`, async () => {
      const { page, problems } = await openQuarnel(shared, {
        language,
        files: {
          "instances/lobby/instance.json": JSON.stringify({ id: "lobby", name: "Lobby", mc_version: "1.21.1", loader: "vanilla", max_heap_mb: 2048, extra_jvm_args: "", created_unix_ms: 1700000000001, created_from_server: "gone-server" }),
        },
        prepare: async (q) => assert.equal((await q.call("set_active_instance", { id: "lobby" }))[0], 200),
      });
      await page.locator('[data-rail-instance="lobby"]').click();
      await page.locator("#instance-tab-panel-tab-settings").click();
      const tab = page.getByTestId("instance-settings");
      // The server is gone, so its id stands in for its name.
      assert.equal(await tab.getByTestId("settings-created-from-server").innerText(), made);
      await tab.getByTestId("settings-clone").click();
      const clone = page.getByTestId("clone-instance-dialog");
      assert.match(await clone.getByTestId("clone-name").inputValue(), /^Lobby \(/);
      await page.screenshot({ path: join(shots, `settings-identity-${language}.png`) });
      assert.deepEqual(problems, []);
    });
  }

  it("opens the Settings tab at the field an Overview row names, focused or only highlighted", async () => {
    const { page, problems } = await openQuarnel(shared, {});
    await page.locator('[data-rail-instance="Default"]').click();
    const focused = () => page.evaluate(() => document.activeElement?.getAttribute("data-testid") ?? document.activeElement?.getAttribute("data-field"));
    for (const [row, want] of [["Minecraft", "settings-mc"], ["Mod loader", "loader-vanilla"], ["Memory", undefined]]) {
      await page.locator("#instance-tab-panel-tab-overview").click();
      await page.getByTestId("instance-overview").locator("button.row").filter({ hasText: row }).click();
      await page.locator("section.field-flash").waitFor();
      if (want) await page.waitForFunction((id) => document.activeElement?.getAttribute("data-testid") === id, want);
      else assert.notEqual(await focused(), "memory-slider");
    }
    assert.deepEqual(problems, []);
  });

  for (const [language, savedText, pinnedOption] of [["en", "Saved", "Always Quarnel's Java"], ["ru", "Сохранено", "Всегда Java от Quarnel"]]) {
    it(`says Saved under each field it saved until the field is typed in again, and caps the initial heap at the memory (${language})`, async () => {
      const { page, problems, quarnel } = await openQuarnel(shared, { language });
      await page.locator('[data-rail-instance="Default"]').click();
      await page.locator("#instance-tab-panel-tab-settings").click();
      const tab = page.getByTestId("instance-settings");
      const mark = (field) => tab.getByTestId(`settings-saved-${field}`);
      const stored = async () => (await quarnel.call("list_instances", {}))[1].find((i) => i.name === "Default");

      const args = tab.getByTestId("settings-jvm-args");
      await args.fill("-Xss2m");
      await args.press("Tab");
      await mark("jvm").filter({ hasText: savedText }).waitFor();
      await args.press("End");
      await args.pressSequentially(" ");
      await mark("jvm").waitFor({ state: "detached" });
      assert.equal((await stored()).extra_jvm_args, "-Xss2m");

      // More than the memory is saved as the memory itself.
      await tab.locator("details summary").click();
      const memory = (await stored()).max_heap_mb;
      await tab.getByTestId("settings-min-heap").fill(String(memory * 4));
      await tab.getByTestId("settings-min-heap").press("Tab");
      await mark("minHeap").filter({ hasText: savedText }).waitFor();
      assert.equal(await tab.getByTestId("settings-min-heap").inputValue(), String(memory));
      assert.equal((await stored()).min_heap_mb, memory);

      const java = tab.getByTestId("settings-java");
      await java.getByTestId("java-select").selectOption({ label: pinnedOption });
      await java.getByTestId("java-saved").filter({ hasText: savedText }).waitFor();
      await page.screenshot({ path: join(shots, `settings-saved-${language}.png`) });
      assert.deepEqual((await stored()).java, { kind: "bundled" });
      // The Java mark goes by itself: there is nothing to type in a choice.
      await java.getByTestId("java-saved").waitFor({ state: "detached" });
      assert.deepEqual(problems, []);
    });
  }

  for (const [language, late] of [
    ["en", "Couldn't save Extra JVM args for Default"],
    ["ru", "Не удалось сохранить «Дополнительные аргументы JVM» для Default"],
  ]) {
    it(`reports a save that fails after the tab was left as a notice (${language})`, async () => {
      let answer;
      const { page, problems } = await openQuarnel(shared, {
        language,
        refusals: true,
        route: (p) => p.route((url) => url.pathname === "/ipc/set_instance_jvm_args", (r) => (answer = () => r.fulfill({
          status: 400, contentType: "application/json", body: JSON.stringify({ kind: "io", path: "instance.json", details: "disk full" }),
        }))),
      });
      await page.locator('[data-rail-instance="Default"]').click();
      await page.locator("#instance-tab-panel-tab-settings").click();
      const tab = page.getByTestId("instance-settings");
      // Extra JVM args is at hand without opening "Advanced".
      assert.equal(await tab.locator("details").evaluate((d) => d.open), false);
      await tab.getByTestId("settings-jvm-args").fill("-Xss2m");
      await tab.getByTestId("settings-jvm-args").press("Tab");
      await waitFor(() => answer);
      await page.locator("#instance-tab-panel-tab-overview").click();
      await page.getByTestId("instance-overview").waitFor();
      answer();
      await page.getByTestId("toast").filter({ hasText: late }).waitFor();
      assert.deepEqual(problems, []);
    });
  }

  it("scrolls each column of a wide Settings tab on its own and brings both back to the top for another instance", async () => {
    const { page, problems } = await openQuarnel(shared, {
      viewport: { width: 1440, height: 600 },
      prepare: async (q) => {
        assert.equal((await q.call("create_instance", { name: "Sky", mcVersion: "1.21.1", loader: "vanilla", loaderVersion: null, maxHeapMb: 2048 }))[0], 200);
        assert.equal((await q.call("set_active_instance", { id: "Sky" }))[0], 200);
      },
    });
    await page.locator('[data-rail-instance="Sky"]').click();
    await page.locator("#instance-tab-panel-tab-settings").click();
    const tab = page.getByTestId("instance-settings");
    const scrolls = () => tab.evaluate((t) => ({ tab: t.scrollTop, columns: [...t.querySelectorAll(":scope > .column")].map((c) => ({ top: c.scrollTop, left: c.getBoundingClientRect().left, scrollable: c.scrollHeight > c.clientHeight })) }));
    const before = await scrolls();
    assert.equal(before.columns.length, 2);
    assert.ok(before.columns[1].left > before.columns[0].left, "the columns sit side by side");
    assert.ok(before.columns[0].scrollable && before.columns[1].scrollable, "both columns are taller than the tab here");
    // Bringing the danger zone into view scrolls the right column only: the name stays in view.
    await tab.getByTestId("settings-delete").scrollIntoViewIfNeeded();
    const scrolled = await scrolls();
    assert.equal(scrolled.tab, 0);
    assert.equal(scrolled.columns[0].top, 0);
    assert.ok(scrolled.columns[1].top > 0);
    assert.equal(await tab.getByTestId("settings-name").isVisible(), true);
    const nameBox = await tab.getByTestId("settings-name").boundingBox();
    assert.ok(nameBox.y >= 0 && nameBox.y + nameBox.height <= 600);
    await page.screenshot({ path: join(shots, "settings-columns-en.png") });
    // With the left one scrolled too, deleting this instance shows the next one from the top.
    await tab.getByTestId("settings-jvm-args").scrollIntoViewIfNeeded();
    assert.ok((await scrolls()).columns[0].top > 0);
    await tab.getByTestId("settings-delete").click();
    await page.getByTestId("delete-instance-dialog").getByTestId("delete-instance-confirm").click();
    await page.waitForFunction(() => document.querySelector("[data-testid=settings-name]")?.value === "Default");
    await page.waitForFunction(() => [...document.querySelectorAll("[data-testid=instance-settings] > .column")].every((c) => c.scrollTop === 0));
    assert.deepEqual(problems, []);
  });

  for (const [language, late] of [
    ["en", "Couldn't save Mod loader for Alpha"],
    ["ru", "Не удалось сохранить «Загрузчик модов» для Alpha"],
  ]) {
    it(`runs a loader change for the instance it was picked on, beside another instance's, and tells its late failure as a notice (${language})`, async () => {
      const fabric = (id) => JSON.stringify({ id, name: id, mc_version: "1.21.1", loader: "fabric", loader_version: "0.16.0", max_heap_mb: 2048, extra_jvm_args: "", created_unix_ms: 1700000000001 });
      const asked = [];
      let failAlpha;
      const { quarnel, page, problems } = await openQuarnel(shared, {
        language,
        refusals: true,
        files: { "instances/Alpha/instance.json": fabric("Alpha"), "instances/Beta/instance.json": fabric("Beta") },
        prepare: async (q) => assert.equal((await q.call("set_active_instance", { id: "Alpha" }))[0], 200),
        route: (p) => p.route((url) => url.pathname === "/ipc/set_instance_loader", (r) => {
          const { id } = JSON.parse(r.request().postData() ?? "{}");
          asked.push(id);
          if (id !== "Alpha") return r.continue();
          failAlpha = () => r.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify({ kind: "io", path: "instance.json", details: "disk full" }) });
        }),
      });
      await page.locator('[data-rail-instance="Alpha"]').click();
      await page.locator("#instance-tab-panel-tab-settings").click();
      const tab = page.getByTestId("instance-settings");
      await tab.getByTestId("loader-vanilla").click();
      await waitFor(() => failAlpha, { what: "Alpha's loader change" });
      // Beta's change does not wait behind Alpha's, which is still on its way.
      await page.getByTestId("rail-instances").click();
      await cards(page).filter({ hasText: "Beta" }).getByTestId("instance-card-open").click();
      await page.locator("#instance-tab-panel-tab-settings").click();
      await page.waitForFunction(() => document.querySelector("[data-testid=settings-name]")?.value === "Beta");
      await tab.getByTestId("loader-vanilla").click();
      await waitFor(() => asked.includes("Beta"), { what: "Beta's loader change" });
      await waitFor(async () => (await quarnel.call("list_instances"))[1].find((i) => i.id === "Beta")?.loader === "vanilla", { what: "Beta on vanilla" });
      failAlpha();
      await page.getByTestId("toast").filter({ hasText: late }).waitFor();
      // Beta's own section says nothing of Alpha's failure.
      assert.equal(await tab.locator("[role=alert]").count(), 0);
      assert.equal((await quarnel.call("list_instances"))[1].find((i) => i.id === "Alpha")?.loader, "fabric");
      await page.screenshot({ path: join(shots, `settings-loader-late-${language}.png`) });
      assert.deepEqual(problems, []);
    });
  }

  it("picks a Java by hand and searches this computer again from the Settings tab", async () => {
    const java = "/usr/lib/jvm/java-17-openjdk-amd64/bin/java";
    const { quarnel, page, problems } = await openQuarnel(shared, { env: { QUARNEL_TEST_PICK_FILES: java } });
    await page.getByTestId("rail-instances").click();
    await cards(page).first().getByTestId("instance-card-open").click();
    await page.getByRole("tab", { name: "Settings" }).click();
    const settings = page.getByTestId("instance-settings");
    await settings.getByText("Advanced").click();
    const field = settings.getByTestId("settings-java");
    await field.getByTestId("java-refresh").click();
    await page.waitForFunction(() => document.querySelector("[data-testid=settings-java] [data-testid=java-refresh]")?.disabled === false);
    await field.getByTestId("java-browse").click();
    await page.waitForFunction((path) => document.querySelector("[data-testid=settings-java] [data-testid=java-select]")?.value === path, java);
    await field.getByTestId("java-saved").waitFor();
    const [, listed] = await quarnel.call("list_instances");
    assert.deepEqual(listed[0].java, { kind: "custom", path: java });
    assert.deepEqual(problems, []);
  });

  for (const [language, late, pinned] of [
    ["en", "Couldn't save Java for Default", "Always Quarnel's Java"],
    ["ru", "Не удалось сохранить «Java» для Default", "Всегда Java от Quarnel"],
  ]) {
    it(`tells a Java choice that fails after the tab was left as a notice (${language})`, async () => {
      let answer;
      const { page, problems } = await openQuarnel(shared, {
        language,
        refusals: true,
        route: (p) => p.route((url) => url.pathname === "/ipc/set_instance_java", (r) => (answer = () => r.fulfill({
          status: 400, contentType: "application/json", body: JSON.stringify({ kind: "io", path: "instance.json", details: "disk full" }),
        }))),
      });
      await page.locator('[data-rail-instance="Default"]').click();
      await page.locator("#instance-tab-panel-tab-settings").click();
      const tab = page.getByTestId("instance-settings");
      await tab.locator("details summary").click();
      await tab.getByTestId("settings-java").getByTestId("java-select").selectOption({ label: pinned });
      await waitFor(() => answer, { what: "the Java choice" });
      await page.locator("#instance-tab-panel-tab-overview").click();
      await page.getByTestId("instance-overview").waitFor();
      answer();
      await page.getByTestId("toast").filter({ hasText: late }).waitFor();
      assert.deepEqual(problems, []);
    });
  }

  for (const [language, w] of [
    ["en", { label: "Java", default: "Default (now: Quarnel's Java)", pinned: "Always Quarnel's Java", newer: "Java 21.0.2 (jdk-21)", old: "Java 1.8.0_402 · Temurin (jdk8u402): too old for this version",
      yours: "Your Java", matches: /^Java 17[\d.]*: the version this Minecraft needs\.$/, refused: "Not changed: {path} can't be used. " }],
    ["ru", { label: "Java", default: "По умолчанию (сейчас: Java от Quarnel)", pinned: "Всегда Java от Quarnel", newer: "Java 21.0.2 (jdk-21)", old: "Java 1.8.0_402 · Temurin (jdk8u402): слишком старая для этой версии",
      yours: "Ваша Java", matches: /^Java 17[\d.]*: именно та версия, что нужна этому Minecraft\.$/, refused: "Не изменено: {path} не подходит. " }],
  ]) {
    it(`lists the Java found beside the instance's own, checks the chosen one and keeps it when a pick can't be used (${language})`, async () => {
      const java17 = "/usr/lib/jvm/java-17-openjdk-amd64/bin/java";
      const notJava = join(mkdtempSync(join(tmpdir(), "quarnel-java-")), "java");
      writeFileSync(notJava, "not a program\n");
      const found = [
        { path: "/opt/jdk8u402/bin/java", home: "/opt/jdk8u402", major: 8, version: "1.8.0_402", vendor: "Temurin" },
        { path: "/opt/jdk-21/bin/java", home: "/opt/jdk-21", major: 21, version: "21.0.2", vendor: null },
      ];
      const ok = (body) => (r) => r.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(body) });
      const { quarnel, page, problems } = await openQuarnel(shared, {
        language,
        refusals: true,
        env: { QUARNEL_TEST_PICK_FILES: notJava },
        files: { "instances/pinned/instance.json": JSON.stringify({ id: "pinned", name: "Pinned", mc_version: "1.20.4", loader: "vanilla", max_heap_mb: 2048, extra_jvm_args: "", created_unix_ms: 1700000000001, java: { kind: "custom", path: java17 } }) },
        prepare: async (q) => assert.equal((await q.call("set_active_instance", { id: "pinned" }))[0], 200),
        route: async (p) => {
          await p.route((url) => url.pathname === "/ipc/java_detect", ok(found));
          await p.route((url) => url.pathname === "/ipc/instance_java_requirement", ok(17));
        },
      });
      await page.locator('[data-rail-instance="pinned"]').click();
      await page.locator("#instance-tab-panel-tab-settings").click();
      const tab = page.getByTestId("instance-settings");
      await tab.locator("details summary").click();
      const field = tab.getByTestId("settings-java");
      const select = field.getByTestId("java-select");
      const status = field.getByTestId("java-status");
      await status.filter({ hasText: w.matches }).waitFor();
      // The instance's own choice first, then Quarnel's, then what was found, too old last and not choosable.
      const options = await select.locator("option").evaluateAll((os) => os.map((o) => [o.textContent, o.disabled]));
      assert.deepEqual(options, [[w.default, false], [w.pinned, false], [w.newer, false], [w.old, true], [w.yours, false]]);
      assert.equal(await select.inputValue(), java17);
      assert.equal(await field.getByTestId("java-path").innerText(), java17);
      assert.match(await status.getAttribute("class"), /text-success/);
      await page.screenshot({ path: join(shots, `settings-java-field-${language}.png`) });

      // A file that is no Java is refused in place; the instance keeps the Java it had.
      await field.getByTestId("java-browse").click();
      const refused = status.filter({ hasText: w.refused.replace("{path}", notJava) });
      await refused.waitFor();
      assert.equal(await refused.getAttribute("role"), "alert");
      assert.ok((await refused.innerText()).length > w.refused.replace("{path}", notJava).length, "the reason is said");
      assert.equal(await select.inputValue(), java17);
      assert.equal(await field.getByTestId("java-saved").count(), 0);
      assert.deepEqual((await quarnel.call("list_instances"))[1].find((i) => i.id === "pinned").java, { kind: "custom", path: java17 });
      await page.screenshot({ path: join(shots, `settings-java-refused-${language}.png`) });
      rmSync(dirname(notJava), { recursive: true });
      assert.deepEqual(problems, []);
    });
  }
});

describe("opening an instance", () => {
  it("shows no page of the instance active before while the switch to the opened one is on its way", async () => {
    // The switch is held until the page has been looked at, as a slow machine holds it.
    let release;
    const held = new Promise((r) => (release = r));
    let asked = false;
    const { page, problems } = await openQuarnel(shared, {
      files,
      env: OFFLINE,
      prepare: async (q) => {
        writeWalk(q.dataRoot);
        assert.equal((await q.call("set_active_instance", { id: "fab" }))[0], 200);
      },
      route: (page) => page.route((url) => url.pathname === "/ipc/set_active_instance", async (route) => {
        asked = true;
        await held;
        await route.continue();
      }),
    });
    await page.getByTestId("rail-instances").click();
    await page.getByTestId("instance-card").filter({ hasText: "Vanilla Walk" }).getByTestId("instance-card-open").click();
    await page.locator("[data-testid=content][data-view=instance]").waitFor();
    await waitFor(() => asked, { what: "the switch to Vanilla Walk" });
    // The Fabric instance's page here would have its Play and Logs act on that instance.
    assert.equal(await page.getByTestId("instance-page").count(), 0, "the page of the instance active before is shown");
    // Meanwhile the opened one's head shows, with nothing to press: no blank frames.
    const pending = page.getByTestId("instance-page-pending");
    assert.equal(await pending.locator("h1").innerText(), "Vanilla Walk");
    assert.equal(await pending.locator("button").count(), 0);
    assert.match(await page.getByTestId("breadcrumbs").innerText(), /Vanilla Walk/);
    await page.screenshot({ path: join(shots, "instance-opening-pending.png") });
    release();
    await pending.waitFor({ state: "detached" });
    await page.getByTestId("instance-page-name").filter({ hasText: "Vanilla Walk" }).waitFor();
    // Only the vanilla instance's last run has a diagnosis.
    await page.getByTestId("instance-logs").click();
    await page.getByTestId("logs-viewer").getByTestId("diagnosis-banner").waitFor();
    // Offline, the Overview's version list fails to load.
    assert.deepEqual(problems.filter((p) => !/Failed to load resource/.test(p)), []);
  });
});
