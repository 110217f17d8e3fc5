// The dedicated-server browser tests' shared stand-ins: the stand-in server jar (tests/support/
// tiny_server, compiled once), a local mirror of the game's version list and of Paper's services
// serving it, texts of the locales, and a free port.
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { createServer } from "node:http";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer as createTcpServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

export const JAVA = "/usr/lib/jvm/java-17-openjdk-amd64/bin/java";
const here = dirname(fileURLToPath(import.meta.url));
const repo = join(here, "..", "..", "..", "..");
export const locales = Object.fromEntries(["en", "ru"].map((l) => [l, JSON.parse(readFileSync(join(here, "..", "..", "src/lib/i18n/locales", `${l}.json`), "utf8"))]));
/** A text of the locale by its key, with `{name}` values filled in. */
export const text = (language, key, values = {}) =>
  Object.entries(values).reduce((s, [k, v]) => s.replaceAll(`{${k}}`, String(v)), key.split(".").reduce((o, k) => o[k], locales[language]));

/** The stand-in server as a jar, built once. */
export const serverJar = (() => {
  const dir = mkdtempSync(join(tmpdir(), "quarnel-tiny-server-"));
  try {
    const bin = dirname(JAVA);
    execFileSync(join(bin, "javac"), ["-d", dir, "tiny/Server.java"], { cwd: join(repo, "tests/support/tiny_server"), stdio: "pipe" });
    execFileSync(join(bin, "jar"), ["cfe", join(dir, "server.jar"), "tiny.Server", "-C", dir, "tiny"], { stdio: "pipe" });
    return readFileSync(join(dir, "server.jar"));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
})();
export const sha1 = (b) => createHash("sha1").update(b).digest("hex");
const paperSha = createHash("sha256").update(serverJar).digest("hex");
const paperJarPath = `/v1/objects/${paperSha}/paper-1.20.4-497.jar`;

/** The game's version list with 1.20.4, whose server download is the stand-in; Paper's version
 * list and builds too, whose jar (the stand-in again) waits until `releasePaperJar()`. */
export async function gameMirror(running) {
  let base;
  let releasePaperJar;
  const paperJarReleased = new Promise((r) => (releasePaperJar = r));
  const version = () => JSON.stringify({
    id: "1.20.4", type: "release", mainClass: "net.minecraft.client.main.Main",
    javaVersion: { component: "java-runtime-gamma", majorVersion: 17 },
    downloads: { client: { url: `${base}/client.jar`, sha1: "0".repeat(40), size: 1 }, server: { url: `${base}/server.jar`, sha1: sha1(serverJar), size: serverJar.length } },
    libraries: [],
  });
  const http = createServer((req, res) => {
    if (req.url === "/manifest.json") {
      const v = version();
      res.writeHead(200, { "Content-Type": "application/json" });
      return res.end(JSON.stringify({ latest: { release: "1.20.4", snapshot: "1.20.4" }, versions: [{ id: "1.20.4", type: "release", url: `${base}/1.20.4.json`, time: "2023-12-07T12:56:20+00:00", releaseTime: "2023-12-07T12:56:20+00:00", sha1: sha1(v) }] }));
    }
    if (req.url === "/1.20.4.json") return res.writeHead(200, { "Content-Type": "application/json" }).end(version());
    if (req.url === "/server.jar") return res.writeHead(200, { "Content-Type": "application/java-archive" }).end(serverJar);
    if (req.url === "/v3/projects/paper") return res.writeHead(200, { "Content-Type": "application/json" }).end(JSON.stringify({ versions: { "1.20": ["1.20.4"] } }));
    if (req.url === "/v3/projects/paper/versions/1.20.4/builds") {
      const downloads = { "server:default": { url: `https://fill-data.papermc.io${paperJarPath}`, checksums: { sha256: paperSha } } };
      return res.writeHead(200, { "Content-Type": "application/json" }).end(JSON.stringify([{ id: 498, channel: "ALPHA", downloads }, { id: 497, channel: "STABLE", downloads }]));
    }
    if (req.url === paperJarPath) {
      return void paperJarReleased.then(() => res.writeHead(200, { "Content-Type": "application/java-archive" }).end(serverJar));
    }
    res.writeHead(404).end();
  });
  await new Promise((r) => http.listen(0, "127.0.0.1", r));
  base = `http://127.0.0.1:${http.address().port}`;
  running.add(() => (releasePaperJar(), new Promise((r) => http.close(r))));
  return { base, releasePaperJar };
}

/**
 * A port nothing listens on now, for a server started later. It is picked below the system's
 * range for outgoing connections: a port from that range may be taken by any connection made
 * meanwhile, and the server then finds it in use.
 */
export const freePort = () => new Promise((resolve, reject) => {
  const attempt = (left) => {
    const s = createTcpServer();
    s.once("error", () => (left > 0 ? attempt(left - 1) : reject(new Error("no free port below 32768"))));
    s.listen(20000 + Math.floor(Math.random() * 12000), "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  };
  attempt(50);
});
