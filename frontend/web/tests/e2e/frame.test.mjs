// The built page in headless Chromium against the stand-in back end.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { startMockBackend } from "./mock-backend.mjs";

const web = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
const shots = join(web, "..", "..", "build", "e2e");
const BROWSER_ARGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run"];

let browser;
before(async () => {
  browser = await chromium.launch({ executablePath: process.env.QUARNEL_CHROMIUM ?? "/usr/bin/chromium", args: BROWSER_ARGS });
  mkdirSync(shots, { recursive: true });
});
after(async () => browser?.close());

async function open(answers) {
  const backend = await startMockBackend(join(web, "build"), answers);
  const page = await browser.newPage({ viewport: { width: 1200, height: 760 }, locale: "en-US" });
  const problems = [];
  page.on("console", (m) => m.type() === "error" && problems.push(m.text()));
  page.on("pageerror", (e) => problems.push(String(e)));
  await page.goto(backend.url);
  await page.getByTestId("content").waitFor();
  await waitFor(() => backend.connected() > 0);
  return { page, backend, problems, done: async () => (await page.close(), await backend.close()) };
}

async function waitFor(check, ms = 5000) {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error("timed out");
    await new Promise((r) => setTimeout(r, 25));
  }
}

const lastCall = (backend, name) => [...backend.calls].reverse().find((c) => c.name === name);

describe("app frame", () => {
  it("loads with no console errors and sends the native labels", async () => {
    const { page, backend, problems, done } = await open();
    await page.getByRole("heading", { name: "Home" }).waitFor();
    await waitFor(() => lastCall(backend, "close_set_labels") && lastCall(backend, "tray_set_labels"));
    assert.equal(lastCall(backend, "tray_set_labels").args.labels.quit, "Quit Quarnel");
    assert.equal(await page.evaluate(() => document.documentElement.lang), "en");
    await page.screenshot({ path: join(shots, "home-en.png") });
    assert.deepEqual(problems, []);
    await done();
  });

  it("goes back and forward through the screens", async () => {
    const { page, done } = await open();
    await page.getByTestId("rail-skins").click();
    await page.getByTestId("rail-servers").click();
    assert.equal(await page.getByTestId("breadcrumbs").innerText(), "Servers\nMultiplayer".replace("\n", "\n"));
    await page.getByTestId("nav-back").click();
    await page.getByRole("heading", { name: "Skins" }).waitFor();
    await page.keyboard.press("Alt+ArrowLeft");
    await page.getByRole("heading", { name: "Home" }).waitFor();
    assert.equal(await page.getByTestId("nav-back").isDisabled(), true);
    await page.getByTestId("nav-forward").click();
    await page.getByRole("heading", { name: "Skins" }).waitFor();
    await done();
  });

  it("finds Language when searching the settings for русский", async () => {
    const { page, done } = await open();
    await page.getByTestId("open-settings").click();
    await page.getByTestId("settings-search").fill("русский");
    const first = page.getByTestId("settings-results").getByRole("option").first();
    assert.equal(await first.innerText(), "Language");
    await page.getByTestId("settings-search").press("Enter");
    await page.getByText("Opened setting: Language, Appearance").waitFor();
    await page.keyboard.press("Escape");
    await page.getByTestId("settings-dialog").waitFor({ state: "detached" });
    await done();
  });

  it("switches every text to Russian and re-sends the close and tray labels", async () => {
    const { page, backend, problems, done } = await open();
    const english = await page.locator("body").innerText();
    await page.getByTestId("language-switcher").click();
    await page.getByTestId("language-ru").click();
    await page.getByRole("heading", { name: "Главная" }).waitFor();
    await waitFor(() => lastCall(backend, "tray_set_labels")?.args.labels.quit === "Выйти из Quarnel");
    assert.equal(lastCall(backend, "close_set_labels").args.labels.title, "Закрыть Quarnel?");
    assert.deepEqual(lastCall(backend, "app_settings_patch_general").args, { patch: { language: "ru" } });
    assert.equal(await page.evaluate(() => document.documentElement.lang), "ru");
    const russian = await page.locator("body").innerText();
    const words = (text) => new Set(text.match(/[A-Za-z]{3,}/g) ?? []);
    const left = [...words(russian)].filter((w) => words(english).has(w) && !["Quarnel", "Minecraft"].includes(w));
    assert.deepEqual(left, []);
    await page.screenshot({ path: join(shots, "home-ru.png") });
    assert.deepEqual(problems, []);
    await done();
  });

  it("shows a command error in its own words", async () => {
    const { page, done } = await open({ set_active_instance: () => [400, { kind: "instance_busy" }] });
    await page.getByRole("button", { name: "Alpha" }).click();
    const toast = page.getByTestId("toast");
    await toast.waitFor();
    const text = await toast.innerText();
    assert.match(text, /Couldn't switch to Alpha/);
    assert.match(text, /An operation is already in progress, or the game is running\./);
    await done();
  });

  it("asks before closing and answers the back end", async () => {
    const { page, backend, done } = await open();
    backend.emit("close-confirm-needed", { generation: 4, losses: { games: true, servers: 2, operation: false, unchecked: false } });
    const dialog = page.getByTestId("close-confirm");
    await dialog.waitFor();
    assert.match(await dialog.innerText(), /2 servers are still running/);
    assert.equal(await dialog.getByTestId("confirm-button").innerText(), "Close everything");
    await waitFor(() => lastCall(backend, "app_close_ask_shown")?.args.generation === 4);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await waitFor(() => lastCall(backend, "app_cancel_close")?.args.generation === 4);
    await done();
  });

  it("collapses to the compact launch pad and saves the mode", async () => {
    const { page, backend, done } = await open();
    await page.getByRole("button", { name: "Collapse to mini mode" }).click();
    await page.getByRole("button", { name: "Expand to full window" }).waitFor();
    await waitFor(() => lastCall(backend, "app_settings_patch_general")?.args.patch.compact_mode === true);
    const call = lastCall(backend, "window_set_compact");
    assert.equal(call.args.compact, true);
    assert.ok(call.args.contentHeight > 0);
    await done();
  });

  it("stays expanded and saves nothing when the window refuses compact mode", async () => {
    const { page, backend, done } = await open({ window_set_compact: () => [400, { kind: "window_io", details: "no" }] });
    await page.getByRole("button", { name: "Collapse to mini mode" }).click();
    await waitFor(() => lastCall(backend, "window_set_compact"));
    await page.getByTestId("content").waitFor();
    assert.equal(lastCall(backend, "app_settings_patch_general"), undefined);
    await done();
  });
});
