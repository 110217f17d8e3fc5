// A stand-in CurseForge for the browser tests, speaking its v1 API as the program asks it:
// search by class, projects with descriptions, file lists per game version and loader, the
// batch lookups, the key check, and the files themselves on its CDN host. Every request is
// logged with the key it carried.
import { createHash } from "node:crypto";
import { createServer } from "node:http";

export const CLASS = { mod: 6, resource_pack: 12, shader: 6552 };
const LOADER_CODE = { forge: 1, fabric: 4, quilt: 5, neoforge: 6 };
const LOADER_NAME = { fabric: "Fabric", forge: "Forge", quilt: "Quilt", neoforge: "NeoForge" };

/**
 * `projects`: { id (number), name, slug, summary, classId, downloads, author, allowModDistribution, files: [{ id, name
 * (file name), bytes (Buffer), mc (game versions), loaders (e.g. ["fabric"]), restricted (no
 * download URL), requires (mod ids) }], screenshots: [{ url, title }] }.
 * Files are served at https://edge.forgecdn.net/files/<id>/<name>, which the program reaches
 * through its host map. Answers only requests that carry `key`.
 */
export async function startCurseForge({ key, projects }) {
  const requests = [];
  const byId = new Map(projects.map((p) => [p.id, p]));
  const fileRecord = (p, f) => ({
    id: f.id, modId: p.id, displayName: f.display ?? f.name, fileName: f.name, fileLength: f.bytes.length,
    hashes: [{ value: createHash("sha1").update(f.bytes).digest("hex"), algo: 1 }, { value: createHash("md5").update(f.bytes).digest("hex"), algo: 2 }],
    gameVersions: [...f.mc, ...(f.loaders ?? []).map((l) => LOADER_NAME[l])],
    downloadUrl: f.restricted ? null : `https://edge.forgecdn.net/files/${f.id}/${f.name}`,
    fileDate: f.date ?? "2026-01-01T00:00:00Z", isAvailable: true, releaseType: 1,
    dependencies: (f.requires ?? []).map((modId) => ({ modId, relationType: 3 })),
  });
  const modRecord = (p) => ({
    id: p.id, slug: p.slug, name: p.name, summary: p.summary, downloadCount: p.downloads ?? 1000, authors: [{ name: p.author ?? "Tinsmith" }],
    logo: null, dateModified: "2026-01-01T00:00:00Z", links: { websiteUrl: `https://www.curseforge.com/minecraft/mc-mods/${p.slug}` },
    screenshots: p.screenshots ?? [], categories: [], classId: p.classId,
    ...(p.allowModDistribution === undefined ? {} : { allowModDistribution: p.allowModDistribution }),
    latestFilesIndexes: p.files.flatMap((f) => (f.loaders ?? []).flatMap((l) => f.mc.map((mc) => ({ gameVersion: mc, modLoader: LOADER_CODE[l], fileId: f.id })))),
  });
  const server = createServer(async (req, res) => {
    const url = new URL(req.url, "http://x");
    const chunks = [];
    for await (const c of req) chunks.push(c);
    const body = chunks.length ? JSON.parse(Buffer.concat(chunks).toString() || "{}") : undefined;
    requests.push({ method: req.method, path: url.pathname, query: Object.fromEntries(url.searchParams), key: req.headers["x-api-key"] });
    const json = (status, value) => (res.writeHead(status, { "Content-Type": "application/json" }), res.end(JSON.stringify(value)));
    let m;
    if ((m = /^\/files\/(\d+)\/(.+)$/.exec(url.pathname))) {
      const file = projects.flatMap((p) => p.files).find((f) => f.id === Number(m[1]) && f.name === decodeURIComponent(m[2]) && !f.restricted);
      if (!file) return json(404, {});
      res.writeHead(200, { "Content-Type": "application/octet-stream" });
      return res.end(file.bytes);
    }
    if (req.headers["x-api-key"] !== key) return json(403, {});
    if (url.pathname === "/v1/games/432") return json(200, { data: { id: 432, name: "Minecraft", slug: "minecraft" } });
    if (url.pathname === "/v1/mods/search") {
      const q = (url.searchParams.get("searchFilter") ?? "").toLowerCase();
      const classId = Number(url.searchParams.get("classId") ?? 6);
      const mc = url.searchParams.get("gameVersion");
      const found = projects.filter((p) => p.classId === classId && p.name.toLowerCase().includes(q) && (!mc || p.files.some((f) => f.mc.includes(mc))));
      const index = Number(url.searchParams.get("index") ?? 0);
      const size = Number(url.searchParams.get("pageSize") ?? 50);
      const page = found.slice(index, index + size);
      return json(200, { data: page.map(modRecord), pagination: { index, pageSize: size, resultCount: page.length, totalCount: found.length } });
    }
    if ((m = /^\/v1\/mods\/(\d+)\/description$/.exec(url.pathname)) && byId.has(Number(m[1]))) return json(200, { data: `<p>${byId.get(Number(m[1])).summary}</p>` });
    if ((m = /^\/v1\/mods\/(\d+)\/files$/.exec(url.pathname)) && byId.has(Number(m[1]))) {
      const p = byId.get(Number(m[1]));
      const mc = url.searchParams.get("gameVersion");
      const loader = url.searchParams.get("modLoaderType");
      const files = p.files.filter((f) => (!mc || f.mc.includes(mc)) && (!loader || (f.loaders ?? []).some((l) => String(LOADER_CODE[l]) === loader)));
      return json(200, { data: files.map((f) => fileRecord(p, f)), pagination: { index: 0, pageSize: 50, resultCount: files.length, totalCount: files.length } });
    }
    if ((m = /^\/v1\/mods\/(\d+)$/.exec(url.pathname)) && byId.has(Number(m[1]))) return json(200, { data: modRecord(byId.get(Number(m[1]))) });
    if (url.pathname === "/v1/mods" && req.method === "POST") return json(200, { data: (body?.modIds ?? []).filter((id) => byId.has(id)).map((id) => modRecord(byId.get(id))) });
    if (url.pathname === "/v1/mods/files" && req.method === "POST") {
      const wanted = new Set(body?.fileIds ?? []);
      return json(200, { data: projects.flatMap((p) => p.files.filter((f) => wanted.has(f.id)).map((f) => fileRecord(p, f))) });
    }
    if (url.pathname.startsWith("/v1/fingerprints")) return json(200, { data: { exactMatches: [], exactFingerprints: [], installedFingerprints: [], unmatchedFingerprints: [] } });
    json(404, { error: "not_found" });
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const base = `http://127.0.0.1:${server.address().port}`;
  return {
    base,
    requests,
    /** The host map entries that send the program's CurseForge traffic here. */
    hostMap: `api.curseforge.com=${base},edge.forgecdn.net=${base},mediafilez.forgecdn.net=${base}`,
    stop: () => new Promise((r) => server.close(r)),
  };
}
