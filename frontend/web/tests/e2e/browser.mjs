// The browser every browser test drives, and where their screenshots go.
import { existsSync, mkdirSync } from "node:fs";
import { basename, dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { DEADLINE_MS } from "./wait.mjs";

const web = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
export const shots = join(web, "..", "..", "build", "e2e");
// Chromium reads only the last --disable-features, so this one repeats the features Playwright
// turns off itself. The omnibox popups are web pages of their own in every new window: without
// them a page costs the browser under half the CPU time.
const DISABLED_FEATURES = [
  ...["AvoidUnnecessaryBeforeUnloadCheckSync", "DestroyProfileOnBrowserClose", "HttpsUpgrades", "HttpsFirstBalancedModeAutoEnable", "LensOverlay", "MediaRouter", "PaintHolding"],
  ...["SuppressFullscreenFromUnfocusedView", "ThirdPartyStoragePartitioning", "AvoidCorsURLLoaderRestartOnRedirect", "OptimizationHints", "NetworkTimeServiceQuerying", "AimEnabled", "PreconnectToSearch"],
  ...["WebUIOmniboxPopup", "WebUIOmniboxFullPopup", "WebUIOmniboxAimPopup"],
];
// Chromium's headless shell draws the same pages without the full browser around them: the whole
// suite took a seventh less time on 2 busy cores. QUARNEL_CHROMIUM names another build.
const HEADLESS_SHELL = "/usr/bin/chromium-headless-shell";
const BROWSER_ARGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run", `--disable-features=${DISABLED_FEATURES.join(",")}`];

/**
 * Headless Chromium, with the screenshot folder made. Its pages wait for an element or an
 * action as long as the tests' other waits do: four files at once on a busy 2-core machine
 * take many times what an idle one does.
 */
export async function launchBrowser() {
  mkdirSync(shots, { recursive: true });
  const browser = await chromium.launch({ executablePath: process.env.QUARNEL_CHROMIUM ?? HEADLESS_SHELL, args: BROWSER_ARGS });
  const newPage = browser.newPage.bind(browser);
  browser.newPage = async (options) => {
    const page = await newPage(options);
    page.setDefaultTimeout(DEADLINE_MS);
    return page;
  };
  return browser;
}

/**
 * One browser for the test file, and `running`: stops (pages, back ends) a test adds, run after
 * it even when it fails, and given the folder that keeps a failed test's evidence. Call at the
 * top of a test file.
 */
export function browserPerFile(hooks) {
  const shared = { browser: undefined, running: new Set() };
  hooks.before(async () => {
    shared.browser = await launchBrowser();
  });
  hooks.after(async () => shared.browser?.close());
  // A failed test leaves what it showed and what its programs logged in failed/<file>/<test>/:
  // a failure that comes once in many runs is not seen again to ask. A name met again (the same
  // test in another language's suite) gets a number.
  hooks.afterEach(async (t) => {
    let kept;
    if (!t.passed) {
      const named = join(shots, "failed", basename(process.argv[1] ?? "", ".test.mjs"), t.name.replace(/[^\w.-]+/g, "-").slice(0, 80));
      kept = named;
      for (let n = 2; existsSync(kept); n++) kept = `${named}-${n}`;
      mkdirSync(kept, { recursive: true });
      const pages = shared.browser?.contexts().flatMap((c) => c.pages()) ?? [];
      for (const [i, page] of pages.entries()) await page.screenshot({ path: join(kept, `page-${i + 1}.png`) }).catch(() => undefined);
    }
    for (const stop of shared.running) await stop(kept);
    shared.running.clear();
  });
  return shared;
}

/**
 * Starts keeping every text the operations panel and the title bar's operations button show;
 * `opsPanelTexts` and `opsButtonTexts` read them back.
 */
export function recordOpsPanel(page) {
  return page.evaluate(() => {
    window.__opsTexts = [];
    window.__opsButtonTexts = [];
    new MutationObserver(() => {
      const panel = document.querySelector("[data-testid=ops-panel]");
      if (panel) window.__opsTexts.push(panel.textContent);
      const button = document.querySelector("[data-testid=ops-button]")?.textContent.trim();
      if (button && button !== window.__opsButtonTexts.at(-1)) window.__opsButtonTexts.push(button);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
}
export const opsPanelTexts = (page) => page.evaluate(() => window.__opsTexts);
export const opsButtonTexts = (page) => page.evaluate(() => window.__opsButtonTexts);

/**
 * Waits for the Add-ons tab's list to settle. Its last reflow comes with the dependency graph,
 * whose two filters join the chips (a row of their own in a narrow window) and push the report
 * and the list down: a click whose press and release fall either side of it lands on nothing.
 */
export const addonsSettled = (page) => page.getByTestId("addons-filter-unusedLibraries").waitFor();

/** The Add-ons tab of the instance named `instanceName`, reached from the rail, its list settled. */
export async function openAddons(page, instanceName) {
  await page.getByTestId("rail-instances").click();
  await page.getByTestId("instance-card").filter({ hasText: instanceName }).getByTestId("instance-card-open").click();
  await page.getByTestId("instance-page-name").filter({ hasText: instanceName }).waitFor();
  await page.locator("[data-tour=tab-mods]").click();
  await addonsSettled(page);
}

/** Whether a click at the middle of the element with test id `id` reaches that element. */
export const reachable = (page, id) =>
  page.evaluate((testid) => {
    const el = document.querySelector(`[data-testid="${testid}"]`);
    const r = el?.getBoundingClientRect();
    return !!r && !!el.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
  }, id);
