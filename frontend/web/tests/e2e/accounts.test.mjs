// Offline accounts through the real `quarnel --headless`: add, refuse bad names, switch, remove.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { startQuarnel } from "./quarnel.mjs";

const web = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
const shots = join(web, "..", "..", "build", "e2e");
const BROWSER_ARGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run"];

let browser;
before(async () => {
  browser = await chromium.launch({ executablePath: process.env.QUARNEL_CHROMIUM ?? "/usr/bin/chromium", args: BROWSER_ARGS });
  mkdirSync(shots, { recursive: true });
});
after(async () => browser?.close());

async function openPage(language) {
  const quarnel = await startQuarnel();
  assert.equal((await quarnel.call("app_settings_patch_general", { patch: { language } }))[0], 200);
  const page = await browser.newPage({ viewport: { width: 1200, height: 760 }, locale: "en-US" });
  const problems = [];
  page.on("console", (m) => m.type() === "error" && problems.push(m.text()));
  page.on("pageerror", (e) => problems.push(String(e)));
  await page.goto(quarnel.url);
  await page.getByTestId("content").or(page.getByTestId("launch-pad")).first().waitFor();
  return { quarnel, page, problems, done: async () => (await page.close(), await quarnel.stop()) };
}

async function accountsOnDisk(quarnel) {
  const [status, list] = await quarnel.call("list_accounts");
  assert.equal(status, 200);
  return list;
}

/** Opens the rail's account popover unless it is open already. */
async function popover(page) {
  const shown = page.getByTestId("account-popover");
  if (!(await shown.isVisible())) await page.getByTestId("account-button").click();
  await shown.waitFor();
  return shown;
}

async function addOffline(page, name) {
  await (await popover(page)).getByTestId("add-offline").click();
  const dialog = page.getByTestId("add-offline-dialog");
  await dialog.getByTestId("offline-name").fill(name);
  await dialog.getByTestId("add-offline-confirm").click();
  await dialog.waitFor({ state: "detached" });
}

describe("accounts", () => {
  it("adds, switches and removes offline accounts with their derived UUIDs", async () => {
    const { quarnel, page, problems, done } = await openPage("en");
    await addOffline(page, "Steve");
    await addOffline(page, "  Alex_2 ");
    const list = await accountsOnDisk(quarnel);
    assert.deepEqual(list.map((a) => [a.name, a.kind, a.uuid]), [
      ["Steve", "offline", "5627dd98-e6be-3c21-b8a8-e92344183641"],
      ["Alex_2", "offline", list[1].uuid],
    ]);
    assert.match(list[1].uuid, /^[0-9a-f]{8}-[0-9a-f]{4}-3[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    // The newly added account is the one that plays.
    const [, active] = await quarnel.call("get_active_account");
    assert.equal(active.name, "Alex_2");

    const panel = await popover(page);
    await panel.getByTestId("account-picker").click();
    await page.getByRole("option", { name: /Steve \(offline\)/ }).click();
    for (let i = 0; i < 50 && (await quarnel.call("get_active_account"))[1].name !== "Steve"; ++i) await new Promise((r) => setTimeout(r, 50));
    assert.equal((await quarnel.call("get_active_account"))[1].name, "Steve");
    await page.screenshot({ path: join(shots, "accounts-popover-en.png") });

    await (await popover(page)).getByTestId("account-picker").click();
    await page.getByRole("option", { name: /Steve \(offline\)/ }).getByRole("button", { name: "Remove Steve" }).click();
    const confirm = page.getByTestId("remove-account-dialog");
    await confirm.getByText("Remove Steve?").waitFor();
    await page.screenshot({ path: join(shots, "accounts-remove-en.png") });
    await confirm.getByTestId("confirm-button").click();
    await confirm.waitFor({ state: "detached" });
    assert.deepEqual((await accountsOnDisk(quarnel)).map((a) => a.name), ["Alex_2"]);
    assert.equal((await quarnel.call("get_active_account"))[1].name, "Alex_2");
    // An offline account has no tokens, so no keyring warning.
    assert.equal(await page.getByText("couldn't be deleted from the system keyring").count(), 0);
    assert.deepEqual(problems, []);
    await done();
  });

  it("refuses bad names with the rule's own words, in English and Russian", async () => {
    for (const [language, texts] of [
      ["en", ["The nickname must be at least 3 characters.", "The nickname must be at most 16 characters.", "Only Latin letters, digits and _ — Minecraft won't let you into worlds with other characters."]],
      ["ru", ["Ник должен быть не короче 3 символов.", "Ник должен быть не длиннее 16 символов.", "Только латинские буквы, цифры и _ — с другими символами Minecraft не пустит в миры."]],
    ]) {
      const { quarnel, page, problems, done } = await openPage(language);
      await page.getByTestId("account-button").click();
      await page.getByTestId("account-popover").getByTestId("add-offline").click();
      const dialog = page.getByTestId("add-offline-dialog");
      const field = dialog.getByTestId("offline-name");
      const confirm = dialog.getByTestId("add-offline-confirm");
      for (const [name, text] of [["ab", texts[0]], ["abcdefghijklmnopq", texts[1]], ["Иван", texts[2]]]) {
        await field.fill(name);
        assert.equal(await dialog.getByTestId("offline-name-problem").innerText(), text);
        assert.equal(await confirm.isDisabled(), true);
        await field.press("Enter");
      }
      await page.screenshot({ path: join(shots, `accounts-add-refused-${language}.png`) });
      assert.deepEqual(await accountsOnDisk(quarnel), []);
      await field.fill("Steve_007");
      assert.equal(await dialog.getByTestId("offline-name-problem").count(), 0);
      assert.equal(await confirm.isDisabled(), false);
      await page.screenshot({ path: join(shots, `accounts-add-${language}.png`) });
      await field.press("Enter");
      await dialog.waitFor({ state: "detached" });
      assert.deepEqual((await accountsOnDisk(quarnel)).map((a) => a.name), ["Steve_007"]);
      assert.deepEqual(problems, []);
      await done();
    }
  });
});
