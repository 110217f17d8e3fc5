// The import picker's rules: files grouped by where they go, what is ticked, the warnings for
// unticked required files, and what "Install" hands on.
import type { ModSource, ModpackFile, ModpackSummary } from "../bindings";

export type GroupId = "mods" | "resourcepacks" | "shaderpacks" | "config" | "scripts" | "other";
export const GROUP_ORDER: GroupId[] = ["mods", "resourcepacks", "shaderpacks", "config", "scripts", "other"];
export const GROUP_KEYS: Record<GroupId, string> = {
  mods: "modpacks.import.picker.groupMods", resourcepacks: "modpacks.import.picker.groupResourcepacks",
  shaderpacks: "modpacks.import.picker.groupShaderpacks", config: "modpacks.import.picker.groupConfig",
  scripts: "modpacks.import.picker.groupScripts", other: "modpacks.import.picker.groupOther",
};
const PREFIXES: [string, GroupId][] = [
  ["mods/", "mods"], ["resourcepacks/", "resourcepacks"], ["shaderpacks/", "shaderpacks"],
  ["config/", "config"], ["defaultconfigs/", "config"], ["kubejs/", "scripts"], ["scripts/", "scripts"],
];

export function groupOf(installPath: string): GroupId {
  const p = installPath.toLowerCase();
  return PREFIXES.find(([prefix]) => p.startsWith(prefix))?.[1] ?? "other";
}

export interface FileGroup {
  id: GroupId;
  files: ModpackFile[];
  bytes: number;
}

/** The non-empty groups in their fixed order, files in the pack's order. */
export function groupFiles(files: ModpackFile[]): FileGroup[] {
  const by = new Map<GroupId, ModpackFile[]>();
  for (const f of files) {
    const id = groupOf(f.install_path);
    by.set(id, [...(by.get(id) ?? []), f]);
  }
  return GROUP_ORDER.filter((id) => by.has(id)).map((id) => {
    const list = by.get(id)!;
    return { id, files: list, bytes: list.reduce((n, f) => n + (f.size > 0 ? f.size : 0), 0) };
  });
}

export const fileName = (path: string) => path.split(/[\\/]/).filter(Boolean).at(-1) ?? "";

/** Files ticked of all files, and the unticked required ones: mods, and the rest. */
export function selectionState(files: ModpackFile[], selected: ReadonlySet<string>) {
  const ticked = files.filter((f) => selected.has(f.sha1)).length;
  const missing = files.filter((f) => f.env_client === "required" && !selected.has(f.sha1));
  const requiredMods = missing.filter((f) => groupOf(f.install_path) === "mods").length;
  return { ticked, total: files.length, requiredMods, otherRequired: missing.length - requiredMods };
}

/** What the picker says instead of a file list, if anything, and whether Install may run. */
export function installState(summary: ModpackSummary, ticked: number) {
  if (summary.files.length > 0) return { notice: undefined, canInstall: ticked > 0 };
  if (summary.has_overrides) return { notice: "modpacks.import.picker.bundledOnlyNotice", canInstall: true };
  if (summary.unresolvable.length === 0) return { notice: "modpacks.import.picker.nothingToInstall", canInstall: false };
  return { notice: undefined, canInstall: true };
}

export interface CatalogueHints {
  source: ModSource;
  projectId: string;
  versionId: string;
}

/** A pack ready for the picker: where it is staged, what it holds and where it came from. */
export interface PickerRequest {
  path: string;
  summary: ModpackSummary;
  hints: CatalogueHints | null;
}

export interface ImportRequest {
  path: string;
  selectedShas: string[];
  name: string;
  hints: CatalogueHints | null;
}

/** What "Install" hands to the import run: ticked hashes once each and the name to show. */
export function importRequest(req: PickerRequest, selected: ReadonlySet<string>): ImportRequest {
  const shas = [...new Set(req.summary.files.map((f) => f.sha1).filter((s) => selected.has(s)))];
  const name = req.summary.name.trim() || fileName(req.path) || "modpack";
  return { path: req.path, selectedShas: shas, name, hints: req.hints };
}

/** One import per pack: its staged path, or its catalogue coordinates when it has none. */
export const importKey = (r: Pick<ImportRequest, "path" | "hints">) =>
  r.path || (r.hints ? [r.hints.source, r.hints.projectId, r.hints.versionId].join(":") : "");
