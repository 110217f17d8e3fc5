// The active instance's mod counts, read from its installed list (unknown until read and only
// valid for the instance they were read for), and the one cross-id learner of the page.
import { writable } from "svelte/store";
import { commands } from "../bindings";
import type { ModStats } from "./overview";
import { crossIdLearner } from "./optimise";

export const modStats = writable<ModStats | undefined>(undefined);

let asked = 0;
export async function loadModStats(instanceId: string) {
  const mine = ++asked;
  const r = await commands.modsListInstalled(instanceId).catch(() => undefined);
  if (mine !== asked) return;
  if (r?.status !== "ok") return modStats.set(undefined);
  const enabled = r.data.filter((m) => m.enabled).length;
  modStats.set({ instanceId, total: r.data.length, enabled, disabled: r.data.length - enabled });
}

/** Shared by every Optimise run, so one instance is taught at most once at a time. */
export const learnCrossIds = crossIdLearner((id) => commands.modsLearnCrossIds(id));
