// The Logs viewer, its diagnosis banner with a heap repair, History beside it and the Overview's
// launch-problem item, on the real `quarnel --headless` over logs this test writes into the
// default instance; the panel of mods a server rejected, and a finding with no fix. The paste
// service and Modrinth are local stand-ins mapped over their hosts.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, utimesSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { gzipSync } from "node:zlib";
import { browserPerFile, shots } from "./browser.mjs";
import { openQuarnel } from "./quarnel.mjs";
import { catalogueJars, depsFiles, startModrinth } from "./deps-fixture.mjs";
import { waitFor } from "./wait.mjs";

const shared = browserPerFile({ before, after, afterEach });

const HOUR = 3_600_000;
const frames = (n) => Array.from({ length: n }, (_, i) => `\tat net.minecraft.client.main.Main.run${i}(Main.java:${10 + i})`);
// The latest game log: levels, a folded trace, three repeats that differ in their time stamps,
// a line the hints know, and the heap failure the diagnosis turns into a repair.
const LATEST = [
  "[12:00:00] [main/INFO]: Loading Minecraft 1.21.1 with Fabric Loader 0.16.5",
  "[12:00:01] [main/WARN]: Mod sodium uses a deprecated API",
  "[12:00:02] [Server thread/WARN]: Can't keep up! Is the server overloaded?",
  "[12:00:03] [Server thread/WARN]: Can't keep up! Is the server overloaded?",
  "[12:00:04] [Server thread/WARN]: Can't keep up! Is the server overloaded?",
  "[12:00:05] [Render thread/ERROR]: Failed to fetch news: java.net.ConnectException: Connection refused",
  "[12:00:06] [Render thread/ERROR]: Unreported exception thrown!",
  "java.lang.OutOfMemoryError: Java heap space",
  ...frames(6),
  "[12:00:07] [Render thread/INFO]: Stopping!",
].join("\n") + "\n";
const CRASH = [
  "---- Minecraft Crash Report ----",
  "// Don't be sad, have a hug! <3",
  "",
  "Time: 2026-12-19 12:00:07",
  "Description: Unexpected error",
  "",
  "java.lang.IllegalStateException: Rendering overlay",
  ...frames(3),
  "",
  "-- Head --",
  "Thread: Render thread",
  "",
  "-- System Details --",
  "Details:",
  "\tMinecraft Version: 1.21.1",
  "\tJava Version: 21.0.4",
].join("\n") + "\n";

/** Writes the instance's logs, one a minute apart, newest first; returns their paths. */
function writeLogs(root) {
  const inst = join(root, "instances", "Default");
  const now = Date.now();
  const files = [
    [join(inst, ".minecraft", "logs", "latest.log"), LATEST],
    [join(inst, ".minecraft", "logs", "debug.log"), "[12:00:00] [main/DEBUG]: debug\n"],
    [join(inst, ".minecraft", "crash-reports", "crash-2026-12-19_12.00.07-client.txt"), CRASH],
    [join(inst, "logs", "launch-1766145600-1.log"), "Exception in thread \"main\" java.lang.UnsatisfiedLinkError: no lwjgl\n"],
    // Over 1 MiB, so the smallest cap shows its tail only; long lines keep the page's work small.
    [join(inst, ".minecraft", "logs", "2026-12-18-1.log"), Array.from({ length: 1100 }, (_, i) => `[10:00:00] [main/INFO]: filler line ${i} ${"x".repeat(1000)}`).join("\n") + "\nLAST LINE\n"],
    [join(inst, ".minecraft", "logs", "2026-12-17-1.log.gz"), gzipSync(Buffer.from("[09:00:00] [main/INFO]: an older run\n"))],
  ];
  files.forEach(([path, body], i) => {
    mkdirSync(dirname(path), { recursive: true });
    writeFileSync(path, body);
    const at = new Date(now - i * 60_000);
    utimesSync(path, at, at);
  });
  // A mod installed half an hour before the run that wrote latest.log, oldest first as the journal keeps them.
  const latest = files[0][0];
  const journal = [
    { at_unix_ms: now - HOUR / 2, event: { kind: "content", action: "mod_installed", subject: "Sodium", from_version: null, to_version: "0.6.0", affected: 1, report_id: null } },
    { at_unix_ms: now - 5 * 60_000, event: { kind: "launch", outcome: "crashed", exit_code: 1, duration_seconds: 40, log_path: latest } },
  ];
  mkdirSync(join(inst, ".quarnel"), { recursive: true });
  writeFileSync(join(inst, ".quarnel", "journal.jsonl"), journal.map((e) => JSON.stringify(e)).join("\n") + "\n");
  return { latest, big: files[4][0], crash: files[2][0], old: files[5][0] };
}

/** The paste service: records each upload and answers with a link. */
async function pasteService() {
  const posts = [];
  const server = createServer(async (req, res) => {
    const chunks = [];
    for await (const c of req) chunks.push(c);
    posts.push({ method: req.method, path: req.url, type: req.headers["content-type"], body: Buffer.concat(chunks).toString() });
    res.writeHead(200, { "Content-Type": "application/json" });
    res.end(JSON.stringify({ success: true, id: "Ab12Cd", url: "https://mclo.gs/Ab12Cd", raw: "https://api.mclo.gs/1/raw/Ab12Cd" }));
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  shared.running.add(() => new Promise((r) => server.close(r)));
  return { posts, base: `http://127.0.0.1:${server.address().port}` };
}

const TEXTS = {
  en: { gameLogs: "Game logs", console: "Game console output", crashes: "Crash reports", own: "Quarnel logs", title: "Minecraft ran out of memory", fix: "Fix this", apply: "Apply fix",
    truncated: "Truncated", noMatches: "No matches", history: "History", logsView: "Logs", openLog: "Open log", changed: "Changed shortly before this log", attention: "A fix is available",
    hint: "The connection was refused", done: "Repair applied to Default.", more: "(and 5 more)", deleteTitle: "Delete", copy: "Copy" },
  ru: { gameLogs: "Логи игры", console: "Вывод консоли игры", crashes: "Отчёты о сбоях", own: "Логи Quarnel", title: "Minecraft не хватило памяти", fix: "Исправить", apply: "Применить",
    truncated: "Обрезано", noMatches: "Нет совпадений", history: "История", logsView: "Логи", openLog: "Открыть лог", changed: "Изменено незадолго до этого лога", attention: "Есть исправление",
    hint: "В соединении отказано", done: "Исправление применено к Default.", more: "(и ещё 5)", deleteTitle: "Удалить", copy: "Копировать" },
};

async function open(language) {
  const paste = await pasteService();
  let paths;
  const opened = await openQuarnel(shared, {
    language,
    // A small heap, so raising it is the repair on offer.
    files: { "instances/Default/instance.json": JSON.stringify({ id: "Default", name: "Default", mc_version: "1.21.1", loader: "fabric", loader_version: "0.16.5", max_heap_mb: 1024, extra_jvm_args: "", created_unix_ms: 1700000000001 }) },
    env: { QUARNEL_TEST_HOST_MAP: `api.mclo.gs=${paste.base}` },
    prepare: (q) => void (paths = writeLogs(q.dataRoot)),
    ignoreConsole: /diagnose_log|annotate_log_file/,
    // The refused delete answers 400.
    refusals: true,
  });
  return { ...opened, paste, paths };
}

const viewer = (page) => page.getByTestId("logs-viewer");
const shot = (page, name) => page.screenshot({ path: join(shots, `${name}.png`), animations: "disabled" });

async function openInstance(page) {
  await page.getByTestId("rail-instances").click();
  await page.getByTestId("instance-card").filter({ hasText: "Default" }).getByTestId("instance-card-open").click();
  await page.getByTestId("instance-overview").waitFor();
}

describe("logs", () => {
  for (const language of ["en", "ru"]) {
    const tx = TEXTS[language];
    it(`reads, searches, repairs, shares and cleans up logs (${language})`, async () => {
      const { quarnel, page, problems, paste, paths } = await open(language);
      // The back end serves the log commands: a refusal here is a fault, not a reason to skip.
      const [status, listed] = await quarnel.call("list_log_files", { instanceId: "Default" });
      assert.equal(status, 200, `list_log_files was refused: ${JSON.stringify(listed)}`);
      assert.ok(Array.isArray(listed) && listed.length > 0, "list_log_files lists the written logs");
      await openInstance(page);

      // The Overview's attention list names the problem and opens the viewer at the log.
      const item = page.getByTestId("attention-launchFix");
      await item.waitFor();
      assert.equal((await item.textContent()).includes(tx.attention), true);
      await shot(page, `logs-overview-item-${language}`);
      await page.getByTestId("attention-view-launchFix").click();
      const v = viewer(page);
      await v.getByTestId("diagnosis-banner").waitFor();

      // Groups in their order with their hints; the open file is latest.log.
      const groups = await v.locator("[data-testid^=logs-group-] h3").allTextContents();
      assert.deepEqual(groups, [tx.gameLogs, tx.console, tx.crashes, tx.own]);
      assert.equal(await v.getByTestId("diagnosis-title").textContent(), tx.title);
      await v.getByText(tx.more).waitFor();
      await v.getByText("×3").waitFor();
      await v.getByTestId("log-hint-badge").first().waitFor();
      await v.getByTestId("logs-changes").getByText("Sodium").waitFor();
      assert.equal(await v.getByTestId("logs-changes").getByText(tx.changed).count(), 1);
      // Each change carries its event's figure in its tone, as History shows it.
      const change = v.getByTestId("logs-change").filter({ hasText: "Sodium" });
      assert.equal(await change.locator("[data-icon=mod_installed].positive svg").count(), 1);
      await shot(page, `logs-viewer-${language}`);

      // A hinted row is tinted from its left; its badge is a little faint until pointed at. Other
      // rows are laid out only when scrolled to.
      const hinted = v.getByTestId("log-line").filter({ hasText: "Connection refused" });
      const badge = hinted.getByTestId("log-hint-badge");
      assert.equal(await hinted.evaluate((el) => getComputedStyle(el).backgroundImage), "linear-gradient(to right, rgba(20, 90, 255, 0.12), rgba(0, 0, 0, 0) 60%)");
      assert.equal(await badge.evaluate((el) => getComputedStyle(el).opacity), "0.85");
      await badge.hover();
      await waitFor(async () => (await badge.evaluate((el) => getComputedStyle(el).opacity)) === "1", { what: "the pointed-at badge at full strength" });
      assert.equal(await v.getByTestId("log-line").filter({ hasNot: page.getByTestId("log-hint-badge") }).first().evaluate((el) => getComputedStyle(el).contentVisibility), "auto");
      // The hint card of the refused connection.
      await badge.focus();
      const card = page.getByTestId("log-hint-card");
      await card.getByText(tx.hint).waitFor();
      await shot(page, `logs-hint-${language}`);
      await page.keyboard.press("Escape");
      await card.waitFor({ state: "detached" });

      // Search: counter, wrap-around, nothing found.
      const search = v.getByTestId("logs-search");
      await search.fill("keep up");
      await search.press("Enter");
      // Repeats collapse, so only the shown line counts.
      await v.getByTestId("logs-search-counter").getByText("1 / 1").waitFor();
      await search.fill("Thread");
      await search.press("Enter");
      // Enter applies the typed text at once, unless the pause after typing already did (a slow
      // press), when it steps to the next match: either way the next Enter steps once.
      const counter = v.getByTestId("logs-search-counter");
      await counter.getByText("/ 4").waitFor();
      const at = Number(/\d+/.exec(await counter.textContent())[0]);
      await search.press("Enter");
      await counter.getByText(`${(at % 4) + 1} / 4`).waitFor();
      await shot(page, `logs-search-${language}`);
      await search.fill("no such text");
      await search.press("Enter");
      await v.getByTestId("logs-search-counter").getByText(tx.noMatches).waitFor();
      await search.press("Escape");

      // The card names no figure of its own beside the one its Fix sets.
      assert.doesNotMatch(await v.getByTestId("diagnosis-banner").innerText(), /\d{4} ?(MB|МБ)/);
      // "Fix this" for the heap: the plan, confirmed; the log is then handled and the banner goes.
      await v.getByTestId("diagnosis-fix").click();
      const sentence = v.getByTestId("repair-sentence");
      await sentence.waitFor();
      const toMb = Number(/(\d+)\D*$/.exec(await sentence.textContent())[1]);
      await shot(page, `logs-repair-plan-${language}`);
      await v.getByTestId("repair-apply").click();
      const toast = page.getByTestId("toast").filter({ hasText: tx.done });
      await toast.waitFor();
      // It sits over the viewer's header buttons until it goes.
      await toast.getByTestId("toast-close").click();
      await toast.waitFor({ state: "detached" });
      await v.getByTestId("diagnosis-banner").waitFor({ state: "detached" });
      const record = JSON.parse(readFileSync(join(quarnel.dataRoot, "instances", "Default", "instance.json"), "utf8"));
      assert.equal(record.max_heap_mb, toMb);
      const [, latest] = await quarnel.call("diagnose_latest", { instanceId: "Default" });
      assert.equal(latest.status, "handled");

      // The read cap: the big file shows its tail under 1 MB, whole under 5 MB.
      await v.getByTestId("logs-cap").selectOption(String(1_048_576));
      await v.getByTestId("log-row").filter({ hasText: "2026-12-18-1.log" }).locator("button.pick").click();
      await v.getByTestId("logs-truncated").getByText(tx.truncated).waitFor();
      await v.getByText("LAST LINE").waitFor();
      assert.equal(await v.getByText("filler line 0 ").count(), 0);
      await shot(page, `logs-cap-${language}`);
      await v.getByTestId("logs-cap").selectOption(String(5_242_880));
      await v.getByText("filler line 0 ").waitFor();
      assert.equal(await v.getByTestId("logs-truncated").count(), 0);

      // The crash report in sections.
      await v.getByTestId("log-row").filter({ hasText: "crash-2026" }).locator("button.pick").click();
      // The sections come once the report is read: wait for the last one before reading them all.
      const sections = v.locator("[data-testid=crash-section] > summary");
      await sections.nth(2).waitFor();
      // The lead is the page's own word; the report's sections keep their names.
      assert.deepEqual(await sections.allTextContents(), [language === "ru" ? "Начало" : "Head", "Head", "System Details"]);

      // Share the latest log: consent, then the link; the stand-in got the form.
      const latestRow = v.getByTestId("log-row").filter({ hasText: "latest.log" });
      await latestRow.hover();
      await latestRow.getByTestId("log-share").click();
      await page.getByTestId("logs-share-confirm").waitFor();
      await shot(page, `logs-share-${language}`);
      await page.getByTestId("logs-share-confirm").click();
      await v.getByTestId("logs-shared-url").getByText("https://mclo.gs/Ab12Cd").waitFor();
      assert.equal(paste.posts.length, 1);
      assert.equal(paste.posts[0].path, "/1/log");
      assert.equal(paste.posts[0].type, "application/x-www-form-urlencoded");
      assert.match(new URLSearchParams(paste.posts[0].body).get("content"), /OutOfMemoryError: Java heap space/);
      // "Copy" puts the link on the clipboard.
      await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
      await v.getByTestId("logs-shared").getByRole("button", { name: tx.copy, exact: true }).click();
      await page.waitForFunction(async (want) => (await navigator.clipboard.readText()) === want, "https://mclo.gs/Ab12Cd");

      // History ↔ Logs: "Open log" comes back to the file of that run.
      await v.getByTestId("log-row").filter({ hasText: "crash-2026" }).locator("button.pick").click();
      await v.getByTestId("logs-view-history").click();
      await v.getByTestId("history-view").waitFor();
      await shot(page, `logs-history-${language}`);
      await v.getByTestId("history-open-log").click();
      await v.locator("[data-testid=log-row] [aria-current=true]").getByText("latest.log").waitFor();

      // A delete the back end refuses: told under the action's name, and the open log stays.
      await page.route((url) => decodeURIComponent(url.pathname) === "/ipc/delete_log_file", (route) =>
        route.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify({ kind: "io", path: paths.latest, details: "Permission denied" }) }), { times: 1 });
      await latestRow.hover();
      await latestRow.getByTestId("log-delete").click();
      await page.getByTestId("log-delete-confirm").click();
      await page.getByTestId("toast").filter({ hasText: tx.deleteTitle }).filter({ hasText: "Permission denied" }).waitFor();
      await v.locator("[data-testid=log-row] [aria-current=true]").getByText("latest.log").waitFor();
      await v.getByTestId("log-text").waitFor();
      assert.equal(existsSync(paths.latest), true);

      // Delete one old log, then clear the rest but latest.log and debug.log.
      const gzRow = v.getByTestId("log-row").filter({ hasText: "2026-12-17-1.log.gz" });
      await gzRow.hover();
      await gzRow.getByTestId("log-delete").click();
      await page.getByTestId("log-delete-confirm").click();
      await gzRow.waitFor({ state: "detached" });
      assert.equal(existsSync(paths.old), false);
      await v.getByTestId("logs-clear-old").click();
      await shot(page, `logs-clear-old-${language}`);
      await page.getByTestId("logs-clear-old-confirm").click();
      await v.getByTestId("log-row").filter({ hasText: "crash-2026" }).waitFor({ state: "detached" });
      // Quarnel's own log stays too, so nothing is left to clear.
      const left = await v.locator("[data-testid=logs-group-game] [data-testid=log-row] .name").allTextContents();
      assert.deepEqual(left.sort(), ["debug.log", "latest.log"]);
      assert.equal(await v.getByTestId("logs-group-crash").count(), 0);
      assert.equal(await v.getByTestId("logs-group-rorodozu").count(), 1);
      assert.equal(existsSync(paths.big), false);
      assert.equal(await v.getByTestId("logs-clear-old").isDisabled(), true);

      assert.deepEqual(problems, []);
    });
  }

  // A server that refused Core Lib and Zeta: Core Lib is swapped for the build the server has,
  // Zeta switched off, each told on its row while the panel stays open.
  const BLOCKING = {
    en: { title: "The server rejected some of your mods", fix: "Fix this", panel: "Mods the server rejected", breaks: "Disabling this also breaks: epsilon.jar — they require it.", replacing: "Replacing…",
      replaced: "Replaced — reconnect to check.", disabled: "Disabled", open: "Disable any mods the server lacks, then reconnect.", done: "Done — reconnect to the server.", toast: "Repair applied to zeta.", cancel: "Cancel" },
    ru: { title: "Сервер отклонил некоторые ваши моды", fix: "Исправить", panel: "Моды, отклонённые сервером", breaks: "Отключение сломает и: epsilon.jar — они от него зависят.", replacing: "Замена…",
      replaced: "Заменён — подключитесь, чтобы проверить.", disabled: "Отключён", open: "Отключите моды, которых нет на сервере, и подключитесь снова.", done: "Готово — подключитесь к серверу снова.", toast: "Исправление применено к zeta.", cancel: "Отмена" },
  };
  for (const language of ["en", "ru"]) {
    const bx = BLOCKING[language];
    it(`replaces and disables the mods a server rejected (${language})`, async () => {
      const scratch = mkdtempSync(join(tmpdir(), "quarnel-logs-"));
      shared.running.add(() => rmSync(scratch, { recursive: true, force: true }));
      const modrinth = await startModrinth(scratch);
      shared.running.add(modrinth.stop);
      const { quarnel, page, problems } = await openQuarnel(shared, {
        language, files: depsFiles(language), viewport: { width: 1200, height: 900 },
        env: { QUARNEL_TEST_HOST_MAP: `api.modrinth.com=${modrinth.base},cdn.modrinth.com=${modrinth.base}`, DBUS_SESSION_BUS_ADDRESS: "" },
        ignoreConsole: /diagnose_log|annotate_log_file/,
        prepare: async (q) => {
          catalogueJars(q.dataRoot);
          const logs = join(q.dataRoot, "instances", "deps", ".minecraft", "logs");
          mkdirSync(logs, { recursive: true });
          writeFileSync(join(logs, "latest.log"), [
            "[12:00:00] [Render thread/INFO]: Connecting to 127.0.0.1, 25565",
            "[12:00:01] [Netty Client IO #1/INFO]: Disconnecting: mismatched mod list",
            "[12:00:01] [Netty Client IO #1/ERROR]: Channels [corelib:main, zeta:net] rejected their server side version number",
          ].join("\n") + "\n");
          assert.equal((await q.call("set_active_instance", { id: "deps" }))[0], 200);
        },
      });
      // The replacement is held until its button has been seen saying so.
      let release;
      const held = new Promise((r) => (release = r));
      await page.route((url) => decodeURIComponent(url.pathname) === "/ipc/execute_repair", async (route) => {
        await held;
        await route.continue();
      });
      await page.getByTestId("rail-instances").click();
      await page.getByTestId("instance-card").filter({ hasText: "Deps Pack" }).getByTestId("instance-card-open").click();
      await page.getByTestId("instance-logs").click();
      const v = viewer(page);
      await v.getByTestId("diagnosis-title").filter({ hasText: bx.title }).waitFor();
      await v.getByTestId("diagnosis-fix").filter({ hasText: bx.fix }).click();
      const plan = v.getByTestId("repair-plan");
      await plan.getByText(bx.panel).waitFor();
      const mod = (id) => plan.locator(`[data-testid="blocking-mod"][data-mod="${id}"]`);
      await mod("corelib").getByText(bx.breaks).waitFor();
      assert.equal(await mod("zeta").getByText(bx.breaks).count(), 0);
      await plan.getByTestId("blocking-footer").filter({ hasText: bx.open }).waitFor();

      // Core Lib: its builds for 1.21.1 on Fabric, the server's one picked and installed over it.
      await mod("corelib").getByTestId("blocking-replace").click();
      const pick = mod("corelib").getByTestId("blocking-pick-version");
      await pick.waitFor();
      assert.deepEqual(await pick.locator("option").allTextContents(), ["4.0.0", "3.1.0", "2.0.0"]);
      await pick.selectOption({ label: "3.1.0" });
      await mod("corelib").getByTestId("blocking-install-version").click();
      await mod("corelib").getByTestId("blocking-install-version").filter({ hasText: bx.replacing }).waitFor();
      assert.equal(await mod("corelib").getByTestId("blocking-disable").isDisabled(), true);
      await shot(page, `logs-blocking-replacing-${language}`);
      release();
      await mod("corelib").getByText(bx.replaced).waitFor();

      // Zeta is switched off; with both done, the footer says to reconnect.
      await mod("zeta").getByTestId("blocking-disable").click();
      await mod("zeta").getByText(bx.disabled, { exact: true }).waitFor();
      await page.getByTestId("toast").filter({ hasText: bx.toast }).first().waitFor();
      await plan.getByTestId("blocking-footer").filter({ hasText: bx.done }).waitFor();
      await shot(page, `logs-blocking-done-${language}`);
      // The repairs marked the log handled: the banner stayed for its panel, and goes with it.
      await plan.getByRole("button", { name: bx.cancel, exact: true }).click();
      await v.getByTestId("diagnosis-banner").waitFor({ state: "detached" });

      const [, rows] = await quarnel.call("mods_list_installed", { instanceId: "deps" });
      const byProject = Object.fromEntries(rows.filter((r) => r.project_id).map((r) => [r.project_id, r]));
      assert.equal(byProject.corelib.version_number, "3.1.0");
      assert.equal(byProject.zeta.enabled, false);
      assert.deepEqual(problems, []);
    });
  }

  // A finding with nothing to repair: the banner explains it, with no "Fix this".
  for (const [language, title] of [["en", "Hard drive is full"], ["ru", "Диск заполнен"]]) {
    it(`shows an advisory finding without a fix (${language})`, async () => {
      const { page, problems } = await openQuarnel(shared, {
        language,
        ignoreConsole: /diagnose_log|annotate_log_file/,
        prepare: (q) => {
          const logs = join(q.dataRoot, "instances", "Default", ".minecraft", "logs");
          mkdirSync(logs, { recursive: true });
          writeFileSync(join(logs, "latest.log"), "[12:00:00] [Server thread/ERROR]: Failed to save chunk\njava.io.IOException: No space left on device\n");
        },
      });
      await openInstance(page);
      await page.getByTestId("instance-logs").click();
      const v = viewer(page);
      await v.getByTestId("diagnosis-title").filter({ hasText: title }).waitFor();
      await v.getByTestId("log-text").waitFor();
      assert.equal(await v.getByTestId("diagnosis-fix").count(), 0);
      await shot(page, `logs-advisory-${language}`);
      assert.deepEqual(problems, []);
    });
  }
});
