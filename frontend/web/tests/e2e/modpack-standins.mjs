// Stand-ins, inside the page, for the pack-update commands the back end does not serve yet:
// each one works from the program's own files and its served commands, so the screens read
// what the real command would answer for the modpack-updates test's packs. A command leaves
// STANDING_IN once the back end answers it itself.
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

export const STANDING_IN = new Set(["modpack_compute_update", "modpack_apply_update"]);

/**
 * Routes the stood-in commands of `page`. `ctx.quarnel()` is the program, `ctx.sky` the test's
 * Sky Odyssey (its CDN and files); `ctx.held` optionally gives a promise an apply waits for.
 */
export async function packStandIns(page, ctx) {
  if (!STANDING_IN.size) return;
  const root = () => ctx.quarnel().dataRoot;
  const call = async (name, args) => {
    const [status, value] = await ctx.quarnel().call(name, args);
    if (status !== 200) throw value;
    return value;
  };
  const recordPath = (id) => join(root(), "instances", id, "instance.json");
  const record = (id) => JSON.parse(readFileSync(recordPath(id), "utf8"));
  const origin = (id) => {
    try {
      return JSON.parse(readFileSync(join(root(), "instances", id, "quarnel", "installed-mods.json"), "utf8")).pack_origin ?? null;
    } catch {
      return null;
    }
  };

  async function diff(id, path) {
    const o = origin(id);
    const r = record(id);
    const summary = await call("modpack_inspect", { path });
    const byProject = (list) => new Map(list.filter((f) => f.url).map((f) => [f.project_id || f.install_path, f]));
    const old = byProject(o.files);
    const now = byProject(summary.files);
    const same = r.mc_version === summary.game_version && (r.loader_version ?? null) === (summary.loader_version ?? null) && r.loader === summary.loader;
    return {
      added: [...now.entries()].filter(([k]) => !old.has(k)).map(([, f]) => f),
      removed: [...old.entries()].filter(([k]) => !now.has(k)).map(([, f]) => f),
      updated: [...now.entries()].filter(([k, f]) => old.has(k) && old.get(k).sha1.toLowerCase() !== f.sha1.toLowerCase()).map(([k, f]) => ({ old: old.get(k), new: f })),
      version_bump: same ? null : { old_game_version: r.mc_version, new_game_version: summary.game_version, old_loader_version: r.loader_version ?? null, new_loader_version: summary.loader_version ?? null },
      new_version_number: summary.version,
    };
  }

  const listed = async (id) => (await call("list_instances", {})).find((i) => i.id === id);
  const answers = {
    modpack_compute_update: (a) => diff(a.instanceId, a.mrpackPath),
    async modpack_apply_update(a) {
      const path = a.mrpackPath;
      const versionId = a.newVersionId;
      const summary = await call("modpack_inspect", { path });
      await ctx.held?.();
      const missing = summary.files.find((f) => !ctx.sky.cdn[new URL(f.url).pathname]);
      if (missing) throw { kind: "mods_network", url: missing.url, failure: { kind: "http_status", status: 404 }, details: "404 Not Found" };
      const r = record(a.instanceId);
      writeFileSync(recordPath(a.instanceId), JSON.stringify({ ...r, mc_version: summary.game_version, mrpack_version: summary.version, mrpack_version_id: versionId }));
      return { instance: await listed(a.instanceId), inert_loader_jars: [], details: [] };
    },
  };

  await page.route(/\/ipc\/modpack_\w+$/, async (route) => {
    const name = new URL(route.request().url()).pathname.slice(5);
    if (!STANDING_IN.has(name)) return route.fallback();
    const args = JSON.parse(route.request().postData() ?? "{}");
    try {
      const value = await answers[name](args);
      await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(value ?? null) });
    } catch (e) {
      await route.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify(e) });
    }
  });
}
