// The server console's hints for known errors and its "Share log", on the real `quarnel
// --headless` over a server folder this test writes: an empty current log (nothing to share, no
// upload), a past run whose lines the server side of the hints knows, and that run shared
// through a local stand-in of the paste service, anonymised.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { browserPerFile, shots } from "./browser.mjs";
import { openQuarnel } from "./quarnel.mjs";

const shared = browserPerFile({ before, after, afterEach });
const here = dirname(fileURLToPath(import.meta.url));
const locales = Object.fromEntries(["en", "ru"].map((l) => [l, JSON.parse(readFileSync(join(here, "..", "..", "src/lib/i18n/locales", `${l}.json`), "utf8"))]));
const text = (language, key) => key.split(".").reduce((o, k) => o[k], locales[language]);

const SERVER = { id: "Lobby", name: "Lobby", mc_version: "1.20.4", loader: "vanilla", loader_version: null, max_heap_mb: 2048, extra_jvm_args: "", created_unix_ms: 1700000000000, eula_accepted: true };
const PAST = [
  "[12:00:00] [main/INFO]: Loading properties from /home/steve/servers/Lobby/server.properties",
  "[12:00:01] [Server thread/INFO]: Starting Minecraft server on *:25565",
  "[12:00:02] [Server thread/WARN]: **** FAILED TO BIND TO PORT!",
  "[12:00:03] [Server thread/WARN]: Can't keep up! Is the server overloaded? Running 2500ms or 50 ticks behind",
  // A client-only pattern: the server side of the hints leaves it alone.
  "[12:00:04] [Server thread/ERROR]: Pixel format not accelerated",
  "[12:00:05] [Server thread/INFO]: Stopping server",
].join("\n") + "\n";
const PAST_NAME = "server-2026-12-18-1.log";

/** The paste service: records each upload and answers with a link. */
async function pasteService() {
  const posts = [];
  const server = createServer(async (req, res) => {
    const chunks = [];
    for await (const c of req) chunks.push(c);
    posts.push({ method: req.method, path: req.url, type: req.headers["content-type"], body: Buffer.concat(chunks).toString() });
    res.writeHead(200, { "Content-Type": "application/json" });
    res.end(JSON.stringify({ success: true, id: "Sv34Ef", url: "https://mclo.gs/Sv34Ef", raw: "https://api.mclo.gs/1/raw/Sv34Ef" }));
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  shared.running.add(() => new Promise((r) => server.close(r)));
  return { posts, base: `http://127.0.0.1:${server.address().port}` };
}

describe("server console logs", () => {
  for (const language of ["en", "ru"]) {
    const tr = (key) => text(language, key);
    it(`shows hints for known errors and shares a run's log (${language})`, async () => {
      const paste = await pasteService();
      const { page, problems } = await openQuarnel(shared, {
        language, viewport: { width: 1280, height: 900 },
        files: {
          "servers/Lobby/server.json": JSON.stringify(SERVER),
          "servers/Lobby/runtime/logs/server-latest.log": "",
          [`servers/Lobby/runtime/logs/${PAST_NAME}`]: PAST,
        },
        env: { QUARNEL_TEST_HOST_MAP: `api.mclo.gs=${paste.base}` },
      });
      const shot = (name) => page.screenshot({ path: join(shots, `server-console-${name}-${language}.png`) });
      await page.getByTestId("rail-servers").click();
      await page.getByTestId("servers-tab-hosting").click();
      const console_ = page.getByTestId("server-console");
      await console_.waitFor();

      // The current run wrote nothing: nothing to share, and nothing is uploaded.
      await page.getByTestId("console-share").click();
      assert.equal(await page.getByTestId("console-share-empty").textContent(), tr("servers.logs.shareEmpty"));
      assert.equal(paste.posts.length, 0);
      await shot("share-empty");

      // A past run: its known errors get badges once the text has settled; the card words the
      // server's port and lag, and a client-only pattern gets none.
      await page.getByTestId("console-past").selectOption(PAST_NAME);
      const line = (needle) => console_.getByTestId("console-line").filter({ hasText: needle });
      await line("FAILED TO BIND").getByTestId("console-hint-badge").waitFor();
      await line("Can't keep up").getByTestId("console-hint-badge").waitFor();
      assert.equal(await console_.getByTestId("console-hint-badge").count(), 2);
      assert.equal(await line("Pixel format").getByTestId("console-hint-badge").count(), 0);
      // Hinted rows are tinted from the left, plain ones not; an idle badge is a little faint.
      const tint = (needle) => line(needle).evaluate((el) => getComputedStyle(el).backgroundImage);
      assert.equal(await tint("FAILED TO BIND"), "linear-gradient(to right, rgba(20, 90, 255, 0.12), rgba(0, 0, 0, 0) 60%)");
      assert.equal(await tint("Pixel format"), "none");
      assert.equal(await line("Can't keep up").getByTestId("console-hint-badge").evaluate((el) => getComputedStyle(el).opacity), "0.85");
      await line("FAILED TO BIND").getByTestId("console-hint-badge").focus();
      const card = page.getByTestId("log-hint-card");
      await card.getByText(tr("logs.diagnosis.patterns.serverPortInUse.title")).waitFor();
      assert.match(await card.textContent(), new RegExp(tr("logs.diagnosis.whatToTry")));
      await shot("hint");
      await page.keyboard.press("Escape");
      await card.waitFor({ state: "detached" });
      // Hovering opens the card too.
      await line("Can't keep up").hover();
      await card.getByText(tr("logs.diagnosis.patterns.serverCantKeepUp.title")).waitFor();
      await page.mouse.move(0, 0);
      await card.waitFor({ state: "detached" });

      // Sharing the viewed run: the link is shown and toasted; the stand-in got it anonymised.
      await page.getByTestId("console-share").click();
      await page.getByTestId("console-shared-url").getByText("https://mclo.gs/Sv34Ef").waitFor();
      assert.match(await page.getByTestId("console-shared").textContent(), new RegExp(tr("servers.logs.sharedAt")));
      await page.getByTestId("toast").filter({ hasText: tr("servers.logs.shareCopied") }).waitFor();
      assert.equal(await page.getByTestId("console-share-empty").count(), 0);
      await shot("shared");
      assert.equal(paste.posts.length, 1);
      assert.equal(paste.posts[0].method, "POST");
      assert.equal(paste.posts[0].path, "/1/log");
      assert.equal(paste.posts[0].type, "application/x-www-form-urlencoded");
      const content = new URLSearchParams(paste.posts[0].body).get("content");
      assert.match(content, /Can't keep up!/);
      assert.match(content, /\/home\/<user>\/servers/);
      assert.doesNotMatch(content, /steve/);

      assert.deepEqual(problems, []);
    });
  }
});
