// Starts the real `quarnel --headless` on a fresh data root for one test and stops it after.
// Mojang's version list and the game services (profile, skins, capes) come from a local
// stand-in so nothing leaves the machine; a private keyring can hold the account's tokens.
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { chmodSync, cpSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { makePng } from "./png.mjs";

const web = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
export const quarnelBinary = resolve(web, process.env.QUARNEL_BIN ?? "../../build/src/quarnel");
/** The page that binary embeds: CMake builds it in the build tree beside `src/`. */
export const pageDir = resolve(web, process.env.QUARNEL_PAGE_DIR ?? join(dirname(quarnelBinary), "..", "frontend-web", "build"));

const MANIFEST = {
  latest: { release: "1.21.1", snapshot: "1.21.1" },
  versions: [{ id: "1.21.1", type: "release", url: "http://127.0.0.1/1.21.1.json", time: "2024-08-08T12:24:45+00:00", releaseTime: "2024-08-08T12:24:45+00:00", sha1: "0".repeat(40) }],
};

// Runs inside a private session bus: an unlocked GNOME Keyring, the bus address on the first
// line, then it waits until its input closes.
const KEYRING_SCRIPT = `mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR" || exit 1
printf 'quarnel-e2e' | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
daemon=$!
i=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do
  i=$((i + 1)); [ $i -gt 400 ] && { kill $daemon; exit 1; }; sleep 0.05
done
echo "$DBUS_SESSION_BUS_ADDRESS"
cat >/dev/null
kill $daemon
wait $daemon
`;

/**
 * A GNOME Keyring of its own in a private session bus, for a `quarnel` that keeps real secrets.
 * `store` and `lookup` reach it the way any Secret Service client does (secret-tool).
 */
export async function startKeyring() {
  const home = mkdtempSync(join(tmpdir(), "quarnel-e2e-keyring-"));
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "share"), XDG_CONFIG_HOME: join(home, "config"), XDG_RUNTIME_DIR: join(home, "run") };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  const child = spawn("dbus-run-session", ["--", "sh", "-c", KEYRING_SCRIPT], { env, stdio: ["pipe", "pipe", "ignore"] });
  const exited = new Promise((r) => child.on("exit", r));
  const address = await new Promise((res, rej) => {
    const timer = setTimeout(() => rej(new Error("the private keyring did not start")), 20000);
    createInterface({ input: child.stdout }).once("line", (line) => (clearTimeout(timer), res(line.trim())));
    exited.then(() => (clearTimeout(timer), rej(new Error("the private keyring ended before it started"))));
  });
  const tool = (args, input) => {
    const r = spawnSync("secret-tool", args, { env: { ...env, DBUS_SESSION_BUS_ADDRESS: address }, input, encoding: "utf8" });
    if (r.status !== 0 && args[0] === "store") throw new Error(`secret-tool ${args[0]} failed: ${r.stderr}`);
    return r.status === 0 ? r.stdout : undefined;
  };
  return {
    address,
    store: (service, user, secret) => void tool(["store", `--label=${service} ${user}`, "service", service, "user", user], secret),
    lookup: (service, user) => tool(["lookup", "service", service, "user", user]),
    async stop() {
      child.stdin.end();
      await exited;
      rmSync(home, { recursive: true, force: true });
    },
  };
}

/** The player's profile at the stand-in game services, as `GET /minecraft/profile` answers it. */
export const profileAt = (base) => ({
  id: "0123456789abcdef0123456789abcdef",
  name: "Steve",
  skins: [{ id: "s1", state: "ACTIVE", url: `${base}/textures/skin`, variant: "CLASSIC" }],
  capes: [{ id: "c1", state: "INACTIVE", url: `${base}/textures/cape`, alias: "Migrator" }],
});

const START_DEADLINE_MS = 60000;
const START_HARD_DEADLINE_MS = 180000;

/** The CPU time the process has used so far, in clock ticks (0 once it is gone). */
function cpuTicks(pid) {
  try {
    const fields = readFileSync(`/proc/${pid}/stat`, "utf8").replace(/^.*\) /, "").split(" ");
    return Number(fields[11]) + Number(fields[12]);
  } catch {
    return 0;
  }
}

/** Each thread's name, state and where it waits. */
function threadStates(pid) {
  const lines = [];
  try {
    for (const tid of readdirSync(`/proc/${pid}/task`)) {
      const read = (name) => readFileSync(`/proc/${pid}/task/${tid}/${name}`, "utf8").trim();
      const state = read("stat").replace(/^.*\) /, "").split(" ")[0];
      lines.push(`thread ${tid} ${read("comm")}: state ${state}, waiting in ${read("wchan") || "-"}`);
    }
  } catch (e) {
    lines.push(`(threads unreadable: ${e.message})`);
  }
  return lines;
}

/** The threads' states, then their stacks where gdb is at hand. */
function whatItDoes(pid) {
  const lines = threadStates(pid);
  const gdb = spawnSync("gdb", ["-p", String(pid), "-batch", "-nx", "-ex", "thread apply all bt 25"], { encoding: "utf8", timeout: 60000 });
  if (gdb.status === 0) lines.push(gdb.stdout.split("\n").filter((l) => /^(Thread|#)/.test(l)).join("\n"));
  return lines.join("\n");
}

/**
 * `files` are written under the data root before the start, e.g. { "app.json": "..." } or
 * { "instances/a/instance.json": "..." }. With `keyring` (from `startKeyring`) the program keeps
 * its secrets there. `env` adds to the program's environment, e.g. HOME for what lands on the
 * desktop; `args` to its command line, e.g. the launch a desktop shortcut carries. The first-run
 * tour is marked done unless `tour` is true, so it covers no other test's page. The start-up
 * update check is switched off unless `updateCheck` is true: a test build has no release host,
 * so the page's check would be refused.
 * Returns the page URL, the home and data root, `call` for commands made outside the page,
 * `services` (every request the stand-in game services got: method, path, headers, body),
 * `restarted` (the URL the program prints after it restarts itself) and `stop`.
 */
export async function startQuarnel({ files = {}, keyring, env = {}, args = [], tour = false, updateCheck = false } = {}) {
  const home = mkdtempSync(join(tmpdir(), "quarnel-e2e-"));
  // Every folder the program writes to is the run's own, never the user's (nor CI's compiler
  // cache in XDG_CACHE_HOME).
  const dirs = {
    XDG_DATA_HOME: join(home, "data"), XDG_STATE_HOME: join(home, "state"), XDG_CONFIG_HOME: join(home, "config"),
    XDG_CACHE_HOME: join(home, "cache"), XDG_RUNTIME_DIR: join(home, "run"),
  };
  for (const dir of Object.values(dirs)) mkdirSync(dir, { mode: 0o700 });
  const dataRoot = join(dirs.XDG_DATA_HOME, "com.quarnel.app");
  // A default folder that holds data is the root; without it a writable folder beside the binary
  // would become a portable root that every later run shares.
  mkdirSync(join(dataRoot, "instances"), { recursive: true });
  for (const [name, text] of Object.entries(files)) {
    mkdirSync(dirname(join(dataRoot, name)), { recursive: true });
    writeFileSync(join(dataRoot, name), text);
  }

  const services = [];
  const meta = createServer(async (req, res) => {
    if (req.url.startsWith("/services/") || req.url === "/profile") {
      const chunks = [];
      for await (const c of req) chunks.push(c);
      services.push({ method: req.method, path: req.url, headers: req.headers, body: Buffer.concat(chunks) });
      res.writeHead(200, { "Content-Type": "application/json" });
      return res.end(JSON.stringify(profileAt(metaUrl)));
    }
    if (req.url.startsWith("/textures/")) {
      res.writeHead(200, { "Content-Type": "image/png" });
      return res.end(req.url === "/textures/cape" ? makePng(64, 32, [90, 30, 30, 255]) : makePng(64, 64, [200, 120, 60, 255]));
    }
    const found = req.url === "/manifest.json";
    res.writeHead(found ? 200 : 404, { "Content-Type": "application/json" });
    res.end(found ? JSON.stringify(MANIFEST) : "{}");
  });
  await new Promise((r) => meta.listen(0, "127.0.0.1", r));
  const metaUrl = `http://127.0.0.1:${meta.address().port}`;

  const child = spawn(quarnelBinary, ["--headless", ...args], {
    env: {
      ...process.env,
      ...dirs,
      QUARNEL_EXTRA_ALLOWED_HOSTS: "127.0.0.1",
      QUARNEL_MANIFEST_URL_OVERRIDE: `${metaUrl}/manifest.json`,
      QUARNEL_FABRIC_META_OVERRIDE: `${metaUrl}/fabric`,
      QUARNEL_QUILT_META_OVERRIDE: `${metaUrl}/quilt`,
      // Skin lookups for the account avatars stay local too (unknown profiles: no skin).
      QUARNEL_SESSIONSERVER_URL_OVERRIDE: `${metaUrl}/session`,
      QUARNEL_MC_SERVICES_BASE_OVERRIDE: `${metaUrl}/services`,
      QUARNEL_MC_PROFILE_URL_OVERRIDE: `${metaUrl}/profile`,
      ...(keyring ? { DBUS_SESSION_BUS_ADDRESS: keyring.address } : {}),
      ...env,
    },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const exited = new Promise((r) => child.on("exit", (code, signal) => r({ code, signal })));
  // `kept`: a failed test's folder, which gets the program's logs and its stderr.
  const stop = async (kept) => {
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
    const end = await exited;
    meta.close();
    if (kept) {
      const name = `quarnel-${child.pid}`;
      writeFileSync(join(kept, `${name}.stderr`), stderr);
      for (const file of readdirSync(home, { recursive: true }).filter((f) => f.endsWith(".log"))) {
        cpSync(join(home, file), join(kept, name, file));
      }
    }
    rmSync(home, { recursive: true, force: true });
    return end;
  };

  // A restart replaces the program in the same process, which prints its new URL.
  const urls = [];
  let urlSeen = () => undefined;
  createInterface({ input: child.stdout }).on("line", (line) => {
    const m = /^QUARNEL_URL=(\S+)$/.exec(line);
    if (m) (urls.push(m[1]), urlSeen());
  });
  // A start on a busy machine may be slow: it is waited for while the program lives, for a
  // minute, and past that while it still uses CPU. One that gives up says what it was doing.
  const nthUrl = (n) =>
    new Promise((res, rej) => {
      const started = Date.now();
      let cpu = cpuTicks(child.pid);
      // A slow first start's threads at the first tick, told once it succeeds: evidence of what held it.
      let slow;
      const done = (f, v) => (clearInterval(timer), f(v));
      const check = () => {
        if (urls.length <= n) return false;
        if (slow) console.error(`quarnel printed its URL after ${Math.round((Date.now() - started) / 1000)} s; at ${slow}`);
        done(res, urls[n]);
        return true;
      };
      const timer = setInterval(() => {
        const now = cpuTicks(child.pid);
        const idle = now === cpu;
        cpu = now;
        if (n === 0) slow ??= `${Math.round((Date.now() - started) / 1000)} s its threads were:\n${threadStates(child.pid).join("\n")}`;
        if (Date.now() - started < START_DEADLINE_MS || (!idle && Date.now() - started < START_HARD_DEADLINE_MS)) return;
        // Timers run before the loop reads its pipes: after a long synchronous step in this
        // process a line already printed is still unread here. It is read before giving up.
        setImmediate(() => check() || done(rej, new Error(`quarnel printed no URL in ${Math.round((Date.now() - started) / 1000)} s; it was doing:\n${whatItDoes(child.pid)}\nstderr:\n${stderr}`)));
      }, 5000);
      urlSeen = check;
      check();
      exited.then(({ code, signal }) => done(rej, new Error(`quarnel ended (${code ?? signal}) before its URL:\n${stderr}`)));
    });
  const url = await nthUrl(0).catch(async (e) => {
    await stop();
    throw e;
  });

  /** Calls a command the way the page does; resolves to [status, value]. */
  async function call(name, args = {}, at = url) {
    const r = await fetch(new URL(`/ipc/${name}`, at), { method: "POST", headers: { "X-Quarnel-Token": new URL(at).searchParams.get("token"), "Content-Type": "application/json" }, body: JSON.stringify(args) });
    return [r.status, await r.json()];
  }
  if (!tour) await call("app_settings_mark_tour_completed", { version: "0.6.0" }).catch(() => undefined);
  if (!updateCheck) await call("app_settings_patch_general", { patch: { check_updates_on_startup: false } }).catch(() => undefined);

  /** The URL of the `n`th start after this one (1 = the first restart). */
  const restarted = (n = 1) => nthUrl(n);

  return { url, home, dataRoot, call, services, restarted, stop, stderr: () => stderr, alive: () => child.exitCode === null && child.signalCode === null };
}

/** The per-screen tours with their versions, marked seen so they cover no other test's page. */
export const CONTEXTUAL_TOURS = { instanceSettings: "v1", logs: "v4", modpacks: "v1", worlds: "v4", servers: "v2", serverManage: "v3", addons: "v2", serverAddons: "v1", l10n: "v1", overview: "v1", deps: "v1" };

/** Marks the per-screen tours of `areas` (all by default) seen in `page` before its scripts run. */
export const skipContextualTours = (page, areas = Object.keys(CONTEXTUAL_TOURS)) =>
  page.addInitScript((tours) => {
    for (const [area, version] of Object.entries(tours)) localStorage.setItem(`quarnel.tour.${area}.${version}.done`, "1");
  }, Object.fromEntries(areas.map((area) => [area, CONTEXTUAL_TOURS[area]])));

/**
 * A page on the program at `url` that records page errors and console errors (those matching
 * `ignoreConsole` aside, and with `refusals` the browser's note on a command that answered with
 * an error, which the page words itself); with `unserved` a command the back end does not serve
 * is a problem too. `locale` is the browser's. `route(page)` runs before the page loads (stand-ins
 * for single commands); the page waits for the element `ready` (a test id). The per-screen tours
 * count as seen unless `contextualTours` is true. The page is closed after the test through
 * `shared.running`.
 */
export async function openPage(shared, url, { viewport = { width: 1200, height: 760 }, locale = "en-US", route, ready = "content", ignoreConsole, refusals = false, unserved = false, contextualTours = false } = {}) {
  const page = await shared.browser.newPage({ viewport, locale });
  shared.running.add(() => page.close());
  const problems = [];
  page.on("pageerror", (e) => problems.push(String(e)));
  const refusal = (m) => refusals && m.location().url.includes("/ipc/") && / 400 /.test(m.text());
  page.on("console", (m) => m.type() === "error" && !ignoreConsole?.test(m.text()) && !refusal(m) && problems.push(m.text()));
  if (unserved) {
    page.on("response", async (r) => {
      const path = decodeURIComponent(new URL(r.url()).pathname);
      if (path.startsWith("/ipc/") && r.status() === 400 && (await r.text().catch(() => "")).includes("not found")) problems.push(`not served: ${path}`);
    });
  }
  await route?.(page);
  if (!contextualTours) await skipContextualTours(page);
  await page.goto(url);
  if (ready) await page.getByTestId(ready).waitFor();
  return { page, problems };
}

/**
 * The usual start of a browser test: `quarnel --headless` (with `startQuarnel`'s options) set to
 * `language`, then `openPage` on it (with its options). `prepare(quarnel)` runs before the page
 * opens. Both are stopped after the test through `shared.running`.
 */
export async function openQuarnel(shared, { language = "en", prepare, viewport, locale, route, ready, ignoreConsole, refusals, unserved, contextualTours, ...start } = {}) {
  const quarnel = await startQuarnel(start);
  shared.running.add(quarnel.stop);
  const [status] = await quarnel.call("app_settings_patch_general", { patch: { language } });
  if (status !== 200) throw new Error(`could not switch quarnel to ${language}`);
  await prepare?.(quarnel);
  const opened = await openPage(shared, quarnel.url, { viewport, locale, route, ready, ignoreConsole, refusals, unserved, contextualTours }).catch((e) => {
    // Whether the program was still there is the first question a failed open raises.
    e.message += `\nquarnel ${quarnel.alive() ? "was running" : "had ended"}; its stderr:\n${quarnel.stderr()}`;
    throw e;
  });
  return { quarnel, ...opened };
}

export const JAVA_HOME = "/usr/lib/jvm/java-17-openjdk-amd64";

/**
 * The tiny test game's jars (tests/support/tiny_game, compiled here): the client, a library its
 * main class loads, and a natives jar. `clientExtra` adds files to the client jar.
 */
export function tinyGameJars(clientExtra = {}) {
  const dir = mkdtempSync(join(tmpdir(), "quarnel-game-"));
  try {
    cpSync(join(web, "..", "..", "tests/support/tiny_game"), dir, { recursive: true });
    mkdirSync(join(dir, "nat"));
    writeFileSync(join(dir, "nat/libtestgame.so"), "not really a library");
    const run = (cmd, ...args) => execFileSync(join(JAVA_HOME, "bin", cmd), args, { cwd: dir, stdio: "pipe" });
    run("javac", "-d", "libc", "quarnel/testlib/Marker.java");
    run("jar", "cf", "lib.jar", "-C", "libc", ".");
    run("javac", "-cp", "libc", "-d", "gamec", "game/Main.java");
    for (const [name, text] of Object.entries(clientExtra)) writeFileSync(join(dir, "gamec", name), text);
    run("jar", "cf", "client.jar", "-C", "gamec", ".");
    run("jar", "cfM", "natives.jar", "-C", "nat", "libtestgame.so");
    return { client: readFileSync(join(dir, "client.jar")), library: readFileSync(join(dir, "lib.jar")), natives: readFileSync(join(dir, "natives.jar")) };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const sha1 = (b) => createHash("sha1").update(b).digest("hex");

/** The data root's files of the installed game version "1.20.4" made of `jars`; the game runs `sleepMs`. */
export function tinyGameFiles(jars, { sleepMs = 2500, record = {} } = {}) {
  const entry = (path, bytes) => ({ path, url: "", sha1: sha1(bytes), size: bytes.length });
  const version = {
    id: "1.20.4", mainClass: "game.Main", assets: "12",
    javaVersion: { component: "java-runtime-gamma", majorVersion: 17 },
    downloads: { client: { url: "", sha1: sha1(jars.client), size: jars.client.length } },
    libraries: [
      { name: "quarnel:testlib:1.0", downloads: { artifact: entry("quarnel/testlib/1.0/testlib-1.0.jar", jars.library) } },
      { name: "quarnel:natives:1.0", natives: { linux: "natives-linux" }, downloads: { classifiers: { "natives-linux": entry("quarnel/natives/1.0/natives-1.0-natives-linux.jar", jars.natives) } } },
    ],
    arguments: {
      jvm: ["-Djava.library.path=${natives_directory}", "-cp", "${classpath}"],
      game: ["--username", "${auth_player_name}", "--version", "${version_name}", "--sleepMs", String(sleepMs)],
    },
    ...record,
  };
  return {
    "versions/1.20.4/1.20.4.json": JSON.stringify(version),
    "versions/1.20.4/1.20.4.jar": jars.client,
    "libraries/quarnel/testlib/1.0/testlib-1.0.jar": jars.library,
    "libraries/quarnel/natives/1.0/natives-1.0-natives-linux.jar": jars.natives,
  };
}

/** A desktop whose opener finds no program for anything (xdg-open's status 3), for the file's `shared` run. */
export function openerWithoutPrograms(shared) {
  const bin = mkdtempSync(join(tmpdir(), "quarnel-e2e-opener-"));
  shared.running.add(() => rmSync(bin, { recursive: true, force: true }));
  writeFileSync(join(bin, "xdg-open"), "#!/bin/sh\nexit 3\n");
  chmodSync(join(bin, "xdg-open"), 0o755);
  return { PATH: `${bin}:${process.env.PATH}` };
}
