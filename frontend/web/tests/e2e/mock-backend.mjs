// A stand-in back end for what `quarnel --headless` cannot do without a window (ask before
// closing, refuse compact mode): the built files under the page's content security policy, the
// token-checked IPC endpoint with canned answers, and the event WebSocket for pushed events.
import { createHash, randomBytes } from "node:crypto";
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { extname, join, normalize } from "node:path";

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".json": "application/json", ".png": "image/png", ".woff2": "font/woff2", ".txt": "text/plain" };
const CSP = "default-src 'self'; script-src 'self'; style-src 'self'; font-src 'self'; img-src 'self' data:; connect-src 'self' ws://127.0.0.1:*; object-src 'none'; base-uri 'none'; frame-ancestors 'none'";

export async function startMockBackend(buildDir, answers = {}) {
  const token = randomBytes(32).toString("hex");
  const sockets = new Set();
  const general = { language: "en", compact_mode: false };
  const canned = {
    app_settings_get: () => [200, { general: { ...general } }],
    app_settings_patch_general: (a) => (Object.assign(general, a.patch), [200, { ...general }]),
    list_instances: () => [200, [{ id: "alpha", name: "Alpha", mc_version: "1.21.1", loader: "fabric", last_played_unix_ms: 1 }]],
    get_active_instance: () => [200, null],
    take_pending_intent: () => [200, null],
    shortcut_supported: () => [200, false],
    take_update_recovery_report: () => [200, []],
    app_version: () => [200, "0.28.0"],
    changelog_mark_seen: () => [200, null],
    app_close_ask_shown: () => [200, true],
    app_cancel_close: () => [200, null],
    tray_set_labels: () => [200, null],
    close_set_labels: () => [200, null],
    list_versions: () => [200, []],
    get_data_location: () => [200, { effective: "/data", configured: null, fell_back: false, fallback: null, default_dir: "/data", relocation: { kind: "idle" } }],
    window_set_compact: () => [200, null],
    window_set_expanded_floor: () => [200, null],
    featured_server: () => [200, { name: "", address: "" }],
    get_playtime: () => [200, { total_seconds: 0, session_count: 0, last_session_seconds: 0, last_session_unix_ms: null }],
    instance_quick_play_support: () => [200, false],
    list_world_names: () => [200, []],
    running_instances: () => [200, []],
    server_list: () => [200, []],
    ...answers,
  };
  // The first-run tour counts as done unless a case says otherwise, so it covers nothing the
  // stand-in cases look at.
  const settings = canned.app_settings_get;
  canned.app_settings_get = async (args) => {
    const [status, value] = await settings(args);
    return [status, status === 200 ? { onboarding: { tour_completed_version: "0.6.0" }, ...value } : value];
  };

  const server = createServer(async (req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    res.setHeader("X-Content-Type-Options", "nosniff");
    if (req.method === "POST" && url.pathname.startsWith("/ipc/")) {
      if (req.headers["x-quarnel-token"] !== token) return send(res, 401, '"Missing or wrong token"', "application/json");
      let body = "";
      for await (const chunk of req) body += chunk;
      const name = url.pathname.slice(5);
      const args = body ? JSON.parse(body) : {};
      const answer = canned[name];
      if (!answer) console.log(`mock back end: no answer for ${name}`);
      if (!answer) return send(res, 400, JSON.stringify(`Command ${name} not found`), "application/json");
      // An answer may be a promise: a busy back end, or a command held open while the page is looked at.
      const [status, value] = await answer(args);
      return send(res, status, JSON.stringify(value ?? null), "application/json");
    }
    if (req.method !== "GET") return send(res, 405, "", "text/plain");
    const path = normalize(url.pathname === "/" ? "/index.html" : url.pathname);
    let file = join(buildDir, path);
    let data = await readFile(file).catch(() => undefined);
    if (!data) {
      file = join(buildDir, "index.html");
      data = await readFile(file);
    }
    res.setHeader("Content-Security-Policy", CSP);
    send(res, 200, data, TYPES[extname(file)] ?? "application/octet-stream");
  });

  server.on("upgrade", (req, socket) => {
    const url = new URL(req.url, "http://127.0.0.1");
    if (url.pathname !== "/events" || url.searchParams.get("token") !== token) return socket.destroy();
    const accept = createHash("sha1").update(req.headers["sec-websocket-key"] + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").digest("base64");
    socket.write(`HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ${accept}\r\n\r\n`);
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
    socket.on("error", () => sockets.delete(socket));
    socket.on("data", () => {});
  });

  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const port = server.address().port;
  return {
    url: `http://127.0.0.1:${port}/?token=${token}`,
    /** Sends one event to every page, as the back end would. */
    emit(event, payload) {
      const text = Buffer.from(JSON.stringify({ event, payload }));
      const head = text.length < 126 ? Buffer.from([0x81, text.length]) : Buffer.from([0x81, 126, text.length >> 8, text.length & 255]);
      for (const s of sockets) s.write(Buffer.concat([head, text]));
    },
    close: () => new Promise((r) => {
      for (const s of sockets) s.destroy();
      server.close(r);
    }),
  };
}

function send(res, status, body, type) {
  res.writeHead(status, { "Content-Type": type });
  res.end(body);
}
