// Mod translations on the real `quarnel --headless`: two Fabric instances whose mods (jars
// written here) ship English and some Russian; the dialog's language picker, key editor with
// stale and orphan keys, the instance-wide search, applying here and elsewhere, exporting and
// importing bundles, the Overview's row and badge, the tours, and the Settings AI block with a
// key on a private keyring.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { browserPerFile, shots } from "./browser.mjs";
import { openQuarnel, startKeyring } from "./quarnel.mjs";
import { jar } from "./deps-fixture.mjs";
import { eventually, waitFor } from "./wait.mjs";

const shared = browserPerFile({ before, after, afterEach });
const shot = (page, name) => page.screenshot({ path: join(shots, `${name}.png`) });

const TEXTS = {
  en: {
    title: "Mod translations",
    row: "Translation (en_us)",
    notApplied: "not applied",
    summary: (total, covered, pct) => `${total} keys · ${covered} translated · ${pct}%`,
    stale: "Needs review",
    orphan: "Removed from mod",
    missing: "Untranslated",
    ok: "Translated",
    kept: "1 row kept · Refresh",
    noFilter: "No keys match the current filter. Clear the filter to see the rest.",
    matches: "1 match",
    disabled: "1 mod is switched off. Its strings were not searched.",
    applied: "Translations applied",
    saved: "Translations saved",
    deferred: "Will be active after the first launch",
    exported: "Translations exported",
    notBundle: "This is not a Quarnel translations file.",
    looksLikePack: "It looks like a regular resource pack — you can install it into an instance from the Add-ons screen instead.",
    importSummary: "1 new · 1 conflicts · 0 skipped as invalid",
    importResult: "1 added · 1 replaced · 0 kept as mine",
    aiOff: "AI translation is turned off in Settings → Integrations → AI translation.",
    noKey: "Add an API key in Settings → Integrations → AI translation.",
    stored: "Stored",
    notStored: "Not stored",
    allowed: "Allowed",
    toGroq: "Sends the text being translated to Groq.",
    range: "Enter a whole number from 1 to 65535.",
    local: "Local model (on this computer)",
    revertBody: "This removes 1 AI translation from tinytools. Anything you wrote or edited yourself stays.",
    search: "AI translation",
    awaitingLaunch: "Your translations are installed. They switch on the first time this instance is launched.",
  },
  ru: {
    title: "Переводы модов",
    row: "Перевод (ru_ru)",
    notApplied: "не применён",
    summary: (total, covered, pct) => `Ключей: ${total} · переведено: ${covered} · ${pct}%`,
    stale: "На проверку",
    orphan: "Удалён из мода",
    missing: "Не переведено",
    ok: "Переведено",
    kept: "Оставлена 1 строка · Обновить",
    noFilter: "Нет ключей под текущий фильтр. Сбросьте фильтр, чтобы увидеть остальные.",
    matches: "1 совпадение",
    disabled: "1 мод выключен, его строки не просматривались.",
    applied: "Переводы применены",
    saved: "Переводы сохранены",
    deferred: "Включится после первого запуска",
    exported: "Переводы экспортированы",
    notBundle: "Это не файл переводов Quarnel.",
    looksLikePack: "Похоже на обычный набор ресурсов — его можно установить в сборку на вкладке «Дополнения».",
    importSummary: "Новых: 1 · конфликтов: 1 · пропущено как ошибочные: 0",
    importResult: "Добавлено: 1 · заменено: 1 · оставлено моих: 0",
    aiOff: "ИИ-перевод выключен в Настройки → Интеграции → ИИ-перевод.",
    noKey: "Добавьте API-ключ в Настройки → Интеграции → ИИ-перевод.",
    stored: "Сохранён",
    notStored: "Не сохранён",
    allowed: "Разрешено",
    toGroq: "Отправляет переводимый текст в Groq.",
    range: "Введите целое число от 1 до 65535.",
    local: "Локальная модель (на этом компьютере)",
    revertBody: "Будет удалён 1 ИИ-перевод из tinytools. Всё, что вы написали или исправили сами, останется.",
    search: "ИИ-перевод",
    awaitingLaunch: "Ваши переводы установлены. Они включатся при первом запуске этой сборки.",
  },
};

const fabric = (id) => JSON.stringify({ schemaVersion: 1, id, name: id, version: "1.0.0" });
const TOOLS_EN = { "item.tinytools.hammer": "Hammer", "item.tinytools.saw": "Saw", "tooltip.tinytools.sharp": "Very sharp" };
const LAMPS_EN = { "block.lamps.lantern": "Glowing Lantern", "block.lamps.candle": "Candle" };

/**
 * A local OpenAI-compatible model server: answers each batch with Russian for the ids it was
 * sent, after `release()` lets the first answer go (so the run's progress can be seen).
 */
async function startModelServer() {
  const WORDS = { Saw: "Пила", "Glowing Lantern": "Светильник", Candle: "Свеча", "Very sharp": "Очень острый" };
  let release;
  const gate = new Promise((r) => (release = r));
  const asked = [];
  const server = createServer(async (req, res) => {
    const chunks = [];
    for await (const c of req) chunks.push(c);
    const body = JSON.parse(Buffer.concat(chunks).toString("utf8"));
    asked.push({ path: req.url, model: body.model, auth: req.headers.authorization });
    const prompt = body.messages.at(-1).content;
    // The connection test: any well-formed answer will do.
    if (!prompt.includes("Strings:")) {
      res.writeHead(200, { "Content-Type": "application/json" });
      return res.end(JSON.stringify({ choices: [{ message: { role: "assistant", content: "ok" } }], usage: { prompt_tokens: 5, completion_tokens: 1 } }));
    }
    const strings = JSON.parse(prompt.slice(prompt.indexOf("{", prompt.indexOf("Strings:"))));
    const translations = Object.fromEntries(Object.entries(strings).map(([id, en]) => [id, WORDS[en] ?? "Перевод"]));
    await gate;
    res.writeHead(200, { "Content-Type": "application/json" });
    res.end(JSON.stringify({ choices: [{ message: { role: "assistant", content: JSON.stringify({ translations }) } }], usage: { prompt_tokens: 120, completion_tokens: 30 } }));
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return { port: server.address().port, asked, release, stop: () => new Promise((r) => server.close(r)) };
}

/** Two instances with the same mods (one never launched), a client jar that names its pack format, and saved overrides. */
function translationFiles(language, general = {}) {
  const instance = (id, name) => JSON.stringify({ id, name, mc_version: "1.21.1", loader: "fabric", loader_version: "0.16.0", max_heap_mb: 1024, extra_jvm_args: "", created_unix_ms: 1700000000000 });
  const store = (ns, entries) => JSON.stringify({ version: 1, namespace: ns, lang: "ru_ru", entries });
  return {
    "app.json": JSON.stringify({ general: { language, ...general } }),
    "instances/main/instance.json": instance("main", "Main Pack"),
    "instances/main/.minecraft/options.txt": "lang:en_us\nresourcePacks:[\"vanilla\"]\n",
    "instances/second/instance.json": instance("second", "Second Pack"),
    // An orphan (the mod no longer ships the key) and a stale one (its English changed since).
    "l10n/ru_ru/tinytools.json": store("tinytools", {
      "item.tinytools.old": { value: "Старьё", sourceEn: "Old thing", origin: "manual", updatedAt: 1700000000000 },
      "tooltip.tinytools.sharp": { value: "Острый", sourceEn: "Sharp", origin: "machine", updatedAt: 1700000000000 },
    }),
  };
}
function writeJars(dataRoot) {
  mkdirSync(join(dataRoot, "versions/1.21.1"), { recursive: true });
  jar(join(dataRoot, "versions/1.21.1/1.21.1.jar"), { "version.json": JSON.stringify({ id: "1.21.1", pack_version: { resource: 34, data: 48 } }) });
  for (const id of ["main", "second"]) {
    const mods = join(dataRoot, "instances", id, ".minecraft", "mods");
    mkdirSync(mods, { recursive: true });
    jar(join(mods, "tinytools.jar"), { "fabric.mod.json": fabric("tinytools"), "assets/tinytools/lang/en_us.json": JSON.stringify(TOOLS_EN), "assets/tinytools/lang/ru_ru.json": JSON.stringify({ "item.tinytools.hammer": "Молот" }) });
    jar(join(mods, "lamps.jar"), { "fabric.mod.json": fabric("lamps"), "assets/lamps/lang/en_us.json": JSON.stringify(LAMPS_EN) });
    jar(join(mods, "quiet.jar.disabled"), { "fabric.mod.json": fabric("quiet"), "assets/quiet/lang/en_us.json": JSON.stringify({ "quiet.lantern": "Quiet Lantern" }) });
  }
}

async function openOverview(page, name) {
  await page.getByTestId("rail-instances").click();
  await page.getByTestId("instance-card").filter({ hasText: name }).getByTestId("instance-card-open").click();
  // An instance opens on its Overview; a tour may already shade it, so the tab is pressed only
  // when another one shows.
  await page.getByTestId("instance-page-name").filter({ hasText: name }).waitFor();
  const overview = page.locator("#instance-tab-panel-tab-overview");
  if ((await overview.getAttribute("aria-selected")) !== "true") await overview.click();
  await page.getByTestId("instance-overview").waitFor();
}
/** Picks an option of a Select by its name (a regex or text), once its list is open. */
async function pick(page, testid, name) {
  const list = page.getByTestId(`${testid}-list`);
  await page.getByTestId(testid).scrollIntoViewIfNeeded();
  await page.getByTestId(testid).click();
  await list.waitFor();
  await list.getByRole("option", { name }).click();
  await list.waitFor({ state: "detached" });
}
const keyRow = (page, key) => page.getByTestId("l10n-dialog").locator(`[data-testid="l10n-key-row"][data-key="${key}"]`);
const toast = (page, text) => page.getByTestId("toast").filter({ hasText: text }).first().waitFor();

async function start(language, { general, ...options } = {}) {
  const scratch = mkdtempSync(join(tmpdir(), "quarnel-l10n-"));
  shared.running.add(() => rmSync(scratch, { recursive: true, force: true }));
  const picked = join(scratch, "picked.zip");
  const exported = join(scratch, "shared", "tools-ru.zip");
  mkdirSync(join(scratch, "shared"));
  const opened = await openQuarnel(shared, {
    language,
    locale: language === "ru" ? "ru-RU" : "en-US",
    viewport: { width: 1280, height: 820 },
    files: translationFiles(language, general),
    prepare: (q) => writeJars(q.dataRoot),
    // Without a keyring of its own the program keeps secrets in memory.
    env: { QUARNEL_TEST_PICK_FILES: picked, ...(options.keyring ? {} : { DBUS_SESSION_BUS_ADDRESS: "" }) },
    refusals: true,
    ...options,
    route: async (page) => {
      await page.route((url) => decodeURIComponent(url.pathname) === "/ipc/plugin:dialog|save", (route) =>
        route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(exported) }));
    },
  });
  return { ...opened, picked, exported, texts: TEXTS[language] };
}

/** A zip written by the test, as a player would get one from someone else. */
const writeBundle = (path, entries) => jar(path, entries);

describe("mod translations (en)", () => {
  it("edits, searches, applies here and elsewhere, and shares translations", async () => {
    const { page, problems, picked, exported, texts } = await start("en");
    await openOverview(page, "Main Pack");
    // Translations into Russian exist and no pack is built yet: the row says so.
    await page.getByTestId("overview-l10n").filter({ hasText: texts.row }).waitFor();
    await page.getByTestId("overview-l10n").click();
    const dialog = page.getByTestId("l10n-dialog");
    await dialog.waitFor();
    await dialog.getByTestId("l10n-summary").waitFor();

    // Language picker: the codes the mods ship.
    await pick(page, "l10n-lang", /^ru_ru/);
    // 5 keys; Russian: the hammer from the mod, the sharp tooltip from the store (stale counts as covered).
    await dialog.getByTestId("l10n-summary").filter({ hasText: texts.summary(5, 2, 40) }).waitFor();
    // With AI off both AI buttons are off and the reason names the setting.
    assert.equal(await dialog.getByTestId("l10n-ai-reason").innerText(), texts.aiOff);
    assert.equal(await dialog.getByTestId("l10n-ai-all").isDisabled(), true);
    assert.equal(await dialog.getByRole("button", { name: "Translate missing in lamps with AI" }).isDisabled(), true);

    await dialog.getByTestId("l10n-ns").filter({ hasText: "tinytools" }).getByRole("option").click();
    await keyRow(page, "item.tinytools.saw").waitFor();
    assert.equal(await keyRow(page, "tooltip.tinytools.sharp").getByTestId("l10n-key-state").innerText(), texts.stale);
    assert.equal(await keyRow(page, "item.tinytools.old").getByTestId("l10n-key-state").innerText(), texts.orphan);
    await shot(page, "l10n-dialog-en");

    // Saving under the Untranslated filter keeps the row until Refresh.
    await dialog.getByTestId("l10n-filter-missing").click();
    const saw = keyRow(page, "item.tinytools.saw");
    await saw.getByTestId("l10n-key-input").fill("Пила");
    await saw.getByTestId("l10n-key-input").press("Enter");
    await saw.getByTestId("l10n-key-state").filter({ hasText: texts.ok }).waitFor();
    await dialog.getByTestId("l10n-kept-refresh").filter({ hasText: texts.kept }).click();
    await dialog.getByTestId("l10n-keys-empty").filter({ hasText: texts.noFilter }).waitFor();
    await dialog.getByTestId("l10n-summary").filter({ hasText: texts.summary(5, 3, 60) }).waitFor();

    // Removing the orphan's translation removes its row.
    await dialog.getByTestId("l10n-filter-all").click();
    await keyRow(page, "item.tinytools.old").getByTestId("l10n-key-remove").click();
    await keyRow(page, "item.tinytools.old").waitFor({ state: "detached" });

    // Search across the instance: the switched-off mod is not searched.
    await dialog.getByTestId("l10n-find").fill("lantern");
    await dialog.getByTestId("l10n-find-count").filter({ hasText: texts.matches }).waitFor();
    assert.equal(await dialog.getByTestId("l10n-find-disabled").innerText(), texts.disabled);
    const hit = keyRow(page, "block.lamps.lantern");
    await hit.getByTestId("l10n-key-input").fill("Фонарь");
    await hit.getByTestId("l10n-key-save").click();
    await hit.getByTestId("l10n-key-state").filter({ hasText: texts.ok }).waitFor();
    await shot(page, "l10n-search-en");
    await dialog.getByTestId("l10n-find-clear").click();

    // Apply: this instance has an options.txt, so the pack is on at once.
    await dialog.getByTestId("l10n-apply").click();
    await toast(page, texts.applied);
    // Elsewhere: the instance never launched turns it on at its first launch.
    await dialog.getByTestId("l10n-apply-elsewhere").click();
    const targets = page.getByTestId("l10n-targets");
    const second = targets.locator('[data-testid="l10n-target"][data-instance="second"]');
    assert.equal(await second.getByRole("checkbox").isChecked(), true);
    await targets.getByTestId("l10n-targets-apply").click();
    await second.getByTestId("l10n-target-result").filter({ hasText: texts.deferred }).waitFor();
    await shot(page, "l10n-targets-en");
    await targets.getByRole("button", { name: "Close" }).click();

    // Export: the save dialog is answered with a path outside every Quarnel folder.
    await dialog.getByTestId("l10n-export").click();
    const exportDialog = page.getByTestId("l10n-export");
    await exportDialog.getByTestId("l10n-export-ns").first().waitFor();
    assert.deepEqual(await exportDialog.getByTestId("l10n-export-ns").evaluateAll((els) => els.map((e) => [e.value, e.checked])), [["lamps", true], ["tinytools", true]]);
    await exportDialog.getByTestId("l10n-export-note").fill("Tester");
    await shot(page, "l10n-export-en");
    await exportDialog.getByTestId("l10n-export-run").click();
    await toast(page, texts.exported);
    const bytes = readFileSync(exported);
    assert.equal(bytes.subarray(0, 2).toString(), "PK");
    assert.match(bytes.toString("latin1"), /quarnel-l10n\.json/);

    // Import: a plain resource pack is explained, not imported.
    writeBundle(picked, { "pack.mcmeta": JSON.stringify({ pack: { pack_format: 34, description: "Bright" } }), "assets/minecraft/textures/a.png": "png" });
    await dialog.getByTestId("l10n-import").click();
    const rejected = page.getByTestId("l10n-import").getByTestId("l10n-import-rejected");
    await rejected.waitFor();
    assert.deepEqual((await rejected.locator("p").allInnerTexts()), [texts.notBundle, texts.looksLikePack]);
    await page.getByTestId("l10n-import-close").click();

    // A translations file with one new line and one that differs from mine; the file wins.
    writeBundle(picked, { "quarnel-l10n.json": JSON.stringify({ schema: 1, lang: "ru_ru", note: "Friend", namespaces: { lamps: { "block.lamps.candle": ["Свеча", "Candle"], "block.lamps.lantern": ["Фонарик", "Glowing Lantern"] } } }) });
    await dialog.getByTestId("l10n-import").click();
    const importDialog = page.getByTestId("l10n-import");
    await importDialog.getByTestId("l10n-import-summary").filter({ hasText: texts.importSummary }).waitFor();
    await importDialog.getByTestId("l10n-import-take").check();
    await shot(page, "l10n-import-en");
    await importDialog.getByTestId("l10n-import-run").click();
    await importDialog.getByTestId("l10n-import-result").filter({ hasText: texts.importResult }).waitFor();
    await page.getByTestId("l10n-import-close").click();
    // The import changed what the other instance would get, so applying there is offered unasked.
    await page.getByTestId("l10n-targets").locator('[data-instance="second"]').waitFor();
    await page.getByTestId("l10n-targets").getByRole("button", { name: "Cancel" }).click();
    await dialog.getByTestId("l10n-summary").filter({ hasText: texts.summary(5, 5, 100) }).waitFor();
    await dialog.getByTestId("l10n-ns").filter({ hasText: "lamps" }).getByRole("option").click();
    assert.equal(await keyRow(page, "block.lamps.lantern").getByTestId("l10n-key-input").inputValue(), "Фонарик");
    assert.equal(await keyRow(page, "block.lamps.candle").getByTestId("l10n-key-input").inputValue(), "Свеча");

    // Reverting the AI's work in a mod removes only the machine-made line.
    await dialog.getByTestId("l10n-ns").filter({ hasText: "tinytools" }).getByRole("option").click();
    await dialog.getByTestId("l10n-revert-ai").click();
    await page.getByTestId("confirm-dialog").getByText(texts.revertBody).waitFor();
    await page.getByTestId("l10n-revert-confirm").click();
    await keyRow(page, "tooltip.tinytools.sharp").getByTestId("l10n-key-state").filter({ hasText: texts.missing }).waitFor();
    assert.equal(await keyRow(page, "item.tinytools.saw").getByTestId("l10n-key-input").inputValue(), "Пила");
    await dialog.getByTestId("l10n-revert-ai").waitFor({ state: "detached" });
    await dialog.getByTestId("l10n-summary").filter({ hasText: texts.summary(5, 4, 80) }).waitFor();
    assert.deepEqual(problems, []);
  });
});

describe("mod translations (ru)", () => {
  it("shows the Overview row with its badge, both tours and the dialog in Russian, and defers an apply", async () => {
    const { page, problems, texts } = await start("ru", { contextualTours: true });
    await openOverview(page, "Second Pack");
    const row = page.getByTestId("overview-l10n");
    await row.filter({ hasText: texts.row }).waitFor();
    await page.getByTestId("overview-l10n-badge").filter({ hasText: texts.notApplied }).waitFor();
    // The Overview's tour points at the translation row.
    const pop = page.getByTestId("contextual-tour");
    await pop.waitFor();
    await shot(page, "l10n-overview-tour-ru");
    await pop.getByRole("button").last().click();
    await pop.waitFor({ state: "detached" });

    await row.click();
    const dialog = page.getByTestId("l10n-dialog");
    await dialog.getByTestId("l10n-summary").filter({ hasText: texts.summary(5, 2, 40) }).waitFor();
    assert.match(await dialog.locator("h2").first().innerText(), new RegExp(texts.title));
    // The dialog's own tour, then the work.
    await pop.waitFor();
    await shot(page, "l10n-tour-ru");
    while (await pop.isVisible().catch(() => false)) await pop.getByRole("button").last().click();

    await dialog.getByTestId("l10n-ns").filter({ hasText: "lamps" }).getByRole("option").click();
    const candle = keyRow(page, "block.lamps.candle");
    assert.equal(await candle.getByTestId("l10n-key-state").innerText(), texts.missing);
    await candle.getByTestId("l10n-key-input").fill("Свеча");
    await candle.getByTestId("l10n-key-save").click();
    await candle.getByTestId("l10n-key-state").filter({ hasText: texts.ok }).waitFor();
    await shot(page, "l10n-dialog-ru");
    // Never launched: the pack turns on at the first launch.
    await dialog.getByTestId("l10n-apply").click();
    await toast(page, texts.saved);
    await dialog.getByTestId("l10n-pack-banner").filter({ hasText: texts.awaitingLaunch }).waitFor();
    await shot(page, "l10n-applied-ru");
    await page.getByTestId("toast").getByTestId("toast-close").click();
    await dialog.getByRole("button", { name: "Закрыть переводы модов" }).click();
    await dialog.waitFor({ state: "detached" });
    // Built but off until the first launch: the dialog says so and the Overview still offers applying.
    await page.getByTestId("overview-l10n-badge").filter({ hasText: texts.notApplied }).waitFor();
    assert.deepEqual(problems, []);
  });
});

const PREFILL = {
  en: { testOk: "The provider accepted the request.", stopped: "Translation stopped", title: "AI translation", local: "A local model is free, but weaker: more strings will fail the checker and stay English.", finished: "Translation finished", done: "Done", cancel: "Cancel" },
  ru: { testOk: "Провайдер принял запрос.", stopped: "Перевод остановлен", title: "ИИ-перевод", local: "Локальная модель бесплатна, но слабее: больше строк не пройдёт проверку и останется на английском.", finished: "Перевод завершён", done: "Готово", cancel: "Отмена" },
};
for (const language of ["en", "ru"]) {
  describe(`AI pre-fill (${language})`, () => {
    it("estimates, runs against the local model with progress, and offers the other instance afterwards", async () => {
      const model = await startModelServer();
      shared.running.add(model.stop);
      const words = PREFILL[language];
      const { page, problems, texts } = await start(language, { general: { allow_ai_translation: true, ai_provider: "local", ai_model: "tiny-model", ai_local_port: model.port } });
      // Test connection reaches the same server.
      await page.getByTestId("open-settings").click();
      await page.locator("#settings-tab-integrations").click();
      await page.getByTestId("settings-ai-test").click();
      await page.getByTestId("settings-ai-test-result").filter({ hasText: words.testOk }).waitFor();
      await page.keyboard.press("Escape");
      await page.getByTestId("settings-dialog").waitFor({ state: "detached" });
      await openOverview(page, "Main Pack");
      await page.getByTestId("overview-l10n").click();
      const dialog = page.getByTestId("l10n-dialog");
      if (language === "en") await pick(page, "l10n-lang", /^ru_ru/);
      await dialog.getByTestId("l10n-summary").filter({ hasText: texts.summary(5, 2, 40) }).waitFor();
      await waitEnabled(dialog.getByTestId("l10n-ai-all"));
      await dialog.getByTestId("l10n-ai-all").click();
      const prefill = page.getByTestId("l10n-prefill");
      // Saw, the lantern and the candle are missing; the stale tooltip has a translation already.
      await prefill.getByTestId("l10n-prefill-to-translate").filter({ hasText: "3" }).waitFor();
      await prefill.getByText(words.local).waitFor();
      await shot(page, `l10n-prefill-estimate-${language}`);
      await prefill.getByTestId("l10n-prefill-start").click();
      await prefill.getByTestId("l10n-prefill-progress").waitFor();
      await shot(page, `l10n-prefill-running-${language}`);
      // Russian stops the run while the model holds its answer: one cancel, and the summary says so.
      const stopping = language === "ru";
      if (stopping) {
        // Stop only once a batch is with the model, so the run has something to cancel.
        await waitFor(() => model.asked.length >= 2, { what: "a batch with the model" });
        await prefill.getByTestId("l10n-prefill-stop").click();
        await waitDisabled(prefill.getByTestId("l10n-prefill-stop"));
      }
      model.release();
      await prefill.getByTestId("l10n-prefill-summary").waitFor();
      assert.equal(await prefill.locator("h2").innerText(), stopping ? words.stopped : words.finished);
      if (!stopping) assert.equal(await prefill.getByTestId("l10n-prefill-written").innerText(), "3");
      await shot(page, `l10n-prefill-summary-${language}`);
      // The connection test and the batches, all to the local server, none with a key.
      assert.ok(model.asked.length > 1 && model.asked.every((a) => a.path === "/v1/chat/completions" && a.model === "tiny-model" && a.auth === undefined));
      await prefill.getByTestId("l10n-prefill-done").click();
      // The run rebuilt this instance's pack; the other one is offered unasked.
      const targets = page.getByTestId("l10n-targets");
      await targets.locator('[data-instance="second"]').waitFor();
      await targets.getByRole("button", { name: words.cancel }).click();
      if (!stopping) {
        await dialog.getByTestId("l10n-summary").filter({ hasText: texts.summary(5, 5, 100) }).waitFor();
        await dialog.getByTestId("l10n-ns").filter({ hasText: "lamps" }).getByRole("option").click();
        assert.equal(await keyRow(page, "block.lamps.candle").getByTestId("l10n-key-input").inputValue(), "Свеча");
      }
      assert.deepEqual(problems, []);
    });
  });
}

for (const language of ["en", "ru"]) {
  describe(`AI translation settings (${language})`, () => {
    it("gates the block on the permission, keeps the key on the keyring and unlocks the dialog's AI button", async () => {
      const keyring = await startKeyring();
      shared.running.add(keyring.stop);
      const { page, problems, texts, quarnel } = await start(language, { keyring });
      await page.getByTestId("open-settings").click();
      await page.locator("#settings-tab-integrations").click();
      const block = page.locator('[data-anchor="integrations.aiTranslation"]');
      await block.waitFor();
      assert.equal(await block.getByTestId("settings-ai-test").isDisabled(), true);
      assert.equal(await block.getByTestId("settings-ai-endpoint").isDisabled(), true);
      await block.getByTestId("settings-ai-consent").check();
      // Groq: the endpoint offers the published address and stays empty until set.
      await pick(page, "settings-ai-provider", "Groq");
      const endpoint = block.getByTestId("settings-ai-endpoint");
      assert.equal(await endpoint.getAttribute("placeholder"), "https://api.groq.com/openai/v1/chat/completions");
      assert.equal(await endpoint.inputValue(), "");
      await block.getByTestId("settings-ai-key-status").filter({ hasText: texts.notStored }).waitFor();
      await block.getByTestId("settings-ai-key-input").fill("  gsk-secret-1  ");
      await block.getByTestId("settings-ai-key-save").click();
      await block.getByTestId("settings-ai-key-status").filter({ hasText: texts.stored }).waitFor();
      assert.equal(keyring.lookup("quarnel-ai-api-key", "groq"), "gsk-secret-1");
      // The key never comes back into the page.
      assert.equal(await block.getByTestId("settings-ai-key-input").inputValue(), "");
      assert.equal((await page.content()).includes("gsk-secret-1"), false);
      await endpoint.fill("http://127.0.0.1:9/v1/chat/completions");
      await endpoint.press("Tab");
      await shot(page, `settings-ai-${language}`);
      // Local: the port field refuses 0 and keeps the saved port.
      await pick(page, "settings-ai-provider", texts.local);
      await block.getByTestId("settings-ai-key").waitFor({ state: "detached" });
      await block.getByTestId("settings-ai-port").fill("0");
      await block.getByTestId("settings-ai-port").press("Tab");
      await block.getByTestId("settings-ai-port-message").filter({ hasText: texts.range }).waitFor();
      assert.equal(await block.getByTestId("settings-ai-port").inputValue(), "11434");
      await pick(page, "settings-ai-provider", "Groq");
      await block.getByTestId("settings-ai-key-status").filter({ hasText: texts.stored }).waitFor();
      // The page shows a choice at once and saves it through its queue: the file follows the save.
      await eventually(async () => {
        const [, file] = await quarnel.call("app_settings_get", {});
        assert.deepEqual([file.general.allow_ai_translation, file.general.ai_provider, file.general.ai_endpoints.groq], [true, "groq", "http://127.0.0.1:9/v1/chat/completions"]);
      });

      // The privacy overview names the provider.
      await page.locator("#settings-tab-privacy").click();
      const ai = page.getByTestId("privacy-ai");
      await ai.getByText(texts.allowed).waitFor();
      assert.equal(await ai.getByTestId("privacy-ai-body").innerText(), texts.toGroq);
      await shot(page, `settings-privacy-ai-${language}`);
      // Change opens the block itself, with the focus on the permission.
      await ai.getByRole("button").click();
      await page.locator('[data-anchor="integrations.aiTranslation"].field-flash').waitFor();
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("data-testid")), "settings-ai-consent");
      // The search finds it by a provider's name.
      await page.getByTestId("settings-search").fill("groq");
      await page.getByTestId("settings-results").getByText(texts.search).first().waitFor();
      await page.keyboard.press("Escape");
      await page.keyboard.press("Escape");

      // With consent and a stored key the dialog's AI button is on.
      await openOverview(page, "Main Pack");
      await page.getByTestId("overview-l10n").click();
      const dialog = page.getByTestId("l10n-dialog");
      await dialog.getByTestId("l10n-summary").waitFor();
      await waitEnabled(dialog.getByTestId("l10n-ai-all"));
      assert.equal(await dialog.getByTestId("l10n-ai-reason").count(), 0);
      assert.deepEqual(problems, []);
    });
  });
}

async function waitDisabled(locator) {
  await locator.waitFor();
  await locator.page().waitForFunction((el) => el.disabled, await locator.elementHandle());
}

async function waitEnabled(locator) {
  await locator.waitFor();
  await locator.page().waitForFunction((el) => !el.disabled, await locator.elementHandle());
}
