// The launcher import dialog's logic: launcher names, the presets of step two, why Import is
// blocked, the version suggestions, and the run as an operation.
import { writable } from "svelte/store";
import {
  Channel, commands, type ContentCategory, type ContentEntry, type ForeignInstance, type ForeignRorodozu, type ImportProgress,
  type LoaderKind,
} from "../bindings";
import { readable } from "../instances/CloneDialog";
import { Cancelled, operationId, operations } from "../ops/store";
import { sweepAfterImport } from "../modpacks/packState";

/** Whether the import dialog is open. */
export const importOpen = writable(false);

const LAUNCHERS: Record<ForeignRorodozu, string> = {
  prism: "sourcePrism", curseforge_app: "sourceCurseforge", modrinth_app: "sourceModrinth", atlauncher: "sourceAtlauncher",
  mojang_rorodozu: "sourceMojang", tlauncher: "sourceTlauncher", xmcl: "sourceXmcl", legacy_rorodozu: "sourceLegacyRorodozu",
  raw_minecraft: "sourceRaw",
};

/** The catalogue key of a launcher's name, as the launcher spells it. */
export const launcherKey = (source: ForeignRorodozu) => `instances.import.${LAUNCHERS[source] ?? "sourceRaw"}`;

const CATEGORY_KEYS: Record<ContentCategory, string> = {
  mods: "categoryMods", config: "categoryConfig", saves: "categorySaves", resource_packs: "categoryResourcePacks",
  shaderpacks: "categoryShaderpacks", options_txt: "categoryOptionsTxt",
};

/** The catalogue key of a content category's name. */
export const categoryKey = (category: ContentCategory) => `instances.import.${CATEGORY_KEYS[category]}`;

export const CATEGORY_ORDER: ContentCategory[] = ["mods", "config", "saves", "resource_packs", "shaderpacks", "options_txt"];
export const LOADERS: LoaderKind[] = ["vanilla", "fabric", "quilt", "forge", "neoforge"];

/** The categories ticked on entering step two: every readable one, in the fixed order. */
export const readableCategories = (content: ContentEntry[]) =>
  CATEGORY_ORDER.filter((c) => content.some((r) => r.category === c && readable(r)));

/** The content rows in the fixed category order. */
export const orderedContent = (content: ContentEntry[]) =>
  [...content].sort((a, b) => CATEGORY_ORDER.indexOf(a.category) - CATEGORY_ORDER.indexOf(b.category));

export interface Draft {
  name: string;
  version: string;
  ticked: ContentCategory[];
}

/** The catalogue key of the first reason Import is blocked, or none. */
export function blockedReason(foreign: ForeignInstance, draft: Draft, dataRootFellBack: boolean): string | undefined {
  if (dataRootFellBack) return "page.dataRootFallback.createDisabledReason";
  if (!draft.name.trim()) return "instances.import.disabledReason.name";
  if (!draft.version.trim()) return "instances.import.disabledReason.version";
  if (draft.ticked.length === 0) {
    if (foreign.content.length === 0) return "instances.import.noContent";
    if (!foreign.content.some(readable)) return "instances.import.nothingReadable";
    return "instances.import.disabledReason.content";
  }
  return undefined;
}

/** Whether a vanilla choice would leave mods that won't load. */
export const modsWithoutLoader = (foreign: ForeignInstance, loader: LoaderKind) =>
  loader === "vanilla" && foreign.content.some((r) => r.category === "mods" && r.file_count > 0);

/** The release ids containing the typed text, case-insensitive, in the list's order. */
export function versionSuggestions(releases: string[], typed: string): string[] {
  const needle = typed.trim().toLowerCase();
  return releases.filter((id) => id.toLowerCase().includes(needle));
}

/** The loader build to keep: the source's, only while the loader is the source's own. */
export const loaderVersionOverride = (foreign: ForeignInstance, loader: LoaderKind) =>
  loader === foreign.loader ? foreign.loader_version : null;

/** Phase and files of one progress message, for the operations store. */
export function progressFields(m: ImportProgress) {
  return m.phase === "copying"
    ? { phase: m.phase, progress: { current: m.current, total: m.total, unit: "files" as const } }
    : { phase: m.phase, progress: null };
}

export interface RunRequest {
  foreign: ForeignInstance;
  selected: ContentCategory[];
  name: string;
  mcVersion: string;
  loader: LoaderKind;
}

export type RunResult = { status: "ok"; id: string; name: string } | { status: "error"; error: unknown } | { status: "cancelled" } | { status: "skipped" };

const runningRoots = new Set<string>();

/** The import as a serial operation; a second one for a source folder still importing does nothing. */
export async function runImport(req: RunRequest, run = commands.rorodozuImportRun.bind(commands)): Promise<RunResult> {
  const root = req.foreign.root;
  if (runningRoots.has(root)) return { status: "skipped" };
  runningRoots.add(root);
  const id = operationId("rorodozu-import");
  try {
    try {
      await operations.register(id, "rorodozu-import", {}, req.name, "serial");
    } catch (e) {
      if (e instanceof Cancelled) return { status: "cancelled" };
      throw e;
    }
    const channel = new Channel<ImportProgress>((m) => operations.update(id, progressFields(m)));
    const r = await run(req.foreign, req.selected, req.name, req.mcVersion, req.loader, loaderVersionOverride(req.foreign, req.loader), channel)
      .catch((error: unknown) => ({ status: "error" as const, error }));
    await channel.close();
    operations.finish(id, r.status === "ok" ? "ok" : "failed", null, r.status === "ok" ? undefined : r.error);
    // An instance imported from a modpack launcher may be a pack instance.
    if (r.status === "ok") sweepAfterImport([r.data.instance.id]);
    return r.status === "ok" ? { status: "ok", id: r.data.instance.id, name: r.data.instance.name } : { status: "error", error: r.error };
  } finally {
    runningRoots.delete(root);
  }
}

const GAP = 4;
const MARGIN = 8;
const MAX_HEIGHT = 240;

/**
 * Where the suggestion list goes: under the field with a small gap, above it when there is less
 * than a full list of room below and more above; as wide as the field or wider, never past the
 * window's margins.
 */
export function comboboxPlacement(field: { top: number; bottom: number; left: number; width: number }, view: { width: number; height: number }) {
  const below = view.height - field.bottom - GAP - MARGIN;
  const above = field.top - GAP - MARGIN;
  const up = below < MAX_HEIGHT && above > below;
  const maxHeight = Math.max(0, Math.min(MAX_HEIGHT, up ? above : below));
  const width = Math.min(field.width, view.width - 2 * MARGIN);
  const left = Math.max(MARGIN, Math.min(field.left, view.width - MARGIN - width));
  return up
    ? { top: null, bottom: view.height - field.top + GAP, left, width, maxHeight }
    : { top: field.bottom + GAP, bottom: null, left, width, maxHeight };
}
