// Cloning an instance through its Clone dialog, on the real `quarnel --headless`.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { browserPerFile, opsButtonTexts, opsPanelTexts, recordOpsPanel, shots } from "./browser.mjs";
import { openQuarnel } from "./quarnel.mjs";

const shared = browserPerFile({ before, after, afterEach });

const LONG = "A Very Long Instance Name Here!!"; // 32 characters
const record = JSON.stringify({
  id: "long", name: LONG, mc_version: "1.21.1", loader: "vanilla", loader_version: null,
  max_heap_mb: 2048, extra_jvm_args: "", created_unix_ms: 1,
});

function sourceFiles() {
  const files = { "instances/long/instance.json": record };
  // Enough mods that the copy is seen in the operations strip.
  for (let i = 0; i < 3000; i++) files[`instances/long/.minecraft/mods/m${i}.jar`] = "x".repeat(512);
  files["instances/long/.minecraft/config/a.toml"] = "a = 1";
  files["instances/long/.minecraft/schematics/house.litematic"] = "s".repeat(2048);
  return files;
}

async function open(language) {
  const { quarnel, page, problems } = await openQuarnel(shared, { language, files: sourceFiles(), viewport: { width: 1200, height: 900 } });
  await page.getByTestId("rail-instances").click();
  await page.getByTestId("instance-library").waitFor();
  return { quarnel, page, problems };
}

const cases = [
  { language: "en", name: "A Very Long Instance Name (copy)", kind: "Cloning instance", done: "Cloned to", last: "Copying mod data (1/1)" },
  { language: "ru", name: "A Very Long Instance Nam (копия)", kind: "Клонирование сборки", done: "Клон создан", last: "Копирование данных модов (1/1)" },
];

describe("clone", () => {
  for (const c of cases) {
    it(`clones an instance through its dialog (${c.language})`, async () => {
      const { quarnel, page, problems } = await open(c.language);
      await page.getByTestId("instance-card").filter({ hasText: LONG }).getByTestId("instance-card-menu").click();
      await page.getByTestId("instance-menu-clone-instance").click();
      const dialog = page.getByTestId("clone-instance-dialog");
      await dialog.waitFor();
      assert.equal(await dialog.getByTestId("clone-name").inputValue(), c.name);
      // Options whose content is missing are off and disabled once the scans are in.
      await page.waitForFunction(() => !document.querySelector("[data-testid=clone-option-config]")?.disabled);
      for (const off of ["saves", "packs", "options_txt", "playtime"]) {
        assert.equal(await dialog.getByTestId(`clone-option-${off}`).isDisabled(), true, off);
        assert.equal(await dialog.getByTestId(`clone-option-${off}`).isChecked(), false, off);
      }
      for (const on of ["config", "mod_data", "settings"]) {
        assert.equal(await dialog.getByTestId(`clone-option-${on}`).isChecked(), true, on);
      }
      assert.match(await dialog.getByTestId("clone-hint-mod_data").textContent(), /^1 \S+ · 2[.,]0 \S+$/);
      await page.screenshot({ path: join(shots, `clone-dialog-${c.language}.png`) });

      // Every text the operations panel shows from the click on.
      await recordOpsPanel(page);
      await dialog.getByTestId("clone-confirm").click();
      await dialog.waitFor({ state: "detached" });
      await page.getByTestId("ops-button").click();
      await page.getByText(`${c.done}`, { exact: false }).first().waitFor({ timeout: 60000 });
      const texts = await opsPanelTexts(page);
      assert.ok(texts.some((t) => t.includes(`${c.kind} · ${c.name}`)), texts.slice(0, 5).join(" | "));
      // The copy's progress reached the page: the button counted up while it ran, and the row
      // keeps the last step with its counts.
      const button = await opsButtonTexts(page);
      assert.ok(button.some((t) => /^1\s*\d{1,3}%$/.test(t)), button.slice(0, 5).join(" | "));
      const row = page.getByTestId("ops-panel").locator(".row").filter({ hasText: c.name });
      assert.equal(await row.locator(".phase").textContent(), c.last);
      await page.screenshot({ path: join(shots, `clone-progress-${c.language}.png`) });

      const [, listed] = await quarnel.call("list_instances");
      const clone = listed.find((i) => i.name === c.name);
      assert.ok(clone, JSON.stringify(listed.map((i) => i.name)));
      const [, scanned] = await quarnel.call("clone_instance_scan", { id: clone.id });
      assert.deepEqual(scanned.map((r) => [r.category, r.file_count]), [["mods", 3000], ["config", 1]]);
      const [, data] = await quarnel.call("mod_data_scan", { id: clone.id });
      assert.equal(data.files, 1);
      // The clone did not become the active instance.
      assert.notEqual((await quarnel.call("get_active_instance"))[1].id, clone.id);
      assert.deepEqual(problems, []);
    });
  }
});
