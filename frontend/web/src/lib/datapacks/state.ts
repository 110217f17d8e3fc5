// The datapack screens' shared pieces: the toasts they tell outcomes with, the world picker any of
// them opens after an install, and whether the instance's game version has datapacks at all.
import { writable } from "svelte/store";
import { commands, type DatapackLibraryView, type InstalledDatapack } from "../bindings";
import { translate } from "../i18n";
import { toasts } from "../widgets/toasts";
import { wordLine, type Line, type Toast } from "./library";

const word = (l: Line) => translate(l.key, l.values as never);

export function showToasts(list: (Toast | undefined)[]) {
  for (const toast of list) {
    if (!toast) continue;
    const lines = toast.lines.map((l) => wordLine(l, (key, values) => translate(key, values as never)));
    if (toast.kind === "success") toasts.success(word(toast.title), lines);
    else toasts.warning(word(toast.title), lines);
  }
}

/** The pack the world picker is open for, with the library read it lists the worlds from. */
export const pickerFor = writable<{ instanceId: string; pack: Pick<InstalledDatapack, "filename" | "name">; view: DatapackLibraryView } | undefined>(undefined);

/** After an install: the world picker for the new pack, once the library has been read again. */
export async function pickWorldsAfterInstall(instanceId: string, pack: Pick<InstalledDatapack, "filename" | "name">) {
  const r = await commands.datapacksListLibrary(instanceId).catch(() => undefined);
  if (r?.status === "ok") pickerFor.set({ instanceId, pack, view: r.data });
  else toasts.warning(translate("addons.datapacks.picker.libraryReadFailed"));
}

// Whether datapacks are offered, per instance and game version, for the life of the page.
const supportCache = new Map<string, boolean>();
export async function supportsDatapacks(instanceId: string, mcVersion: string): Promise<boolean | undefined> {
  const key = `${instanceId}\n${mcVersion}`;
  if (supportCache.has(key)) return supportCache.get(key);
  const r = await commands.instanceSupportsDatapacks(instanceId).catch(() => undefined);
  if (r?.status !== "ok") return undefined;
  supportCache.set(key, r.data);
  return r.data;
}
export const knownSupport = (instanceId: string, mcVersion: string) => supportCache.get(`${instanceId}\n${mcVersion}`);
