// The Logs viewer's open state, the active instance's latest diagnosis, and the repair queue:
// one repair at a time, one per instance, held back while that instance's game runs.
import { get, writable } from "svelte/store";
import { describeFailure, translate } from "../i18n";
import { toasts } from "../widgets/toasts";
import { activeInstanceId, instances, running } from "../app/state";
import { commands, type LatestDiagnosis, type RepairChoice } from "../bindings";

export type LogsView = "logs" | "history";
/** The open viewer: its instance, the file to open first and the side of its switch. */
export const logsViewer = writable<{ instanceId: string; path?: string; view: LogsView } | undefined>(undefined);

/** The sidebar, launch pad and instance page buttons: open for the active instance, or close. */
export function toggleLogs() {
  const id = get(activeInstanceId);
  logsViewer.update((v) => (v || !id ? undefined : { instanceId: id, view: "logs" }));
}
export function openLogsAt(instanceId: string, path?: string) {
  logsViewer.set({ instanceId, path, view: "logs" });
}

/** Each instance's latest diagnosis. Per instance only the newest request's answer counts, so
 * a late answer about one instance never hides another's. */
export const latestDiagnoses = writable<Record<string, LatestDiagnosis>>({});
const asked = new Map<string, number>();
export async function refreshLatest(instanceId = get(activeInstanceId)) {
  if (!instanceId) return;
  const mine = (asked.get(instanceId) ?? 0) + 1;
  asked.set(instanceId, mine);
  const r = await commands.diagnoseLatest(instanceId).catch((e) => ({ status: "error" as const, error: e }));
  if (asked.get(instanceId) !== mine) return;
  latestDiagnoses.update((all) => {
    const { [instanceId]: _, ...rest } = all;
    return r.status === "ok" ? { ...rest, [instanceId]: r.data } : rest;
  });
}

export interface PendingRepair {
  instanceId: string;
  name: string;
  choice: RepairChoice;
  /** The mod the repair is about, for the blocking-mods panel. */
  sha1?: string;
}
const queue: PendingRepair[] = [];
let current: PendingRepair | undefined;
const deferred: PendingRepair[] = [];
/** A count of the repairs finished in this run of the page. */
export const repairsFinished = writable(0);
/** "instance|sha1" of the mods repaired in this run of the page, and of those waiting for their game to close. */
export const repairedMods = writable<Set<string>>(new Set());
export const deferredMods = writable<Set<string>>(new Set());
export const modKey = (instanceId: string, sha1: string) => `${instanceId}|${sha1}`;

export const instanceName = (id: string) => get(instances).find((i) => i.id === id)?.name ?? id;

/** Confirms a plan choice: deferred while the game runs, else queued unless the instance already has one. */
export function confirmRepair(r: PendingRepair): "deferred" | "queued" | "ignored" {
  if (get(running)[r.instanceId]) {
    deferred.push(r);
    if (r.sha1) deferredMods.update((s) => new Set(s).add(modKey(r.instanceId, r.sha1!)));
    toasts.info(translate("logs.repair.queuedToast", { name: r.name }));
    return "deferred";
  }
  if (current?.instanceId === r.instanceId || queue.some((q) => q.instanceId === r.instanceId)) return "ignored";
  queue.push(r);
  void pump();
  return "queued";
}

/** "instance|sha1" of the mods whose repair runs right now. */
export const workingMods = writable<Set<string>>(new Set());

async function execute(r: PendingRepair) {
  const key = r.sha1 && modKey(r.instanceId, r.sha1);
  if (key) workingMods.update((s) => new Set(s).add(key));
  const answer = await commands.executeRepair(r.instanceId, r.choice).catch((e) => ({ status: "error" as const, error: e }));
  if (key) workingMods.update((s) => ((s = new Set(s)), s.delete(key), s));
  if (answer.status === "ok") {
    toasts.success(translate("logs.repair.toastDone", { name: r.name }));
    if (key) repairedMods.update((s) => new Set(s).add(key));
  } else toasts.warning(translate("logs.repair.toastError", { name: r.name, error: describeFailure(answer.error) }));
  repairsFinished.update((n) => n + 1);
  void refreshLatest();
}

async function pump() {
  if (current) return;
  current = queue.shift();
  if (!current) return;
  await execute(current);
  current = undefined;
  void pump();
}

/** A blocking mod's action: at once, or held back while the game runs. */
export function repairModNow(r: PendingRepair & { sha1: string }) {
  if (get(running)[r.instanceId]) return void confirmRepair(r);
  void execute(r);
}

/**
 * After a game exits: the held-back repairs join the queue in order, except those of an instance
 * whose game still runs, which keep waiting for their own game to close.
 */
export function runDeferred(exited?: string) {
  const now = get(running);
  const waiting = deferred.splice(0);
  for (const r of waiting) {
    if (r.instanceId !== exited && now[r.instanceId]) {
      deferred.push(r);
      continue;
    }
    queue.push(r);
    if (r.sha1) deferredMods.update((s) => ((s = new Set(s)), s.delete(modKey(r.instanceId, r.sha1!)), s));
  }
  void pump();
}
