// The datapack screens' shared pieces: the library read they share, the toasts they tell outcomes
// with, the world picker any of them opens after an install, and whether the instance's game
// version has datapacks at all.
import { get, writable } from "svelte/store";
import { commands, type DatapackLibraryView, type InstalledDatapack } from "../bindings";
import type { CommandResult } from "../ipc";
import { translate } from "../i18n";
import { toasts } from "../widgets/toasts";
import { datapackListChanged, wordLine, type Line, type Toast } from "./library";

// One change wakes every datapack screen and the picker after it: a read already running for the
// instance since the latest change is shared instead of asked again.
let reading: { instanceId: string; change: unknown; answer: Promise<CommandResult<DatapackLibraryView>>; done: boolean } | undefined;
export function readLibrary(instanceId: string): Promise<CommandResult<DatapackLibraryView>> {
  const change = get(datapackListChanged);
  if (reading && !reading.done && reading.instanceId === instanceId && reading.change === change) return reading.answer;
  const answer = commands.datapacksListLibrary(instanceId).catch((error: unknown) => ({ status: "error" as const, error }));
  const entry = { instanceId, change, answer, done: false };
  reading = entry;
  void answer.then(() => (entry.done = true));
  return answer;
}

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
  const r = await readLibrary(instanceId);
  if (r.status === "ok") pickerFor.set({ instanceId, pack, view: r.data });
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
