// Stand-ins for the four modpack catalogues, speaking the APIs as the program reads them:
// Modrinth (search with facets, projects by id or slug, version lists), FTB (the popular and
// search id lists, one record per pack), ATLauncher (the one list of every pack) and CurseForge
// (the shared stand-in of curseforge.mjs, with modpack projects), and Modrinth's file CDN for
// the pack archives and the files they list. Every request is logged; an answer can be held back
// until the test lets it go.
import { createHash } from "node:crypto";
import { createServer } from "node:http";
import { startCurseForge } from "./curseforge.mjs";

const MODPACK_CLASS = 4471;
const day = (d) => `2026-0${d.month}-${String(d.day).padStart(2, "0")}T12:00:00Z`;

/** Modrinth modpacks: the second has a long title and a gallery; the third is Forge only. */
export const MODRINTH_PACKS = [
  {
    id: "MRsky001", slug: "sky-odyssey", title: "Sky Odyssey", author: "Aeronaut", downloads: 1234567, description: "Islands in the sky, airships and a long way down.",
    categories: ["adventure", "fabric"], gallery: [],
    body: "# Sky Odyssey\n\nBuild **airships** between floating islands.\n\n<script>alert(1)</script>",
    versions: [
      { id: "MRsky-v3", name: "Sky Odyssey 3.0", version_number: "3.0.0", game_versions: ["1.21.1"], loaders: ["fabric"], date_published: day({ month: 3, day: 1 }) },
      { id: "MRsky-v2", name: "Sky Odyssey 2.0", version_number: "2.0.0", game_versions: ["1.20.1"], loaders: ["fabric"], date_published: day({ month: 2, day: 1 }) },
      { id: "MRsky-v1", name: "Sky Odyssey 1.0", version_number: "1.0.0", game_versions: ["1.20.1"], loaders: ["fabric"], date_published: day({ month: 1, day: 1 }) },
    ],
  },
  {
    id: "MRcave02", slug: "deep-caves", title: "Deep Caves and Forgotten Mineshafts: The Complete Underground Expedition", author: "Spelunker", downloads: 1, description: "Every cave mod worth having, tuned to work together underground.",
    categories: ["adventure", "fabric", "quilt"],
    gallery: [1, 2, 3].map((n) => ({ url: `https://cdn.modrinth.com/data/MRcave02/images/${n}.png`, title: `Cavern ${n}`, featured: n === 1, ordering: n })),
    body: "## Underground\n\nA pack about caves.\n\n---\n\n| Depth | Ore |\n|---|---|\n| 12 | Iron |",
    versions: [{ id: "MRcave-v1", name: "Deep Caves 1.0", version_number: "1.0.0", game_versions: ["1.20.1", "1.20.2"], loaders: ["fabric", "quilt"], date_published: day({ month: 1, day: 5 }) }],
  },
  {
    id: "MRiron03", slug: "iron-age", title: "Iron Age", author: null, downloads: 5000, description: "Industry with Forge.",
    categories: ["technology", "forge"], gallery: [], body: "",
    versions: [{ id: "MRiron-v1", name: "Iron Age 1.0", version_number: "1.0", game_versions: ["1.20.1"], loaders: ["forge"], date_published: day({ month: 1, day: 9 }) }],
  },
];

export const FTB_PACKS = {
  101: { name: "FTB Skies", synopsis: "A skyblock with quests.", description: "Quests in the void.", installs: 98000, authors: [{ name: "FTB Team" }], art: [{ url: "https://cdn.feed-the-beast.com/skies.png", type: "square" }], versions: [{ id: 9001, name: "1.4.0", type: "release", updated: 1767225600, targets: [{ name: "minecraft", version: "1.20.1", type: "game" }, { name: "forge", version: "47.2.0", type: "modloader" }] }] },
  102: { name: "FTB Evolution", synopsis: "Kitchen sink, evolved.", description: "", installs: 54000, authors: [], art: [], versions: [{ id: 9101, name: "2.0.0", type: "release", updated: 1767225600, targets: [{ name: "minecraft", version: "1.21.1", type: "game" }, { name: "neoforge", version: "21.1.0", type: "modloader" }] }] },
};

export const ATL_PACKS = [
  { id: 1, name: "Vanilla Plus", safeName: "VanillaPlus", type: "public", description: "Vanilla with a little more.", websiteURL: "https://example.org/vp", versions: [{ version: "2.1", minecraft: "1.20.1", published: 1767225600 }, { version: "2.0", minecraft: "1.19.2", published: 1735689600 }] },
  { id: 2, name: "Hidden Pack", safeName: "HiddenPack", type: "private", description: "Not listed.", websiteURL: null, versions: [{ version: "1", minecraft: "1.20.1", published: 1 }] },
];

export const CURSEFORGE_PACKS = [
  { id: 7001, name: "All the Ores", slug: "all-the-ores", summary: "Every ore, everywhere.", classId: MODPACK_CLASS, downloads: 250000, allowModDistribution: false, files: [{ id: 88001, name: "AllTheOres-1.0.zip", bytes: Buffer.from("pack"), mc: ["1.20.1"], loaders: ["forge"] }] },
];

function listen(handler) {
  const server = createServer(handler);
  return new Promise((r) => server.listen(0, "127.0.0.1", () => r(server)));
}

/**
 * Starts the stand-ins. `cdn` maps paths on cdn.modrinth.com to their bytes; `packFiles` maps a
 * Modrinth pack version id to the CDN path of its .mrpack; `mods` are Modrinth mod projects
 * ({ id, slug, title, author, downloads, loaders, versions: [{ id, version_number, game_versions,
 * date_published, filename, bytes }] }), found by a mod search, their jars on the CDN. `requests` holds every request as
 * { api, path, query }; `hold(api, test)` keeps back the answer to the next request of `api` for
 * which `test(query, path)` holds and gives `arrived` (the request came) and `release()` (answer
 * it; resolves once sent).
 */
export async function startModpackCatalogues({ cdn = {}, packFiles = {}, mods = [] } = {}) {
  const requests = [];
  const holds = [];
  const servers = [];
  const gate = async (api, query, path) => {
    const at = holds.findIndex((h) => h.api === api && h.test(query, path));
    if (at < 0) return undefined;
    const [h] = holds.splice(at, 1);
    h.came();
    await h.released;
    return h;
  };
  const serve = (api, route) =>
    listen(async (req, res) => {
      const url = new URL(req.url, "http://x");
      const query = Object.fromEntries(url.searchParams);
      requests.push({ api, path: url.pathname, query });
      const json = (status, body) => {
        res.writeHead(status, { "Content-Type": "application/json" });
        return new Promise((r) => res.end(JSON.stringify(body), r));
      };
      const held = await gate(api, query, url.pathname);
      const answer = route(url, query) ?? [404, { error: "not_found" }];
      if (Buffer.isBuffer(answer[1])) {
        res.writeHead(answer[0], { "Content-Type": "application/octet-stream", "Content-Length": answer[1].length });
        await new Promise((r) => res.end(answer[1], r));
      } else await json(...answer);
      held?.sent();
    });

  const mrProject = (p) => ({
    id: p.id, slug: p.slug, title: p.title, description: p.description, body: p.body, icon_url: null, downloads: p.downloads, project_type: "modpack",
    game_versions: [...new Set(p.versions.flatMap((v) => v.game_versions))].reverse(), loaders: p.categories.filter((c) => ["fabric", "quilt", "forge", "neoforge"].includes(c)),
    source_url: null, wiki_url: null, gallery: p.gallery, team: "t1",
  });
  const mrFind = (ref) => MODRINTH_PACKS.find((p) => p.id === ref || p.slug === ref);
  const modFind = (ref) => mods.find((p) => p.id === ref || p.slug === ref);
  const modJar = (p, v) => `/data/${p.id}/versions/${v.id}/${v.filename}`;
  for (const p of mods) for (const v of p.versions) cdn[modJar(p, v)] = v.bytes;
  const modVersion = (p, v) => ({
    id: v.id, project_id: p.id, name: `${p.title} ${v.version_number}`, version_number: v.version_number, game_versions: v.game_versions, loaders: p.loaders,
    version_type: "release", status: "listed", date_published: v.date_published, dependencies: [],
    files: [{ url: `https://cdn.modrinth.com${modJar(p, v)}`, filename: v.filename, primary: true, size: v.bytes.length, hashes: { sha1: createHash("sha1").update(v.bytes).digest("hex"), sha512: createHash("sha512").update(v.bytes).digest("hex") } }],
  });
  const modProject = (p) => ({
    id: p.id, slug: p.slug, title: p.title, description: p.description ?? "", body: "", icon_url: null, downloads: p.downloads, project_type: "mod",
    game_versions: [...new Set(p.versions.flatMap((v) => v.game_versions))], loaders: p.loaders, source_url: null, wiki_url: null, gallery: [], team: "t2",
  });
  const modrinth = await serve("modrinth", (url, q) => {
    let m;
    if (url.pathname === "/v2/search") {
      const facets = JSON.parse(q.facets ?? "[]").flat();
      const mc = facets.find((f) => f.startsWith("versions:"))?.slice(9);
      const loader = facets.find((f) => f.startsWith("categories:"))?.slice(11);
      const kind = facets.find((f) => f.startsWith("project_type:"))?.slice(13) ?? "modpack";
      const text = (q.query ?? "").toLowerCase();
      const listed = kind === "mod" ? mods.map((p) => ({ ...p, categories: p.loaders })) : MODRINTH_PACKS;
      const found = listed.filter((p) => p.title.toLowerCase().includes(text) && (!mc || p.versions.some((v) => v.game_versions.includes(mc))) && (!loader || p.categories.includes(loader)));
      if (q.index === "downloads") found.sort((a, b) => b.downloads - a.downloads);
      const limit = Number(q.limit ?? 20);
      const offset = Number(q.offset ?? 0);
      const hits = found.slice(offset, offset + limit).map((p) => ({
        project_id: p.id, slug: p.slug, title: p.title, description: p.description ?? "", icon_url: null, downloads: p.downloads,
        latest_version: p.versions[0].game_versions[0], author: p.author, categories: p.categories, project_type: kind === "mod" ? "mod" : "modpack",
      }));
      return [200, { hits, total_hits: found.length, offset, limit }];
    }
    if ((m = /^\/v2\/project\/([^/]+)\/version$/.exec(url.pathname)) && modFind(m[1])) {
      const p = modFind(m[1]);
      const loaders = q.loaders ? JSON.parse(q.loaders) : [];
      const versions = q.game_versions ? JSON.parse(q.game_versions) : [];
      const fits = (v) => (!loaders.length || p.loaders.some((l) => loaders.includes(l))) && (!versions.length || v.game_versions.some((g) => versions.includes(g)));
      return [200, p.versions.filter(fits).map((v) => modVersion(p, v))];
    }
    if ((m = /^\/v2\/project\/([^/]+)$/.exec(url.pathname)) && modFind(decodeURIComponent(m[1]))) return [200, modProject(modFind(decodeURIComponent(m[1])))];
    if (url.pathname === "/v2/projects") return [200, JSON.parse(q.ids ?? "[]").map(modFind).filter(Boolean).map(modProject)];
    if ((m = /^\/v2\/project\/([^/]+)\/version$/.exec(url.pathname))) return mrFind(m[1]) && [200, mrFind(m[1]).versions];
    if ((m = /^\/v2\/project\/([^/]+)\/version\/([^/]+)$/.exec(url.pathname))) {
      const v = mrFind(m[1])?.versions.find((x) => x.id === m[2]);
      const at = packFiles[m[2]];
      if (!v || !at) return undefined;
      const bytes = cdn[at];
      const file = { url: `https://cdn.modrinth.com${at}`, filename: at.split("/").at(-1), primary: true, size: bytes.length, hashes: { sha1: createHash("sha1").update(bytes).digest("hex") } };
      return [200, { ...v, project_id: m[1], files: [file] }];
    }
    if ((m = /^\/v2\/project\/([^/]+)$/.exec(url.pathname))) return mrFind(decodeURIComponent(m[1])) && [200, mrProject(mrFind(decodeURIComponent(m[1])))];
  });

  const ftbIds = Object.keys(FTB_PACKS).map(Number);
  const ftb = await serve("ftb", (url, q) => {
    let m;
    if (url.pathname === "/v1/modpacks/public/modpack/popular/installs/200") return [200, { packs: ftbIds }];
    if (url.pathname === "/v1/modpacks/public/modpack/search/200") return [200, { packs: ftbIds.filter((id) => FTB_PACKS[id].name.toLowerCase().includes((q.term ?? "").toLowerCase())) }];
    if ((m = /^\/v1\/modpacks\/public\/modpack\/(\d+)$/.exec(url.pathname)) && FTB_PACKS[m[1]]) return [200, { id: Number(m[1]), ...FTB_PACKS[m[1]], links: [] }];
  });

  const atl = await serve("atlauncher", (url) => (url.pathname === "/v1/packs/full/all" ? [200, { data: ATL_PACKS }] : undefined));

  const files = await serve("cdn", (url) => (cdn[url.pathname] ? [200, cdn[url.pathname]] : undefined));

  const curseforge = await startCurseForge({ key: "cf-pack-key", projects: CURSEFORGE_PACKS });
  servers.push(modrinth, ftb, atl, files);
  const base = (s) => `http://127.0.0.1:${s.address().port}`;

  return {
    requests,
    curseforge,
    cfKey: "cf-pack-key",
    /** The host map that sends the program's catalogue traffic here. */
    hostMap: [`api.modrinth.com=${base(modrinth)}`, `cdn.modrinth.com=${base(files)}`, `api.feed-the-beast.com=${base(ftb)}`, `api.atlauncher.com=${base(atl)}`, curseforge.hostMap].join(","),
    hold(api, test) {
      const h = { api, test };
      const arrived = new Promise((r) => (h.came = r));
      h.released = new Promise((r) => (h.release = r));
      const sent = new Promise((r) => (h.sent = r));
      holds.push(h);
      return { arrived, release: () => (h.release(), sent) };
    },
    async stop() {
      await Promise.all(servers.map((s) => new Promise((r) => s.close(r))));
      await curseforge.stop();
    },
  };
}
