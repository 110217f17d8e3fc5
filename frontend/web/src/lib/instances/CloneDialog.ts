// The clone dialog's logic: the prefilled name, which options the source allows, and the run.
import { writable } from "svelte/store";
import type { CloneOptions, ContentEntry, ModDataSummary } from "../bindings";
import type { Translate } from "../i18n/catalogue";

export const CLONE_NAME_MAX = 32;

/** The instance whose Clone dialog is open. */
export const cloneSource = writable<{ id: string; name: string } | undefined>(undefined);

/** "<source> (copy)", the source cut so the whole fits in 32 characters, trailing blanks dropped. */
export function defaultCloneName(source: string, suffix: string): string {
  const room = Math.max(0, CLONE_NAME_MAX - [...suffix].length);
  const head = [...source].slice(0, room).join("").replace(/\s+$/u, "");
  return [...(head + suffix)].slice(0, CLONE_NAME_MAX).join("");
}

export type OptionKey = "saves" | "settings" | "packs" | "config" | "mod_data" | "options_txt" | "playtime";
/** The check boxes in the order the dialog shows them. */
export const OPTION_ORDER: OptionKey[] = ["saves", "settings", "packs", "config", "mod_data", "options_txt", "playtime"];

/** The scan rows an option stands for. */
export const OPTION_ROWS: Partial<Record<OptionKey, ContentEntry["category"][]>> = {
  saves: ["saves"],
  packs: ["resource_packs", "shaderpacks"],
  config: ["config"],
  options_txt: ["options_txt"],
};

export const readable = (row: ContentEntry) => row.location.kind === "local" || row.location.kind === "linked";

/** The line under a folder (or the options file) that is a link or can't be read. */
export function locationLine(tr: Translate, loc: ContentEntry["location"], file = false): string | undefined {
  if (loc.kind === "linked") return `${tr(file ? "instances.import.linkedFile" : "instances.import.linkedFolder")} ${loc.target}`;
  if (loc.kind === "broken_link") return `${tr(file ? "instances.import.brokenLinkFile" : "instances.import.brokenLink")} ${loc.target}`;
  if (loc.kind === "unreadable") return tr(file ? "instances.import.unreadableFile" : "instances.import.unreadableFolder", { reason: loc.reason });
  return undefined;
}

export interface OptionState {
  enabled: boolean;
  files: number;
  bytes: number;
  hintKey?: string;
}

/** Whether each option can be ticked, and its hint figures. */
export function optionStates(rows: ContentEntry[], sessions: number | null, modData: ModDataSummary | null): Record<OptionKey, OptionState> {
  const out = {} as Record<OptionKey, OptionState>;
  for (const key of OPTION_ORDER) {
    const cats = OPTION_ROWS[key];
    if (cats) {
      const mine = rows.filter((r) => cats.includes(r.category));
      const good = mine.filter(readable);
      out[key] = {
        enabled: mine.length > 0 && good.length === mine.length,
        files: good.reduce((n, r) => n + r.file_count, 0),
        bytes: good.reduce((n, r) => n + r.total_bytes, 0),
      };
    } else if (key === "playtime") {
      out[key] = sessions ? { enabled: true, files: 0, bytes: 0 } : { enabled: false, files: 0, bytes: 0, hintKey: "instance.clone.noPlaytime" };
    } else if (key === "mod_data") {
      const ok = !!modData && modData.selectable && modData.files > 0;
      out[key] = { enabled: ok, files: modData?.files ?? 0, bytes: modData?.bytes ?? 0,
        hintKey: modData && !modData.selectable ? "instance.clone.modDataUnavailable" : undefined };
    } else {
      out[key] = { enabled: true, files: 0, bytes: 0 };
    }
  }
  return out;
}

export function allOptions(on: boolean): CloneOptions {
  return { saves: on, settings: on, packs: on, config: on, options_txt: on, playtime: on, mod_data: on };
}
