// The export dialog's rules: the options it starts from, which mods a format and mode cannot
// link to, and the file name it proposes.
import { writable } from "svelte/store";
import type { ContentEntry, ExportMode, ExportModInfo, ExportOptions, ModpackFormat } from "../bindings";
import { readable } from "../instances/CloneDialog";
import type { FileFilter } from "../widgets/links";

/** The instance whose export dialog is open. */
export const exportFor = writable<{ id: string; name: string } | undefined>(undefined);

export type ExportFormat = Extract<ModpackFormat, "modrinth" | "curseforge">;
export type ContentOption = "include_config" | "include_resourcepacks" | "include_shaderpacks" | "include_worlds";
export const CONTENT_ROWS: Record<ContentOption, ContentEntry["category"]> = {
  include_config: "config", include_resourcepacks: "resource_packs", include_shaderpacks: "shaderpacks", include_worlds: "saves",
};

/** The options a dialog opens with: content on unless its folder can't be read, worlds off. */
export function initialOptions(name: string, content: ContentEntry[]): ExportOptions {
  const on = (o: ContentOption) => {
    const row = content.find((r) => r.category === CONTENT_ROWS[o]);
    return !row || readable(row);
  };
  return {
    format: "modrinth", mode: "lightweight",
    include_config: on("include_config"), include_resourcepacks: on("include_resourcepacks"), include_shaderpacks: on("include_shaderpacks"),
    include_worlds: false, bundle_shas: [],
    metadata: { name, version: "1.0.0", author: "", summary: "" },
  };
}

/** The mods the archive cannot point a download at in this format and mode. */
export function unlinkable(mods: ExportModInfo[], format: ExportFormat, mode: ExportMode): ExportModInfo[] {
  if (mode === "full") return mods;
  const linkable = format === "modrinth" ? ["modrinth", "curseforge"] : ["curseforge"];
  return mods.filter((m) => !m.has_ids || !m.source || !linkable.includes(m.source));
}

/** The options sent: bundled files are the ticked unlinkable mods, none in full mode. */
export function optionsToSend(o: ExportOptions, mods: ExportModInfo[], ticked: ReadonlySet<string>): ExportOptions {
  const bundle = o.mode === "full" ? [] : unlinkable(mods, o.format as ExportFormat, o.mode).map((m) => m.sha1).filter((s) => ticked.has(s));
  return { ...o, bundle_shas: [...new Set(bundle)] };
}

/** "my-pack-1.0.0.mrpack": the name in lower-case letters and digits joined by hyphens, the version, the format's extension. */
export function proposedFileName(name: string, version: string, format: ExportFormat): string {
  const slug = name.toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-+|-+$/g, "") || "modpack";
  return `${slug}-${version}${format === "modrinth" ? ".mrpack" : ".zip"}`;
}

export const saveFilter = (format: ExportFormat): FileFilter => (format === "modrinth" ? "modrinthModpack" : "curseforgeModpack");
