// A Fabric instance of Modrinth mods on 1.21.1 and a stand-in Modrinth (with Fabric's loader
// list and Mojang's version list) that answers the program the way the real services do: file
// hash lookups, a project's builds filtered by game version and loader, builds and projects by
// id, and real jars on the CDN with their true SHA-1 and SHA-512.
//
// Lumen 1.0.0 has a 1.1.0 for 1.21.1 and a 2.0.0 for 1.21.4, both needing Glow Lib, which the
// instance lacks. Rusty has no build past 1.21.1. Stone declares any 1.21 and is listed for
// 1.21.4 too. Brick's 1.1.0 comes from the CDN with one byte other than listed; Clay's 1.1.0
// file answers 500.
import { createHash } from "node:crypto";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { jar } from "./deps-fixture.mjs";

export const OLD_MC = "1.21.1";
export const NEW_MC = "1.21.4";
export const LOADERS = { [OLD_MC]: "0.16.0", [NEW_MC]: "0.16.9" };

export const PROJECTS = {
  LUMENmod: { slug: "lumen", title: "Lumen", modId: "lumen" },
  GLOWlib0: { slug: "glow-lib", title: "Glow Lib", modId: "glowlib", library: true },
  RUSTYmod: { slug: "rusty", title: "Rusty", modId: "rusty" },
  STONEmod: { slug: "stone", title: "Stone", modId: "stone" },
  BRICKmod: { slug: "brick", title: "Brick", modId: "brick" },
  CLAYmod0: { slug: "clay", title: "Clay", modId: "clay" },
};

const GLOW = "GLOWlib0";
// Newest first within a project, as Modrinth lists them.
const BUILDS = [
  { id: "LUMENv20", project: "LUMENmod", number: "2.0.0", mc: [NEW_MC], mcRange: "1.21.4", needs: [GLOW], date: "2026-04-01" },
  { id: "LUMENv11", project: "LUMENmod", number: "1.1.0", mc: [OLD_MC], mcRange: "1.21.1", needs: [GLOW], date: "2026-03-01" },
  { id: "LUMENv10", project: "LUMENmod", number: "1.0.0", mc: [OLD_MC], mcRange: "1.21.1", needs: [], date: "2026-01-01" },
  { id: "GLOWv100", project: GLOW, number: "1.0.0", mc: [OLD_MC, NEW_MC], mcRange: ">=1.21", needs: [], date: "2026-02-01" },
  { id: "RUSTYv10", project: "RUSTYmod", number: "1.0.0", mc: [OLD_MC], mcRange: "1.21.1", needs: [], date: "2026-01-01" },
  { id: "STONEv10", project: "STONEmod", number: "1.0.0", mc: [OLD_MC, NEW_MC], mcRange: ">=1.21", needs: [], date: "2026-01-01" },
  { id: "BRICKv11", project: "BRICKmod", number: "1.1.0", mc: [OLD_MC], mcRange: "1.21.1", needs: [], date: "2026-03-01", cdn: "other-bytes" },
  { id: "BRICKv10", project: "BRICKmod", number: "1.0.0", mc: [OLD_MC], mcRange: "1.21.1", needs: [], date: "2026-01-01" },
  { id: "CLAYv110", project: "CLAYmod0", number: "1.1.0", mc: [OLD_MC], mcRange: "1.21.1", needs: [], date: "2026-03-01", cdn: "500" },
  { id: "CLAYv100", project: "CLAYmod0", number: "1.0.0", mc: [OLD_MC], mcRange: "1.21.1", needs: [], date: "2026-01-01" },
];


export const fileName = (b) => `${PROJECTS[b.project].slug}-${b.number}.jar`;
export const build = (id) => BUILDS.find((b) => b.id === id);
export const sha1 = (bytes) => createHash("sha1").update(bytes).digest("hex");

/** Writes every build's jar under `scratch`; returns its bytes by build id. */
function makeJars(scratch) {
  const bytes = {};
  for (const b of BUILDS) {
    const p = PROJECTS[b.project];
    const depends = { fabricloader: ">=0.15", minecraft: b.mcRange };
    for (const need of b.needs) depends[PROJECTS[need].modId] = ">=1.0.0";
    const path = join(scratch, `${b.id}.jar`);
    jar(path, { "fabric.mod.json": JSON.stringify({ schemaVersion: 1, id: p.modId, name: p.title, version: b.number, environment: "*", depends }) });
    bytes[b.id] = readFileSync(path);
  }
  return bytes;
}

/**
 * Starts the stand-in on 127.0.0.1. Returns its `base`, `env` for `startQuarnel` (the host
 * map, Mojang's and Fabric's lists), `bytes` of each build's jar, every request in `requests`,
 * and `stop`.
 */
export async function startModrinth(scratch) {
  const bytes = makeJars(scratch);
  const requests = [];
  const version = (b) => {
    const body = bytes[b.id];
    return {
      id: b.id, project_id: b.project, author_id: "SMITHusr", name: `${PROJECTS[b.project].title} ${b.number}`, version_number: b.number,
      game_versions: b.mc, loaders: ["fabric"], version_type: "release", status: "listed", featured: false, downloads: 100,
      date_published: `${b.date}T10:00:00Z`, changelog: `Release ${b.number}.`,
      files: [{
        url: `https://cdn.modrinth.com/data/${b.project}/versions/${b.id}/${fileName(b)}`, filename: fileName(b), primary: true, size: body.length, file_type: null,
        hashes: { sha1: sha1(body), sha512: createHash("sha512").update(body).digest("hex") },
      }],
      dependencies: b.needs.map((project_id) => ({ project_id, version_id: null, file_name: null, dependency_type: "required" })),
    };
  };
  const project = (id) => ({
    id, slug: PROJECTS[id].slug, project_type: "mod", title: PROJECTS[id].title, description: `${PROJECTS[id].title} for Fabric.`, body: `# ${PROJECTS[id].title}`,
    icon_url: null, downloads: 1000, followers: 10, source_url: null, wiki_url: null, team: "SMITHtm0", gallery: [], loaders: ["fabric"],
    game_versions: [...new Set(BUILDS.filter((b) => b.project === id).flatMap((b) => b.mc))], client_side: "required", server_side: "optional",
    categories: PROJECTS[id].library ? ["library"] : ["decoration"], additional_categories: [], versions: BUILDS.filter((b) => b.project === id).map((b) => b.id),
  });
  const byHash = new Map(BUILDS.map((b) => [sha1(bytes[b.id]), b]));
  const listed = (projectId, loaders, games) =>
    BUILDS.filter((b) => b.project === projectId && (!loaders || loaders.includes("fabric")) && (!games || b.mc.some((mc) => games.includes(mc))));

  const server = createServer(async (req, res) => {
    const url = new URL(req.url, "http://x");
    const chunks = [];
    for await (const c of req) chunks.push(c);
    const body = chunks.length ? JSON.parse(Buffer.concat(chunks).toString()) : undefined;
    requests.push({ method: req.method, path: url.pathname, query: url.search, body });
    const json = (status, value) => (res.writeHead(status, { "Content-Type": "application/json" }), res.end(JSON.stringify(value)));
    const param = (name) => (url.searchParams.has(name) ? JSON.parse(url.searchParams.get(name)) : undefined);
    let m;
    if (req.method === "POST" && url.pathname === "/v2/version_files") {
      const out = {};
      for (const h of body.hashes) if (byHash.has(h)) out[h] = version(byHash.get(h));
      return json(200, out);
    }
    if (req.method === "POST" && url.pathname === "/v2/version_files/update_many") {
      const out = {};
      for (const h of body.hashes) if (byHash.has(h)) out[h] = listed(byHash.get(h).project, body.loaders, body.game_versions).map(version);
      return json(200, out);
    }
    if ((m = /^\/v2\/project\/([^/]+)\/version$/.exec(url.pathname))) {
      if (!PROJECTS[m[1]]) return json(404, { error: "not_found", description: "the requested route does not exist" });
      return json(200, listed(m[1], param("loaders"), param("game_versions")).map(version));
    }
    if ((m = /^\/v2\/project\/([^/]+)$/.exec(url.pathname))) return PROJECTS[m[1]] ? json(200, project(m[1])) : json(404, { error: "not_found" });
    if (url.pathname === "/v2/projects") return json(200, param("ids").filter((id) => PROJECTS[id]).map(project));
    if (url.pathname === "/v2/versions") return json(200, param("ids").map(build).filter(Boolean).map(version));
    if ((m = /^\/data\/[^/]+\/versions\/([^/]+)\/[^/]+$/.exec(url.pathname)) && build(m[1])) {
      const b = build(m[1]);
      if (b.cdn === "500") return res.writeHead(500, { "Content-Type": "text/plain" }), res.end("upstream storage error");
      const served = Buffer.from(bytes[b.id]);
      // The listed size, but one byte off.
      if (b.cdn === "other-bytes") served[served.length - 1] ^= 0xff;
      return res.writeHead(200, { "Content-Type": "application/java-archive", "Content-Length": served.length }), res.end(served);
    }
    if ((m = /^\/fabric\/v2\/versions\/loader\/([^/]+)$/.exec(url.pathname))) {
      const v = LOADERS[m[1]];
      if (!v) return json(200, []);
      return json(200, [{ loader: { separator: ".", build: Number(v.split(".").pop()), maven: `net.fabricmc:fabric-loader:${v}`, version: v, stable: true }, intermediary: { maven: `net.fabricmc:intermediary:${m[1]}`, version: m[1], stable: true } }]);
    }
    if (url.pathname === "/mojang/manifest.json") {
      const entry = (id, time) => ({ id, type: "release", url: `${base}/mojang/${id}.json`, time, releaseTime: time, sha1: "0".repeat(40) });
      return json(200, { latest: { release: NEW_MC, snapshot: NEW_MC }, versions: [entry(NEW_MC, "2024-12-03T10:12:57+00:00"), entry(OLD_MC, "2024-08-08T12:24:45+00:00")] });
    }
    json(404, { error: "not_found", description: "the requested route does not exist" });
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const base = `http://127.0.0.1:${server.address().port}`;
  return {
    base,
    bytes,
    requests,
    env: {
      QUARNEL_TEST_HOST_MAP: `api.modrinth.com=${base},cdn.modrinth.com=${base}`,
      QUARNEL_MANIFEST_URL_OVERRIDE: `${base}/mojang/manifest.json`,
      QUARNEL_FABRIC_META_OVERRIDE: `${base}/fabric`,
    },
    stop: () => new Promise((r) => server.close(r)),
  };
}

/** The instance record (a data-root file for `startQuarnel`). */
export const instanceFiles = () => ({
  "instances/fab/instance.json": JSON.stringify({ id: "fab", name: "Fabric Pack", mc_version: OLD_MC, loader: "fabric", loader_version: LOADERS[OLD_MC], max_heap_mb: 2048, extra_jvm_args: "", created_unix_ms: 1700000000000 }),
});

/** Places the jars of `installed` (build ids) and their registry rows in the instance; returns the mods folder. */
export function placeInstalled(dataRoot, bytes, installed) {
  const dir = join(dataRoot, "instances", "fab");
  const mods = join(dir, ".minecraft", "mods");
  mkdirSync(mods, { recursive: true });
  mkdirSync(join(dir, "quarnel"), { recursive: true });
  const rows = installed.map(build).map((b) => {
    writeFileSync(join(mods, fileName(b)), bytes[b.id]);
    return { filename: fileName(b), sha1: sha1(bytes[b.id]), source: "modrinth", project_id: b.project, version_id: b.id, name: PROJECTS[b.project].title, version_number: b.number, installed_at: "2026-01-02T00:00:00+00:00", enabled: true };
  });
  writeFileSync(join(dir, "quarnel", "installed-mods.json"), JSON.stringify({ version: 4, mods: rows }));
  return mods;
}

/** The instance's registry rows as the program left them. */
export const registryRows = (dataRoot) => JSON.parse(readFileSync(join(dataRoot, "instances", "fab", "quarnel", "installed-mods.json"), "utf8")).mods;
