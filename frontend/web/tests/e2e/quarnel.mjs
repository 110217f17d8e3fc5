// Starts the real `quarnel --headless` on a fresh data root for one test and stops it after.
// Mojang's version list comes from a local stand-in so nothing leaves the machine.
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

const web = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
export const quarnelBinary = resolve(web, process.env.QUARNEL_BIN ?? "../../build/src/quarnel");
/** The page that binary embeds: CMake builds it in the build tree beside `src/`. */
export const pageDir = resolve(web, process.env.QUARNEL_PAGE_DIR ?? join(dirname(quarnelBinary), "..", "frontend-web", "build"));

const MANIFEST = {
  latest: { release: "1.21.1", snapshot: "1.21.1" },
  versions: [{ id: "1.21.1", type: "release", url: "http://127.0.0.1/1.21.1.json", time: "2024-08-08T12:24:45+00:00", releaseTime: "2024-08-08T12:24:45+00:00", sha1: "0".repeat(40) }],
};

/**
 * `files` are written under the data root before the start, e.g. { "app.json": "..." } or
 * { "instances/a/instance.json": "..." }; `env` adds to the program's environment.
 * Returns the page URL, the data root, `call` for commands made outside the page, and `stop`.
 */
export async function startQuarnel({ files = {}, env = {} } = {}) {
  const home = mkdtempSync(join(tmpdir(), "quarnel-e2e-"));
  const dirs = { XDG_DATA_HOME: join(home, "data"), XDG_STATE_HOME: join(home, "state"), XDG_RUNTIME_DIR: join(home, "run") };
  for (const dir of Object.values(dirs)) mkdirSync(dir, { mode: 0o700 });
  const dataRoot = join(dirs.XDG_DATA_HOME, "com.quarnel.app");
  // A default folder that holds data is the root; without it a writable folder beside the binary
  // would become a portable root that every later run shares.
  mkdirSync(join(dataRoot, "instances"), { recursive: true });
  for (const [name, text] of Object.entries(files)) {
    mkdirSync(dirname(join(dataRoot, name)), { recursive: true });
    writeFileSync(join(dataRoot, name), text);
  }

  const meta = createServer((req, res) => {
    const found = req.url === "/manifest.json";
    res.writeHead(found ? 200 : 404, { "Content-Type": "application/json" });
    res.end(found ? JSON.stringify(MANIFEST) : "{}");
  });
  await new Promise((r) => meta.listen(0, "127.0.0.1", r));
  const metaUrl = `http://127.0.0.1:${meta.address().port}`;

  const child = spawn(quarnelBinary, ["--headless"], {
    env: {
      ...process.env,
      ...dirs,
      QUARNEL_EXTRA_ALLOWED_HOSTS: "127.0.0.1",
      QUARNEL_MANIFEST_URL_OVERRIDE: `${metaUrl}/manifest.json`,
      QUARNEL_FABRIC_META_OVERRIDE: `${metaUrl}/fabric`,
      QUARNEL_QUILT_META_OVERRIDE: `${metaUrl}/quilt`,
      // Skin lookups for the account avatars stay local too (unknown profiles: no skin).
      QUARNEL_SESSIONSERVER_URL_OVERRIDE: `${metaUrl}/session`,
      ...env,
    },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const exited = new Promise((r) => child.on("exit", (code, signal) => r({ code, signal })));
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
    const end = await exited;
    meta.close();
    rmSync(home, { recursive: true, force: true });
    return end;
  };

  const url = await new Promise((res, rej) => {
    const lines = createInterface({ input: child.stdout });
    const timer = setTimeout(() => rej(new Error(`quarnel printed no URL in time:\n${stderr}`)), 15000);
    lines.on("line", (line) => {
      const m = /^QUARNEL_URL=(\S+)$/.exec(line);
      if (m) (clearTimeout(timer), res(m[1]));
    });
    exited.then(({ code, signal }) => (clearTimeout(timer), rej(new Error(`quarnel ended (${code ?? signal}) before its URL:\n${stderr}`))));
  }).catch(async (e) => {
    await stop();
    throw e;
  });
  const token = new URL(url).searchParams.get("token");

  /** Calls a command the way the page does; resolves to [status, value]. */
  async function call(name, args = {}) {
    const r = await fetch(new URL(`/ipc/${name}`, url), { method: "POST", headers: { "X-Quarnel-Token": token, "Content-Type": "application/json" }, body: JSON.stringify(args) });
    return [r.status, await r.json()];
  }

  return { url, dataRoot, call, stop, stderr: () => stderr };
}
