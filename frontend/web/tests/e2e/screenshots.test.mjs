// The screenshot gallery, viewer and annotator on the real `quarnel --headless`, over PNG files
// this test makes and drops into an instance's screenshots folder.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, utimesSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { browserPerFile, shots } from "./browser.mjs";
import { startQuarnel, skipContextualTours } from "./quarnel.mjs";

const shared = browserPerFile({ before, after, afterEach });
const running = shared.running;

// Real PNGs: the browser renders a coloured scene and screenshots it.
async function makePngs(folder, count) {
  mkdirSync(folder, { recursive: true });
  const page = await shared.browser.newPage({ viewport: { width: 960, height: 540 } });
  const now = Date.now();
  const names = [];
  for (let i = 0; i < count; i++) {
    const hue = (i * 67) % 360;
    await page.setContent(`<body style="margin:0;height:100vh;background:linear-gradient(hsl(${hue} 70% 60%), hsl(${hue + 40} 60% 25%))">
      <div style="position:absolute;left:30%;top:40%;width:40%;height:30%;background:#3a7d2c;border-top:24px solid #5fae45"></div></body>`);
    const name = `2026-12-1${i}_12.00.0${i}.png`;
    const file = join(folder, name);
    writeFileSync(file, await page.screenshot());
    // One an hour apart, newest first.
    const at = new Date(now - i * 3600_000);
    utimesSync(file, at, at);
    names.push(name);
  }
  await page.close();
  return names;
}

/** `copies` more of the first picture, each a minute older than the one before. */
function copyPng(folder, first, copies) {
  const bytes = readFileSync(join(folder, first));
  const oldest = Date.now() - 24 * 3600_000;
  for (let i = 0; i < copies; i++) {
    const file = join(folder, `copy-${String(i).padStart(3, "0")}.png`);
    writeFileSync(file, bytes);
    const at = new Date(oldest - i * 60_000);
    utimesSync(file, at, at);
  }
}

async function open(language, count, copies = 0) {
  const quarnel = await startQuarnel();
  running.add(quarnel.stop);
  assert.equal((await quarnel.call("app_settings_patch_general", { patch: { language } }))[0], 200);
  const folder = join(quarnel.dataRoot, "instances", "Default", ".minecraft", "screenshots");
  const names = await makePngs(folder, count);
  if (copies) copyPng(folder, names[0], copies);
  const page = await shared.browser.newPage({ viewport: { width: 1200, height: 760 }, locale: "en-US" });
  await skipContextualTours(page);
  running.add(() => page.close());
  const problems = [];
  page.on("pageerror", (e) => problems.push(String(e)));
  page.on("console", (m) => m.type() === "error" && problems.push(m.text()));
  // Headless has no native save dialog: answer it the way the window would.
  const asked = [];
  // Outside every Quarnel folder, where a player would keep a copy.
  const dest = join(quarnel.dataRoot, "..", "..", "annotated-copy.png");
  await page.route((url) => decodeURIComponent(url.pathname) === "/ipc/plugin:dialog|save", async (route) => {
    asked.push(JSON.parse(route.request().postData() ?? "{}"));
    await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(dest) });
  });
  await page.goto(quarnel.url);
  await page.getByTestId("content").waitFor();
  await page.getByTestId("rail-screenshots").click();
  await page.getByTestId("screenshot-gallery").waitFor();
  // Off the rail, so its tooltip stays out of the pictures.
  await page.mouse.move(700, 600);
  return { quarnel, page, problems, folder, names, asked, dest };
}

const thumbs = (page) => page.getByTestId("screenshot-thumb");

describe("screenshots", () => {
  it("opens, annotates, crops, saves a copy and deletes", async () => {
    const { page, problems, folder, names, asked, dest } = await open("en", 3);
    await thumbs(page).first().waitFor();
    assert.equal(await thumbs(page).count(), 3);
    await page.getByText("Today").first().waitFor();
    assert.equal(await page.getByTestId("screenshots-count").textContent(), "3 total");
    // Thumbnails arrive from the back end.
    await page.waitForFunction(() => [...document.querySelectorAll("[data-testid=screenshot-thumb] img")].every((i) => i.complete && i.naturalWidth > 0));
    await page.screenshot({ path: join(shots, "screenshots-gallery-en.png") });

    await thumbs(page).first().click();
    const viewer = page.getByTestId("screenshot-viewer");
    await viewer.getByTestId("annotator-overlay").waitFor();
    assert.equal(await viewer.getByTestId("viewer-position").textContent(), "1 / 3");
    await page.keyboard.press("ArrowLeft");
    assert.equal(await viewer.getByTestId("viewer-position").textContent(), "3 / 3");
    await page.keyboard.press("ArrowRight");
    await viewer.getByTestId("annotator-overlay").waitFor();

    // Draw a stroke with the marker, undo it, then draw again in blue, thick.
    const box = async () => viewer.getByTestId("annotator-overlay").boundingBox();
    const stroke = async (from, to) => {
      const b = await box();
      await page.mouse.move(b.x + b.width * from[0], b.y + b.height * from[1]);
      await page.mouse.down();
      for (let k = 1; k <= 8; k++) await page.mouse.move(b.x + b.width * (from[0] + ((to[0] - from[0]) * k) / 8), b.y + b.height * (from[1] + ((to[1] - from[1]) * k) / 8));
      await page.mouse.up();
    };
    await viewer.getByTestId("tool-marker").click();
    await stroke([0.3, 0.3], [0.6, 0.5]);
    assert.equal(await viewer.getByTestId("tool-undo").isDisabled(), false);
    await page.keyboard.press("Control+z");
    assert.equal(await viewer.getByTestId("tool-undo").isDisabled(), true);
    await viewer.getByTestId("tool-marker").click();
    await viewer.getByTestId("marker-popover").waitFor();
    await viewer.getByTestId("color-colorBlue").click();
    await viewer.getByTestId("width-thick").click();
    await page.screenshot({ path: join(shots, "screenshots-annotator-en.png") });
    await viewer.getByTestId("viewer-position").click();
    await viewer.getByTestId("marker-popover").waitFor({ state: "detached" });
    await stroke([0.35, 0.35], [0.65, 0.45]);

    // A 5 px crop drag leaves nothing; a real one is applied.
    await viewer.getByTestId("tool-crop").click();
    await stroke([0.5, 0.5], [0.5 + 4 / (await box()).width, 0.7]);
    assert.equal(await viewer.getByTestId("crop-rect").count(), 0);
    await stroke([0.25, 0.25], [0.75, 0.75]);
    await viewer.getByTestId("crop-apply").waitFor();
    await page.screenshot({ path: join(shots, "screenshots-crop-en.png") });
    await viewer.getByTestId("crop-apply").click();
    assert.equal(await viewer.getByTestId("crop-rect").count(), 0);

    await viewer.getByTestId("viewer-save").click();
    await page.getByText("Screenshot saved").waitFor();
    assert.equal(asked.length, 1);
    assert.equal(asked[0].options.title, "Save screenshot copy");
    assert.match(asked[0].options.defaultPath, /-annotated\.png$/);
    // The saved copy is a PNG of about half the original's size, with blue drawn on it.
    const png = readFileSync(dest);
    assert.equal(png.subarray(1, 4).toString(), "PNG");
    const [w, h] = [png.readUInt32BE(16), png.readUInt32BE(20)];
    assert.ok(Math.abs(w - 480) <= 4 && Math.abs(h - 270) <= 4, `${w}x${h}`);

    // Delete the one on screen: it leaves the folder and the grid.
    const position = Number((await viewer.getByTestId("viewer-position").textContent()).split(" / ")[0]);
    const gone = names[position - 1];
    await viewer.getByTestId("viewer-delete").click();
    await page.getByText("Screenshot moved to recycle bin").waitFor();
    await viewer.waitFor({ state: "detached" });
    await page.waitForFunction(() => document.querySelectorAll("[data-testid=screenshot-thumb]").length === 2);
    assert.equal(existsSync(join(folder, gone)), false);
    assert.deepEqual(problems, []);
  });

  it("shows the gallery and viewer in Russian, and the empty state after the last delete", async () => {
    const { page, problems } = await open("ru", 1);
    await page.getByText("Галерея скриншотов").waitFor();
    await page.getByText("Всего 1 скриншот").waitFor();
    await page.getByText("Сегодня").waitFor();
    await page.screenshot({ path: join(shots, "screenshots-gallery-ru.png") });
    await thumbs(page).first().click();
    const viewer = page.getByTestId("screenshot-viewer");
    await viewer.getByTestId("annotator-overlay").waitFor();
    assert.equal(await viewer.getByTestId("viewer-position").count(), 0);
    await viewer.getByTestId("tool-eraser").click();
    await viewer.getByTestId("tool-eraser").click();
    await viewer.getByTestId("eraser-popover").getByText("Толстый").waitFor();
    await page.screenshot({ path: join(shots, "screenshots-viewer-ru.png") });
    await viewer.getByTestId("viewer-delete").click();
    await page.getByText("Скриншот перемещён в корзину").waitFor();
    await page.getByText("Ни в одной сборке пока нет скриншотов.").waitFor();
    assert.deepEqual(problems, []);
  });

  for (const [language, shownOf, all, saved] of [["en", "Showing 120 of 130", "130 total", "Screenshot saved"], ["ru", "Показано 120 из 130", "Всего 130 скриншотов", "Скриншот сохранён"]]) {
    it(`shows the first 120 of 130, and all after the viewer went past them and saved a copy (${language})`, async () => {
      const { page, problems, asked } = await open(language, 1, 129);
      const count = page.getByTestId("screenshots-count");
      await count.filter({ hasText: shownOf }).waitFor();
      assert.equal(await thumbs(page).count(), 120);
      await thumbs(page).last().click();
      const viewer = page.getByTestId("screenshot-viewer");
      await viewer.getByTestId("viewer-position").filter({ hasText: "120 / 130" }).waitFor();
      for (let i = 0; i < 5; i++) await page.keyboard.press("ArrowRight");
      await viewer.getByTestId("viewer-position").filter({ hasText: "125 / 130" }).waitFor();
      await viewer.getByTestId("annotator-overlay").waitFor();
      // Saving reads the list again on close; the grid still shows where the viewer went.
      await viewer.getByTestId("viewer-save").click();
      await page.getByText(saved).waitFor();
      assert.equal(asked.length, 1);
      await viewer.getByTestId("viewer-close").click();
      await viewer.waitFor({ state: "detached" });
      await count.filter({ hasText: all }).waitFor();
      assert.equal(await thumbs(page).count(), 130);
      await count.scrollIntoViewIfNeeded();
      await page.screenshot({ path: join(shots, `screenshots-all-130-${language}.png`) });
      assert.deepEqual(problems, []);
    });
  }

  for (const [language, label] of [["en", "Close gallery"], ["ru", "Закрыть галерею"]]) {
    it(`closes the viewer with either of its two close controls (${language})`, async () => {
      const { page, problems } = await open(language, 2);
      const viewer = page.getByTestId("screenshot-viewer");
      for (const control of ["viewer-close-corner", "viewer-close"]) {
        await thumbs(page).first().click();
        await viewer.getByTestId("annotator-overlay").waitFor();
        assert.equal(await viewer.getByRole("button", { name: label, exact: true }).count(), 2);
        if (control === "viewer-close-corner") await page.screenshot({ path: join(shots, `screenshots-viewer-close-${language}.png`) });
        await viewer.getByTestId(control).click();
        await viewer.waitFor({ state: "detached" });
      }
      assert.deepEqual(problems, []);
    });
  }
});

