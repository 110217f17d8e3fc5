// What the home screen offers to enter straight away: the featured server, saved servers and worlds.
import { derived, get, writable } from "svelte/store";
import { commands, type FeaturedServer, type WorldQuickEntry } from "../bindings";
import { backend, type SavedServer } from "../backend";
import type { Translate } from "../i18n/catalogue";
import { activeInstanceId, instances } from "../app/state";

/** The featured server; none when this build names none. Read once per run. */
export const featured = writable<FeaturedServer | undefined>(undefined);
let featuredAsked = false;

export async function loadFeatured() {
  if (featuredAsked) return;
  featuredAsked = true;
  const f = await commands.featuredServer().catch(() => undefined);
  featured.set(f?.address ? f : undefined);
}

export const quickPlaySupported = writable(false);
export const savedServers = writable<SavedServer[]>([]);
export const recentWorlds = writable<WorldQuickEntry[]>([]);

const activeRow = derived([instances, activeInstanceId], ([list, id]) => list.find((i) => i.id === id));
let asked = 0;

/** Re-reads quick-play support, saved servers and worlds of the active instance; older answers are dropped. */
export async function loadActiveLists() {
  const mine = ++asked;
  const inst = get(activeRow);
  const still = () => mine === asked && get(activeInstanceId) === inst?.id;
  if (!inst) {
    quickPlaySupported.set(false);
    savedServers.set([]);
    recentWorlds.set([]);
    return;
  }
  const support = inst.ready ? await commands.instanceQuickPlaySupport(inst.id).catch(() => undefined) : undefined;
  if (!still()) return;
  const supported = support?.status === "ok" && support.data;
  quickPlaySupported.set(supported);
  const servers = await backend.listSavedServers(inst.id).catch(() => undefined);
  const worlds = supported ? await commands.listWorldNames(inst.id).catch(() => undefined) : undefined;
  if (!still()) return;
  savedServers.set(servers?.status === "ok" ? servers.data : []);
  recentWorlds.set(worlds?.status === "ok" ? worlds.data : []);
}

/** Up to three saved servers not exactly the featured address, then up to three dated worlds (0 = no time), newest first. */
export function jumpRows(featuredAddress: string | undefined, servers: SavedServer[], worlds: WorldQuickEntry[]) {
  return {
    servers: servers.filter((s) => s.address !== featuredAddress).slice(0, 3),
    worlds: worlds
      .filter((w) => w.modified_unix_ms > 0)
      .sort((a, b) => b.modified_unix_ms - a.modified_unix_ms)
      .slice(0, 3),
  };
}

/** Why a server or world can't be entered now, first match wins; none when it can. Each screen words it with its own keys. */
export function playBlockReason(tr: Translate, inst: { ready: boolean } | undefined, isRunning: boolean, quickPlay: boolean, keys = "home.jumpIn"): string | undefined {
  if (!inst?.ready) return tr(`${keys}.disabledNotReady`);
  if (isRunning) return tr(`${keys}.disabledRunning`);
  if (!quickPlay) return tr(`${keys}.disabledUnsupported`);
  return undefined;
}

export const JUMP_MIN = 96;
export const JUMP_MAX = 640;
export const clampJump = (px: number) => Math.min(JUMP_MAX, Math.max(JUMP_MIN, Math.round(px)));

/** A stored list height: a number of at least the minimum, else the natural height (none). */
export function storedJumpHeight(raw: string | undefined): number | undefined {
  const n = raw === undefined || raw.trim() === "" ? NaN : Number(raw);
  return Number.isFinite(n) && n >= JUMP_MIN ? Math.min(n, JUMP_MAX) : undefined;
}
