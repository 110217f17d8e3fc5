// Home, the library, the instance page (Overview, Settings, integrity), the history and desktop
// shortcuts, on the real `quarnel --headless` with a tiny game compiled here and run by Java 17.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { browserPerFile, shots } from "./browser.mjs";
import { openQuarnel } from "./quarnel.mjs";
import { makePng } from "./png.mjs";
import { refusedPort, startStatusServer } from "./status-server.mjs";
import { eventually } from "./wait.mjs";

const shared = browserPerFile({ before, after, afterEach });
const running = shared.running;
const JAVA = "/usr/lib/jvm/java-17-openjdk-amd64/bin/java";
const GAME_UID = "4f0c2b7e-9a41-4c55-8d2e-3b6a1f0e9c11";
const sha1 = (bytes) => createHash("sha1").update(bytes).digest("hex");

// The game: prints its arguments, sleeps when asked, and exits with code 0.
function buildGame() {
  const dir = mkdtempSync(join(tmpdir(), "quarnel-game-"));
  const write = (rel, text) => (mkdirSync(join(dir, rel, ".."), { recursive: true }), writeFileSync(join(dir, rel), text));
  write("lib/quarnel/testlib/Marker.java", "package quarnel.testlib;\npublic class Marker { public static String hello() { return \"library-loaded\"; } }\n");
  write("game/game/Main.java", `package game;
public class Main {
  public static void main(String[] args) throws Exception {
    long sleep = 0;
    for (int i = 0; i < args.length; i++) if (args[i].equals("--sleepMs")) sleep = Long.parseLong(args[i + 1]);
    System.out.println("lib=" + quarnel.testlib.Marker.hello());
    Thread.sleep(sleep);
  }
}
`);
  write("nat/libtestgame.so", "not really a library");
  write("nat/META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n");
  const sh = (cmd, args, cwd = dir) => execFileSync(cmd, args, { cwd, stdio: "pipe" });
  sh("javac", ["-d", "libc", "lib/quarnel/testlib/Marker.java"]);
  sh("jar", ["cf", "lib.jar", "-C", "libc", "."]);
  sh("javac", ["-cp", "libc", "-d", "gamec", "game/game/Main.java"]);
  sh("jar", ["cf", "client.jar", "-C", "gamec", "."]);
  sh("jar", ["cfM", "../natives.jar", "libtestgame.so", "META-INF/MANIFEST.MF"], join(dir, "nat"));
  const jars = { client: readFileSync(join(dir, "client.jar")), library: readFileSync(join(dir, "lib.jar")), natives: readFileSync(join(dir, "natives.jar")) };
  rmSync(dir, { recursive: true, force: true });
  return jars;
}

let game;
let jarServer;
let jarBase;
before(async () => {
  game = buildGame();
  jarServer = createServer((req, res) => {
    const body = req.url === "/lib.jar" ? game.library : req.url === "/client.jar" ? game.client : undefined;
    res.writeHead(body ? 200 : 404);
    res.end(body ?? "");
  });
  await new Promise((r) => jarServer.listen(0, "127.0.0.1", r));
  jarBase = `http://127.0.0.1:${jarServer.address().port}`;
});
after(() => jarServer?.close());

const instanceJson = (id, over = {}) =>
  JSON.stringify({ id, name: id, mc_version: "1.20.4", loader: "vanilla", loader_version: null, max_heap_mb: 512, extra_jvm_args: "", created_unix_ms: 1_700_000_000_000, ...over });

/** Files for an instance "Game" on version 1.20.4, installed, running the test game on Java 17. */
/** A servers.dat as the game writes it (uncompressed NBT) holding [name, address] pairs. */
function serversDat(servers) {
  const parts = [];
  const u8 = (n) => parts.push(Buffer.from([n]));
  const u16 = (n) => parts.push(Buffer.from([n >> 8, n & 255]));
  const i32 = (n) => { const b = Buffer.alloc(4); b.writeInt32BE(n); parts.push(b); };
  const text = (t) => { const b = Buffer.from(t, "utf8"); u16(b.length); parts.push(b); };
  u8(10); text("");
  u8(9); text("servers"); u8(10); i32(servers.length);
  for (const [name, ip] of servers) {
    u8(8); text("name"); text(name);
    u8(8); text("ip"); text(ip);
    u8(0);
  }
  u8(0);
  return Buffer.concat(parts);
}

function gameFiles() {
  const version = {
    id: "1.20.4", mainClass: "game.Main", assets: "12", javaVersion: { component: "java-runtime-gamma", majorVersion: 17 },
    downloads: { client: { url: `${jarBase}/client.jar`, sha1: sha1(game.client), size: game.client.length } },
    libraries: [
      { name: "quarnel:testlib:1.0", downloads: { artifact: { path: "quarnel/testlib/1.0/testlib-1.0.jar", url: `${jarBase}/lib.jar`, sha1: sha1(game.library), size: game.library.length } } },
      { name: "quarnel:natives:1.0", natives: { linux: "natives-linux" },
        downloads: { classifiers: { "natives-linux": { path: "quarnel/natives/1.0/natives-1.0-natives-linux.jar", url: "", sha1: sha1(game.natives), size: game.natives.length } } } },
    ],
    arguments: {
      jvm: ["-Djava.library.path=${natives_directory}", "-cp", "${classpath}"],
      game: [
        "--username", "${auth_player_name}", "--gameDir", "${game_directory}", "--sleepMs", "2500",
        { rules: [{ action: "allow", features: { is_quick_play_singleplayer: true } }], value: ["--quickPlaySingleplayer", "${quickPlaySingleplayer}"] },
        { rules: [{ action: "allow", features: { is_quick_play_multiplayer: true } }], value: ["--quickPlayMultiplayer", "${quickPlayMultiplayer}"] },
      ],
    },
  };
  return {
    "app.json": JSON.stringify({ active_instance: "Game" }),
    "versions/1.20.4/1.20.4.json": JSON.stringify(version),
    "versions/1.20.4/1.20.4.jar": game.client,
    "libraries/quarnel/testlib/1.0/testlib-1.0.jar": game.library,
    "libraries/quarnel/natives/1.0/natives-1.0-natives-linux.jar": game.natives,
    "instances/Game/instance.json": instanceJson("Game", { uid: GAME_UID, java: { kind: "custom", path: JAVA } }),
    "instances/Game/.minecraft/saves/Island/level.dat": "not read",
  };
}

/**
 * Saved servers answering over the real ping: a featured server (also saved once more in upper
 * case), "Alpha" with a coloured MOTD and an icon, "Gone" on a port that refuses. Returns the
 * files, the environment naming the featured server, and the ports.
 */
async function serverFixture() {
  const favicon = `data:image/png;base64,${makePng(16, 16, [40, 160, 80, 255]).toString("base64")}`;
  const featured = await startStatusServer({ version: { name: "Paper 1.21.1", protocol: 767 }, players: { online: 3, max: 50 }, description: "§6Quarnel§r server\n§7second line\nthird line" });
  const alpha = await startStatusServer({
    version: { name: "1.20.4" }, players: { online: 5, max: 20 }, favicon,
    description: { text: "Alpha ", color: "aqua", extra: [{ text: "<b>not bold</b>", bold: true, color: "#ff8800" }, { text: " ~", obfuscated: true }] },
  });
  const beta = await startStatusServer({ players: { online: 0, max: 8 }, description: "Beta" });
  running.add(() => Promise.all([featured.close(), alpha.close(), beta.close()]));
  const gone = await refusedPort();
  const featuredAddress = `localhost:${featured.port}`;
  const dat = serversDat([["Alpha", `127.0.0.1:${alpha.port}`], ["Quarnel again", `LOCALHOST:${featured.port}`], ["Gone", `127.0.0.1:${gone}`]]);
  return {
    files: { ...gameFiles(), "instances/Game/.minecraft/servers.dat": dat },
    env: { QUARNEL_FEATURED_SERVER_OVERRIDE: featuredAddress },
    featured, alpha, beta, gone, featuredAddress,
  };
}

function open(language, files = {}, env = {}, args = [], account = undefined) {
  return openQuarnel(shared, {
    language, files, env, args, viewport: { width: 1280, height: 800 }, ready: "home-view",
    prepare: async (quarnel) => account && assert.equal((await quarnel.call("add_offline_account", { name: account }))[0], 200),
  });
}

const cardNames = (page) => page.getByTestId("instance-card-name").allInnerTexts();
const shot = (page, name) => page.screenshot({ path: join(shots, `${name}.png`) });

describe("home and instance page", () => {
  it("sorts the library by game version and opens an instance's page", async () => {
    const files = {
      "instances/Ten/instance.json": instanceJson("Ten", { mc_version: "1.20.10" }),
      "instances/One/instance.json": instanceJson("One", { mc_version: "1.20.1" }),
      "instances/Bare/instance.json": instanceJson("Bare", { mc_version: "1.20" }),
      "instances/Snap/instance.json": instanceJson("Snap", { mc_version: "24w14a" }),
      "instances/Blank/instance.json": instanceJson("Blank", { mc_version: "", loader: "fabric" }),
      "app.json": JSON.stringify({ active_instance: "Ten" }),
    };
    const { page, problems } = await open("en", files);
    const home = page.getByTestId("home-view");
    await home.getByRole("heading", { name: "Home" }).waitFor();
    await home.getByTestId("getting-started").getByText("Add an account").waitFor();
    await page.getByTestId("library-sort").selectOption("version");
    assert.deepEqual(await cardNames(page), ["Ten", "One", "Bare", "Snap", "Blank"]);
    // A card without a version says so and cannot be played.
    const blank = page.getByTestId("instance-card").filter({ hasText: "Blank" });
    assert.equal(await blank.getByTestId("instance-card-version").innerText(), "(pick MC)");
    assert.equal(await blank.getByTestId("instance-card-play").isDisabled(), true);
    // Each letter tile takes its loader's colours: dark on Fabric's amber, light on vanilla green.
    const tile = (name) => page.getByTestId("instance-card").filter({ hasText: name }).getByTestId("instance-avatar-letter");
    const look = (el) => [el.dataset.palette, getComputedStyle(el).color, getComputedStyle(el).backgroundImage];
    assert.deepEqual(await tile("Blank").evaluate(look), ["fabric", "rgb(69, 26, 3)", "linear-gradient(135deg, rgb(251, 191, 36), rgb(217, 119, 6))"]);
    assert.deepEqual(await tile("One").evaluate(look), ["vanilla", "rgb(236, 253, 245)", "linear-gradient(135deg, rgb(16, 185, 129), rgb(4, 120, 87))"]);
    await shot(page, "home-library-en");

    await page.getByTestId("library-group").selectOption("version");
    assert.deepEqual(await page.getByTestId("library-group-heading").allInnerTexts(), ["1.20.10 1", "1.20.1 1", "1.20 1", "24w14a 1", "? 1"]);
    await page.getByTestId("library-filter-modded").click();
    assert.deepEqual(await cardNames(page), ["Blank"]);
    await page.getByTestId("library-filter-all").click();
    await page.getByTestId("library-search").fill("24W");
    assert.deepEqual(await cardNames(page), ["Snap"]);
    await page.getByTestId("library-search").fill("nothing like it");
    await page.getByText("No instance matches your search.").waitFor();

    // The wide variant on the instances view starts with its own view state.
    await page.getByTestId("rail-instances").click();
    await page.getByTestId("instance-card").first().waitFor();
    await shot(page, "instances-en");
    await page.getByTestId("instance-card").filter({ hasText: "One" }).getByTestId("instance-card-open").click();
    await page.getByTestId("instance-page-name").filter({ hasText: "One" }).waitFor();
    const overview = page.getByTestId("instance-overview");
    await overview.getByText("Minecraft 1.20.1").waitFor();
    await overview.getByText("Install required").waitFor();
    await overview.getByText("Not yet played").waitFor();
    await overview.getByText("Integrity not checked").waitFor();
    await shot(page, "instance-overview-en");
    // The configuration rows open the Settings tab.
    await overview.getByRole("button", { name: /Memory/ }).click();
    await page.getByTestId("instance-settings").waitFor();
    await shot(page, "instance-settings-en");
    assert.deepEqual(problems, []);
  });

  it("plays with an offline account from Home, shows it running, and the history records the run", async () => {
    const { page, problems } = await open("en", gameFiles(), {}, [], "Steve_1");
    const card = page.getByTestId("instance-card").filter({ hasText: "Game" });
    await card.hover();
    await card.getByTestId("instance-card-play").click();
    // The running pill and the card's Stop show while the game runs.
    await page.getByTestId("running-pill").filter({ hasText: "1 running" }).waitFor();
    await card.getByTestId("instance-card-stop").waitFor();
    await page.getByTestId("running-pill").click();
    await page.getByTestId("running-popover").getByText("Game").waitFor();
    await shot(page, "home-running-en");
    await page.keyboard.press("Escape");
    await page.getByTestId("running-pill").filter({ hasText: "No instances running" }).waitFor();
    await card.getByText(/Played today/).waitFor();

    // Jump in offers the instance's world.
    await page.getByTestId("jump-in").getByText("Island").waitFor();
    // Its middle text is the instance's loader and game version.
    assert.match(await page.getByTestId("jump-in-world-version").innerText(), /^(Vanilla|Fabric|Quilt|Forge|NeoForge) \S+$/);
    // Its list height steps with the keys, stays within bounds, and Home brings back the natural height.
    const handle = page.getByTestId("jump-in-resize");
    await handle.focus();
    for (let i = 0; i < 30; i++) await page.keyboard.press("ArrowDown");
    assert.equal(await page.evaluate(() => localStorage.getItem("quarnel.ui.jumpInHeight")), "640");
    await page.keyboard.press("Home");
    assert.equal(await page.evaluate(() => localStorage.getItem("quarnel.ui.jumpInHeight")), null);

    await card.getByTestId("instance-card-open").click();
    await page.getByTestId("overview-exit").filter({ hasText: "Game closed" }).waitFor();
    await page.getByTestId("overview-playtime").getByText("1 session", { exact: false }).waitFor();
    // A second run goes straight into the world from the play menu.
    await page.getByTestId("instance-play-worlds").click();
    await page.getByTestId("play-world").filter({ hasText: "Island" }).click();
    await page.getByTestId("instance-stop").waitFor();
    await page.getByTestId("instance-play").waitFor();
    await page.getByTestId("overview-playtime").getByText("2 sessions", { exact: false }).waitFor();
    // The launch pad's Play is the same split button: its menu offers the world too.
    await page.getByRole("button", { name: "Collapse to mini mode" }).click();
    const pad = page.getByTestId("launch-pad");
    await pad.getByTestId("play-worlds").click();
    await page.getByTestId("play-world").filter({ hasText: "Island" }).waitFor();
    await shot(page, "launch-pad-worlds-en");
    // Escape gives the focus back to Play; ArrowUp there opens the menu on its last world.
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => document.activeElement?.getAttribute("data-testid") === "play");
    await page.keyboard.press("ArrowUp");
    await page.getByRole("menu", { name: "Launch into a world" }).locator(".item.active").filter({ hasText: "Island" }).waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "Expand to full window" }).click();
    await page.getByTestId("instance-page").waitFor();
    // The Logs viewer's History side.
    await page.getByTestId("instance-logs").click();
    await page.getByTestId("logs-view-history").click();
    const history = page.getByTestId("history-view");
    await page.waitForFunction(() => document.querySelectorAll("[data-testid=history-entry]").length === 2);
    await history.getByTestId("history-entry").filter({ hasText: "Closed normally" }).first().waitFor();
    await history.getByTestId("history-filter-content").click();
    await history.getByText("Nothing recorded for this instance yet.", { exact: false }).waitFor();
    await history.getByTestId("history-filter-all").click();
    await shot(page, "instance-history-en");
    assert.deepEqual(problems, []);
  });

  for (const [language, label] of [["en", "Launch into a world"], ["ru", "Запустить в мир"]]) {
    it(`opens Play's world menu while the pointer rests on it, closes it when the pointer leaves, and keeps a long list above the window's bottom (${language})`, async () => {
      const files = gameFiles();
      for (let i = 1; i <= 30; i++) files[`instances/Game/.minecraft/saves/World ${String(i).padStart(2, "0")}/level.dat`] = "not read";
      const { page, problems } = await open(language, files);
      await page.getByTestId("instance-card").filter({ hasText: "Game" }).getByTestId("instance-card-open").click();
      await page.getByTestId("instance-play-worlds").waitFor();
      const menu = page.getByRole("menu", { name: label });
      await page.getByTestId("instance-play").hover();
      await menu.waitFor();
      const geometry = () => page.evaluate(() => {
        const m = document.querySelector("[role=menu]").getBoundingClientRect();
        const split = document.querySelector("[data-testid=instance-play]").parentElement.getBoundingClientRect();
        const el = document.querySelector("[role=menu]");
        return { top: m.top, bottom: m.bottom, left: m.left, width: m.width, under: split.bottom, splitLeft: split.left, splitWidth: split.width, scrolls: el.scrollHeight > el.clientHeight };
      });
      const g = await geometry();
      // It hangs under the button at its width and scrolls rather than moving up.
      assert.ok(g.top >= g.under && g.top <= g.under + 8, `menu top ${g.top} under the button's bottom ${g.under}`);
      assert.equal(Math.round(g.left), Math.round(g.splitLeft));
      assert.ok(Math.abs(g.width - g.splitWidth) < 1, `menu width ${g.width}, button ${g.splitWidth}`);
      assert.ok(g.bottom <= 800 - 8 + 0.5, `menu bottom ${g.bottom}`);
      assert.equal(g.scrolls, true);
      // The pointer goes down into the list and picks out a world there; the menu stays.
      await menu.getByTestId("play-world").filter({ hasText: "World 03" }).hover();
      await menu.locator(".item.active").filter({ hasText: "World 03" }).waitFor();
      await page.screenshot({ path: join(shots, `play-world-menu-${language}.png`) });
      // Leaving the button and the menu closes it.
      await page.getByTestId("instance-page-name").hover();
      await menu.waitFor({ state: "detached" });
      // Opened from the keyboard, a press outside closes it, and the pressed field keeps the focus.
      await page.getByTestId("instance-play").focus();
      await page.keyboard.press("ArrowDown");
      await menu.locator("[role=menuitem]").first().and(menu.locator(".item.active")).waitFor();
      await page.getByRole("tab", { name: language === "en" ? "Overview" : "Обзор" }).click();
      await menu.waitFor({ state: "detached" });
      assert.deepEqual(problems, []);
    });
  }

  it("verifies and repairs a corrupted library from the Settings tab", async () => {
    const files = gameFiles();
    files["libraries/quarnel/testlib/1.0/testlib-1.0.jar"] = "broken";
    const { quarnel, page, problems } = await open("en", files);
    await page.getByTestId("instance-card").filter({ hasText: "Game" }).getByTestId("instance-card-open").click();
    await page.getByRole("tab", { name: "Settings" }).click();
    const section = page.getByTestId("integrity-section");
    await section.getByText("Integrity not checked").waitFor();
    await section.getByTestId("integrity-verify").click();
    await page.getByText("Game: 1 integrity problem").waitFor();
    const result = section.getByTestId("integrity-result");
    await result.getByText("1 corrupt, 0 missing").waitFor();
    await section.getByRole("button", { name: "Verify again" }).waitFor();
    await shot(page, "instance-integrity-en");
    // The Overview counts it as something that needs attention.
    await page.getByRole("tab", { name: "Overview" }).click();
    await page.getByTestId("attention").getByText("1 integrity problem").waitFor();
    await page.getByTestId("attention").getByRole("button", { name: "View" }).click();
    await section.getByTestId("integrity-repair").click();
    await page.getByText("Game: repaired").waitFor();
    await section.getByText("All files OK").waitFor();
    assert.deepEqual(readFileSync(join(quarnel.dataRoot, "libraries/quarnel/testlib/1.0/testlib-1.0.jar")), game.library);
    // The check's and the repair's notices sit over the page's header buttons; a player closes
    // them first (one may go by itself meanwhile).
    for (const close of await page.getByTestId("toast").locator(".head button").all()) {
      await close.click({ timeout: 2000 }).catch(() => {});
    }
    await page.getByTestId("instance-logs").click();
    await page.getByTestId("logs-view-history").click();
    await page.getByTestId("history-entry").filter({ hasText: "Files repaired" }).waitFor();
    assert.deepEqual(problems, []);
  });

  it("tells at start what an interrupted change undid or set aside, once, in English and Russian", async () => {
    // What the start-up recovery found is answered here: making an update die half-way is the
    // back end's own test. Opening the kept folder goes to the program, which has no such folder.
    const report = [
      { instance_id: "Game", instance_name: "Game", operation: { kind: "update" }, outcome: { kind: "restored" } },
      { instance_id: "Game", instance_name: "Game", operation: { kind: "data_copy", source: "Old" }, outcome: { kind: "incomplete", folder: "/data/instances/Game/quarnel/left-over" } },
      { instance_id: "Game", instance_name: "Game", operation: { kind: "data_copy", source: "Old" }, outcome: { kind: "kept_aside", folder: "/data/instances/Game/replaced-2026-01-02" } },
    ];
    const words = {
      en: {
        restored: 'An update of "Game" was interrupted last time; it was undone and the profile is as it was.',
        incomplete: 'An interrupted copy of data into "Game" could not be fully undone; what could not go back is kept in /data/instances/Game/quarnel/left-over.',
        kept: 'Files that an earlier copy of data replaced in "Game" were moved to the folder "replaced-2026-01-02".',
        open: "Open folder", failed: "Couldn't open the folder.",
      },
      ru: {
        restored: "Обновление «Game» в прошлый раз было прервано; оно отменено, и сборка осталась прежней.",
        incomplete: "Прерванное копирование данных в «Game» не удалось отменить полностью; то, что не удалось вернуть, сохранено в /data/instances/Game/quarnel/left-over.",
        kept: "Файлы, которые заменило прежнее копирование данных в «Game», перенесены в папку «replaced-2026-01-02».",
        open: "Открыть папку", failed: "Не удалось открыть папку.",
      },
    };
    for (const language of ["en", "ru"]) {
      const w = words[language];
      const asked = [];
      const opened = [];
      const { page, problems } = await openQuarnel(shared, {
        language, files: { "instances/Game/instance.json": instanceJson("Game") }, viewport: { width: 1280, height: 800 }, ready: "home-view", refusals: true,
        route: async (p) => {
          await p.route("**/ipc/take_update_recovery_report", (r) => (asked.push(1), r.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(report) })));
          p.on("request", (r) => r.url().includes("/ipc/open_kept_folder") && opened.push(JSON.parse(r.postData() ?? "{}")));
        },
      });
      const toast = (text) => page.getByTestId("toast").filter({ hasText: text });
      // The newest notice shows first; the earlier ones come into view as the player closes it.
      const kept = toast(w.kept);
      await kept.waitFor();
      await page.screenshot({ path: join(shots, `recovery-notices-${language}.png`) });
      // The folder goes by its own name, not the full path the report carries.
      await kept.getByRole("button", { name: w.open }).click();
      const failed = toast(w.failed);
      await failed.waitFor();
      assert.deepEqual(opened.map((o) => [o.instanceId, o.name]), [["Game", "replaced-2026-01-02"]]);
      await page.screenshot({ path: join(shots, `recovery-open-failed-${language}.png`) });
      await failed.locator(".head button").click();
      const incomplete = toast(w.incomplete);
      await incomplete.waitFor();
      assert.equal(await incomplete.getAttribute("role"), "alert");
      await incomplete.locator(".head button").click();
      await toast(w.restored).waitFor();
      // Asked once per page: going to another screen and back asks nothing more.
      await page.getByTestId("rail-instances").click();
      await page.getByTestId("rail-home").click();
      await page.getByTestId("home-view").waitFor();
      assert.equal(asked.length, 1);
      assert.deepEqual(problems.filter((p) => !p.includes("status of 400")), []);
    }
  });

  it("makes a desktop shortcut from the actions menu and from the Settings tab", async () => {
    // Shortcuts land in HOME/Desktop: the test's own home.
    const home = mkdtempSync(join(tmpdir(), "quarnel-home-"));
    running.add(async () => rmSync(home, { recursive: true, force: true }));
    const files = { ...gameFiles(), "instances/Game/.minecraft/servers.dat": serversDat([["", "nameless.example"], ["Play Here", "play.example.net:25570"]]) };
    const { quarnel, page, problems } = await open("en", files, { HOME: home, XDG_CONFIG_HOME: join(home, ".config") });
    // Headless has no file manager: the "Open folder" action is answered here, the way the window would.
    const revealed = [];
    await page.route((url) => decodeURIComponent(url.pathname) === "/ipc/plugin:opener|reveal_item_in_dir", async (route) => {
      revealed.push(JSON.parse(route.request().postData() ?? "{}"));
      await route.fulfill({ status: 200, contentType: "application/json", body: "null" });
    });
    const card = page.getByTestId("instance-card").filter({ hasText: "Game" });
    await card.getByTestId("instance-card-menu").click();
    await page.getByTestId("instance-menu-create-shortcut").click();
    const dialog = page.getByTestId("shortcut-dialog");
    await dialog.getByText("Create a desktop shortcut").waitFor();
    await page.waitForFunction(() => document.querySelector("[data-testid=shortcut-name]")?.value === "Game");
    // Straight onto a saved server, listed by name and address (the address alone without a name).
    await dialog.getByTestId("shortcut-kind-server").check();
    assert.deepEqual(await dialog.getByTestId("shortcut-server").locator("option").allInnerTexts(), ["nameless.example", "Play Here — play.example.net:25570"]);
    await dialog.getByTestId("shortcut-server").selectOption("play.example.net:25570");
    await page.waitForFunction(() => /play\.example\.net/.test(document.querySelector("[data-testid=shortcut-name]")?.value ?? ""));
    await shot(page, "shortcut-server-en");
    await dialog.getByTestId("shortcut-create").click();
    await dialog.waitFor({ state: "detached" });
    const serverToast = page.getByTestId("toast").filter({ hasText: "Shortcut created:" });
    await serverToast.getByRole("button", { name: "Open folder" }).click();
    const desktop = join(home, "Desktop");
    const serverShortcut = join(desktop, readdirSync(desktop)[0]);
    assert.match(readFileSync(serverShortcut, "utf8"), /--launch \S+ --server play\.example\.net:25570/);
    assert.equal(revealed.length, 1);
    assert.equal(revealed[0].path, serverShortcut);
    rmSync(serverShortcut);

    await card.getByTestId("instance-card-menu").click();
    await page.getByTestId("instance-menu-create-shortcut").click();
    await page.waitForFunction(() => document.querySelector("[data-testid=shortcut-name]")?.value === "Game");
    // Straight into a world: the name follows the target until the user types.
    await dialog.getByTestId("shortcut-kind-world").check();
    await page.waitForFunction(() => document.querySelector("[data-testid=shortcut-name]")?.value === "Game - Island");
    await shot(page, "shortcut-world-en");
    await dialog.getByTestId("shortcut-create").click();
    await dialog.waitFor({ state: "detached" });
    await page.getByText(/Shortcut created: .*Game - Island/).waitFor();
    const world = readFileSync(join(desktop, readdirSync(desktop)[0]), "utf8");
    assert.match(world, /--launch \S+ --world Island/);

    await card.getByTestId("instance-card-menu").click();
    await page.getByTestId("instance-menu-create-shortcut").click();
    await page.waitForFunction(() => document.querySelector("[data-testid=shortcut-name]")?.value === "Game");
    await dialog.getByTestId("shortcut-name").fill("My: Game*");
    await shot(page, "shortcut-en");
    await dialog.getByTestId("shortcut-create").click();
    await dialog.waitFor({ state: "detached" });
    await page.getByText(/Shortcut created: .*My- Game/).waitFor();
    const made = readdirSync(desktop).filter((f) => f.startsWith("My- Game"));
    assert.equal(made.length, 1);
    assert.match(readFileSync(join(desktop, made[0]), "utf8"), /--launch \S+$/m);
    // The uid the shortcuts carry is stored with the instance.
    assert.ok(JSON.parse(readFileSync(join(quarnel.dataRoot, "instances/Game/instance.json"), "utf8")).uid);

    // The Settings tab offers the same dialog; a blank name cannot be created.
    await card.getByTestId("instance-card-open").click();
    await page.getByRole("tab", { name: "Settings" }).click();
    await page.getByTestId("settings-create-shortcut").click();
    await page.waitForFunction(() => document.querySelector("[data-testid=shortcut-name]")?.value === "Game");
    await dialog.getByTestId("shortcut-name").fill("   ");
    await page.waitForFunction(() => document.querySelector("[data-testid=shortcut-create]")?.disabled === true);
    await dialog.getByTestId("shortcut-name").fill("Second");
    await dialog.getByTestId("shortcut-create").click();
    await dialog.waitFor({ state: "detached" });
    assert.equal(readdirSync(desktop).length, 3);
    assert.deepEqual(problems, []);
  });

  it("offers a world or server shortcut only where it can start one, in Russian", async () => {
    const home = mkdtempSync(join(tmpdir(), "quarnel-home-"));
    running.add(async () => rmSync(home, { recursive: true, force: true }));
    const ru = JSON.parse(readFileSync(join(import.meta.dirname, "..", "..", "src", "lib", "i18n", "locales", "ru.json"), "utf8")).shortcut;
    const files = { ...gameFiles(), "instances/Old/instance.json": instanceJson("Old", { name: "Old", mc_version: "1.16.5" }) };
    const { page, problems } = await open("ru", files, { HOME: home, XDG_CONFIG_HOME: join(home, ".config") });
    const dialog = page.getByTestId("shortcut-dialog");
    const openFor = async (name) => {
      const card = page.getByTestId("instance-card").filter({ hasText: name });
      await card.getByTestId("instance-card-menu").click();
      await page.getByTestId("instance-menu-create-shortcut").click();
      await dialog.getByText(ru.title).waitFor();
      await page.waitForFunction((n) => document.querySelector("[data-testid=shortcut-name]")?.value === n, name);
    };
    // Saved servers: none yet, so there is nothing to point the shortcut at.
    await openFor("Game");
    await dialog.getByTestId("shortcut-kind-server").check();
    await dialog.getByText(ru.noServers).waitFor();
    assert.equal(await dialog.getByTestId("shortcut-create").isDisabled(), true);
    await dialog.getByRole("button", { name: "Отмена" }).click();
    await dialog.waitFor({ state: "detached" });
    // A version before 1.20 cannot start straight into a world or onto a server.
    await openFor("Old");
    await dialog.getByText(ru.noQuickPlay).waitFor();
    assert.equal(await dialog.getByTestId("shortcut-kind-world").isDisabled(), true);
    assert.equal(await dialog.getByTestId("shortcut-kind-server").isDisabled(), true);
    assert.equal(await dialog.getByTestId("shortcut-kind-instance").isChecked(), true);
    assert.equal(await dialog.getByTestId("shortcut-create").isDisabled(), false);
    await shot(page, "shortcut-old-version-ru");
    assert.deepEqual(problems, []);
  });

  it("plays the launch a shortcut hands over, straight into its world, and names a shortcut whose instance is gone", async () => {
    const { quarnel, page, problems } = await open("en", gameFiles(), {}, ["--launch", GAME_UID, "--world", "Island"], "Steve_1");
    await page.getByTestId("running-pill").filter({ hasText: "1 running" }).waitFor();
    await page.getByTestId("running-pill").filter({ hasText: "No instances running" }).waitFor();
    const [, journal] = await quarnel.call("instance_journal_read", { instanceId: "Game", limit: 0 });
    assert.equal(journal.filter((e) => e.event.kind === "launch").length, 1);
    assert.deepEqual(problems, []);

    const gone = await open("en", gameFiles(), {}, ["--launch", "no-such-instance"]);
    // Said in the banner of the instance on screen, where a launch's own failures go.
    await gone.page.getByTestId("launch-problem-message").filter({ hasText: "That shortcut points at an instance that no longer exists." }).waitFor();
    assert.equal(await gone.page.getByTestId("running-pill").innerText(), "No instances running");
    await shot(gone.page, "shortcut-instance-gone-en");
  });

  it("pings the saved servers on Home, lists them on the servers page, adds and removes one, and joins from the quick-join dialog", async () => {
    const fx = await serverFixture();
    const { quarnel, page, problems } = await open("en", fx.files, fx.env, [], "Steve_1");
    // Jump in: the featured server first, then the saved ones (the upper-case copy too), each with its status.
    const jump = page.getByTestId("jump-in");
    const row = (address) => jump.locator(`[data-testid=jump-in-server][data-address="${address}"]`);
    await row(fx.featuredAddress).getByTestId("jump-in-status").filter({ hasText: "3 online" }).waitFor();
    await row(`127.0.0.1:${fx.alpha.port}`).getByTestId("jump-in-status").filter({ hasText: "5 online" }).waitFor();
    // A saved server's second line carries the active instance's picture and name.
    assert.equal(await row(`127.0.0.1:${fx.alpha.port}`).locator("[data-testid^=instance-avatar]").count(), 1);
    await row(`127.0.0.1:${fx.gone}`).getByTestId("jump-in-status").filter({ hasText: "No answer" }).waitFor();
    assert.equal(await jump.getByTestId("jump-in-server").count(), 4);
    // The MOTD is drawn from its JSON, markup as text, with the plain text as its accessible name.
    const motd = row(`127.0.0.1:${fx.alpha.port}`).getByTestId("motd");
    assert.equal(await motd.getAttribute("aria-label"), "Alpha <b>not bold</b> ~");
    assert.equal(await motd.locator("b").count(), 0);
    assert.equal(await motd.locator("span", { hasText: "<b>not bold</b>" }).evaluate((el) => getComputedStyle(el).color), "rgb(255, 136, 0)");
    // Drawn as in the game: white monospace on near-black, each line unwrapped, obfuscated runs blurred.
    assert.deepEqual(await motd.evaluate((el) => {
      const s = getComputedStyle(el);
      const line = getComputedStyle(el.querySelector(".line"));
      return [s.backgroundColor, s.color, s.fontSize, s.lineHeight, s.borderRadius, s.padding, line.whiteSpace,
        getComputedStyle(el.querySelector("[data-obfuscated]")).filter];
    }), ["rgb(27, 27, 27)", "rgb(255, 255, 255)", "12px", "16px", "4px", "2px 6px", "pre", "blur(1.2px)"]);
    // A legacy MOTD of three lines shows two.
    assert.equal(await row(fx.featuredAddress).getByTestId("motd").getAttribute("aria-label"), "Quarnel server\nsecond line");
    await shot(page, "home-servers-en");

    // The servers page: the featured card pinned first, the copy of it left out.
    await page.getByTestId("rail-servers").click();
    const tab = page.getByTestId("multiplayer-tab");
    const card = (address) => tab.locator(`[data-testid=server-card][data-address="${address}"]`);
    await card(`127.0.0.1:${fx.alpha.port}`).getByTestId("server-card-status").filter({ hasText: /^5\/20 online · \d+ ms$/ }).waitFor();
    await card(`127.0.0.1:${fx.gone}`).getByText("No answer").waitFor();
    assert.deepEqual(await tab.getByTestId("server-card").evaluateAll((cards) => cards.map((c) => c.dataset.address)),
      [fx.featuredAddress, `127.0.0.1:${fx.alpha.port}`, `127.0.0.1:${fx.gone}`]);
    await shot(page, "servers-multiplayer-en");
    // The headless program has no clipboard: a refused copy shows no tick; a copy that took does.
    const copyAlpha = card(`127.0.0.1:${fx.alpha.port}`).getByRole("button", { name: "Copy address" });
    const clipboardCall = (url) => decodeURIComponent(url.pathname) === "/ipc/clipboard_write_text";
    const seen = problems.length;
    const [refused] = await Promise.all([
      page.waitForResponse((r) => clipboardCall(new URL(r.url()))),
      page.waitForEvent("console", (m) => m.location().url.includes("/ipc/clipboard_write_text")),
      copyAlpha.click(),
    ]);
    assert.equal(refused.status(), 400);
    // The browser's own note on the refused call is no fault of the page.
    assert.ok(problems.slice(seen).every((p) => p.includes("status of 400")), problems.slice(seen).join("\n"));
    problems.splice(seen);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
    assert.equal(await tab.getByTestId("server-card-copied").count(), 0);
    await page.route(clipboardCall, (route) => route.fulfill({ status: 200, contentType: "application/json", body: "null" }));
    await copyAlpha.click();
    await card(`127.0.0.1:${fx.alpha.port}`).getByTestId("server-card-copied").getByText("Copied").waitFor();
    await page.unroute(clipboardCall);

    // Adding: the errors show only after the first press; then the new server is saved and pinged.
    await tab.getByRole("button", { name: "Add a server" }).click();
    await tab.getByTestId("add-server-address").fill("bad address");
    assert.equal(await tab.getByText("Enter a server name.").count(), 0);
    await tab.getByTestId("add-server-save").click();
    await tab.getByText("Enter a server name.").waitFor();
    await tab.getByText("Enter a valid server address (host or host:port).").waitFor();
    await shot(page, "servers-add-errors-en");
    await tab.getByTestId("add-server-name").fill("Beta");
    await tab.getByTestId("add-server-address").fill(` 127.0.0.1:${fx.beta.port} `);
    await tab.getByTestId("add-server-save").click();
    await card(`127.0.0.1:${fx.beta.port}`).waitFor();
    await tab.getByTestId("add-server-name").waitFor({ state: "detached" });
    // A new server has no status until the next sweep.
    await tab.getByTestId("ping-refresh").click();
    await card(`127.0.0.1:${fx.beta.port}`).getByTestId("server-card-status").filter({ hasText: /^0\/8 online/ }).waitFor();
    const listed = async () => (await quarnel.call("list_saved_servers", { instanceId: "Game" }))[1].map((s) => s.name);
    assert.deepEqual(await listed(), ["Alpha", "Quarnel again", "Gone", "Beta"]);

    // Removing asks first, then sends the row's stored index.
    await card(`127.0.0.1:${fx.gone}`).getByTestId("server-card-delete").click();
    await tab.getByTestId("server-card-confirm").getByText('Delete "Gone" from the list?').waitFor();
    await tab.getByTestId("server-card-delete-confirm").click();
    await card(`127.0.0.1:${fx.gone}`).waitFor({ state: "detached" });
    // The card can leave with a re-render before the file is written on a loaded machine.
    await eventually(async () => assert.deepEqual(await listed(), ["Alpha", "Quarnel again", "Beta"]));
    // Every ping said which server it was for.
    assert.ok(fx.alpha.requests.every((r) => r.host === "127.0.0.1" && r.port === fx.alpha.port && r.nextState === 1));
    assert.ok(fx.featured.requests.some((r) => r.host === "localhost"));

    // The quick-join dialog from the launch pad: the featured card and the rows with their status.
    await page.getByRole("button", { name: "Collapse to mini mode" }).click();
    await page.getByTestId("quick-join-open").click();
    const dialog = page.getByTestId("quick-join");
    await dialog.getByTestId("featured-server").getByText("3/50 online").waitFor();
    const qrow = (address) => dialog.locator(`[data-testid=quick-join-row][data-address="${address}"]`);
    await qrow(`127.0.0.1:${fx.alpha.port}`).getByTestId("quick-join-status").filter({ hasText: /^5\/20 · 1\.20\.4 · \d+ ms$/ }).waitFor();
    await qrow(`127.0.0.1:${fx.beta.port}`).getByTestId("quick-join-status").filter({ hasText: /^0\/8 · \d+ ms$/ }).waitFor();
    assert.equal(await dialog.getByTestId("quick-join-row").count(), 2);
    // The row says what a press does; its status line carries the server's MOTD.
    const tip = page.locator("#q-tooltip.shown");
    const alphaRow = qrow(`127.0.0.1:${fx.alpha.port}`);
    await alphaRow.getByTestId("quick-join-status").hover();
    await tip.getByText(/^Alpha/).waitFor();
    await dialog.getByRole("heading", { name: "Servers", exact: true }).hover();
    await tip.waitFor({ state: "hidden" });
    await alphaRow.getByText("Alpha", { exact: true }).hover();
    await tip.getByText("Copy address", { exact: true }).waitFor();
    await page.route(clipboardCall, (route) => route.fulfill({ status: 200, contentType: "application/json", body: "null" }));
    await alphaRow.getByText("Alpha", { exact: true }).click();
    await tip.getByText("Copied", { exact: true }).waitFor();
    await page.unroute(clipboardCall);
    // The mark goes after a moment, and the tooltip says Copy address again.
    await tip.getByText("Copy address", { exact: true }).waitFor();
    await shot(page, "quick-join-en");
    // A row whose entry changed in the file meanwhile is refused, the refusal is said, and the
    // list is read again.
    const alphaAddress = `127.0.0.1:${fx.alpha.port}`;
    assert.equal((await quarnel.call("remove_saved_server", { instanceId: "Game", index: 0, expectedAddress: alphaAddress }))[0], 200);
    await qrow(`127.0.0.1:${fx.beta.port}`).getByTestId("quick-join-delete").click();
    await dialog.getByText('Delete "Beta" from the list?').waitFor();
    const before = problems.length;
    await dialog.getByTestId("quick-join-delete-confirm").click();
    await page.getByText("The saved server list changed — reopen the dialog and try again.").first().waitFor();
    // The browser's own note on the refused call is no fault of the page.
    assert.ok(problems.slice(before).every((p) => p.includes("status of 400")), problems.slice(before).join("\n"));
    problems.splice(before);
    await qrow(alphaAddress).waitFor({ state: "detached" });
    assert.equal(await qrow(`127.0.0.1:${fx.beta.port}`).count(), 1);
    assert.deepEqual(await listed(), ["Quarnel again", "Beta"]);
    await shot(page, "quick-join-stale-delete-en");
    await dialog.getByRole("button", { name: "Close" }).last().click();
    await dialog.waitFor({ state: "detached" });

    // With pings switched off the dialog says so, shows no status and asks no server.
    assert.equal((await quarnel.call("app_settings_patch_general", { patch: { allow_server_ping: false } }))[0], 200);
    const asked = fx.alpha.requests.length;
    await page.getByTestId("quick-join-open").click();
    await dialog.getByTestId("ping-off").getByText("Server status is off — Quarnel is not contacting your servers.").waitFor();
    await dialog.getByTestId("featured-server").getByText(fx.featuredAddress).waitFor();
    assert.equal(await dialog.getByTestId("quick-join-row").count(), 1);
    assert.equal(await dialog.getByTestId("quick-join-status").count(), 0);
    assert.equal(fx.alpha.requests.length, asked);
    await shot(page, "quick-join-off-en");
    assert.deepEqual(problems, []);
  });

  it("shows the same screens in Russian", async () => {
    const fx = await serverFixture();
    const { page, problems } = await open("ru", fx.files, fx.env, [], "Steve_1");
    const home = page.getByTestId("home-view");
    await home.getByRole("heading", { name: "Главная" }).waitFor();
    await home.getByText("Библиотека").waitFor();
    await shot(page, "home-ru");
    const english = ["Library", "Search", "Never played", "Getting started", "Play", "Install", "Sort by"];
    const leftovers = (text) => english.filter((w) => text.includes(w));
    assert.deepEqual(leftovers(await page.locator("body").innerText()), []);

    await page.getByTestId("instance-card").filter({ hasText: "Game" }).getByTestId("instance-card-open").click();
    await page.getByTestId("instance-overview").getByText("Ещё не запускалась").waitFor();
    await shot(page, "instance-overview-ru");
    assert.deepEqual(leftovers(await page.locator("body").innerText()), []);
    await page.getByRole("tab", { name: "Настройки" }).click();
    await page.getByTestId("integrity-section").getByText("Целостность не проверялась").waitFor();
    await page.getByTestId("integrity-verify").click();
    await page.getByText("Game: целостность в порядке").waitFor();
    await shot(page, "instance-settings-ru");
    await page.getByTestId("instance-logs").click();
    await page.getByTestId("logs-view-history").click();
    await page.getByTestId("history-view").getByText("Для этой сборки пока ничего не записано", { exact: false }).waitFor();
    await shot(page, "instance-history-ru");
    await page.getByTestId("logs-close").click();
    await page.getByTestId("settings-create-shortcut").click();
    await page.getByTestId("shortcut-dialog").getByText("Что он будет запускать?").or(page.getByText("Имя ярлыка")).first().waitFor();
    await shot(page, "shortcut-ru");
    await page.keyboard.press("Escape");

    // The servers screens.
    await page.getByTestId("rail-home").click();
    await page.getByTestId("jump-in").getByText("3 в сети").first().waitFor();
    await page.getByTestId("rail-servers").click();
    const tab = page.getByTestId("multiplayer-tab");
    await tab.getByText(/^5\/20 в сети/).waitFor();
    await tab.getByText("Нет ответа").waitFor();
    await tab.getByRole("button", { name: "Добавить сервер" }).click();
    await tab.getByTestId("add-server-save").click();
    await tab.getByText("Введите название сервера.").waitFor();
    await shot(page, "servers-multiplayer-ru");
    const serverWords = ["Servers", "Saved servers", "online", "No answer", "Connect", "Add a server", "Refresh status", "Multiplayer", "Hosting"];
    const serverLeftovers = (text) => serverWords.filter((w) => text.includes(w));
    assert.deepEqual(serverLeftovers(await page.locator("body").innerText()), []);
    await page.getByRole("button", { name: "Свернуть в мини-режим" }).click();
    await page.getByTestId("quick-join-open").click();
    const dialog = page.getByTestId("quick-join");
    await dialog.getByTestId("featured-server").getByText("3/50 в сети").waitFor();
    await dialog.getByText(/^5\/20 · 1\.20\.4 · \d+ ms$/).waitFor();
    await dialog.locator("[data-testid=quick-join-row] .name").first().hover();
    await page.locator("#q-tooltip.shown").getByText("Копировать адрес", { exact: true }).waitFor();
    await shot(page, "quick-join-ru");
    assert.deepEqual(serverLeftovers(await dialog.innerText()), []);
    assert.deepEqual(problems, []);
  });
});
