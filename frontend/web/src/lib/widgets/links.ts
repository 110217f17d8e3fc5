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

export function pickSaveFile(options: { defaultPath?: string; filters?: FileFilter[]; title?: string }) {
  return invoke<string | null>("plugin:dialog|save", { options: { ...options, filters: filters(options.filters ?? []) } });
}
