// Importing another launcher's instance through the import dialog, on the real `quarnel --headless`
// whose home holds a Prism Launcher instance, a TLauncher .minecraft and an empty Modrinth App.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { browserPerFile, opsPanelTexts, recordOpsPanel, shots } from "./browser.mjs";
import { openQuarnel } from "./quarnel.mjs";
import { waitFor } from "./wait.mjs";

const shared = browserPerFile({ before, after, afterEach });

function write(path, text) {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, text);
}

/** Everything under a folder, as relative path → bytes, to see that an import wrote nothing there. */
function snapshot(root, rel = "", out = {}) {
  for (const name of readdirSync(join(root, rel)).sort()) {
    const path = join(rel, name);
    if (statSync(join(root, path)).isDirectory()) snapshot(root, path, out);
    else out[path] = readFileSync(join(root, path)).toString("base64");
  }
  return out;
}

async function open(language) {
  const scratch = mkdtempSync(join(tmpdir(), "quarnel-import-"));
  shared.running.add(() => rmSync(scratch, { recursive: true, force: true }));
  const home = join(scratch, "home");
  // TLauncher's .minecraft in the home folder, with an installed version.
  const mc = join(home, ".minecraft");
  write(join(mc, "launcher_profiles.json"), JSON.stringify({ profiles: { a: { lastVersionId: "1.20.1", lastUsed: "2024-01-01" } } }));
  write(join(mc, "TlauncherProfiles.json"), "{}");
  write(join(mc, "versions", "1.20.1", "1.20.1.json"), JSON.stringify({ id: "1.20.1" }));
  write(join(mc, "saves", "Island", "level.dat"), "level");
  // A plain game folder a player would browse to: it records no version.
  const plain = join(scratch, "old-pc", ".minecraft");
  write(join(plain, "options.txt"), "fov:1\n");
  write(join(plain, "saves", "Old", "level.dat"), "old");

  let prism;
  // The first version check waits until the test lets it go.
  const check = { asked: false, release: () => undefined };
  const held = new Promise((r) => (check.release = r));
  const { quarnel, page, problems } = await openQuarnel(shared, {
    language,
    viewport: { width: 1200, height: 820 },
    refusals: true,
    env: { HOME: home, XDG_CONFIG_HOME: join(home, ".config"), QUARNEL_TEST_PICK_FILES: plain },
    route: (p) => p.route((url) => url.pathname === "/ipc/rorodozu_import_check_mc_version", async (route) => {
      const first = !check.asked;
      check.asked = true;
      if (first) await held;
      await route.continue();
    }),
    // Prism and Modrinth App keep their data beside Quarnel's, in the XDG data folder.
    prepare: (q) => {
      const data = join(q.home, "data");
      prism = join(data, "PrismLauncher", "instances", "Sky");
      write(join(prism, "instance.cfg"), '[General]\r\nname="Sky, Block"\r\nOverrideMemory=true\r\nMaxMemAlloc=3072\r\n');
      write(join(prism, "mmc-pack.json"), JSON.stringify({
        components: [{ uid: "net.minecraft", version: "1.20.1" }, { uid: "net.fabricmc.fabric-loader", version: "0.15.11" }], formatVersion: 1,
      }));
      for (let i = 0; i < 40; i++) write(join(prism, "minecraft", "mods", `m${i}.jar`), "jar".repeat(100));
      write(join(prism, "minecraft", "config", "sky.toml"), "a = 1");
      write(join(prism, "minecraft", "saves", "Sky", "level.dat"), "sky");
      mkdirSync(join(data, "ModrinthApp", "profiles"), { recursive: true });
    },
  });
  await page.getByTestId("rail-instances").click();
  await page.getByTestId("library-import").click();
  return { quarnel, page, problems, prism, plain, check };
}

const TEXTS = {
  en: {
    plainHint: "doesn't record its version", needVersion: "Enter the Minecraft version to continue.",
    unlisted: /1\.20\.1/, imported: "Imported Sky Block", kind: "Importing from launcher", from: "Imported from Prism Launcher", settings: "Settings",
  },
  ru: {
    plainHint: "не хранит версию игры", needVersion: "Введите версию Minecraft, чтобы продолжить.",
    unlisted: /1\.20\.1/, imported: "Сборка «Sky Block» импортирована", kind: "Импорт из лаунчера", from: "Импортирована из Prism Launcher", settings: "Настройки",
  },
};

describe("import from another launcher", () => {
  for (const language of ["en", "ru"]) {
    const text = TEXTS[language];
    it(`finds, refuses a version and imports (${language})`, async () => {
      const { quarnel, page, problems, prism, plain, check } = await open(language);
      const dialog = page.getByTestId("import-dialog");
      const rows = dialog.getByTestId("import-candidate");
      await rows.first().waitFor();
      const listed = (await rows.allInnerTexts()).map((t) => t.replace(/\s+/g, " ").trim());
      assert.equal(listed.length, 2, listed.join(" | "));
      assert.ok(listed.some((t) => t.includes("Sky, Block") && t.includes("Minecraft 1.20.1 · Fabric 0.15.11") && t.includes("Prism Launcher")), listed.join(" | "));
      assert.ok(listed.some((t) => t.includes("TLauncher") && t.includes("Minecraft 1.20.1")), listed.join(" | "));
      await page.screenshot({ path: join(shots, `import-list-${language}.png`) });

      // A folder browsed to: a plain .minecraft has no version, so Import waits for one.
      await dialog.getByTestId("import-browse").click();
      await dialog.getByTestId("import-name").waitFor();
      assert.equal(await dialog.getByTestId("import-version").inputValue(), "");
      await dialog.getByText(text.plainHint, { exact: false }).waitFor();
      assert.equal(await dialog.getByTestId("import-blocked").textContent(), text.needVersion);
      assert.equal(await dialog.getByTestId("import-confirm").isDisabled(), true);
      assert.equal(await dialog.getByTestId("import-category-saves").isChecked(), true);
      assert.equal(await dialog.getByTestId("import-category-options_txt").isChecked(), true);
      await dialog.getByTestId("import-back").click();

      // The Prism instance: its version is not in the official list, so the check refuses it.
      await rows.filter({ hasText: "Prism Launcher" }).click();
      await dialog.getByTestId("import-name").fill("Sky Block");
      assert.equal(await dialog.getByTestId("import-version").inputValue(), "1.20.1");
      assert.equal(await dialog.getByTestId("import-loader").inputValue(), "fabric");
      for (const c of ["mods", "config", "saves"]) assert.equal(await dialog.getByTestId(`import-category-${c}`).isChecked(), true, c);
      // The version edited while its check runs: that answer is dropped and Import is free again.
      const confirm = dialog.getByTestId("import-confirm");
      await confirm.click();
      await waitFor(() => check.asked, { what: "the first version check" });
      assert.equal(await confirm.isDisabled(), true);
      await dialog.getByTestId("import-version").fill("1.20");
      await page.keyboard.press("Tab");
      const answered = page.waitForResponse((r) => r.url().includes("/ipc/rorodozu_import_check_mc_version"));
      check.release();
      await answered;
      await page.waitForFunction(() => !document.querySelector("[data-testid=import-confirm]")?.disabled);
      assert.equal(await confirm.locator(".spinner, [role=status]").count(), 0);
      assert.equal(await dialog.getByTestId("import-version-error").count(), 0);
      await dialog.getByTestId("import-version").fill("1.20.1");
      await page.keyboard.press("Tab");
      await dialog.getByTestId("import-confirm").click();
      const refused = dialog.getByTestId("import-version-error");
      await refused.waitFor();
      assert.match(await refused.textContent(), text.unlisted);
      assert.equal(await dialog.getByTestId("import-version").getAttribute("aria-invalid"), "true");
      await page.screenshot({ path: join(shots, `import-refused-${language}.png`) });

      // The combobox offers the listed releases; picking one clears the error.
      await dialog.getByTestId("import-version").fill("1.21");
      const list = page.getByTestId("import-version-list");
      await list.getByRole("option", { name: "1.21.1" }).waitFor();
      await page.screenshot({ path: join(shots, `import-combobox-${language}.png`) });
      await page.keyboard.press("ArrowDown");
      await page.keyboard.press("ArrowDown");
      await page.keyboard.press("Enter");
      assert.equal(await dialog.getByTestId("import-version").inputValue(), "1.21.1");
      assert.equal(await refused.count(), 0);
      await page.screenshot({ path: join(shots, `import-configure-${language}.png`) });

      const before = snapshot(prism);
      await recordOpsPanel(page);
      await dialog.getByTestId("import-confirm").click();
      await dialog.waitFor({ state: "detached" });
      await page.getByTestId("ops-button").click();
      await page.getByText(text.imported).first().waitFor({ timeout: 60000 });
      const texts = await opsPanelTexts(page);
      assert.ok(texts.some((t) => t.includes(`${text.kind} · Sky Block`)), texts.slice(0, 5).join(" | "));
      await page.keyboard.press("Escape");
      await page.getByTestId("instance-card").filter({ hasText: "Sky Block" }).waitFor();

      const [, all] = await quarnel.call("list_instances");
      const made = all.find((i) => i.name === "Sky Block");
      assert.ok(made, JSON.stringify(all.map((i) => i.name)));
      assert.deepEqual([made.mc_version, made.loader, made.loader_version], ["1.21.1", "fabric", "0.15.11"]);
      const mods = join(quarnel.dataRoot, "instances", made.id, ".minecraft", "mods");
      assert.ok(existsSync(join(mods, "m39.jar")));
      // The other launcher's folder is left exactly as it was.
      assert.deepEqual(snapshot(prism), before);
      assert.ok(existsSync(join(plain, "options.txt")));
      await page.screenshot({ path: join(shots, `import-done-${language}.png`) });
      // The new instance says where it came from.
      await page.getByTestId("instance-card").filter({ hasText: "Sky Block" }).getByTestId("instance-card-open").click();
      await page.getByRole("tab", { name: text.settings }).click();
      assert.equal(await page.getByTestId("settings-imported-from").textContent(), text.from);
      assert.deepEqual(problems, []);
    });
  }
});
