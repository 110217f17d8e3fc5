// Opening links and choosing files through the window shell.
import { invoke } from "../ipc";
import { translate } from "../i18n";
import { toasts } from "./toasts";

export async function openLink(url: string) {
  if (!url) return;
  if (!url.startsWith("https://")) {
    toasts.info(translate("errors.openUrlRefused"), [url]);
    return;
  }
  try {
    await invoke("plugin:opener|open_url", { url, with: null });
  } catch (e) {
    toasts.warning(translate("errors.openUrlFailed"), [e instanceof Error ? e.message : String(e)]);
  }
}

/** Shows a file selected in the system's file manager; a refusal becomes a warning toast titled `failedKey`. */
export async function revealFile(path: string, failedKey = "shortcut.openFolderFailed") {
  try {
    await invoke("plugin:opener|reveal_item_in_dir", { path, paths: [path] });
  } catch (e) {
    toasts.warning(translate(failedKey), [e instanceof Error ? e.message : String(e)]);
  }
}

export type FileFilter =
  | "modrinthModpack" | "curseforgeModpack" | "modpack" | "modJar" | "pluginJar" | "addonZip" | "datapack" | "zip"
  | "png" | "serverZip" | "mod" | "worldZip";
const EXTENSIONS: Record<FileFilter, string[]> = {
  modrinthModpack: ["mrpack"], curseforgeModpack: ["zip"], modpack: ["mrpack", "zip"], modJar: ["jar"], pluginJar: ["jar"],
  mod: ["jar"], addonZip: ["zip"], datapack: ["zip"], zip: ["zip"], serverZip: ["zip"], worldZip: ["zip"], png: ["png"],
};
const filters = (names: FileFilter[]) => names.map((n) => ({ name: translate(`common.fileFilter.${n}`), extensions: EXTENSIONS[n] }));

export function pickFiles(options: { multiple?: boolean; directory?: boolean; filters?: FileFilter[]; defaultPath?: string; title?: string }) {
  return invoke<string | string[] | null>("plugin:dialog|open", { options: { ...options, filters: filters(options.filters ?? []) } });
}

/**
 * The chosen paths ([] when the chooser was closed), or undefined when there is no chooser to ask
 * (a browser against the headless server), for the path to be typed instead.
 */
export async function pickPaths(options: Parameters<typeof pickFiles>[0]): Promise<string[] | undefined> {
  let picked: string | string[] | null;
  try {
    picked = await pickFiles(options);
  } catch {
    return undefined;
  }
  return picked == null ? [] : Array.isArray(picked) ? picked : [picked];
}

/** A typed path's problem before anything is asked of it: it must be a full one. */
export const typedPathProblem = (path: string) => (/^(\/|[A-Za-z]:[\\/]|\\\\)/.test(path) ? undefined : "notAbsolute");

export function pickSaveFile(options: { defaultPath?: string; filters?: FileFilter[]; title?: string }) {
  return invoke<string | null>("plugin:dialog|save", { options: { ...options, filters: filters(options.filters ?? []) } });
}
