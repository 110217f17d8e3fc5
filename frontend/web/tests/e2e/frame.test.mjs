// The built page in headless Chromium against the real `quarnel --headless` on a fresh data root.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { launchBrowser, reachable, shots } from "./browser.mjs";
import { startMockBackend } from "./mock-backend.mjs";
import { makePng } from "./png.mjs";
import { pageDir, startQuarnel, skipContextualTours } from "./quarnel.mjs";
import { eventually, waitFor } from "./wait.mjs";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => browser?.close());

// A failed assertion skips a test's own `done`; its page and back end still go.
const leftOpen = new Set();
afterEach(async () => {
  for (const done of leftOpen) await done();
});

function tracked(done) {
  const once = async () => {
    if (!leftOpen.delete(once)) return;
    await done();
  };
  leftOpen.add(once);
  return once;
}

/** A page with a spy on its commands and its console; `session.page` is set as soon as it exists. */
async function newPage(url, session) {
  const page = await browser.newPage({ viewport: { width: 1200, height: 760 }, locale: "en-US" });
  await skipContextualTours(page);
  session.page = page;
  const calls = [];
  const problems = [];
  let sockets = 0;
  page.on("request", (r) => {
    const path = new URL(r.url()).pathname;
    if (r.method() !== "POST" || !path.startsWith("/ipc/")) return;
    const call = { name: path.slice(5), args: r.postDataJSON() ?? {}, url: r.url() };
    // A page closed before the answer leaves the call unanswered, not an unhandled rejection.
    call.answer = r.response().then(async (res) => res && { status: res.status(), body: await res.text().catch(() => "") }).catch(() => undefined);
    calls.push(call);
  });
  page.on("console", (m) => m.type() === "error" && problems.push({ text: m.text(), url: m.location().url }));
  page.on("pageerror", (e) => problems.push({ text: String(e) }));
  page.on("websocket", (ws) => new URL(ws.url()).pathname === "/events" && sockets++);
  await page.goto(url);
  // A data root saved in compact mode may show the launch pad before the full frame ever draws.
  await page.getByTestId("content").or(page.getByTestId("launch-pad")).first().waitFor();
  await waitFor(() => sockets > 0);
  return { page, calls, problems };
}

async function open({ files, language = "en" } = {}) {
  const quarnel = await startQuarnel({ files });
  const session = {};
  const done = tracked(async () => (await session.page?.close(), await quarnel.stop()));
  // A fresh data root starts in Russian; most cases begin from English.
  if (language) assert.equal((await quarnel.call("app_settings_patch_general", { patch: { language } }))[0], 200);
  return { ...(await newPage(quarnel.url, session)), quarnel, done };
}

async function openStandIn(answers) {
  const backend = await startMockBackend(pageDir, answers);
  const session = {};
  const done = tracked(async () => (await session.page?.close(), await backend.close()));
  return { ...(await newPage(backend.url, session)), backend, done };
}


const lastCall = (calls, name) => [...calls].reverse().find((c) => c.name === name);

/** Calls whose answer says the back end has no such command: the page asks only for served ones. */
async function unknownCommands(calls) {
  const unknown = [];
  for (const c of calls) {
    const a = await c.answer;
    if (a?.status === 400 && a.body === JSON.stringify(`Command ${c.name} not found`)) unknown.push(c.name);
  }
  return unknown;
}

async function settingsOnDisk(quarnel) {
  const [status, file] = await quarnel.call("app_settings_get");
  assert.equal(status, 200);
  return file.general;
}

const catalogue = (language) => JSON.parse(readFileSync(join(dirname(fileURLToPath(import.meta.url)), "..", "..", "src", "lib", "i18n", "locales", `${language}.json`), "utf8"));
const text = (dict, key) => key.split(".").reduce((d, k) => d[k], dict);
const focusedId = (page) => page.evaluate(() => document.activeElement?.getAttribute("data-testid") ?? document.activeElement?.tagName);

describe("app frame", () => {
  it("loads with no console errors and sends the native labels", async () => {
    const { page, calls, problems, done } = await open();
    await page.getByRole("heading", { name: "Home" }).waitFor();
    await waitFor(() => lastCall(calls, "close_set_labels") && lastCall(calls, "tray_set_labels"));
    assert.equal(lastCall(calls, "tray_set_labels").args.labels.quit, "Quit Quarnel");
    assert.equal((await lastCall(calls, "tray_set_labels").answer).status, 200);
    assert.equal((await lastCall(calls, "close_set_labels").answer).status, 200);
    assert.equal(await page.evaluate(() => document.documentElement.lang), "en");
    // The public build environment is served as an empty object.
    assert.deepEqual(await page.evaluate(async () => ({ ...(await import("/_app/env.js")).env })), {});
    await page.screenshot({ path: join(shots, "home-en.png") });
    assert.deepEqual(await unknownCommands(calls), []);
    assert.deepEqual(problems, []);
    await done();
  });

  it("goes back and forward through the screens", async () => {
    const { page, done } = await open();
    await page.getByTestId("rail-skins").click();
    await page.getByTestId("rail-servers").click();
    assert.equal(await page.getByTestId("breadcrumbs").innerText(), "Servers\nMultiplayer");
    await page.getByTestId("nav-back").click();
    await page.getByRole("heading", { name: "Skins" }).waitFor();
    await page.keyboard.press("Alt+ArrowLeft");
    await page.getByRole("heading", { name: "Home" }).waitFor();
    assert.equal(await page.getByTestId("nav-back").isDisabled(), true);
    await page.getByTestId("nav-forward").click();
    await page.getByRole("heading", { name: "Skins" }).waitFor();
    // The mouse's side buttons, on release: back (3) and forward (4).
    const side = (button) => page.evaluate((b) => document.body.dispatchEvent(new MouseEvent("mouseup", { button: b, bubbles: true, cancelable: true })), button);
    assert.equal(await side(3), false, "the back button's release is consumed");
    await page.getByRole("heading", { name: "Home" }).waitFor();
    await side(4);
    await page.getByRole("heading", { name: "Skins" }).waitFor();
    // In the library's search field Alt+Left moves the caret; the page stays.
    await page.getByTestId("rail-instances").click();
    const search = page.getByTestId("library-search");
    await search.fill("abc");
    await search.press("Alt+ArrowLeft");
    assert.equal(await page.getByTestId("content").getAttribute("data-view"), "instances");
    // On a filter button it goes back.
    await page.getByTestId("library-filter-all").focus();
    await page.keyboard.press("Alt+ArrowLeft");
    await page.getByRole("heading", { name: "Skins" }).waitFor();
    await done();
  });

  it("opens the account popover from the rail and closes it with Escape", async () => {
    const { page, problems, done } = await open();
    const button = page.getByTestId("account-button");
    assert.equal(await button.getAttribute("aria-label"), "No account");
    await button.click();
    const popover = page.getByTestId("account-popover");
    await popover.getByRole("heading", { name: "Account" }).waitFor();
    await popover.getByText("No accounts yet — add one below.").waitFor();
    await page.keyboard.press("Escape");
    await popover.waitFor({ state: "detached" });
    assert.equal(await button.evaluate((el) => el === document.activeElement), true);
    // A second click on the button closes it as well.
    await button.click();
    await popover.waitFor();
    await button.click();
    await popover.waitFor({ state: "detached" });
    assert.deepEqual(problems, []);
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
    const { page, calls, problems, quarnel, done } = await open();
    const english = await page.locator("body").innerText();
    // A light theme left from an old version goes when the changed settings are applied.
    await page.evaluate(() => localStorage.setItem("theme", "light"));
    await page.getByTestId("language-switcher").click();
    await page.getByTestId("language-ru").click();
    await page.getByRole("heading", { name: "Главная" }).waitFor();
    await waitFor(() => lastCall(calls, "tray_set_labels")?.args.labels.quit === "Выйти из Quarnel");
    await waitFor(() => lastCall(calls, "close_set_labels")?.args.labels.title === "Закрыть Quarnel?");
    assert.equal((await lastCall(calls, "tray_set_labels").answer).status, 200);
    assert.equal((await lastCall(calls, "close_set_labels").answer).status, 200);
    // The labels follow the locale at once; the saved language follows the settings command's answer.
    await waitFor(() => lastCall(calls, "app_settings_patch_general")?.args.patch.language === "ru");
    assert.equal((await lastCall(calls, "app_settings_patch_general").answer).status, 200);
    assert.equal((await settingsOnDisk(quarnel)).language, "ru");
    assert.equal(await page.evaluate(() => document.documentElement.lang), "ru");
    await page.waitForFunction(() => localStorage.getItem("theme") === null);
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains("dark")), true);
    const russian = await page.locator("body").innerText();
    const words = (text) => new Set(text.match(/[A-Za-z]{3,}/g) ?? []);
    // Names are not texts: the program's, the game's, Microsoft's and the seeded instance's.
    const left = [...words(russian)].filter((w) => words(english).has(w) && !["Quarnel", "Minecraft", "Microsoft", "Default"].includes(w));
    assert.deepEqual(left, []);
    await page.screenshot({ path: join(shots, "home-ru.png") });
    assert.deepEqual(problems, []);
    await done();
  });

  it("draws Russian in the same fonts as English, and a disabled key neither lifts nor sinks", async () => {
    const { page, problems, done } = await open({ language: "ru" });
    await page.getByRole("heading", { name: "Главная" }).waitFor();
    // The Cyrillic subsets of the display and body families are the ones that load for Russian.
    const loaded = () => page.evaluate(() => [...document.fonts].filter((f) => f.status === "loaded" && f.unicodeRange.includes("U+400-45F")).map((f) => f.family).sort());
    await waitFor(async () => JSON.stringify(await loaded()) === JSON.stringify(["Manrope", "Unbounded"]), { what: "the Cyrillic faces of Manrope and Unbounded" });
    const family = (locator) => locator.evaluate((el) => getComputedStyle(el).fontFamily.split(",")[0].replaceAll('"', ""));
    assert.equal(await family(page.getByRole("heading", { name: "Главная" })), "Unbounded");
    assert.equal(await family(page.getByTestId("home-view").locator("p").first()), "Manrope");

    // With motion reduced a transition is over by the next frame, so each look is read two frames on.
    await page.emulateMedia({ reducedMotion: "reduce" });
    await (await popover(page)).getByTestId("add-offline").click();
    const dialog = page.getByTestId("add-offline-dialog");
    const key = dialog.getByTestId("add-offline-confirm");
    const look = async () => {
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      return key.evaluate((el) => { const s = getComputedStyle(el); return [s.transform, s.filter, s.opacity, s.cursor]; });
    };
    await dialog.getByTestId("offline-name").fill("Steve");
    await key.hover();
    assert.deepEqual(await look(), ["matrix(1, 0, 0, 1, 0, -1)", "brightness(1.12)", "1", "pointer"]);
    await page.mouse.down();
    assert.deepEqual(await look(), ["matrix(1, 0, 0, 1, 0, 2)", "none", "1", "pointer"]);
    // Let go away from it, so nothing is added.
    await page.mouse.move(0, 0);
    await page.mouse.up();
    // An empty name disables it: half strength, and hovering or pressing moves nothing.
    await dialog.getByTestId("offline-name").fill("");
    await key.hover();
    assert.deepEqual(await look(), ["none", "none", "0.5", "not-allowed"]);
    await page.mouse.down();
    assert.deepEqual(await look(), ["none", "none", "0.5", "not-allowed"]);
    await page.mouse.up();
    await page.screenshot({ path: join(shots, "disabled-key-ru.png") });
    assert.deepEqual(problems, []);
    await done();
  });

  it("changes the language from the keyboard: the menu opens on its first item under the button, Escape gives the focus back", async () => {
    const { page, problems, done } = await open();
    const button = page.getByTestId("language-switcher");
    const focusedItem = () => page.evaluate(() => document.activeElement?.getAttribute("role") === "menuitem" && document.activeElement.textContent.trim());
    for (const [code, first, next, label] of [["EN", "English", "Русский", "Interface language"], ["RU", "English", "Русский", "Язык интерфейса"]]) {
      assert.equal(await button.innerText(), code);
      assert.equal(await button.getAttribute("aria-label"), label);
      await button.focus();
      await page.keyboard.press("Enter");
      const menu = page.getByRole("menu", { name: label });
      await menu.waitFor();
      assert.equal(await focusedItem(), first);
      // 200 px wide at least, its right edge at the button's, 4 px below it.
      const [b, m] = [await button.boundingBox(), await menu.boundingBox()];
      assert.ok(m.width >= 200, `menu width ${m.width}`);
      assert.ok(Math.abs(b.x + b.width - (m.x + m.width)) <= 1, `button ends at ${b.x + b.width}, menu at ${m.x + m.width}`);
      assert.ok(Math.abs(b.y + b.height + 4 - m.y) <= 1, `menu top ${m.y} under ${b.y + b.height}`);
      // The current language carries the mark; both names start in one line.
      const starts = await menu.getByRole("menuitem").evaluateAll((items) => items.map((i) => i.querySelector(".row > span:last-child").getBoundingClientRect().left));
      assert.equal(new Set(starts).size, 1, `labels start at ${starts}`);
      if (code === "RU") {
        await page.screenshot({ path: join(shots, "language-menu-keyboard-ru.png") });
        await page.keyboard.press("Escape");
        await menu.waitFor({ state: "detached" });
        assert.equal(await button.evaluate((el) => el === document.activeElement), true);
        break;
      }
      await page.keyboard.press("ArrowDown");
      assert.equal(await focusedItem(), next);
      await page.keyboard.press("Enter");
      await page.getByRole("heading", { name: "Главная" }).waitFor();
      assert.equal(await button.evaluate((el) => el === document.activeElement), true);
    }
    assert.deepEqual(problems, []);
    await done();
  });

  it("shows a command error in its own words", async () => {
    // A duplicate key makes app.json unreadable, so the settings command fails at start.
    const files = { "app.json": '{"general": {"language": "en", "language": "ru"}}' };
    const { page, calls, quarnel, done } = await open({ files, language: null });
    const toast = page.getByTestId("toast");
    await toast.waitFor();
    const text = await toast.innerText();
    assert.match(text, /Couldn't read your settings/);
    assert.ok(text.includes(`IO error at ${join(quarnel.dataRoot, "app.json")}`), text);
    // The start goes on without them, and what waits for the real settings waits: no What's new
    // record and no update checks, so nothing on disk is touched.
    await waitFor(() => calls.some((c) => c.name === "shortcut_supported"), { what: "the end of the start" });
    assert.ok(calls.some((c) => c.name === "list_instances") && calls.some((c) => c.name === "list_accounts"));
    for (const name of ["changelog_mark_seen", "update_check", "modpacks_check_updates"]) assert.equal(lastCall(calls, name), undefined, name);
    assert.equal(readFileSync(join(quarnel.dataRoot, "app.json"), "utf8"), files["app.json"]);
    await done();
  });

  it("collapses to the launch pad, hides a button and keeps both after a reload", async () => {
    const { page, calls, problems, quarnel, done } = await open();
    await page.getByRole("button", { name: "Collapse to mini mode" }).click();
    const pad = page.getByTestId("launch-pad");
    await pad.waitFor();
    const headings = await pad.getByRole("heading").allInnerTexts();
    assert.deepEqual(headings.map((h) => h.toLowerCase()), ["account", "instance", "new instances", "view"]);
    await waitFor(() => lastCall(calls, "app_settings_patch_general")?.args.patch.compact_mode === true);
    const call = lastCall(calls, "window_set_compact");
    assert.equal(call.args.compact, true);
    assert.ok(call.args.contentHeight > 0);
    await page.screenshot({ path: join(shots, "compact-en.png") });

    // Right click on Logs, then confirm.
    await pad.getByTestId("pad-logs").click({ button: "right" });
    await page.getByRole("menu", { name: "Button actions" }).getByRole("menuitem", { name: "I don't need this" }).click();
    const confirm = page.getByTestId("hide-confirm");
    assert.match(await confirm.innerText(), /Logs will be removed from the sidebar/);
    await confirm.getByTestId("confirm-button").click();
    await pad.getByTestId("pad-logs").waitFor({ state: "detached" });
    await waitFor(() => lastCall(calls, "app_settings_patch_general")?.args.patch.hidden_sidebar_buttons);
    await lastCall(calls, "app_settings_patch_general").answer;
    assert.deepEqual((await settingsOnDisk(quarnel)).hidden_sidebar_buttons, ["logs"]);

    // With no accounts the account actions stay: Shift+F10 leads to the notice.
    await pad.getByTestId("add-offline").focus();
    await page.keyboard.press("Shift+F10");
    await page.getByRole("menuitem", { name: "I don't need this" }).click();
    const notice = page.getByTestId("account-required");
    await notice.getByText("Add an account first").waitFor();
    await notice.getByRole("button", { name: "Got it" }).click();
    await pad.getByTestId("add-offline").waitFor();

    // The pad may draw before the settings arrive; what counts is the state once they are applied.
    const from = calls.length;
    await page.reload();
    await waitFor(() => calls.slice(from).some((c) => c.name === "app_settings_get"));
    assert.equal((await calls.slice(from).find((c) => c.name === "app_settings_get").answer)?.status, 200);
    await pad.waitFor();
    await pad.getByRole("button", { name: "Gallery" }).waitFor();
    await pad.getByTestId("pad-logs").waitFor({ state: "detached" });
    const general = await settingsOnDisk(quarnel);
    assert.equal(general.compact_mode, true);
    assert.deepEqual(general.hidden_sidebar_buttons, ["logs"]);

    // The gallery needs the full window: it expands first, then shows the screenshots.
    await pad.getByTestId("pad-gallery").click();
    await page.getByTestId("content").and(page.locator("[data-view=screenshots]")).waitFor();
    assert.equal(await pad.count(), 0);
    await waitFor(() => lastCall(calls, "app_settings_patch_general")?.args.patch.compact_mode === false);
    assert.deepEqual(problems, []);
    await done();
  });

  it("filters a long instance list in the launch pad and picks from it", async () => {
    const names = ["Alpha", "Beta", "Gamma", "Delta", "Epsilon", "Zeta", "Eta", "Theta", "Iota pack"];
    const files = { "app.json": JSON.stringify({ general: { language: "en", compact_mode: true } }) };
    names.forEach((name, i) => {
      const version = name === "Beta" ? "" : "1.21.1";
      files[`instances/i${i}/instance.json`] = JSON.stringify({
        id: `i${i}`, name, mc_version: version, loader: "fabric", max_heap_mb: 2048, extra_jvm_args: "", created_unix_ms: 1700000000000 + i,
      });
    });
    const { page, problems, done } = await open({ files, language: null });
    const pad = page.getByTestId("launch-pad");
    const picker = pad.getByTestId("instance-picker");
    await picker.waitFor();
    assert.equal(await pad.getByTestId("play-area").innerText(), "Install");
    await picker.click();
    const list = page.getByTestId("instance-picker-list");
    const labels = () => list.locator("[role=option] .option-label").allInnerTexts();
    assert.equal((await labels()).length, 9);
    assert.equal((await labels())[0], "Alpha · Fabric 1.21.1");

    // Nine instances bring a filter field that takes the focus; it reads names only.
    const filter = list.getByRole("searchbox", { name: "Filter instances by name" });
    await page.waitForFunction(() => document.activeElement?.getAttribute("type") === "search");
    await filter.fill("ETA");
    assert.deepEqual(await labels(), ["Beta · Fabric (pick MC)", "Zeta · Fabric 1.21.1", "Eta · Fabric 1.21.1", "Theta · Fabric 1.21.1"]);
    await list.getByRole("option").filter({ hasText: "Beta ·" }).click();
    await list.waitFor({ state: "detached" });
    // The choice is stored first and shows once the list is read again.
    await picker.filter({ hasText: "Beta · Fabric (pick MC)" }).waitFor();
    await pad.getByTestId("play-area").getByRole("button", { name: "Play" }).waitFor();
    assert.equal(await pad.getByTestId("play-area").getByRole("button", { name: "Play" }).isDisabled(), true);

    // From the keyboard: ArrowDown opens the list; Escape closes it and gives the focus back.
    await picker.focus();
    await page.keyboard.press("ArrowDown");
    await filter.fill("nothing");
    await list.getByText("No instance name contains “nothing”.").waitFor();
    await page.keyboard.press("Escape");
    await list.waitFor({ state: "detached" });
    assert.equal(await picker.evaluate((el) => el === document.activeElement), true);
    assert.deepEqual(problems, []);
    await done();
  });
});

describe("popovers and menus give way, and the title bar keeps to what a tab can do", () => {
  for (const language of ["en", "ru"]) {
    it(`closes the account popover on a click elsewhere, gives focus back to a card's ⋯ on Escape, and draws no window buttons (${language})`, async () => {
      const c = catalogue(language);
      const { page, problems, done } = await open({ language });
      // The account popover stays for a click inside it and closes for one on the page, or on
      // the rail, whose button still opens its page.
      const button = page.getByTestId("account-button");
      const popover = page.getByTestId("account-popover");
      await button.click();
      await popover.locator("h2").click();
      assert.ok(await popover.isVisible(), "a click inside closed the popover");
      await page.screenshot({ path: join(shots, `account-popover-open-${language}.png`) });
      await page.mouse.click(700, 400);
      await popover.waitFor({ state: "detached" });
      await button.click();
      await popover.waitFor();
      await page.getByTestId("rail-instances").click();
      await popover.waitFor({ state: "detached" });
      await page.getByTestId("instance-library").waitFor();

      // Escape on a library card's ⋯ menu, opened by key or by click, puts focus back on ⋯.
      const more = page.getByTestId("instance-card").first().getByTestId("instance-card-menu");
      for (const how of ["key", "click"]) {
        if (how === "key") {
          await more.focus();
          await page.keyboard.press("Enter");
        } else await more.click();
        await page.getByRole("menu").waitFor();
        await page.keyboard.press("Escape");
        await page.getByRole("menu").waitFor({ state: "detached" });
        assert.equal(await focusedId(page), "instance-card-menu", `focus after Escape on a menu opened by ${how}`);
      }

      // A browser tab has no window to minimise, maximise or close.
      const bar = page.locator("header.bar");
      for (const key of ["minimize", "maximize", "restore", "close"]) {
        assert.equal(await bar.getByRole("button", { name: text(c, `shell.window.${key}`), exact: true }).count(), 0, `the title bar draws ${key}`);
      }
      // Its tools end a margin short of the tab's edge instead.
      const tools = await bar.locator("[data-notice-strip-end]").boundingBox();
      assert.ok(tools.x + tools.width <= (await bar.boundingBox()).width - 8, "the title bar's tools touch its end");
      await page.screenshot({ path: join(shots, `title-bar-tab-${language}.png`) });
      assert.deepEqual(problems, []);
      await done();
    });
  }
});

// Headless mode has no window: it never asks before closing and never refuses compact mode, so
// these two cases stay on the stand-in back end.
describe("Jump in's list height (stand-in back end)", () => {
  for (const [language, label] of [["en", "Resize the Jump in list"], ["ru", "Изменить высоту списка быстрого входа"]]) {
    it(`stops a dragged list at 96 and 640 pixels, keeps it on release, and a double-click brings the natural height back (${language})`, async () => {
      const { page, problems, done } = await openStandIn({
        app_settings_get: () => [200, { general: { language, compact_mode: false } }],
        featured_server: () => [200, { name: "Quarnel", address: "play.quarnel.net" }],
      });
      await page.setViewportSize({ width: 1200, height: 1100 });
      const handle = page.getByRole("slider", { name: label });
      await handle.waitFor();
      const list = page.getByTestId("jump-in").locator("ul");
      const stored = () => page.evaluate(() => localStorage.getItem("quarnel.ui.jumpInHeight"));
      const maxHeight = () => list.evaluate((el) => getComputedStyle(el).maxHeight);
      const natural = await list.evaluate((el) => el.offsetHeight);
      assert.ok(natural < 96, `one row is ${natural} px`);
      const drag = async (dy) => {
        const box = await handle.boundingBox();
        const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
        await page.mouse.move(x, y);
        await page.mouse.down();
        await page.mouse.move(x, y + dy / 2);
        await page.mouse.move(x, y + dy);
        // Nothing is kept while the button is held.
        const during = await stored();
        await page.mouse.up();
        return during;
      };
      assert.equal(await drag(900), null);
      assert.equal(await maxHeight(), "640px");
      assert.equal(await stored(), "640");
      assert.equal(await handle.getAttribute("aria-valuenow"), "640");
      await drag(-1000);
      assert.equal(await maxHeight(), "96px");
      assert.equal(await stored(), "96");
      await handle.dblclick();
      assert.equal(await maxHeight(), "none");
      assert.equal(await stored(), null);
      assert.deepEqual(problems.filter((p) => !/status of 400/.test(p.text)), []);
      await done();
    });
  }
});

describe("text fields' edit menu and dialogs' backdrop (stand-in back end)", () => {
  for (const [language, words] of [
    ["en", { edit: "Edit", copy: "Copy", cut: "Cut", paste: "Paste", search: "Search instances" }],
    ["ru", { edit: "Правка", copy: "Копировать", cut: "Вырезать", paste: "Вставить", search: "Поиск сборок" }],
  ]) {
    it(`offers only what a field allows, pastes nothing from an empty clipboard, and a drag out of a dialog keeps it open (${language})`, async () => {
      const clipboard = [""];
      const { page, problems, done } = await openStandIn({
        app_settings_get: () => [200, { general: { language, compact_mode: false } }],
        clipboard_read_text: () => [200, clipboard.shift() ?? ""],
      });
      const field = page.getByRole("searchbox", { name: words.search });
      await field.fill("Quarnel");
      const menu = page.getByRole("menu", { name: words.edit });
      const offered = async () => {
        const out = {};
        for (const name of [words.copy, words.cut, words.paste]) out[name] = (await menu.getByRole("menuitem", { name }).getAttribute("aria-disabled")) !== "true";
        return out;
      };
      // With the text selected: all three.
      await field.selectText();
      await field.click({ button: "right" });
      assert.deepEqual(await offered(), { [words.copy]: true, [words.cut]: true, [words.paste]: true });
      await page.keyboard.press("Escape");
      await menu.waitFor({ state: "detached" });
      assert.equal(await field.evaluate((el) => el === document.activeElement), true);
      // With only a caret: Paste alone; an empty clipboard changes nothing, a text goes in at the caret.
      await field.press("End");
      await field.click({ button: "right" });
      assert.deepEqual(await offered(), { [words.copy]: false, [words.cut]: false, [words.paste]: true });
      await menu.getByRole("menuitem", { name: words.paste }).click();
      await menu.waitFor({ state: "detached" });
      assert.equal(await field.inputValue(), "Quarnel");
      clipboard.push(" Pack");
      await field.click({ button: "right" });
      await menu.getByRole("menuitem", { name: words.paste }).click();
      await eventually(async () => assert.equal(await field.inputValue(), "Quarnel Pack"));

      // A read-only field: nothing to cut or paste into, even with a selection.
      await page.evaluate(() => {
        const input = Object.assign(document.createElement("input"), { type: "text", readOnly: true, value: "fixed" });
        input.dataset.testid = "read-only-fixture";
        // Over the page, where nothing covers it (set through the object model, as the page's policy asks).
        for (const [k, v] of [["position", "fixed"], ["top", "60px"], ["left", "300px"], ["z-index", "9999"]]) input.style.setProperty(k, v);
        document.body.append(input);
      });
      const fixed = page.getByTestId("read-only-fixture");
      await fixed.selectText();
      await fixed.click({ button: "right" });
      assert.deepEqual(await offered(), { [words.copy]: true, [words.cut]: false, [words.paste]: false });
      await page.keyboard.press("Escape");

      // A press inside the settings dialog released on the backdrop leaves it open; a click there closes it.
      await page.getByTestId("open-settings").click();
      const dialog = page.getByTestId("settings-dialog");
      await dialog.waitFor();
      const box = await dialog.boundingBox();
      await page.mouse.move(box.x + 40, box.y + 40);
      await page.mouse.down();
      await page.mouse.move(4, 4, { steps: 4 });
      await page.mouse.up();
      assert.equal(await dialog.isVisible(), true);
      await page.mouse.click(4, 4);
      await dialog.waitFor({ state: "detached" });
      assert.deepEqual(problems.filter((p) => !/status of 400/.test(p.text)), []);
      await done();
    });
  }
});

describe("tooltips at the window's edges (stand-in back end)", () => {
  for (const [language, label] of [["en", "Collapse to mini mode"], ["ru", "Свернуть в мини-режим"]]) {
    it(`opens below a button at the top right, shifted inside the window with its caret on the button (${language})`, async () => {
      const { page, problems, done } = await openStandIn({ app_settings_get: () => [200, { general: { language, compact_mode: false } }] });
      // In a browser tab no window buttons follow it: the compact button is the bar's last.
      const button = page.getByRole("button", { name: label });
      await button.hover();
      const tip = page.locator("#q-tooltip.shown");
      await tip.waitFor();
      assert.equal(await tip.innerText(), label);
      // The tooltip fades in; it is measured once it stands still.
      await page.waitForFunction(() => getComputedStyle(document.getElementById("q-tooltip")).transform === "none");
      const [b, t, c] = [await button.boundingBox(), await tip.boundingBox(), await tip.locator(".q-tooltip-caret").boundingBox()];
      const width = page.viewportSize().width;
      assert.ok(t.y >= b.y + b.height + 4, `tooltip top ${t.y} under the button's bottom ${b.y + b.height}`);
      assert.ok(t.x + t.width <= width - 8 + 0.5, `tooltip ends at ${t.x + t.width} of ${width}`);
      assert.ok(t.x + t.width / 2 < b.x + b.width / 2, "shifted left of the button's centre");
      assert.ok(Math.abs(c.x + c.width / 2 - (b.x + b.width / 2)) <= 2, `caret at ${c.x + c.width / 2}, button centre ${b.x + b.width / 2}`);
      await page.screenshot({ path: join(shots, `tooltip-edge-${language}.png`), clip: { x: width - 320, y: 0, width: 320, height: 90 } });
      // Leaving the button hides it at once.
      await page.mouse.move(300, 400);
      await page.locator("#q-tooltip.shown").waitFor({ state: "detached" });
      assert.deepEqual(problems.filter((p) => !/status of 400/.test(p.text)), []);
      await done();
    });
  }
});

describe("home on a first run (stand-in back end)", () => {
  for (const [language, words] of [
    ["en", { steps: ["Add an account", "Create an instance", "Install the game", "Play for the first time"], jump: "Play something and it will show up here.", empty: "No instances yet. Create one to get started.", failed: "Couldn't read your instances.", retry: "Try again", hide: "Hide side panel", show: "Show side panel" }],
    ["ru", { steps: ["Добавьте аккаунт", "Создайте сборку", "Установите игру", "Сыграйте в первый раз"], jump: "Сыграйте во что-нибудь, и оно появится здесь.", empty: "Сборок пока нет. Создайте первую, чтобы начать.", failed: "Не удалось прочитать ваши сборки.", retry: "Повторить", hide: "Скрыть боковую панель", show: "Показать боковую панель" }],
  ]) {
    it(`lists four open steps with nothing to jump into, and retries an instance list that could not be read (${language})`, async () => {
      const listAnswers = [[400, { kind: "io", path: "/data/instances", details: "denied" }], [200, []]];
      const { page, calls, problems, done } = await openStandIn({
        app_settings_get: () => [200, { general: { language, compact_mode: false } }],
        list_instances: () => (listAnswers.length > 1 ? listAnswers.shift() : listAnswers[0]),
        list_accounts: () => [200, []],
        get_active_account: () => [200, null],
      });
      const home = page.getByTestId("home-view");
      const library = home.getByTestId("instance-library");
      // A list that can't be read says why, with its retry.
      const failed = library.getByRole("alert").filter({ hasText: words.failed });
      await failed.waitFor();
      assert.ok((await failed.innerText()).includes("/data/instances"), await failed.innerText());
      await failed.getByRole("button", { name: words.retry }).click();
      await library.getByText(words.empty).waitFor();
      assert.equal(calls.filter((c) => c.name === "list_instances").length, 2);
      // No instances: no sort, group or filter controls.
      assert.equal(await library.getByTestId("library-sort").count(), 0);

      const steps = home.getByTestId("getting-started").getByRole("listitem");
      await steps.first().waitFor();
      assert.deepEqual(await steps.allInnerTexts(), words.steps);
      for (const step of await steps.getByRole("button").all()) assert.equal(await step.isDisabled(), false);
      await home.getByTestId("jump-in").getByText(words.jump).waitFor();
      await page.screenshot({ path: join(shots, `home-first-run-${language}.png`) });

      // The side panel hides and comes back, and remembers its state.
      await home.getByRole("button", { name: words.hide }).click();
      await home.getByTestId("home-aside").waitFor({ state: "detached" });
      assert.equal(await page.evaluate(() => localStorage.getItem("quarnel.ui.homeAside")), "hidden");
      await home.getByRole("button", { name: words.show }).click();
      await home.getByTestId("home-aside").waitFor();
      assert.equal(await page.evaluate(() => localStorage.getItem("quarnel.ui.homeAside")), "shown");
      assert.deepEqual(problems.filter((p) => !/status of 400/.test(p.text)), []);
      await done();
    });
  }
});

describe("crash banner (stand-in back end)", () => {
  for (const [language, words] of [
    ["en", { banner: "Minecraft crashed.", view: "View crash report", dismiss: "Dismiss crash notice", instances: "Instances" }],
    ["ru", { banner: "Minecraft аварийно завершился.", view: "Открыть отчёт о сбое", dismiss: "Скрыть сообщение о сбое", instances: "Сборки" }],
  ]) {
    it(`shows a crash of the active instance's game with its report, and nothing for a stop the player asked for (${language})`, async () => {
      const alpha = { id: "alpha", name: "Alpha", mc_version: "1.21.1", loader: "fabric", ready: true, mrpack_name: null, created_unix_ms: 1 };
      const beta = { ...alpha, id: "beta", name: "Beta" };
      const report = "/data/instances/alpha/crash-reports/crash-2026-12-31_21.40.00-client.txt";
      const asked = [];
      const { page, backend, problems, done } = await openStandIn({
        app_settings_get: () => [200, { general: { language, compact_mode: false } }],
        list_instances: () => [200, [alpha, beta]],
        get_active_instance: () => [200, alpha],
        list_accounts: () => [200, []],
        get_active_account: () => [200, null],
        latest_crash: (a) => (asked.push(a.instanceId), [200, { path: report, preview: "---- Minecraft Crash Report ----" }]),
        list_log_files: () => [200, [
          { path: "/data/instances/alpha/logs/latest.log", name: "latest.log", source: "game", size_bytes: 10, modified_unix_ms: Date.now() },
          { path: report, name: "crash-2026-12-31_21.40.00-client.txt", source: "crash", size_bytes: 40, modified_unix_ms: Date.now() },
        ]],
        read_log_file: (a) => [200, a.path === report ? "---- Minecraft Crash Report ----\n" : "[main/INFO]: hello\n"],
      });
      await page.getByTestId("instance-card").filter({ hasText: "Alpha" }).getByTestId("instance-card-open").click();
      await page.getByTestId("instance-page").waitFor();
      const banner = page.getByRole("alert").filter({ hasText: words.banner });
      const exit = (id, code, userRequested) => backend.emit("process-exited", { instance_id: id, code, user_requested: userRequested, log_path: null });

      // Stopped by the player, or another instance's crash: no question, no banner. The events
      // arrive in order, so once the crash shows, only it was asked about.
      exit("alpha", 1, true);
      exit("beta", 1, false);
      exit("alpha", 1, false);
      await banner.waitFor();
      assert.deepEqual(asked, ["alpha"]);
      assert.equal(await banner.locator(".mono").innerText(), "crash-2026-12-31_21.40.00-client.txt");
      assert.match(await banner.locator(".mono").evaluate((el) => getComputedStyle(el).fontFamily), /mono/i);
      await page.screenshot({ path: join(shots, `crash-banner-${language}.png`) });

      // The report opens in the logs viewer, on that file.
      await banner.getByRole("button", { name: words.view }).click();
      const viewer = page.getByTestId("logs-viewer");
      await viewer.getByRole("button", { name: /crash-2026-12-31_21\.40\.00-client\.txt/ }).and(viewer.locator("[aria-current=true]")).waitFor();
      await page.keyboard.press("Escape");
      await viewer.waitFor({ state: "detached" });
      await banner.getByRole("button", { name: words.dismiss }).click();
      await banner.waitFor({ state: "detached" });

      // A clean exit clears a banner shown before.
      exit("alpha", 1, false);
      await banner.waitFor();
      exit("alpha", 0, false);
      await banner.waitFor({ state: "detached" });

      // The page's crumbs: the instance's name as the current page, after a way back to the instances.
      const crumbs = page.getByTestId("breadcrumbs");
      assert.equal(await crumbs.locator("[aria-current=page]").innerText(), "Alpha");
      await crumbs.getByRole("button", { name: words.instances }).click();
      await page.locator("[data-testid=content][data-view=instances]").waitFor();
      assert.deepEqual(problems.filter((p) => !/status of 400/.test(p.text)), []);
      await done();
    });
  }
});

describe("window answers (stand-in back end)", () => {
  it("asks before closing and answers the back end", async () => {
    const { page, calls, backend, done } = await openStandIn();
    backend.emit("close-confirm-needed", { generation: 4, losses: { games: true, servers: 2, operation: false, unchecked: false } });
    const dialog = page.getByTestId("close-confirm");
    await dialog.waitFor();
    assert.match(await dialog.innerText(), /2 servers are still running/);
    assert.equal(await dialog.getByTestId("confirm-button").innerText(), "Close everything");
    await waitFor(() => lastCall(calls, "app_close_ask_shown")?.args.generation === 4);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await waitFor(() => lastCall(calls, "app_cancel_close")?.args.generation === 4);
    await done();
  });

  it("keeps a newer close question when the older one is answered as superseded", async () => {
    let releaseFirst;
    const firstAnswered = new Promise((r) => (releaseFirst = r));
    const { page, calls, backend, done } = await openStandIn({
      app_close_ask_shown: async (a) => (a.generation === 1 ? (await firstAnswered, [200, false]) : [200, true]),
    });
    const dialog = page.getByTestId("close-confirm");
    const button = dialog.getByTestId("confirm-button");
    backend.emit("close-confirm-needed", { generation: 1, losses: { games: false, servers: 0, operation: false, unchecked: true } });
    await dialog.waitFor();
    assert.equal(await button.innerText(), "Close Quarnel");
    assert.match(await button.getAttribute("class"), /btn-primary/);
    await waitFor(() => lastCall(calls, "app_close_ask_shown")?.args.generation === 1);

    backend.emit("close-confirm-needed", { generation: 2, losses: { games: true, servers: 2, operation: false, unchecked: false } });
    await dialog.getByText("2 servers are still running", { exact: false }).waitFor();
    assert.equal(await button.innerText(), "Close everything");
    assert.match(await button.getAttribute("class"), /btn-danger/);
    await waitFor(() => lastCall(calls, "app_close_ask_shown")?.args.generation === 2);

    releaseFirst();
    await calls.find((c) => c.name === "app_close_ask_shown" && c.args.generation === 1).answer;
    await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
    assert.ok(await dialog.isVisible());
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await waitFor(() => lastCall(calls, "app_cancel_close")?.args.generation === 2);
    await done();
  });

  it("keeps the focus in a busy confirmation and shows its error beside the buttons", async () => {
    let release;
    const held = new Promise((r) => (release = r));
    const { page, backend, done } = await openStandIn({
      app_confirm_close: () => held.then(() => [400, { kind: "window_io", details: "refused" }]),
    });
    backend.emit("close-confirm-needed", { generation: 7, losses: { games: false, servers: 0, operation: true, unchecked: false } });
    const dialog = page.getByTestId("close-confirm");
    const confirm = dialog.getByTestId("confirm-button");
    await confirm.click();
    // The pressed button is disabled while the command runs: the focus moves to the dialog's body, not the page.
    await page.waitForFunction(() => {
      const el = document.activeElement;
      return el?.tagName === "DIV" && el.getAttribute("role") !== "dialog" && el.closest("[role=dialog]") !== null;
    });
    assert.equal(await confirm.isDisabled(), true);
    await page.keyboard.press("Escape");
    assert.equal(await dialog.count(), 1);
    release();
    await dialog.getByRole("alert").waitFor();
    assert.equal(await confirm.isDisabled(), false);
    await done();
  });

  // Files dropped on the window: the home view takes none, an open dialog that takes no files
  // holds them all back; one notice names them with the reason.
  for (const [language, words] of [
    ["en", { one: "1 file wasn't added", five: "5 files weren't added", nowhere: "Files can't be added here", modal: "Close the dialog to add files" }],
    ["ru", { one: "1 файл не добавлен", five: "5 файлов не добавлено", nowhere: "Сюда нельзя добавить файлы", modal: "Закройте окно, чтобы добавить файлы" }],
  ]) {
    it(`says which dropped files weren't added and why (${language})`, async () => {
      const { page, backend, problems, done } = await openStandIn({ app_settings_get: () => [200, { general: { language, compact_mode: false } }] });
      await page.getByTestId("home-view").waitFor();
      const notices = page.getByTestId("toast");
      backend.emit("window-drag", { type: "enter", paths: ["/downloads/Pack.mrpack"], position: { x: 400, y: 300 } });
      backend.emit("window-drag", { type: "drop", paths: ["/downloads/Pack.mrpack"], position: { x: 400, y: 300 } });
      const first = notices.filter({ hasText: words.one });
      await first.waitFor();
      assert.ok((await first.innerText()).includes(`Pack.mrpack\n${words.nowhere}`), await first.innerText());
      await page.getByTestId("open-settings").click();
      await page.getByTestId("settings-dialog").waitFor();
      const five = ["a.jar", "b.jar", "c.zip", "d.mrpack", "e.txt"].map((n) => `/downloads/${n}`);
      backend.emit("window-drag", { type: "drop", paths: five, position: { x: 400, y: 300 } });
      const second = notices.filter({ hasText: words.five });
      await second.waitFor();
      assert.ok((await second.innerText()).includes(`a.jar, b.jar, c.zip, d.mrpack, e.txt\n${words.modal}`), await second.innerText());
      await page.screenshot({ path: join(shots, `drop-not-added-${language}.png`) });
      // The stand-in answers only what these cases need; the page itself raises nothing.
      assert.deepEqual(problems.filter((p) => !/Failed to load resource/.test(p.text)), []);
      await done();
    });
  }

  // The compact window's modpacks dialog stays only when the window cannot grow back.
  for (const language of ["en", "ru"]) {
    it(`explains how a modpack becomes an instance in the compact modpacks dialog (${language})`, async () => {
      const { page, done } = await openStandIn({
        app_settings_get: () => [200, { general: { language, compact_mode: true } }],
        window_set_compact: () => [400, { kind: "window_io", details: "no" }],
      });
      const texts = catalogue(language).onboarding.modpackInstance;
      await page.getByTestId("pad-browse_modpacks").click();
      const dialog = page.getByTestId("modpacks-dialog");
      await dialog.getByRole("button", { name: texts.triggerAriaLabel }).click();
      const explanation = page.getByRole("dialog", { name: texts.triggerTitle });
      await explanation.getByText(texts.bodyBasic).waitFor();
      await page.screenshot({ path: join(shots, `modpacks-dialog-concept-${language}.png`) });
      // Escape closes the explanation, not the dialog under it.
      await page.keyboard.press("Escape");
      await explanation.waitFor({ state: "detached" });
      assert.ok(await dialog.isVisible());
      await done();
    });
  }

  it("stays expanded and saves nothing when the window refuses compact mode", async () => {
    const { page, calls, done } = await openStandIn({ window_set_compact: () => [400, { kind: "window_io", details: "no" }] });
    await page.getByRole("button", { name: "Collapse to mini mode" }).click();
    await waitFor(() => lastCall(calls, "window_set_compact"));
    await page.getByTestId("content").waitFor();
    assert.equal(lastCall(calls, "app_settings_patch_general"), undefined);
    await done();
  });

  for (const [language, words] of [
    ["en", { collapse: "Collapse to mini mode", notice: "Couldn't remember compact mode — Quarnel will open in the previous mode next time" }],
    ["ru", { collapse: "Свернуть в мини-режим", notice: "Не удалось запомнить компактный режим — при следующем запуске Quarnel откроется в прежнем режиме" }],
  ]) {
    it(`keeps the launch pad for the session when compact mode can't be saved, and says so (${language})`, async () => {
      const { page, calls, problems, done } = await openStandIn({
        app_settings_get: () => [200, { general: { language, compact_mode: false } }],
        app_settings_patch_general: (a) => ("compact_mode" in a.patch ? [400, { kind: "io", path: "/data/app.json", details: "read-only file system" }] : [200, { language }]),
      });
      await page.getByRole("button", { name: words.collapse }).click();
      await page.getByTestId("launch-pad").waitFor();
      await waitFor(() => lastCall(calls, "app_settings_patch_general")?.args.patch.compact_mode === true);
      const notice = page.getByTestId("toast").filter({ hasText: words.notice });
      await notice.waitFor();
      assert.ok((await notice.innerText()).includes("/data/app.json"), await notice.innerText());
      await page.screenshot({ path: join(shots, `compact-not-saved-${language}.png`) });
      // The window took the new mode: the pad stays.
      assert.equal(lastCall(calls, "window_set_compact").args.compact, true);
      assert.equal(await page.getByTestId("content").count(), 0);
      assert.deepEqual(problems.filter((p) => !/status of 400/.test(p.text)), []);
      await done();
    });
  }
});

// Offline accounts through the real program: add, refuse bad names, switch, remove.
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
    const { quarnel, page, problems, done } = await open();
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
    await eventually(async () => assert.equal((await quarnel.call("get_active_account"))[1].name, "Steve"));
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

  it("says in the player's words why this build can't sign in with Microsoft, in English and Russian", async () => {
    for (const [language, title, text] of [
      ["en", "Microsoft sign-in failed", "This build of Quarnel can't sign in with Microsoft: it was made without a Microsoft application ID. Use an offline account instead."],
      ["ru", "Не удалось войти через Microsoft", "Эта сборка Quarnel не может входить через Microsoft: она собрана без идентификатора приложения Microsoft. Используйте офлайн-аккаунт."],
    ]) {
      const { page, problems, done } = await open({ language });
      await page.getByTestId("account-button").click();
      await page.getByTestId("account-popover").getByTestId("microsoft-signin").click();
      const toast = page.getByTestId("toast").filter({ hasText: title });
      await toast.waitFor();
      assert.ok((await toast.innerText()).includes(text), await toast.innerText());
      assert.doesNotMatch(await toast.innerText(), /microsoft_authorize|not_configured|client\) id/);
      // The notice leaves the title bar's tools uncovered, also where no corner is free and it
      // goes into the bar (the Russian words make it taller than the Home page leaves room for).
      for (const id of ["language-switcher", "ops-button"]) assert.ok(await reachable(page, id), `the notice covers ${id}`);
      await page.screenshot({ path: join(shots, `accounts-signin-unconfigured-${language}.png`) });
      // The refusal itself is the browser's note on the answer, which the page words.
      assert.deepEqual(problems.filter((p) => !p.url?.endsWith("/ipc/begin_microsoft_signin")), []);
      await done();
    }
  });

  it("offers the same panel in Home's Playing as and in the rail's popover, in English and Russian", async () => {
    const offline = { id: "of-1", kind: "offline", name: "Steve", uuid: "5627dd98-e6be-3c21-b8a8-e92344183641", expires_at: null };
    for (const language of ["en", "ru"]) {
      const words = catalogue(language);
      const { page, problems, done } = await open({ language, files: { "account.json": JSON.stringify({ version: 3, accounts: [offline], active_id: "of-1" }) } });
      const home = page.getByTestId("home-aside");
      await home.getByTestId("account-picker").getByText(`Steve (${text(words, "sidebar.accountKindOffline")})`).waitFor();
      for (const panel of [home, await popover(page)]) {
        assert.deepEqual(
          await Promise.all(["open-skin-editor", "add-offline", "microsoft-signin"].map((id) => panel.getByTestId(id).innerText())),
          [text(words, "skinEditor.open"), text(words, "sidebar.addOffline"), text(words, "accounts.signInLabel")],
        );
      }
      await page.screenshot({ path: join(shots, `accounts-panels-${language}.png`) });
      // An offline account's skin is drawn in the editor.
      await (await popover(page)).getByTestId("open-skin-editor").click();
      await page.getByTestId("skin-editor").waitFor();
      await page.getByTestId("skin-editor-close").click();
      await page.getByTestId("skin-editor").waitFor({ state: "detached" });
      assert.deepEqual(problems.filter((p) => !/WebGL|GPU|GL_/i.test(p.text)), []);
      await done();
    }
  });

  it("refuses bad names with the rule's own words, in English and Russian", async () => {
    for (const [language, texts] of [
      ["en", ["The nickname must be at least 3 characters.", "The nickname must be at most 16 characters.", "Only Latin letters, digits and _ — Minecraft won't let you into worlds with other characters."]],
      ["ru", ["Ник должен быть не короче 3 символов.", "Ник должен быть не длиннее 16 символов.", "Только латинские буквы, цифры и _ — с другими символами Minecraft не пустит в миры."]],
    ]) {
      const { quarnel, page, problems, done } = await open({ language });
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

// The browser half of a Microsoft sign-in cannot run here, so its states are driven by a stand-in.
describe("Microsoft sign-in (stand-in back end)", () => {
  it("waits for the browser, can be hidden, and reports success, pending approval and failure", async () => {
    const ms = { id: "ms-1", kind: "microsoft", name: "Steve", uuid: "01234567-89ab-cdef-0123-456789abcdef", expires_at: 1 };
    let stored = [];
    let finish;
    const answers = [
      () => new Promise((r) => (finish = () => ((stored = [ms]), r([200, ms])))),
      () => [400, { kind: "auth_pending_approval" }],
      () => [400, { kind: "auth_failed", stage: "xsts", details: "no_xbox_account" }],
    ];
    const { page, done } = await openStandIn({
      list_accounts: () => [200, stored],
      get_active_account: () => [200, stored[0] ?? null],
      account_skin: () => [200, null],
      begin_microsoft_signin: () => answers.shift()(),
    });
    await page.getByTestId("account-button").click();
    await page.getByTestId("account-popover").getByTestId("microsoft-signin").click();
    const wait = page.getByTestId("signin-dialog");
    await wait.getByText("Complete sign-in in your browser").waitFor();
    await wait.getByText("Waiting up to 5 minutes.", { exact: false }).waitFor();
    await page.screenshot({ path: join(shots, "accounts-signin-wait-en.png") });
    const home = page.getByTestId("home-aside").getByTestId("microsoft-signin");
    assert.equal(await home.getAttribute("aria-busy"), "true");
    await wait.getByRole("button", { name: "Cancel" }).click();
    await wait.waitFor({ state: "detached" });
    // Only the page stopped waiting: the button is free again at once.
    assert.equal(await home.isDisabled(), false);
    assert.equal(await home.getAttribute("aria-busy"), "false");
    // Finished in the browser after the dialog was hidden: still added and announced.
    finish();
    await page.getByText("Signed in with Microsoft").waitFor();
    await page.getByTestId("home-aside").getByTestId("account-picker").getByText("Steve (Microsoft)").waitFor();

    if (!(await page.getByTestId("account-popover").isVisible())) await page.getByTestId("account-button").click();
    await page.getByTestId("account-popover").getByTestId("microsoft-signin").click();
    await page.getByText("Microsoft sign-in pending approval").waitFor();
    if (!(await page.getByTestId("account-popover").isVisible())) await page.getByTestId("account-button").click();
    await page.getByTestId("account-popover").getByTestId("microsoft-signin").click();
    await page.getByText("Microsoft sign-in failed", { exact: true }).waitFor();
    // Three notices may not fit a corner whole: folded, the failure's details button unfolds
    // its reason (pointing at a folded notice covers nothing more: the controls test).
    const failed = page.getByTestId("toast").filter({ hasText: "Microsoft sign-in failed" });
    const unfold = failed.getByRole("button", { name: "Show details" });
    if (await unfold.isVisible()) await unfold.click();
    await failed.getByText("no_xbox_account", { exact: false }).waitFor();
    await page.screenshot({ path: join(shots, "accounts-signin-notices-en.png") });
    await done();
  });
});

describe("skin and cape (stand-in back end)", () => {
  for (const language of ["en", "ru"]) {
    it(`uploads a skin made by the test, wears a cape and saves the look (${language})`, async () => {
      const ms = { id: "ms-1", kind: "microsoft", name: "Steve", uuid: "01234567-89ab-cdef-0123-456789abcdef", expires_at: 1 };
      const current = makePng(64, 64, [200, 120, 60, 255]).toString("base64");
      const mine = makePng(64, 64, [40, 160, 220, 255]);
      const library = [];
      const { page, calls, problems, done } = await openStandIn({
        app_settings_get: () => [200, { general: { language, compact_mode: false } }],
        list_accounts: () => [200, [ms]],
        get_active_account: () => [200, ms],
        account_skin: () => [200, { uuid: ms.uuid, texture_url: "http://t/s.png", skin_png_base64: current }],
        get_cosmetics: () => [200, { capes: [{ id: "c1", alias: "Migrator", texture_url: "http://t/c1.png", is_active: false }], active_variant: "classic" }],
        cape_texture: () => [200, makePng(64, 32, [90, 30, 30, 255]).toString("base64")],
        upload_skin: () => [200, null],
        set_active_cape: () => [200, null],
        clear_active_cape: () => [200, null],
        skin_library_list: () => [200, library],
        skin_library_update: () => [200, null],
        skin_library_delete: () => [200, null],
        skin_library_save: (a) => [200, { id: "00000000-0000-4000-8000-000000000001", name: a.name, variant: a.variant, cape_id: a.capeId, created_at: 1, skin_png_base64: a.pngBase64 }],
      });
      await page.getByTestId("account-button").click();
      await page.getByTestId("account-popover").getByTestId("open-cosmetics").click();
      const dialog = page.getByTestId("skin-cape-dialog");
      await dialog.getByTestId("cape-tile").waitFor();
      await dialog.getByTestId("model-slim").click();
      await dialog.getByTestId("skin-file").setInputFiles({ name: "mine.png", mimeType: "image/png", buffer: mine });
      await waitFor(() => lastCall(calls, "upload_skin"));
      assert.deepEqual(lastCall(calls, "upload_skin").args, { accountId: "ms-1", pngBase64: mine.toString("base64"), variant: "slim" });

      await dialog.getByTestId("cape-tile").click();
      await waitFor(() => lastCall(calls, "set_active_cape"));
      assert.deepEqual(lastCall(calls, "set_active_cape").args, { accountId: "ms-1", capeId: "c1" });
      await dialog.getByTestId("active-cape").getByText("Migrator").waitFor();

      await dialog.getByTestId("save-look").click();
      await page.getByTestId("skin-save-confirm").click();
      await dialog.getByTestId("library-tile").waitFor();
      const saved = lastCall(calls, "skin_library_save").args;
      assert.deepEqual([saved.variant, saved.capeId, saved.pngBase64], ["slim", "c1", mine.toString("base64")]);

      // Editing keeps the skin and changes the name, the model and the cape.
      // The press scrolls the button into view first, and that scroll's event can come a frame
      // later, after the menu opened: a scroll closes a menu. Press until it stays.
      await eventually(async () => {
        if (!(await page.getByTestId("library-edit").isVisible())) await dialog.getByTestId("library-menu").click();
        await page.getByTestId("library-edit").waitFor({ timeout: 2000 });
      });
      await page.getByTestId("library-edit").click();
      await page.getByTestId("skin-save-name").fill("Knight");
      await page.getByTestId("skin-save-model").selectOption("classic");
      await page.getByTestId("skin-save-cape").selectOption("");
      await page.getByTestId("skin-save-confirm").click();
      await dialog.getByTestId("library-tile").getByText("Knight").waitFor();
      assert.deepEqual(lastCall(calls, "skin_library_update").args, { id: "00000000-0000-4000-8000-000000000001", name: "Knight", variant: "classic", capeId: null });
      await page.screenshot({ path: join(shots, `skin-cape-${language}.png`) });

      // The tile's menu, named for the skin, deletes it after asking.
      const words = catalogue(language);
      await dialog.getByTestId("library-menu").click();
      await page.getByRole("menu", { name: text(words, "skinLibrary.tileMenu").replace("{name}", "Knight") }).waitFor();
      await page.screenshot({ path: join(shots, `skin-cape-menu-${language}.png`) });
      await page.getByTestId("library-delete").click();
      await page.getByTestId("skin-delete-dialog").getByTestId("confirm-button").click();
      await dialog.getByTestId("library-tile").waitFor({ state: "detached" });
      assert.deepEqual(lastCall(calls, "skin_library_delete").args, { id: "00000000-0000-4000-8000-000000000001" });
      assert.deepEqual(problems.filter((p) => !/WebGL|GPU|GL_/i.test(p.text)), []);
      await done();
    });
  }
});

describe("skins page", () => {
  it("shows who plays and the saved skins from the data folder", async () => {
    const id = "3f0c2a9e-8d7b-4c1a-9e2f-5b6a7c8d9e0f";
    const { page, problems, done } = await open({
      files: {
        "account.json": JSON.stringify({ version: 3, accounts: [{ id: "of-1", kind: "offline", name: "Steve", uuid: "5627dd98-e6be-3c21-b8a8-e92344183641", expires_at: null }], active_id: "of-1" }),
        "skin_library/library.json": JSON.stringify({ entries: [{ id, name: "Knight", variant: "slim", cape_id: null, created_at: 1 }] }),
        [`skin_library/${id}.png`]: makePng(64, 64, [20, 180, 90, 255]),
      },
    });
    await page.getByTestId("rail-skins").click();
    const skins = page.getByTestId("skins-page");
    assert.equal(await skins.getByTestId("skins-account").innerText(), "Steve");
    await skins.getByTestId("skins-page-tile").getByText("Knight").waitFor();
    await page.screenshot({ path: join(shots, "skins-page-en.png") });
    assert.deepEqual(problems, []);
    await done();
  });
});

// The compact launch pad against canned answers: what it marks, what its pills open, and the
// bigger tasks that need the full window first.
function padWords(language) {
  const dict = catalogue(language);
  const w = (key, values = {}) => Object.entries(values).reduce((t, [k, v]) => t.replace(`{${k}}`, v), text(dict, key));
  return {
    crashed: w("sidebar.serverCrashed"), running: w("sidebar.serverRunning"), fix: w("sidebar.serversFixAvailable"), uploading: w("sidebar.serversUploading"), serversTitle: w("running.popover.serversTitle"),
    gamesTitle: w("running.popover.title"), row: `${w("servers.status.running")} · ${w("servers.hosting.port")} 25565`,
    stop: w("servers.action.stop"), restart: w("servers.action.restart"), open: w("running.popover.open"), logsFix: w("sidebar.logsFixAvailable"),
    packs: w("sidebar.modpackUpdatesBadge"), reason: w("page.dataRootFallback.reason.rootNotWritable", { path: "/mnt/games" }),
    gamesPill: w("shell.running.some", { count: 1 }),
  };
}

const padServer = (over) => ({
  id: "s1", name: "Survival", mc_version: "1.21.1", loader: "paper", loader_version: null, max_heap_mb: 2048, extra_jvm_args: "", created_unix_ms: 1,
  eula_accepted: true, created_from_instance: null, running: true, pid: 42, port: 25565, upload: null, upload_password_set: null,
  last_exit_code: null, diagnosis_status: "none", java: null, java_major: null, ...over,
});

function padAnswers(language, over = {}) {
  const alpha = { id: "alpha", name: "Alpha", mc_version: "1.21.1", loader: "fabric", ready: true, has_icon: true, mrpack_name: "Alpha Pack", created_unix_ms: 1 };
  return {
    app_settings_get: () => [200, { general: { language, compact_mode: true } }],
    list_instances: () => [200, [alpha]],
    get_active_instance: () => [200, alpha],
    instance_icon: () => [200, { png_base64: makePng(16, 16, [30, 140, 220, 255]).toString("base64") }],
    diagnose_latest: () => [200, { status: "actionable", diagnosis: null, path: null, signature: null }],
    modpacks_check_updates: () => [200, [{ instance_id: "alpha", status: { kind: "update_available", entry: { version_id: "v2", version_number: "2.0" } } }]],
    server_list: () => [200, [padServer(), padServer({ id: "s2", name: "Creative", running: false, pid: null, last_exit_code: 1, diagnosis_status: "actionable" })]],
    running_instances: () => [200, [{ instance_id: "alpha", started_unix_ms: Date.now() - 90_000 }]],
    get_data_location: () => [200, { effective: "/tmp/recovery", configured: "/mnt/games", fell_back: true, fallback: { kind: "root_not_writable", details: "denied" }, default_dir: "/data", relocation: { kind: "idle" } }],
    list_accounts: () => [200, []],
    get_active_account: () => [200, null],
    ...over,
  };
}

describe("launch pad and rail (stand-in back end)", () => {
  for (const language of ["en", "ru"]) {
    it(`follows a game install in the strip and opens its install report (${language})`, async () => {
      const c = catalogue(language);
      const w = (key, values = {}) => text(c, key).replace(/\{(\w+)\}/g, (_, k) => String(values[k]));
      let finishInstall;
      const held = new Promise((r) => (finishInstall = r));
      const fresh = { id: "alpha", name: "Alpha", mc_version: "1.21.1", loader: "vanilla", ready: false, has_icon: false, created_unix_ms: 1 };
      const details = [
        { name: "client.jar", install_path: "/data/versions/1.21.1/1.21.1.jar", origin: "game", host: "piston-data.mojang.com", bytes: 2048, sha1: "ab12", outcome: { kind: "installed", fetched: "downloaded", placement: "copied" } },
        { name: "lwjgl.jar", install_path: "/data/libraries/lwjgl.jar", origin: "game", host: null, bytes: 1024, sha1: null, outcome: { kind: "unchanged" } },
        { name: "icu.jar", install_path: "/data/libraries/icu.jar", origin: "game", host: null, bytes: null, sha1: null, outcome: { kind: "skipped", reason: "not for this system" } },
      ];
      const { page, backend, problems, done } = await openStandIn(padAnswers(language, {
        list_instances: () => [200, [fresh]],
        get_active_instance: () => [200, fresh],
        running_instances: () => [200, []],
        get_data_location: () => [200, { effective: "/data", configured: null, fell_back: false, fallback: null, default_dir: "/data", relocation: { kind: "idle" } }],
        install_instance: () => held.then(() => [200, details]),
      }));
      await page.setViewportSize({ width: 360, height: 760 });
      const pad = page.getByTestId("launch-pad");
      await pad.getByTestId("install").click();

      // While it runs: the kind, the phase and the files done of all, with the percent.
      const strip = page.getByTestId("ops-strip");
      await strip.getByText(w("tasks.kind.gameInstall"), { exact: true }).waitFor();
      assert.equal(await page.getByRole("region", { name: w("ops.heading") }).getAttribute("data-testid"), "ops-strip");
      backend.emit("install-progress", { version_id: "1.21.1", phase: "libraries", files_done: 3, files_total: 12, bytes_done: 0, current_step: null });
      await strip.getByText(w("install.phase.libraries"), { exact: true }).waitFor();
      await strip.getByText("3/12 (25%)", { exact: true }).waitFor();
      // The spinner is seen, not only announced.
      const spinner = await strip.locator(".spinner svg").boundingBox();
      assert.ok(spinner && spinner.width >= 16 && spinner.height >= 16, `the strip's spinner is ${JSON.stringify(spinner)}`);
      await page.screenshot({ path: join(shots, `ops-strip-running-${language}.png`) });

      // Finished: the strip counts it, and its details open the report.
      finishInstall();
      await strip.getByText(language === "en" ? "1 operation finished" : "1 операция завершена", { exact: true }).waitFor();
      await strip.getByRole("button", { name: w("tasks.strip.toggle") }).click();
      const panel = page.getByTestId("ops-panel");
      await panel.getByText(w("tasks.panel.finishedHeading"), { exact: true }).waitFor();
      await panel.getByText(`${w("tasks.kind.gameInstall")} · Alpha`).waitFor();
      await page.screenshot({ path: join(shots, `ops-strip-panel-${language}.png`) });
      await panel.getByRole("button", { name: w("tasks.panel.details") }).click();
      const report = page.getByTestId("install-report");
      await report.getByText(w("tasks.report.title"), { exact: true }).waitFor();
      // The panel gives way to the report's dialog instead of lying over it.
      await panel.waitFor({ state: "detached" });
      // Three files of 3 KB in all; the unknown size of the third adds nothing.
      assert.match(await report.innerText(), new RegExp(`${w("tasks.report.filesCount", { count: 3 })} · 3[.,]0 `));
      const rowOf = (name) => report.locator("li").filter({ hasText: name });
      assert.match(await rowOf("client.jar").innerText(), new RegExp(w("tasks.report.outcome.downloadedCopied")));
      assert.match(await rowOf("lwjgl.jar").innerText(), new RegExp(w("tasks.report.outcome.unchanged")));
      assert.ok((await rowOf("icu.jar").innerText()).includes(w("tasks.report.reason", { reason: "not for this system" })));
      // A row's details: host and SHA-1 only where known, the path always.
      await rowOf("client.jar").getByRole("button").click();
      const opened = await rowOf("client.jar").innerText();
      for (const part of [`${w("tasks.report.detail.host")}:`, "piston-data.mojang.com", `${w("tasks.report.detail.sha1")}:`, "ab12", `${w("tasks.report.detail.path")}:`]) assert.ok(opened.includes(part), opened);
      await rowOf("lwjgl.jar").getByRole("button").click();
      assert.ok(!(await rowOf("lwjgl.jar").innerText()).includes(`${w("tasks.report.detail.host")}:`));
      await page.screenshot({ path: join(shots, `ops-install-report-${language}.png`) });

      // Nothing failed: that filter matches no file, and there is nothing to copy.
      const copy = report.getByRole("button", { name: w("tasks.report.copyReport") });
      assert.equal(await copy.isDisabled(), false);
      await report.getByRole("radio", { name: w("tasks.report.filter.failed", { count: 0 }) }).click();
      await report.getByText(w("tasks.report.emptyFiltered"), { exact: true }).waitFor();
      assert.equal(await copy.isDisabled(), true);
      await report.getByRole("radio", { name: w("tasks.report.filter.skipped", { count: 1 }) }).click();
      assert.equal(await report.locator("li").count(), 1);
      assert.equal(await copy.isDisabled(), false);
      assert.deepEqual(problems.filter((p) => !/status of 400/.test(p.text)), []);
      await done();
    });

    it(`says in the launch pad why the data folder is not in use (${language})`, async () => {
      const { page, problems, done } = await openStandIn(padAnswers(language));
      const pad = page.getByTestId("launch-pad");
      await pad.waitFor();
      // Worded after its reason; nothing checks pack updates meanwhile.
      const strip = pad.getByTestId("pad-fallback");
      await waitFor(async () => (await strip.innerText()).includes(padWords(language).reason), { what: "the fallback strip's reason" });
      assert.equal(await pad.getByTestId("pad-browse_modpacks-badge").count(), 0);
      assert.deepEqual(problems.filter((p) => !/status of 400/.test(p.text)), []);
      await done();
    });

    it(`marks servers, logs and pack updates and opens the running pills (${language})`, async () => {
      const words = padWords(language);
      let releaseRestart;
      const restartHeld = new Promise((r) => (releaseRestart = r));
      let serverRows = [padServer(), padServer({ id: "s2", name: "Creative", running: false, pid: null, last_exit_code: 1, diagnosis_status: "actionable" })];
      const { page, backend, problems, done } = await openStandIn(padAnswers(language, {
        server_list: () => [200, serverRows],
        server_restart: () => restartHeld.then(() => [200, 42]),
        server_stop: () => [400, { kind: "server_not_running", id: "s1" }],
        // Pack updates are never checked in a recovery session.
        get_data_location: () => [200, { effective: "/data", configured: null, fell_back: false, fallback: null, default_dir: "/data", relocation: { kind: "idle" } }],
      }));
      await page.setViewportSize({ width: 360, height: 760 });
      const pad = page.getByTestId("launch-pad");
      await pad.waitFor();

      // The servers segment: a crashed server with a fix colours it as fixable, with the wrench.
      const servers = pad.getByTestId("mode-servers");
      await servers.getByRole("img", { name: words.fix }).waitFor();
      assert.equal(await servers.getByTestId("servers-status").getAttribute("data-status"), "fixable");
      assert.equal(await servers.getByTestId("servers-upload-badge").count(), 0);
      // The instance picker shows the instance's picture; Logs and Browse modpacks their marks.
      await pad.getByTestId("instance-picker").getByTestId("instance-avatar-picture").waitFor();
      await pad.getByTestId("pad-logs").getByRole("img", { name: words.logsFix }).waitFor();
      const packs = pad.getByTestId("pad-browse_modpacks-badge");
      await packs.waitFor();
      assert.equal(await packs.innerText(), "1");
      assert.equal(await packs.getAttribute("title"), words.packs);
      // Its icon shimmers like the rail's Browse icon.
      await pad.getByTestId("pad-browse_modpacks").hover();
      assert.equal(await pad.getByTestId("pad-browse_modpacks").locator("svg").first().evaluate((el) => getComputedStyle(el).animationName), "quarnel-icon-rainbow");

      // No game runs: no games pill. A spawned game brings it, with its popover.
      assert.equal(await pad.getByTestId("running-pill").count(), 0);
      backend.emit("process-spawned", { instance_id: "alpha", version_id: "1.21.1", pid: 7 });
      const gamesPill = pad.getByTestId("running-pill");
      await gamesPill.waitFor();
      assert.equal(await gamesPill.innerText(), "1");
      assert.equal(await gamesPill.getAttribute("aria-label"), words.gamesPill);
      await gamesPill.click();
      const games = page.getByRole("dialog", { name: words.gamesTitle });
      await games.getByTestId("running-row").filter({ hasText: "Alpha" }).waitFor();
      await page.keyboard.press("Escape");
      await games.waitFor({ state: "detached" });

      // The servers pill: its row, Restart held, then Stop refused with a notice titled after it.
      const serversPill = pad.getByTestId("running-servers-pill");
      assert.equal(await serversPill.innerText(), "1");
      await serversPill.click();
      const popover = page.getByRole("dialog", { name: words.serversTitle });
      const row = popover.getByTestId("running-server-row");
      assert.equal(await row.count(), 1);
      assert.ok((await row.innerText()).includes("Survival"));
      assert.ok((await row.innerText()).includes(words.row), await row.innerText());
      await row.getByRole("button", { name: words.restart }).click();
      await waitFor(async () => (await row.getByRole("button", { name: words.stop }).isDisabled()) && (await row.getByRole("button", { name: words.restart }).isDisabled()));
      await page.screenshot({ path: join(shots, `launch-pad-servers-${language}.png`) });
      releaseRestart();
      await eventually(async () => assert.equal(await row.getByRole("button", { name: words.stop }).isDisabled(), false));
      await row.getByRole("button", { name: words.stop }).click();
      const toast = page.getByTestId("toast").filter({ hasText: words.stop });
      await toast.waitFor();
      assert.ok((await toast.innerText()).split("\n").length >= 2);

      // Open switches to the servers mode with that server chosen.
      await row.getByRole("button", { name: words.open }).click();
      await popover.waitFor({ state: "detached" });
      assert.equal(await servers.getAttribute("aria-pressed"), "true");
      await pad.getByTestId("server-sidebar").getByTestId("server-pick").filter({ hasText: "Survival" }).waitFor();

      // Without the fix the crash shows; with only the running one left the icon says so; an upload has its own mark.
      serverRows = [padServer(), padServer({ id: "s2", name: "Creative", running: false, pid: null, last_exit_code: 1 })];
      backend.emit("server-spawned", { server_id: "s1", pid: 42 });
      await servers.getByRole("img", { name: words.crashed }).waitFor();
      assert.equal(await servers.getByTestId("servers-fix-badge").count(), 0);
      serverRows = [padServer()];
      backend.emit("server-spawned", { server_id: "s1", pid: 42 });
      await servers.getByRole("img", { name: words.running }).waitFor();
      backend.emit("server-upload-progress", { server_id: "s1", current_file: "world/level.dat", files_done: 1, files_total: 9, bytes_done: 10, bytes_total: 90 });
      await servers.getByRole("img", { name: words.uploading }).waitFor();
      assert.deepEqual(problems.filter((p) => !/status of 400/.test(p.text)), []);
      await done();
    });
  }

  it("opens the instance menu on an option and says a folder that did not open in place", async () => {
    const { page, calls, problems, done } = await openStandIn(padAnswers("en", {
      get_data_location: () => [200, { effective: "/data", configured: null, fell_back: false, fallback: null, default_dir: "/data", relocation: { kind: "idle" } }],
      open_instance_folder: () => [400, { kind: "opener_failed", path: "/data/instances/alpha", no_program: true }],
      diagnose_latest: () => [200, { status: "advisory", diagnosis: null, path: null, signature: null }],
    }));
    const pad = page.getByTestId("launch-pad");
    // Logs that only need attention say so beside the button, without a fix badge.
    await pad.getByTestId("pad-logs-status").filter({ hasText: "Logs need attention" }).waitFor();
    assert.equal(await pad.getByTestId("pad-logs-fix").count(), 0);
    await pad.getByTestId("instance-picker").click();
    await page.getByTestId("instance-picker-list").getByRole("option").filter({ hasText: "Alpha" }).click({ button: "right" });
    const menu = page.getByRole("menu", { name: text(catalogue("en"), "instance.menu.aria").replace("{name}", "Alpha") });
    await menu.waitFor();
    assert.equal(await menu.getByRole("menuitem", { name: "Delete" }).isDisabled(), true);
    await menu.getByRole("menuitem", { name: "Open instance folder" }).click();
    await menu.waitFor({ state: "detached" });
    await waitFor(() => lastCall(calls, "open_instance_folder"));
    await pad.getByText("/data/instances/alpha").waitFor();
    await pad.getByRole("button", { name: "Copy path" }).waitFor();
    assert.deepEqual(problems.filter((p) => !/status of 400/.test(p.text)), []);
    await done();
  });

  it("opens an instance's Settings tab from the picker in the full window", async () => {
    const { page, problems, done } = await openStandIn(padAnswers("en", {
      get_data_location: () => [200, { effective: "/data", configured: null, fell_back: false, fallback: null, default_dir: "/data", relocation: { kind: "idle" } }],
    }));
    const pad = page.getByTestId("launch-pad");
    await pad.getByTestId("instance-picker").click();
    await page.getByTestId("instance-picker-list").getByRole("button", { name: "Settings for Alpha" }).click();
    await page.getByTestId("content").and(page.locator("[data-view=instance]")).waitFor();
    assert.equal(await pad.count(), 0);
    await page.locator("#instance-tab-panel-tab-settings[aria-selected=true]").waitFor();
    assert.deepEqual(problems.filter((p) => !/status of 400/.test(p.text)), []);
    await done();
  });

  it("says why the data folder is not in use at the top of the page and leads to its settings", async () => {
    const { page, problems, done } = await openStandIn(padAnswers("ru", {
      app_settings_get: () => [200, { general: { language: "ru", compact_mode: false } }],
      get_data_location: () => [200, { effective: "/tmp/recovery", configured: "/mnt/games", fell_back: true, fallback: null, default_dir: "/data", relocation: { kind: "idle" } }],
    }));
    const words = catalogue("ru");
    const banner = page.getByTestId("content").getByTestId("recovery-banner");
    // A fallback without a reason counts as a missing folder.
    await banner.getByText(text(words, "page.dataRootFallback.reason.rootMissing").replace("{path}", "/mnt/games"), { exact: false }).waitFor();
    assert.ok((await banner.innerText()).includes(text(words, "page.dataRootFallback.temporary")));
    const create = page.getByTestId("rail-new-instance");
    assert.equal(await create.isDisabled(), true);
    // Disabled, it still tells why when pointed at; so do the library's buttons.
    const reason = text(words, "page.dataRootFallback.createDisabledReason");
    for (const button of [create, page.getByTestId("library-new-instance"), page.getByTestId("library-import")]) {
      assert.equal(await button.isDisabled(), true);
      await button.hover({ force: true });
      await page.locator("#q-tooltip.shown").filter({ hasText: reason }).waitFor();
      await page.mouse.move(600, 700);
      await page.locator("#q-tooltip.shown").waitFor({ state: "detached" });
    }
    await page.screenshot({ path: join(shots, "fallback-banner-ru.png") });
    await banner.getByRole("button", { name: text(words, "page.dataRootFallback.storageBtn") }).click();
    await page.getByTestId("settings-dialog").waitFor();
    // No finished tour is on record, yet a temporary session never starts it.
    assert.equal(await page.getByTestId("tour-popover").count(), 0);
    assert.equal(await page.evaluate(() => document.body.hasAttribute("data-tour-active")), false);
    assert.deepEqual(problems.filter((p) => !/status of 400/.test(p.text)), []);
    await done();
  });

  it("lists a played instance in the rail with its picture, and the player's head on the account button", async () => {
    const steve = { id: "of-1", kind: "offline", name: "Steve", uuid: "5627dd98-e6be-3c21-b8a8-e92344183641", expires_at: null };
    let games = [];
    const { page, backend, problems, done } = await openStandIn(padAnswers("en", {
      list_accounts: () => [200, [steve]],
      get_active_account: () => [200, steve],
      account_skin: () => [200, { skin_png_base64: makePng(64, 64, [200, 150, 100, 255]).toString("base64") }],
      app_settings_get: () => [200, { general: { language: "en", compact_mode: false } }],
      get_active_instance: () => [200, null],
      get_data_location: () => [200, { effective: "/data", configured: null, fell_back: false, fallback: null, default_dir: "/data", relocation: { kind: "idle" } }],
      get_playtime: () => [200, { total_seconds: 60, session_count: 1, last_session_seconds: 60, last_session_unix_ms: Date.now() - 60_000 }],
      running_instances: () => [200, games],
    }));
    const rail = page.getByRole("navigation", { name: "Main navigation" });
    await rail.getByRole("button", { name: "Alpha", exact: true }).getByTestId("instance-avatar-picture").waitFor();
    await rail.getByRole("button", { name: "Playing as Steve" }).locator("canvas.drawn").waitFor();
    // A game that starts marks the instance as running, in the rail and on its library card.
    games = [{ instance_id: "alpha", started_unix_ms: Date.now() - 125_000 }];
    backend.emit("process-spawned", { instance_id: "alpha", version_id: "1.21.1", pid: 7 });
    // Its dot pulses between the two running greens; with motion reduced it stays green.
    const dot = rail.getByRole("button", { name: "Alpha", exact: true }).getByTestId("rail-running-dot");
    await dot.waitFor();
    const look = () => dot.evaluate((el) => { const s = getComputedStyle(el); return [s.animationName, s.animationDuration, s.backgroundColor === s.color]; });
    assert.deepEqual(await look(), ["quarnel-server-running", "1.6s", true]);
    await page.emulateMedia({ reducedMotion: "reduce" });
    assert.equal(await dot.evaluate((el) => getComputedStyle(el).animationName), "none");
    assert.equal(await dot.evaluate((el) => getComputedStyle(el).backgroundColor), "rgb(61, 220, 132)");
    await rail.getByRole("button", { name: "Alpha", exact: true }).getByRole("img", { name: "1 game running" }).waitFor();
    await page.getByTestId("rail-instances").click();
    await page.getByTestId("instance-card").filter({ hasText: "Alpha" }).getByRole("img", { name: "1 game running" }).waitFor();
    // The header's pill opens the running games, each with the time since it started.
    const pill = page.getByRole("button", { name: "1 running" });
    await pill.click();
    const popover = page.getByRole("dialog", { name: "Running instances" });
    await popover.getByTestId("running-row").filter({ hasText: "Alpha" }).filter({ hasText: "2m" }).waitFor();
    // The game's exit empties the list, and the popover closes with it.
    games = [];
    backend.emit("process-exited", { instance_id: "alpha", code: 0, user_requested: true, log_path: null });
    await popover.waitFor({ state: "detached" });
    await page.getByRole("button", { name: "0 running" }).filter({ hasText: "No instances running" }).waitFor();
    await rail.getByTestId("rail-running-dot").waitFor({ state: "detached" });
    assert.deepEqual(problems.filter((p) => !/status of 400/.test(p.text)), []);
    await done();
  });

  it("keeps bigger tasks out of a window that stays compact", async () => {
    const { page, calls, problems, done } = await openStandIn(padAnswers("en", {
      window_set_compact: (a) => (a.compact ? [200, null] : [400, { kind: "window_io", details: "no" }]),
      list_instances: () => [200, []],
      get_active_instance: () => [200, null],
      get_data_location: () => [200, { effective: "/data", configured: null, fell_back: false, fallback: null, default_dir: "/data", relocation: { kind: "idle" } }],
    }));
    const pad = page.getByTestId("launch-pad");
    await pad.getByTestId("pad-create").waitFor();
    const refusals = () => calls.filter((c) => c.name === "window_set_compact" && c.args.compact === false).length;

    // Settings: asked to expand, refused, and no dialog.
    await pad.getByRole("button", { name: "Settings", exact: true }).click();
    await waitFor(() => refusals() === 1);
    await calls.filter((c) => c.name === "window_set_compact").at(-1).answer;
    assert.equal(await page.getByTestId("settings-dialog").count(), 0);
    // "+ Create" and the Microsoft sign-in ask too, and open nothing.
    await pad.getByTestId("pad-create").click();
    await waitFor(() => refusals() === 2);
    await pad.getByTestId("microsoft-signin").click();
    await waitFor(() => refusals() === 3);
    // Browse modpacks falls back to its overlay here.
    await pad.getByTestId("pad-browse_modpacks").click();
    await waitFor(() => refusals() === 4);
    await page.getByTestId("modpacks-dialog").waitFor();
    await page.screenshot({ path: join(shots, "launch-pad-stays-compact-en.png") });
    assert.equal(await page.getByTestId("new-instance-dialog").count(), 0);
    assert.equal(await page.getByTestId("settings-dialog").count(), 0);
    assert.equal(lastCall(calls, "begin_microsoft_signin"), undefined);
    assert.deepEqual(problems.filter((p) => !/status of 400/.test(p.text)), []);
    await done();
  });

  it("expands for instance creation and for the modpacks, and shows Working… while installing", async () => {
    let releaseInstall;
    const installHeld = new Promise((r) => (releaseInstall = r));
    let list = [];
    const { page, problems, done } = await openStandIn(padAnswers("en", {
      list_instances: () => [200, list],
      get_active_instance: () => [200, list[0] ?? null],
      get_data_location: () => [200, { effective: "/data", configured: null, fell_back: false, fallback: null, default_dir: "/data", relocation: { kind: "idle" } }],
      install_instance: () => installHeld.then(() => [400, { kind: "cancelled" }]),
    }));
    const pad = page.getByTestId("launch-pad");
    await pad.getByTestId("pad-create").click();
    await page.getByTestId("new-instance-dialog").waitFor();
    assert.equal(await pad.count(), 0);
    await page.keyboard.press("Escape");
    await page.getByTestId("new-instance-dialog").waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Collapse to mini mode" }).click();
    await pad.waitFor();

    await pad.getByTestId("pad-browse_modpacks").click();
    await page.getByTestId("browse-screen").getByTestId("modpacks-section").waitFor();
    assert.equal(await page.getByTestId("modpacks-dialog").count(), 0);

    list = [{ id: "beta", name: "Beta", mc_version: "1.21.1", loader: "vanilla", ready: false, has_icon: false, mrpack_name: null, created_unix_ms: 2 }];
    await page.getByRole("button", { name: "Collapse to mini mode" }).click();
    await page.reload();
    await pad.getByTestId("install").click();
    const working = pad.getByTestId("pad-working");
    await working.waitFor();
    assert.match(await working.innerText(), /^(.*\n)?Working…$/);
    assert.equal(await working.isDisabled(), true);
    releaseInstall();
    await pad.getByTestId("install").waitFor();
    assert.deepEqual(problems.filter((p) => !/status of 400/.test(p.text)), []);
    await done();
  });
});
