// The connections the privacy overview lists and how each row reads its state.
import type { GeneralSettings } from "../bindings";

export interface PrivacyRow {
  id: "serverPing" | "updates";
  field: keyof GeneralSettings;
  words: ["allowed", "notAllowed"] | ["on", "off"];
  jump: string;
}

export const PRIVACY_ROWS: PrivacyRow[] = [
  { id: "serverPing", field: "allow_server_ping", words: ["allowed", "notAllowed"], jump: "game.serverPing" },
  { id: "updates", field: "check_updates_on_startup", words: ["on", "off"], jump: "updates.startupCheck" },
];

/** The state word and tone: the setting while loaded, "checking" while loading, else "unknown". */
export function privacyState(loaded: "pending" | "ok" | "failed", general: GeneralSettings | undefined, row: PrivacyRow) {
  if (loaded === "pending") return { word: "checking", tone: "muted" } as const;
  const value = general?.[row.field];
  if (typeof value !== "boolean") return { word: "unknown", tone: "warning" } as const;
  return { word: value ? row.words[0] : row.words[1], tone: "normal" } as const;
}
