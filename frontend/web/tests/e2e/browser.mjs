// The browser every browser test drives, and where their screenshots go.
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const web = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
export const shots = join(web, "..", "..", "build", "e2e");
const BROWSER_ARGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run"];

/** Headless Chromium, with the screenshot folder made. */
export async function launchBrowser() {
  mkdirSync(shots, { recursive: true });
  return chromium.launch({ executablePath: process.env.QUARNEL_CHROMIUM ?? "/usr/bin/chromium", args: BROWSER_ARGS });
}
