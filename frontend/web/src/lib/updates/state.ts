// The page's one update controller: the update store, the holds and the compatibility scans of
// the shown instance, wired to the back end and the toasts.
import { get, writable } from "svelte/store";
import { commands, events, type HeldProject, type InstalledMod, type ModCompat, type ModLocalCompat, type ModSource, type ModVersion } from "../bindings";
import { activeInstanceId, instances } from "../app/state";
import { operations } from "../ops/store";
import { toasts } from "../widgets/toasts";
import { describeFailure, translate } from "../i18n";
import { runModInstall } from "../catalogue/runner";
import { question } from "../catalogue/installer";
import type { InstanceFacts } from "../catalogue/install";
import { modsCheckUpdates, modsLastUpdateCheck, modsUpdateOne } from "./api";
import { createUpdateStore, projectKey, summarise, type Available } from "./updates";
import { updateMods } from "./run";

export const updates = createUpdateStore({ check: modsCheckUpdates, last: modsLastUpdateCheck });

/** Held projects per instance; missing until read. */
export const holds = writable<Record<string, HeldProject[]>>({});
const holding = new Set<string>();

export async function readHolds(instanceId: string) {
  const r = await commands.modsListHolds(instanceId).catch(() => undefined);
  if (r?.status === "ok") holds.update((h) => ({ ...h, [instanceId]: r.data }));
}

export const isHeld = (list: HeldProject[] | undefined, mod: Pick<InstalledMod, "source" | "project_id">) =>
  !!list?.some((h) => h.source === mod.source && h.project_id === mod.project_id);

/** One change per mod at a time; a failure is a toast. */
export async function setHold(instanceId: string, mod: InstalledMod, hold: boolean) {
  if (!mod.source || !mod.project_id) return;
  const key = `${instanceId}:${projectKey(mod.source, mod.project_id)}`;
  if (holding.has(key)) return;
  holding.add(key);
  try {
    const r = await commands.modsSetHold(instanceId, mod.source as ModSource, mod.project_id, hold);
    if (r.status === "error") {
      toasts.warning(translate("mods.updates.holdFailed", { name: mod.name }), [describeFailure(r.error)]);
      return;
    }
    if (hold) updates.drop(instanceId, (x) => !(x.source === mod.source && x.project_id === mod.project_id));
    else await updates.shown(instanceId);
    await readHolds(instanceId);
  } finally {
    holding.delete(key);
  }
}

export interface CompatState {
  local: ModLocalCompat[];
  live: ModCompat[];
  scanFailed?: boolean;
}
/** Per instance, game version and loader. */
export const compat = writable<Record<string, CompatState>>({});
export const compatKey = (i: InstanceFacts) => `${i.id}|${i.mc_version}|${i.loader}`;
const scans = new Map<string, Promise<void>>();
let scanSeq = 0;

/** The offline scan; a scan of the same key waits for the running one unless forced. */
export function scanCompat(instance: InstanceFacts, force = false): Promise<void> {
  const key = compatKey(instance);
  const running = scans.get(key);
  if (running && !force) return running;
  const mine = ++scanSeq;
  const run = (async () => {
    const r = await commands.scanInstanceModCompat(instance.id).catch(() => undefined);
    if (mine !== scanSeq) return;
    if (r?.status !== "ok") compat.update((c) => ({ ...c, [key]: { local: c[key]?.local ?? [], live: c[key]?.live ?? [], scanFailed: true } }));
    else compat.update((c) => ({ ...c, [key]: { local: r.data, live: c[key]?.live ?? [] } }));
  })().finally(() => scans.get(key) === run && scans.delete(key));
  scans.set(key, run);
  return run;
}

/** The forced scan, then the live check with the catalogues; the reason when that check failed. */
export async function recheckCompat(instance: InstanceFacts): Promise<string | undefined> {
  const key = compatKey(instance);
  await scanCompat(instance, true);
  const r = await commands.checkInstanceModCompat(instance.id, instance.mc_version, instance.loader).catch((e) => ({ status: "error" as const, error: e }));
  if (r.status === "ok") compat.update((c) => ({ ...c, [key]: { ...c[key], local: c[key]?.local ?? [], live: r.data } }));
  return r.status === "error" ? describeFailure(r.error as never) : undefined;
}

const askOffPlatform = (name: string, version: ModVersion, instance: InstanceFacts) =>
  new Promise<boolean>((answer) => question.set({ kind: "offPlatform", name, version, instance, answer: (v) => (question.set(undefined), answer(v)) }));

/** Updates the given mods in turn, then one toast: per mod for one, a summary for several. */
export async function runUpdates(instance: InstanceFacts, items: Available[], single: boolean) {
  if (!items.length) return;
  const outcomes = await updateMods(
    {
      updateOne: modsUpdateOne,
      run: (req) => runModInstall({ ops: operations, listenProgress: (cb) => events.modInstallProgress.listen((e) => cb(e.payload)) }, req),
      askOffPlatform,
      describe: describeFailure,
    },
    instance,
    items,
  );
  const done = new Set(outcomes.filter((o) => o.ok).map((o) => o.sha1));
  updates.drop(instance.id, (r) => !done.has(r.sha1));
  const away = get(activeInstanceId) !== instance.id;
  const profile = away ? [translate("updates.profile", { profile: get(instances).find((i) => i.id === instance.id)?.name ?? instance.name })] : [];
  const only = outcomes[0];
  if (single && only && !only.ok) {
    toasts.warning(translate("mods.updates.updateFailed", { name: only.name }), [only.reason, ...(only.kept ? [translate("mods.updates.previousKept")] : []), ...profile]);
    return;
  }
  const s = summarise(outcomes, (k, v) => translate(k, v as never));
  if (s.kind === "success") toasts.success(s.title, [...s.lines, ...profile]);
  else toasts.warning(s.title, [...s.lines, ...profile]);
}
