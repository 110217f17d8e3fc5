// The Browse screen's Modpacks section on the real `quarnel --headless` against stand-ins for
// the four catalogues: a pack link handed over by another program, search with a stale answer
// dropped, a pack's details and versions, the link dialog's refusal, the key banner, the
// catalogues without server filters, and the choices kept across a reload.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { browserPerFile, shots } from "./browser.mjs";
import { makePng } from "./png.mjs";
import { openQuarnel, startKeyring } from "./quarnel.mjs";
import { startModpackCatalogues } from "./modpack-fixture.mjs";

const shared = browserPerFile({ before, after, afterEach });

const TEXTS = {
  en: {
    external: "Another app asked Quarnel to open this link. Nothing is installed until you confirm.",
    scope: "Installs into a new instance.", viewOn: "View on Modrinth", byAuthor: "by Aeronaut", downloads: "1,234,567 downloads", oneDownload: "1 download",
    disclaimer: "Content from Modrinth — any ads or links in it are the author's, not Quarnel's.",
    noVersionsForMc: "No versions for MC 1.16.5. Clear the MC filter in the search to see all.",
    unsupported: "Import by link doesn't support example.com yet.", placeholderFtb: "Search modpacks on FTB...",
    banner: "CurseForge requires an API key", clientNote: "FTB filters apply on the client — results may be approximate.", atlNote: "ATLauncher filters apply on the client — results may be approximate.",
    blocked: "CurseForge download disabled", noResults: "No modpacks found.",
  },
  ru: {
    external: "Другое приложение попросило Quarnel открыть эту ссылку. Ничего не будет установлено без вашего подтверждения.",
    scope: "Устанавливается в новую сборку.", viewOn: "Открыть на Modrinth", byAuthor: "автор: Aeronaut", downloads: "1 234 567 загрузок", oneDownload: "1 загрузка",
    disclaimer: "Содержимое с Modrinth — реклама и ссылки в нём принадлежат автору, а не Quarnel.",
    noVersionsForMc: "Нет версий для MC 1.16.5. Сбросьте фильтр MC в поиске, чтобы увидеть все.",
    unsupported: "Импорт по ссылке пока не поддерживает example.com.", placeholderFtb: "Искать модпаки на FTB...",
    banner: "Для CurseForge нужен API-ключ", clientNote: "Фильтры FTB применяются на стороне Quarnel — результаты могут быть неточными.", atlNote: "Фильтры ATLauncher применяются на стороне Quarnel — результаты могут быть неточными.",
    blocked: "Скачивание с CurseForge запрещено", noResults: "Модпаки не найдены.",
  },
};

const ws = (text) => new RegExp(text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&").replace(/\s/g, "\\s"));
const cards = (page) => page.getByTestId("modpacks-card");
const card = (page, id) => page.locator(`[data-testid="modpacks-card"][data-project="${id}"]`);
const shot = (page, name, language) => page.screenshot({ path: join(shots, `modpacks-${name}-${language}.png`) });
/** Lets the page take in what has arrived: two frames after the last answer. */
const settled = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

for (const language of ["en", "ru"]) {
  const texts = TEXTS[language];
  describe(`modpacks (${language})`, () => {
    it("opens a handed-over link, searches, shows details and versions, and keeps the choices", async () => {
      const catalogues = await startModpackCatalogues();
      shared.running.add(catalogues.stop);
      // A keyring of its own, empty until the test stores the CurseForge key.
      const keyring = await startKeyring();
      shared.running.add(keyring.stop);
      const { quarnel, page, problems } = await openQuarnel(shared, {
        language,
        viewport: { width: 1200, height: 800 },
        args: ["quarnel://modpack?source=modrinth&project=sky-odyssey&version=2.0.0"],
        keyring,
        env: { QUARNEL_TEST_HOST_MAP: catalogues.hostMap },
        refusals: true,
        async route(p) {
          await p.route(/^https:\/\/cdn\.(modrinth|feed-the-beast)\.com\//, (r) => r.fulfill({ status: 200, contentType: "image/png", body: makePng(64, 36, [70, 110, 190, 255]) }));
        },
      });

      // The link another program handed over waits in the dialog with the note, and names a
      // version by its number: the details open on the versions with that one marked.
      const dialog = page.getByTestId("modpacks-link-dialog");
      await dialog.getByTestId("modpacks-link-external").filter({ hasText: texts.external }).waitFor();
      assert.equal(await dialog.getByTestId("modpacks-link-input").inputValue(), "quarnel://modpack?source=modrinth&project=sky-odyssey&version=2.0.0");
      await shot(page, "link-handed-over", language);
      await dialog.getByTestId("modpacks-link-continue").click();
      const details = page.getByTestId("modpacks-details");
      await details.locator('[data-testid="modpacks-version"][data-highlighted="true"]').filter({ hasText: "Sky Odyssey 2.0" }).waitFor();
      assert.equal(await dialog.count(), 0);
      assert.equal(await details.getByTestId("modpacks-version").count(), 3);
      const head = await details.locator("header").innerText();
      // A pack found by its project record has no owner name to show.
      for (const part of [texts.scope, texts.viewOn]) assert.match(head, ws(part));
      assert.doesNotMatch(head, ws(texts.byAuthor));
      await shot(page, "details-linked-version", language);
      await page.keyboard.press("Escape");
      await details.waitFor({ state: "detached" });

      // The first page, then a search whose answer comes late: the newer one stands.
      await card(page, "MRcave02").waitFor();
      assert.match(await card(page, "MRcave02").innerText(), ws(texts.oneDownload));
      assert.match(await card(page, "MRsky001").innerText(), ws(texts.downloads));
      assert.match(await card(page, "MRsky001").innerText(), ws(texts.byAuthor));
      await shot(page, "search", language);
      const late = catalogues.hold("modrinth", (q) => q.query === "sky");
      await page.getByTestId("modpacks-search").fill("sky");
      await late.arrived;
      await page.getByTestId("modpacks-search").fill("caves");
      await page.waitForFunction(() => document.querySelectorAll('[data-testid="modpacks-card"]').length === 1 && document.querySelector('[data-project="MRcave02"]'));
      await late.release();
      await settled(page);
      assert.deepEqual(await cards(page).evaluateAll((els) => els.map((e) => e.dataset.project)), ["MRcave02"]);

      // Details: the description (its script gone), the gallery, the versions.
      await card(page, "MRcave02").getByTestId("modpacks-card-open").click();
      await details.getByText(texts.disclaimer).waitFor();
      await details.getByTestId("gallery-counter").filter({ hasText: "1 / 3" }).waitFor();
      const description = details.getByTestId("modpacks-details-description");
      await description.locator("h2").waitFor();
      // Rendered Markdown in the shared look: body-font headings, and rules and cells drawn.
      assert.deepEqual(await description.evaluate((el) => {
        const css = (sel) => getComputedStyle(el.querySelector(sel));
        return [css("h2").fontWeight, css("h2").fontSize, css("hr").borderTopWidth, css("hr").borderTopColor, css("td").borderLeftWidth, css("td").borderBottomColor];
      }), ["600", "18px", "1px", "rgb(32, 36, 46)", "1px", "rgb(32, 36, 46)"]);
      await shot(page, "details-overview", language);
      await details.getByRole("tab").nth(1).click();
      await details.getByTestId("modpacks-version").filter({ hasText: "1.20.1, 1.20.2" }).waitFor();
      await page.keyboard.press("Escape");

      // The filters go to Modrinth as facets and to the version list of the details.
      await page.getByTestId("modpacks-search").fill("");
      await page.getByTestId("modpacks-sort").selectOption("downloads");
      await page.getByTestId("modpacks-loader").selectOption("fabric");
      await page.getByTestId("modpacks-mc").fill("1.20.1");
      await page.getByTestId("modpacks-mc").press("Enter");
      await page.waitForFunction(() => document.querySelectorAll('[data-testid="modpacks-card"]').length === 2);
      assert.deepEqual(await cards(page).evaluateAll((els) => els.map((e) => e.dataset.project)), ["MRsky001", "MRcave02"]);
      const last = catalogues.requests.filter((r) => r.api === "modrinth" && r.path === "/v2/search").at(-1).query;
      assert.equal(last.index, "downloads");
      assert.deepEqual(JSON.parse(last.facets), [["project_type:modpack"], ["versions:1.20.1"], ["categories:fabric"]]);
      await card(page, "MRsky001").getByTestId("modpacks-card-open").click();
      await details.getByRole("tab").nth(1).click();
      await page.waitForFunction(() => document.querySelectorAll('[data-testid="modpacks-version"]').length === 2);
      await page.keyboard.press("Escape");
      await page.getByTestId("modpacks-mc").fill("1.16.5");
      await page.getByTestId("modpacks-mc").press("Enter");
      await page.getByTestId("modpacks-no-results").filter({ hasText: texts.noResults }).waitFor();

      // A link to another site is refused in the dialog, which stays open to correct it.
      await page.getByTestId("modpacks-import-url").click();
      await dialog.getByTestId("modpacks-link-input").fill("https://example.com/modpack/sky");
      await dialog.getByTestId("modpacks-link-input").press("Enter");
      await dialog.getByTestId("modpacks-link-error").filter({ hasText: texts.unsupported }).waitFor();
      assert.equal(await dialog.getByTestId("modpacks-link-external").count(), 0);
      await shot(page, "link-refused", language);
      await page.keyboard.press("Escape");

      // Without a key, CurseForge is the banner and no results; FTB and ATLauncher filter on
      // our side and say so.
      await page.getByTestId("modpacks-source-curseforge").click();
      await page.getByTestId("modpacks-key-banner").filter({ hasText: texts.banner }).waitFor();
      assert.equal(await cards(page).count(), 0);
      await shot(page, "key-banner", language);
      await page.getByTestId("modpacks-mc").fill("1.20.1");
      await page.getByTestId("modpacks-mc").press("Enter");
      await page.getByTestId("modpacks-loader").selectOption("");
      await page.getByTestId("modpacks-source-ftb").click();
      await page.getByTestId("modpacks-client-filter-note").filter({ hasText: texts.clientNote }).waitFor();
      await card(page, "101").waitFor();
      assert.equal(await cards(page).count(), 1);
      assert.equal(await page.getByTestId("modpacks-search").getAttribute("placeholder"), texts.placeholderFtb);
      await shot(page, "ftb", language);
      await page.getByTestId("modpacks-source-atlauncher").click();
      await card(page, "VanillaPlus").waitFor();
      assert.equal(await cards(page).count(), 1);
      // Its note names its own source, not FTB.
      assert.equal(await page.getByTestId("modpacks-client-filter-note").innerText(), texts.atlNote);

      // With a key the CurseForge packs show, marked when they cannot be downloaded.
      assert.equal((await quarnel.call("mods_set_curseforge_key", { key: catalogues.cfKey }))[0], 200);
      await page.getByTestId("modpacks-source-curseforge").click();
      await card(page, "7001").getByTestId("modpacks-card-blocked").waitFor();
      await page.getByTestId("modpacks-source-atlauncher").click();
      await card(page, "VanillaPlus").waitFor();

      // The catalogue, filters and order come back after a reload; the text does not.
      await page.getByTestId("modpacks-search").fill("vanilla");
      await page.reload();
      await page.getByTestId("rail-browse").click();
      await card(page, "VanillaPlus").waitFor();
      assert.equal(await page.getByTestId("modpacks-source-atlauncher").getAttribute("aria-pressed"), "true");
      assert.equal(await page.getByTestId("modpacks-mc").inputValue(), "1.20.1");
      assert.equal(await page.getByTestId("modpacks-loader").inputValue(), "");
      assert.equal(await page.getByTestId("modpacks-sort").inputValue(), "downloads");
      assert.equal(await page.getByTestId("modpacks-search").inputValue(), "");
      assert.deepEqual(problems, []);
    });
  });
}
