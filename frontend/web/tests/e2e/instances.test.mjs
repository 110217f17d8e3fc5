// Creating, renaming and deleting instances through their screens, on the real `quarnel --headless`.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { browserPerFile, shots } from "./browser.mjs";
import { startQuarnel } from "./quarnel.mjs";

const shared = browserPerFile({ before, after, afterEach });
const running = shared.running;

async function open(language) {
  const quarnel = await startQuarnel();
  running.add(quarnel.stop);
  assert.equal((await quarnel.call("app_settings_patch_general", { patch: { language } }))[0], 200);
  const page = await shared.browser.newPage({ viewport: { width: 1200, height: 760 }, locale: "en-US" });
  running.add(() => page.close());
  const problems = [];
  page.on("pageerror", (e) => problems.push(String(e)));
  page.on("console", (m) => m.type() === "error" && problems.push(m.text()));
  await page.goto(quarnel.url);
  await page.getByTestId("content").waitFor();
  await page.getByTestId("rail-instances").click();
  await page.getByTestId("instance-library").waitFor();
  return { quarnel, page, problems };
}

const cards = (page) => page.getByTestId("instance-card");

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

    // The last one cannot go, and the menu says why.
    await cards(page).first().getByTestId("instance-card-menu").click();
    const last = page.getByTestId("instance-menu-delete");
    assert.equal(await last.isDisabled(), true);
    await page.getByText("The launcher needs at least one instance.").waitFor();
    await page.screenshot({ path: join(shots, "instance-menu-en.png") });
    assert.deepEqual(problems, []);
  });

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
});
