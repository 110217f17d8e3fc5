// Stand-ins, inside the page, for the imported-pack commands the back end does not serve yet:
// each one works from the program's own files and its served commands, so the screens read
// what the real command would answer for the modpack-updates test's packs. A command leaves
// STANDING_IN once the back end answers it itself.
import { readFileSync, writeFileSync, mkdirSync } from "node:fs";
import { join } from "node:path";

export const STANDING_IN = new Set([
  "modpack_status", "modpacks_check_updates", "modpack_update_status", "modpack_compute_update", "modpack_apply_update",
  "modpack_restore_file", "detach_instance_pack",
]);

const DIRECT_JAR = /^mods\/[^/]+\.jar$/;
const PACK_FIELDS = ["mrpack_name", "mrpack_version", "mrpack_project_id", "mrpack_source", "mrpack_summary", "mrpack_version_id"];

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
  const game = (id) => join(root(), "instances", id, ".minecraft");

  async function status(id) {
    const o = origin(id);
    if (!o) return null;
    const rows = await call("mods_list_installed", { instanceId: id });
    const shas = rows.map((r) => r.sha1.toLowerCase());
    const present = (f) => { try { readFileSync(join(game(id), f.install_path)); return true; } catch { return false; } };
    const jars = new Set(o.files.filter((f) => DIRECT_JAR.test(f.install_path)).map((f) => f.sha1.toLowerCase()));
    const removed = o.files.filter((f) => (DIRECT_JAR.test(f.install_path) ? !shas.includes(f.sha1.toLowerCase()) : !present(f)));
    const added = shas.filter((s) => !jars.has(s)).length;
    const missing = (o.missing_mods ?? []).map((entry) => ({ entry, state: rows.some((r) => r.filename.toLowerCase() === entry.filename.toLowerCase()) ? "installed" : "missing" }));
    return { origin: o, installed_shas: shas, removed_files: removed, added_count: added, is_modified: added > 0 || removed.length > 0, missing_mods: missing, pack_completion: null };
  }

  async function check(id) {
    const r = record(id);
    if (!r.mrpack_source) return { kind: "not_checkable", reason: "not_a_pack" };
    if (r.mrpack_project_id == null || r.mrpack_version_id == null) return { kind: "not_checkable", reason: "no_provenance" };
    try {
      const versions = await call("modpack_get_versions", { source: r.mrpack_source, projectId: r.mrpack_project_id });
      if (!versions.length) return { kind: "up_to_date" };
      const newest = [...versions].sort((a, b) => (a.date_published < b.date_published ? 1 : a.date_published > b.date_published ? -1 : 0))[0];
      return newest.id === r.mrpack_version_id ? { kind: "up_to_date" } : { kind: "update_available", entry: newest };
    } catch (e) {
      return { kind: "check_failed", message: JSON.stringify(e) };
    }
  }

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
    modpack_status: (a) => status(a.instanceId),
    modpack_update_status: (a) => check(a.instanceId),
    modpacks_check_updates: async (a) => Promise.all(a.instanceIds.map(async (id) => ({ instance_id: id, status: await check(id) }))),
    modpack_compute_update: (a) => diff(a.instanceId, a.mrpackPath ?? a.stagedPath),
    async modpack_apply_update(a) {
      const path = a.mrpackPath ?? a.stagedPath;
      const versionId = a.newVersionId ?? a.versionId;
      const summary = await call("modpack_inspect", { path });
      await ctx.held?.();
      const missing = summary.files.find((f) => !ctx.sky.cdn[new URL(f.url).pathname]);
      if (missing) throw { kind: "mods_network", url: missing.url, failure: { kind: "http_status", status: 404 }, details: "404 Not Found" };
      const r = record(a.instanceId);
      writeFileSync(recordPath(a.instanceId), JSON.stringify({ ...r, mc_version: summary.game_version, mrpack_version: summary.version, mrpack_version_id: versionId }));
      return { instance: await listed(a.instanceId), inert_loader_jars: [], details: [] };
    },
    async modpack_restore_file(a) {
      const f = origin(a.instanceId).files.find((x) => x.sha1.toLowerCase() === a.sha1.toLowerCase());
      const bytes = ctx.sky.cdn[new URL(f.url).pathname];
      mkdirSync(join(game(a.instanceId), "mods"), { recursive: true });
      writeFileSync(join(game(a.instanceId), f.install_path), bytes);
      return null;
    },
    async detach_instance_pack(a) {
      const r = record(a.id);
      for (const k of PACK_FIELDS) delete r[k];
      writeFileSync(recordPath(a.id), JSON.stringify(r));
      return listed(a.id);
    },
  };

  await page.route(/\/ipc\/(modpack_\w+|modpacks_check_updates|detach_instance_pack)$/, async (route) => {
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
