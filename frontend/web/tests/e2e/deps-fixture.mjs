// A Fabric instance whose hand-placed jars break the dependency rules in known ways, ready to
// play: its version files are there, so Play reaches the dependency gate.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { createServer as createNetServer } from "node:net";
import { join } from "node:path";

/** A jar with the given entries, written by Python's zipfile; the same entries give the same bytes. */
export function jar(path, entries) {
  const r = spawnSync("python3", ["-c", "import sys, json, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\nfor k, v in json.loads(sys.argv[2]).items(): z.writestr(zipfile.ZipInfo(k, (2024, 1, 1, 0, 0, 0)), v)\nz.close()", path, JSON.stringify(entries)]);
  assert.equal(r.status, 0, String(r.stderr));
}

const fabric = (id, name, version, depends = {}) => ({ "fabric.mod.json": JSON.stringify({ schemaVersion: 1, id, name, version, depends }) });

export const LOADER = "0.16.0";

/** Data-root files: the instance, its version files and an offline account. */
export function depsFiles(language) {
  const id = `fabric-loader-${LOADER}-1.21.1`;
  return {
    "app.json": JSON.stringify({ general: { language } }),
    "account.json": JSON.stringify({ version: 3, accounts: [{ id: "of-1", kind: "offline", name: "Steve", uuid: "5627dd98-e6be-3c21-b8a8-e92344183641", expires_at: null }], active_id: "of-1" }),
    [`versions/${id}/${id}.json`]: JSON.stringify({ id, inheritsFrom: "1.21.1", mainClass: "net.fabricmc.loader.impl.launch.knot.KnotClient" }),
    "versions/1.21.1/1.21.1.jar": "not a real client",
    "instances/deps/instance.json": JSON.stringify({ id: "deps", name: "Deps Pack", mc_version: "1.21.1", loader: "fabric", loader_version: LOADER, max_heap_mb: 1024, extra_jvm_args: "", created_unix_ms: 1700000000000 }),
  };
}

/**
 * The jars: Core Lib is needed by Alpha and Beta; Gamma needs Helper, which is switched off;
 * Epsilon needs a Core Lib the instance doesn't have (`withRange`).
 */
export function depsJars(dataRoot, { withRange = true } = {}) {
  const mods = join(dataRoot, "instances", "deps", ".minecraft", "mods");
  mkdirSync(mods, { recursive: true });
  jar(join(mods, "corelib.jar"), fabric("corelib", "Core Lib", "2.0.0"));
  jar(join(mods, "alpha.jar"), fabric("alpha", "Alpha", "1.0.0", { corelib: ">=1.0.0" }));
  jar(join(mods, "beta.jar"), fabric("beta", "Beta", "1.0.0", { corelib: "*" }));
  jar(join(mods, "gamma.jar"), fabric("gamma", "Gamma", "1.0.0", { helper: "*" }));
  jar(join(mods, "helper.jar.disabled"), fabric("helper", "Helper", "1.0.0"));
  if (withRange) jar(join(mods, "epsilon.jar"), fabric("epsilon", "Epsilon", "1.0.0", { corelib: ">=3.0.0 <4.0.0" }));
  return mods;
}

/** One jar that needs Fabric API, which the instance lacks. */
export function needsApiJar(dataRoot) {
  const mods = join(dataRoot, "instances", "deps", ".minecraft", "mods");
  mkdirSync(mods, { recursive: true });
  jar(join(mods, "needsapi.jar"), fabric("needsapi", "Needs API", "1.0.0", { "fabric-api": "*" }));
  return mods;
}

/**
 * The instance's jars for the catalogue cases: Core Lib 2.0.0 and Zeta come from Modrinth,
 * Epsilon needs Core Lib 3.x, and Theta needs Nickel, which no catalogue has.
 */
export function catalogueJars(dataRoot) {
  const dir = join(dataRoot, "instances", "deps");
  const mods = join(dir, ".minecraft", "mods");
  mkdirSync(mods, { recursive: true });
  mkdirSync(join(dir, "quarnel"), { recursive: true });
  jar(join(mods, "corelib.jar"), fabric("corelib", "Core Lib", "2.0.0"));
  jar(join(mods, "zeta.jar"), fabric("zeta", "Zeta", "1.0.0"));
  jar(join(mods, "epsilon.jar"), fabric("epsilon", "Epsilon", "1.0.0", { corelib: ">=3.0.0 <4.0.0" }));
  jar(join(mods, "theta.jar"), fabric("theta", "Theta", "1.0.0", { nickel: "*" }));
  const registered = (filename, project, number, name) => ({
    filename, sha1: sha1(join(mods, filename)), source: "modrinth", project_id: project, version_id: versionId(project, number),
    name, version_number: number, installed_at: "2026-01-01T00:00:00+00:00", enabled: true,
  });
  writeFileSync(join(dir, "quarnel", "installed-mods.json"), JSON.stringify({ version: 4, mods: [registered("corelib.jar", "corelib", "2.0.0", "Core Lib"), registered("zeta.jar", "zeta", "1.0.0", "Zeta")] }));
  return mods;
}

const sha1 = (path) => createHash("sha1").update(readFileSync(path)).digest("hex");
const versionId = (project, number) => `${project}${number.replace(/\D/g, "")}`;

/**
 * Modrinth as the program asks it, on 127.0.0.1: Core Lib has 4.0.0, 3.1.0 and 2.0.0; Zeta's
 * build requires Copper Lib, which the instance lacks; nothing else exists. `libraries` are the
 * projects listed in the library category.
 */
export async function startModrinth(scratch, { libraries = [] } = {}) {
  const projects = {
    corelib: { title: "Core Lib", builds: ["4.0.0", "3.1.0", "2.0.0"] },
    zeta: { title: "Zeta", builds: ["1.0.0"], requires: ["copper"] },
    copper: { title: "Copper Lib", builds: ["1.2.0", "1.1.0"] },
  };
  const files = {};
  const ids = {};
  for (const [id, p] of Object.entries(projects)) {
    for (const number of p.builds) {
      const path = join(scratch, `${id}-${number}.jar`);
      jar(path, fabric(id, p.title, number));
      files[`${id}-${number}.jar`] = readFileSync(path);
      ids[versionId(id, number)] = { id, number };
    }
  }
  const requests = [];
  let base = "";
  const version = (id, number) => {
    const file = files[`${id}-${number}.jar`];
    return {
      id: versionId(id, number), project_id: id, name: `${projects[id].title} ${number}`, version_number: number, game_versions: ["1.21.1"], loaders: ["fabric"],
      date_published: `2026-0${projects[id].builds.length - projects[id].builds.indexOf(number)}-01T00:00:00Z`, changelog: null, status: "listed", version_type: "release",
      files: [{ url: `${base}/cdn/${id}-${number}.jar`, filename: `${id}-${number}.jar`, hashes: { sha1: createHash("sha1").update(file).digest("hex") }, size: file.length, primary: true }],
      dependencies: (projects[id].requires ?? []).map((project_id) => ({ project_id, version_id: null, dependency_type: "required" })),
    };
  };
  const project = (id) => ({
    id, slug: id, title: projects[id].title, description: projects[id].title, body: projects[id].title, icon_url: null, downloads: 10, source_url: null, wiki_url: null,
    team: "Smith", gallery: [], loaders: ["fabric"], categories: libraries.includes(id) ? ["library"] : [], additional_categories: [],
  });
  const server = createServer((req, res) => {
    const url = new URL(req.url, "http://x");
    requests.push(`${req.method} ${url.pathname}${url.search}`);
    const json = (status, body) => (res.writeHead(status, { "Content-Type": "application/json" }), res.end(JSON.stringify(body)));
    const list = () => JSON.parse(url.searchParams.get("ids") ?? "[]");
    let m;
    if (url.pathname === "/v2/search") return json(200, { hits: [], total_hits: 0, offset: 0, limit: 20 });
    if ((m = /^\/v2\/project\/([^/]+)\/version$/.exec(url.pathname))) return projects[m[1]] ? json(200, projects[m[1]].builds.map((n) => version(m[1], n))) : json(404, {});
    if ((m = /^\/v2\/project\/([^/]+)$/.exec(url.pathname))) return projects[m[1]] ? json(200, project(m[1])) : json(404, {});
    if ((m = /^\/v2\/version\/([^/]+)$/.exec(url.pathname))) return ids[m[1]] ? json(200, version(ids[m[1]].id, ids[m[1]].number)) : json(404, {});
    if (url.pathname === "/v2/projects") return json(200, list().filter((id) => projects[id]).map(project));
    if (url.pathname === "/v2/versions") return json(200, list().filter((v) => ids[v]).map((v) => version(ids[v].id, ids[v].number)));
    if (url.pathname.startsWith("/v2/version_files")) {
      let body = "";
      req.on("data", (c) => (body += c));
      req.on("end", () => {
        const hashes = JSON.parse(body || "{}").hashes ?? [];
        const out = {};
        for (const [v, { id, number }] of Object.entries(ids)) {
          const built = version(id, number);
          if (hashes.includes(built.files[0].hashes.sha1)) out[built.files[0].hashes.sha1] = built;
        }
        json(200, out);
      });
      return;
    }
    if ((m = /^\/cdn\/(.+)$/.exec(url.pathname)) && files[m[1]]) return res.writeHead(200, { "Content-Type": "application/java-archive" }), res.end(files[m[1]]);
    json(404, { error: "not_found" });
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  base = `http://127.0.0.1:${server.address().port}`;
  return { base, requests, stop: () => new Promise((r) => server.close(r)) };
}

/** An address nothing listens on: catalogues without a network. */
export const closedAddress = () =>
  new Promise((r) => {
    const s = createNetServer().listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => r(`http://127.0.0.1:${port}`));
    });
  });
