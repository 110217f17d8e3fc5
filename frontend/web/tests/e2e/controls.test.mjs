// Every control a player can press on the walk's screens, tabs and dialogs, on the real
// `quarnel --headless`, offline, at the window's starting size and at 1024x700, in both languages:
// nothing lies over it, the window or a scroll box can show it, and its label is whole. Once more
// on Add-ons with a notice up, wherever the notice went (the title bar or a corner).
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { addonsSettled, browserPerFile, shots } from "./browser.mjs";
import { openQuarnel } from "./quarnel.mjs";
import { OFFLINE, files, writeWalk } from "./walk-fixture.mjs";
import { closedAddress } from "./deps-fixture.mjs";

const shared = browserPerFile({ before, after, afterEach });
const here = dirname(fileURLToPath(import.meta.url));
const catalogue = (language) => JSON.parse(readFileSync(join(here, "..", "..", "src", "lib", "i18n", "locales", `${language}.json`), "utf8"));
const text = (dict, key) => key.split(".").reduce((d, k) => d[k], dict);
const SERVER = { id: "Lobby", name: "Lobby", mc_version: "1.20.4", loader: "vanilla", loader_version: null, max_heap_mb: 1024, extra_jvm_args: "", created_unix_ms: 1700000000000, eula_accepted: true };

/**
 * What is wrong with each visible, enabled control of the page (of the top dialog while one is
 * open): the point at its middle is another element's, it lies outside the window with no scroll
 * box to bring it in, or its label does not fit its box. Returns one line per fault, and how
 * many controls were looked at.
 */
const faults = (page) =>
  page.evaluate(() => {
    const CONTROLS = "button, a[href], input:not([type=hidden]), select, textarea, summary, [role=tab], [role=menuitem], [tabindex]:not([tabindex='-1'])";
    const dialogs = [...document.querySelectorAll("[role=dialog][aria-modal=true], [role=alertdialog]")].filter((d) => d.checkVisibility());
    const scope = dialogs.at(-1) ?? document;
    const name = (el) => el.getAttribute("data-testid") ?? el.getAttribute("aria-label") ?? (el.textContent.trim().slice(0, 40) || el.outerHTML.slice(0, 60));
    const scrolls = (el) => {
      const s = getComputedStyle(el);
      return (/(auto|scroll)/.test(s.overflowY) && el.scrollHeight > el.clientHeight + 1) || (/(auto|scroll)/.test(s.overflowX) && el.scrollWidth > el.clientWidth + 1);
    };
    const found = [];
    let checked = 0;
    for (const el of scope.querySelectorAll(CONTROLS)) {
      if (el.disabled || el.closest("[inert], [aria-hidden=true]") || !el.checkVisibility({ checkOpacity: true, visibilityProperty: true })) continue;
      const r = el.getBoundingClientRect();
      // A skip link waits clipped to a pixel until it is focused.
      if (r.width <= 1 || r.height <= 1) continue;
      checked++;
      // What of it shows: the window and every box that clips it.
      const shown = { left: Math.max(r.left, 0), top: Math.max(r.top, 0), right: Math.min(r.right, innerWidth), bottom: Math.min(r.bottom, innerHeight) };
      let scroller = false;
      for (let at = el.parentElement; at; at = at.parentElement) {
        const s = getComputedStyle(at);
        if (s.overflowX === "visible" && s.overflowY === "visible") continue;
        // A box clips inside its border, where its scrollbars also sit.
        const b = at.getBoundingClientRect();
        const left = b.left + at.clientLeft, top = b.top + at.clientTop;
        shown.left = Math.max(shown.left, left); shown.top = Math.max(shown.top, top);
        shown.right = Math.min(shown.right, left + at.clientWidth); shown.bottom = Math.min(shown.bottom, top + at.clientHeight);
        scroller ||= scrolls(at);
      }
      const x = r.left + r.width / 2, y = r.top + r.height / 2;
      const canScroll = scroller || scrolls(document.scrollingElement);
      if (x < shown.left || x > shown.right || y < shown.top || y > shown.bottom) {
        if (!canScroll) found.push(`${name(el)}: out of view`);
        continue;
      }
      // Half out at a scroll box's edge, where a fade or a rounded corner may lie over it, it is
      // judged once scrolled in.
      const whole = r.left >= shown.left - 0.5 && r.right <= shown.right + 0.5 && r.top >= shown.top - 0.5 && r.bottom <= shown.bottom + 0.5;
      if (!whole && canScroll) continue;
      const hit = document.elementFromPoint(x, y);
      if (!hit || !(el === hit || el.contains(hit))) {
        // A label's own input (a checkbox in its label) counts as itself.
        if (!(hit && el.labels && [...el.labels].some((l) => l.contains(hit)))) found.push(`${name(el)}: covered by ${hit ? name(hit.closest("[data-testid]") ?? hit) : "nothing"}`);
        continue;
      }
      // Its text fits its box: a label cut on its side or at its foot.
      const cutSide = el.scrollWidth > el.clientWidth + 1 && getComputedStyle(el).overflowX !== "visible";
      const spill = [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim()) && el.scrollWidth > el.clientWidth + 1;
      if ((cutSide || spill) && el.tagName !== "INPUT" && el.tagName !== "TEXTAREA" && el.tagName !== "SELECT") found.push(`${name(el)}: label cut`);
    }
    return { found, checked };
  });

const openInstance = async (page, name) => {
  await page.getByTestId("rail-instances").click();
  await page.getByTestId("instance-card").filter({ hasText: name }).getByTestId("instance-card-open").click();
  await page.getByTestId("instance-page-name").filter({ hasText: name }).waitFor();
};
const tab = (page, c, key) => page.getByRole("tab", { name: text(c, key), exact: true }).click();

// The screens, tabs and dialogs the walk's tests reach, each opened from where the last left off.
const SCREENS = [
  ["home", async (page) => (await page.getByTestId("rail-home").click(), await page.getByTestId("home-aside").waitFor())],
  ["instances", async (page) => (await page.getByTestId("rail-instances").click(), await page.getByTestId("instance-card").first().waitFor())],
  ["new instance", async (page) => (await page.getByTestId("library-new-instance").click(), await page.getByRole("dialog").waitFor())],
  ["overview", async (page) => (await page.keyboard.press("Escape"), await openInstance(page, "Fabric Walk"), await page.getByTestId("instance-overview").waitFor())],
  ["add-ons", async (page, c) => (await tab(page, c, "nav.addons"), await addonsSettled(page))],
  ["worlds", async (page, c) => (await tab(page, c, "nav.worlds"), await page.getByTestId("worlds-from-folder").first().waitFor())],
  ["screenshots", async (page, c) => (await openInstance(page, "Vanilla Walk"), await tab(page, c, "nav.screenshots"), await page.getByTestId("content").locator("img").first().waitFor())],
  ["instance settings", async (page, c) => (await tab(page, c, "instance.settings.tabAria"), await page.getByTestId("settings-open-folder").waitFor())],
  ["browse", async (page) => (await page.getByTestId("rail-browse").click(), await page.getByTestId("content").locator("[data-view=browse]").or(page.getByTestId("modpacks-dropzone")).first().waitFor())],
  ["multiplayer", async (page) => (await page.getByTestId("rail-servers").click(), await page.getByTestId("servers-tab-hosting").waitFor())],
  ["hosting", async (page) => (await page.getByTestId("servers-tab-hosting").click(), await page.getByTestId("server-workspace").waitFor())],
  ["skins", async (page) => (await page.getByTestId("rail-skins").click(), await page.getByTestId("content").locator("[data-view=skins]").or(page.getByTestId("content")).first().waitFor())],
  ["settings", async (page) => (await page.getByTestId("open-settings").click(), await page.getByRole("dialog").waitFor())],
];

async function walk(language, viewport, env = {}) {
  return openQuarnel(shared, {
    language, locale: "en-US", viewport, env: { ...OFFLINE, ...env }, refusals: true,
    files: { ...files, "servers/Lobby/server.json": JSON.stringify(SERVER), "servers/Lobby/runtime/logs/server-latest.log": "" },
    prepare: async (q) => {
      writeWalk(q.dataRoot);
      assert.equal((await q.call("set_active_instance", { id: "fab" }))[0], 200);
    },
  });
}

describe("every control can be pressed and read", () => {
  for (const language of ["en", "ru"]) for (const viewport of [{ width: 820, height: 520 }, { width: 1024, height: 700 }]) {
    const at = `${viewport.width}x${viewport.height}`;
    it(`on every screen of the walk (${language}, ${at})`, async () => {
      const { page, problems } = await walk(language, viewport);
      const c = catalogue(language);
      const all = [];
      let controls = 0;
      for (const [screen, open] of SCREENS) {
        await open(page, c);
        // Pointer off the page's controls, where no hover state changes a layout.
        await page.mouse.move(viewport.width - 2, viewport.height - 2);
        const { found, checked } = await faults(page);
        all.push(...found.map((f) => `${screen}: ${f}`));
        controls += checked;
        await page.screenshot({ path: join(shots, `controls-${screen.replace(/ /g, "-")}-${language}-${at}.png`) });
      }
      console.log(`controls checked (${language}, ${at}): ${controls} on ${SCREENS.length} screens`);
      assert.deepEqual(all, []);
      assert.deepEqual(problems.filter((p) => !/Failed to load resource/.test(p)), []);
    });

    it(`on Add-ons with a notice up (${language}, ${at})`, async () => {
      const closed = await closedAddress();
      const { page, problems } = await walk(language, viewport, { QUARNEL_TEST_HOST_MAP: `api.modrinth.com=${closed},cdn.modrinth.com=${closed},api.curseforge.com=${closed}`, DBUS_SESSION_BUS_ADDRESS: "" });
      await openInstance(page, "Fabric Walk");
      await tab(page, catalogue(language), "nav.addons");
      await addonsSettled(page);
      await page.getByTestId("deps-fix-all").waitFor();
      // The window's own buttons (left out of a browser tab) take 8.25rem of its title bar.
      if (viewport.width === 820) {
        await page.evaluate(() => {
          const buttons = Object.assign(document.createElement("div"), { style: "width: 8.25rem; flex: none" });
          document.querySelector("[data-notice-strip]").append(buttons);
        });
      }
      await page.locator('[data-testid="deps-violation"][data-kind="missing_required"]').getByTestId("deps-install").click();
      await page.getByTestId("toast").waitFor();
      await page.mouse.move(viewport.width / 2, viewport.height - 2);
      const where = await page.getByTestId("toasts").getAttribute("data-corner");
      if (viewport.width === 820) {
        // The bar made room for it: the running pill draws small, a button still, with its words
        // when pointed at.
        const pill = page.getByTestId("running-pill");
        assert.ok((await pill.boundingBox()).width < 40);
        assert.equal(await pill.isEnabled(), true);
        await pill.hover();
        await page.getByRole("tooltip").filter({ hasText: text(catalogue(language), "shell.running.none") }).waitFor();
        await page.mouse.move(viewport.width / 2, viewport.height - 2);
      }
      const { found, checked } = await faults(page);
      console.log(`controls checked with the notice in ${where} (${language}, ${at}): ${checked}`);
      await page.screenshot({ path: join(shots, `controls-notice-${language}-${at}.png`) });
      assert.deepEqual(found, [], `with the notice in ${where}`);
      // Folded in the title bar, it unfolds over the page only when asked: pointing at it or
      // passing the focus over it leaves the page's controls as they were.
      if (viewport.width === 820) {
        assert.equal(where, "title-bar");
        const notice = page.getByTestId("toast");
        // A line shows when its box is open and holds it whole, inside the window.
        const lineShown = () => notice.evaluate((n) => {
          const more = n.querySelector(".more").getBoundingClientRect(), line = n.querySelector("p").getBoundingClientRect();
          return more.height > 1 && line.top >= more.top - 0.5 && line.bottom <= more.bottom + 0.5 && line.bottom <= innerHeight;
        });
        const unfold = notice.getByRole("button", { name: text(catalogue(language), "common.showDetails") });
        await notice.hover();
        await unfold.focus();
        assert.equal(await lineShown(), false);
        await unfold.click();
        await page.waitForFunction(() => document.querySelector("[data-testid=toast] [aria-expanded=true]"));
        assert.equal(await lineShown(), true);
        await page.screenshot({ path: join(shots, `controls-notice-unfolded-${language}-${at}.png`) });
        await page.keyboard.press("Escape");
        await page.waitForFunction(() => document.querySelector("[data-testid=toast] [aria-expanded=false]"));
        assert.equal(await lineShown(), false);
        // A press elsewhere on the page folds it too.
        await unfold.click();
        await page.waitForFunction(() => document.querySelector("[data-testid=toast] [aria-expanded=true]"));
        await page.mouse.click(viewport.width / 2, viewport.height - 2);
        await page.waitForFunction(() => document.querySelector("[data-testid=toast] [aria-expanded=false]"));
      }
      assert.deepEqual(problems.filter((p) => !/Failed to load resource/.test(p)), []);
    });
  }
});
