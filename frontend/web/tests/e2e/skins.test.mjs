// The skin editor on the real `quarnel --headless`: open it from the skins page, paint on the
// flat texture and on the 3D model, undo and redo, and save into the local skin library.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { launchBrowser, shots } from "./browser.mjs";
import { startKeyring, startQuarnel, skipContextualTours } from "./quarnel.mjs";
import { makePng } from "./png.mjs";
import { waitFor } from "./wait.mjs";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => browser?.close());

const running = new Set();
afterEach(async () => {
  for (const stop of running) await stop();
  running.clear();
});

const KNIGHT = "3f0c2a9e-8d7b-4c1a-9e2f-5b6a7c8d9e0f";
const GREEN = [20, 180, 90, 255];
const RED = [200, 30, 30, 255];
const CLEAR = [0, 0, 0, 0];

const OFFLINE = { id: "of-1", kind: "offline", name: "Steve", uuid: "5627dd98-e6be-3c21-b8a8-e92344183641", expires_at: null };

async function open(language, { account = OFFLINE, keyring } = {}) {
  const quarnel = await startQuarnel({
    files: {
      "account.json": JSON.stringify({ version: 3, accounts: [account], active_id: account.id }),
      "skin_library/library.json": JSON.stringify({ entries: [{ id: KNIGHT, name: "Knight", variant: "classic", cape_id: null, created_at: 1 }] }),
      [`skin_library/${KNIGHT}.png`]: makePng(64, 64, GREEN),
    },
    keyring,
  });
  running.add(quarnel.stop);
  assert.equal((await quarnel.call("app_settings_patch_general", { patch: { language } }))[0], 200);
  const page = await browser.newPage({ viewport: { width: 1200, height: 760 }, locale: "en-US" });
  await skipContextualTours(page);
  running.add(() => page.close());
  const problems = [];
  page.on("pageerror", (e) => problems.push(String(e)));
  page.on("console", (m) => m.type() === "error" && !/WebGL|GPU|GL_/i.test(m.text()) && problems.push(m.text()));
  await page.goto(quarnel.url);
  await page.getByTestId("content").waitFor();
  await page.getByTestId("rail-skins").click();
  return { quarnel, page, problems };
}

/** The texel's colour as the flat view shows it. */
async function flatTexel(page, x, y) {
  return page.getByTestId("skin-editor-flat").evaluate((c, [x, y]) => {
    const s = c.width / 64;
    return Array.from(c.getContext("2d").getImageData(Math.floor((x + 0.5) * s), Math.floor((y + 0.5) * s), 1, 1).data);
  }, [x, y]);
}

/** Every texel of the flat view that has the colour. */
async function texelsOf(page, rgba) {
  return page.getByTestId("skin-editor-flat").evaluate((c, rgba) => {
    const s = c.width / 64;
    const data = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    const out = [];
    for (let y = 0; y < 64; y++) {
      for (let x = 0; x < 64; x++) {
        const i = (Math.floor((y + 0.5) * s) * c.width + Math.floor((x + 0.5) * s)) * 4;
        if (rgba.every((v, k) => data[i + k] === v)) out.push([x, y]);
      }
    }
    return out;
  }, rgba);
}

async function clickTexel(page, x, y) {
  const box = await page.getByTestId("skin-editor-flat").boundingBox();
  await page.mouse.click(box.x + ((x + 0.5) * box.width) / 64, box.y + ((y + 0.5) * box.height) / 64);
}

/** A texel of a saved PNG, decoded by the page. */
async function pngTexel(page, base64, x, y) {
  return page.evaluate(async ([base64, x, y]) => {
    const image = new Image();
    image.src = `data:image/png;base64,${base64}`;
    await image.decode();
    const c = document.createElement("canvas");
    c.width = image.naturalWidth;
    c.height = image.naturalHeight;
    const ctx = c.getContext("2d");
    ctx.drawImage(image, 0, 0);
    return Array.from(ctx.getImageData(x, y, 1, 1).data);
  }, [base64, x, y]);
}

describe("skin editor", () => {
  for (const language of ["en", "ru"]) {
    it(`paints a saved skin and saves the result into the library (${language})`, async () => {
      const { quarnel, page, problems } = await open(language);
      await page.getByTestId("skins-page-tile").first().click();
      const editor = page.getByTestId("skin-editor");
      await editor.waitFor();
      await page.waitForFunction(() => {
        const c = document.querySelector('[data-testid="skin-editor-flat"]');
        const s = c.width / 64;
        return c.getContext("2d").getImageData(Math.floor(9.5 * s), Math.floor(9.5 * s), 1, 1).data[3] === 255;
      });
      assert.deepEqual(await flatTexel(page, 9, 9), GREEN);
      // An offline account can download and save, not apply.
      assert.equal(await editor.getByTestId("editor-apply").isDisabled(), true);
      assert.equal(await editor.getByTestId("undo").isDisabled(), true);

      // Pencil on the flat texture, then undo and redo.
      await editor.getByTestId("custom-colour").fill("#c81e1e");
      assert.equal(await editor.getByTestId("current-colour").getAttribute("data-colour"), "#c81e1e");
      await clickTexel(page, 9, 9);
      assert.deepEqual(await flatTexel(page, 9, 9), RED);
      assert.deepEqual(await flatTexel(page, 10, 9), GREEN);
      await editor.getByTestId("undo").click();
      assert.deepEqual(await flatTexel(page, 9, 9), GREEN);
      await editor.getByTestId("redo").click();
      assert.deepEqual(await flatTexel(page, 9, 9), RED);

      // Mirror with the fill tool: the right arm's front and the left arm's front, nothing else.
      await editor.getByTestId("tool-mirror").click();
      await editor.getByTestId("tool-fill").click();
      await editor.getByTestId("custom-colour").fill("#3a4a8a");
      await clickTexel(page, 45, 25);
      const blue = await texelsOf(page, [58, 74, 138, 255]);
      assert.equal(blue.length, 2 * 4 * 12);
      assert.ok(blue.every(([x, y]) => (x >= 44 && x < 48 && y >= 20 && y < 32) || (x >= 36 && x < 40 && y >= 52 && y < 64)));

      // Hovering the model shows the brush's footprint: one texel thin, up to 5 × 5 thick, none
      // for tools without a brush.
      await editor.getByTestId("tool-mirror").click();
      await editor.getByTestId("tool-pencil").click();
      const stage = editor.getByTestId("skin-editor-stage");
      const centre = await editor.getByTestId("skin-editor-3d").boundingBox();
      const hoverAt = (dx) => page.mouse.move(centre.x + centre.width / 2 + dx, centre.y + centre.height * 0.45, { steps: 2 });
      await hoverAt(0);
      await page.waitForFunction(() => document.querySelector("[data-testid=skin-editor-stage]").dataset.footprint === "1");
      await editor.getByRole("button", { name: language === "en" ? "Thick" : "Толстая", exact: true }).click();
      await hoverAt(2);
      await page.waitForFunction(() => Number(document.querySelector("[data-testid=skin-editor-stage]").dataset.footprint) > 1);
      assert.ok(Number(await stage.getAttribute("data-footprint")) <= 25);
      await page.screenshot({ path: join(shots, `skin-editor-footprint-${language}.png`) });
      await editor.getByTestId("tool-fill").click();
      await hoverAt(0);
      await page.waitForFunction(() => document.querySelector("[data-testid=skin-editor-stage]").dataset.footprint === "0");
      await editor.getByRole("button", { name: language === "en" ? "Thin" : "Тонкая", exact: true }).click();

      // Painting on the model: a press in the middle of the 3D view lands on the body.
      await editor.getByTestId("tool-pencil").click();
      await editor.getByTestId("custom-colour").fill("#c81e1e");
      const before = (await texelsOf(page, RED)).length;
      const view = await editor.getByTestId("skin-editor-3d").boundingBox();
      await page.mouse.move(view.x + view.width / 2, view.y + view.height * 0.45);
      await page.mouse.down();
      await page.mouse.move(view.x + view.width / 2 + 6, view.y + view.height * 0.45 + 6, { steps: 4 });
      await page.mouse.up();
      const painted = await texelsOf(page, RED);
      assert.ok(painted.length > before, `the 3D stroke painted nothing (${painted.length})`);
      await page.screenshot({ path: join(shots, `skin-editor-${language}.png`) });

      // Save into the library; the texel outside every region is gone from the saved file.
      assert.deepEqual(await flatTexel(page, 60, 2), GREEN);
      await editor.getByTestId("editor-save-library").click();
      const save = page.getByTestId("skin-save-dialog");
      await save.getByTestId("skin-save-name").fill("Painted");
      await page.screenshot({ path: join(shots, `skin-editor-save-${language}.png`) });
      await save.getByTestId("skin-save-confirm").click();
      await save.waitFor({ state: "detached" });
      const [status, listed] = await quarnel.call("skin_library_list");
      assert.equal(status, 200);
      const entries = listed.data ?? listed;
      const mine = entries.find((e) => e.name === "Painted");
      assert.ok(mine, JSON.stringify(entries.map((e) => e.name)));
      assert.equal(mine.variant, "classic");
      assert.deepEqual(await pngTexel(page, mine.skin_png_base64, 9, 9), RED);
      assert.deepEqual(await pngTexel(page, mine.skin_png_base64, 45, 25), [58, 74, 138, 255]);
      assert.deepEqual(await pngTexel(page, mine.skin_png_base64, 60, 2), CLEAR);

      // Unsaved changes ask before closing; declining keeps the editor.
      await clickTexel(page, 12, 12);
      const messages = [];
      page.once("dialog", (d) => (messages.push(d.message()), void d.dismiss()));
      await editor.getByTestId("skin-editor-close").click();
      assert.equal(messages.length, 1);
      await editor.waitFor();
      page.once("dialog", (d) => void d.accept());
      await editor.getByTestId("skin-editor-close").click();
      await editor.waitFor({ state: "detached" });
      // The page reads the library again and shows what the editor saved.
      await page.getByTestId("skins-page-tile").filter({ hasText: "Painted" }).waitFor();
      await page.screenshot({ path: join(shots, `skins-page-after-editor-${language}.png`) });
      assert.deepEqual(problems, []);
    });
  }

  it("refuses a PNG of the wrong size and loads one from the library picker", async () => {
    const { page, problems } = await open("en");
    await page.getByTestId("skins-open-editor").click();
    const editor = page.getByTestId("skin-editor");
    await editor.waitFor();
    await editor.getByTestId("editor-file").setInputFiles({ name: "big.png", mimeType: "image/png", buffer: makePng(128, 64, RED) });
    assert.equal(await editor.getByTestId("skin-editor-error").innerText(), "That's not a 64×64 (or 64×32) skin PNG.");
    assert.equal(await editor.getByTestId("undo").isDisabled(), true);
    // The blank template: a grey head.
    assert.deepEqual(await flatTexel(page, 9, 9), [0xa8, 0xa8, 0xa8, 255]);

    await editor.getByTestId("editor-open-library").click();
    const picker = page.getByTestId("skin-pick-dialog");
    await picker.getByTestId("skin-pick-tile").filter({ hasText: "Knight" }).click();
    await picker.waitFor({ state: "detached" });
    await page.waitForFunction(() => {
      const c = document.querySelector('[data-testid="skin-editor-flat"]');
      const s = c.width / 64;
      return c.getContext("2d").getImageData(Math.floor(9.5 * s), Math.floor(9.5 * s), 1, 1).data[1] === 180;
    });
    assert.equal(await editor.getByTestId("undo").isDisabled(), false);
    await editor.getByTestId("undo").click();
    assert.deepEqual(await flatTexel(page, 9, 9), [0xa8, 0xa8, 0xa8, 255]);

    // A themed background is drawn and remembered for the next editor.
    await editor.getByTestId("editor-background").selectOption("plains");
    await page.waitForTimeout(3000);
    assert.equal(await editor.getByText("Couldn't draw this background.").count(), 0);
    assert.equal(await page.evaluate(() => localStorage.getItem("quarnel.skinEditorBackground")), "plains");
    await page.screenshot({ path: join(shots, "skin-editor-plains-en.png") });
    assert.deepEqual(problems, []);
  });
});

/** The model and the PNG of a skin upload's multipart body. */
function uploaded(request) {
  const body = request.body;
  const variantAt = body.indexOf('name="variant"\r\n\r\n') + 'name="variant"\r\n\r\n'.length;
  const variant = body.subarray(variantAt, body.indexOf("\r\n", variantAt)).toString();
  const fileAt = body.indexOf("Content-Type: image/png\r\n\r\n") + "Content-Type: image/png\r\n\r\n".length;
  const boundary = /boundary=(.+)$/.exec(request.headers["content-type"])[1];
  return { variant, png: body.subarray(fileAt, body.lastIndexOf(`\r\n--${boundary}--`)) };
}

const until = (check, what) => waitFor(check, { what });

describe("skins of a Microsoft account on the real program", () => {
  for (const language of ["en", "ru"]) {
    it(`uploads a skin file and applies an edited skin with the token from the keyring (${language})`, async () => {
      const keyring = await startKeyring();
      running.add(() => keyring.stop());
      keyring.store("quarnel-mc-access", "ms-1", "access-from-keyring");
      keyring.store("quarnel-microsoft-refresh", "ms-1", "refresh-from-keyring");
      const account = { id: "ms-1", kind: "microsoft", name: "Steve", uuid: "01234567-89ab-cdef-0123-456789abcdef", expires_at: Math.floor(Date.now() / 1000) + 3600 };
      const { quarnel, page, problems } = await open(language, { account, keyring });
      const uploads = () => quarnel.services.filter((r) => r.method === "POST" && r.path === "/services/minecraft/profile/skins");

      // The skin and cape dialog: a file of the test's own, as a slim skin.
      await page.getByTestId("account-button").click();
      await page.getByTestId("account-popover").getByTestId("open-cosmetics").click();
      const dialog = page.getByTestId("skin-cape-dialog");
      await dialog.getByTestId("cape-tile").waitFor();
      await dialog.getByTestId("model-slim").click();
      const mine = makePng(64, 64, [40, 160, 220, 255]);
      await dialog.getByTestId("skin-file").setInputFiles({ name: "mine.png", mimeType: "image/png", buffer: mine });
      const first = await until(() => uploads()[0], "the skin upload");
      assert.equal(first.headers.authorization, "Bearer access-from-keyring");
      assert.deepEqual(uploaded(first), { variant: "slim", png: mine });
      await page.screenshot({ path: join(shots, `skin-upload-real-${language}.png`) });
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });

      // The editor: paint one texel and apply the result to the account.
      await page.getByTestId("skins-open-editor").click();
      const editor = page.getByTestId("skin-editor");
      await editor.waitFor();
      await editor.getByTestId("custom-colour").fill("#c81e1e");
      await clickTexel(page, 9, 9);
      await editor.getByTestId("editor-apply").click();
      await editor.getByRole("status").waitFor();
      const second = await until(() => uploads()[1], "the applied skin");
      assert.equal(second.headers.authorization, "Bearer access-from-keyring");
      const applied = uploaded(second);
      assert.deepEqual(await pngTexel(page, applied.png.toString("base64"), 9, 9), RED);
      await page.screenshot({ path: join(shots, `skin-editor-applied-real-${language}.png`) });
      // The token never left the keyring for a file.
      assert.equal(keyring.lookup("quarnel-mc-access", "ms-1"), "access-from-keyring");
      assert.deepEqual(problems, []);
    });
  }
});
