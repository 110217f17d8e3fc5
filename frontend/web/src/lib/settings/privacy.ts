// The connections the privacy overview lists and how each row reads its state.
import type { GeneralSettings } from "../bindings";
import { PROVIDER_NAME_KEY } from "./aiTranslation";

export interface PrivacyRow {
  id: "serverPing" | "ai" | "updates";
  field: keyof GeneralSettings;
  words: ["allowed", "notAllowed"] | ["on", "off"];
  jump: string;
}

export const PRIVACY_ROWS: PrivacyRow[] = [
  { id: "serverPing", field: "allow_server_ping", words: ["allowed", "notAllowed"], jump: "game.serverPing" },
  { id: "ai", field: "allow_ai_translation", words: ["allowed", "notAllowed"], jump: "integrations.aiTranslation" },
  { id: "updates", field: "check_updates_on_startup", words: ["on", "off"], jump: "updates.startupCheck" },
];

/** The state word and tone: the setting while loaded, "checking" while loading, else "unknown". */
export function privacyState(loaded: "pending" | "ok" | "failed", general: GeneralSettings | undefined, row: PrivacyRow) {
  if (loaded === "pending") return { word: "checking", tone: "muted" } as const;
  const value = general?.[row.field];
  if (typeof value !== "boolean") return { word: "unknown", tone: "warning" } as const;
  return { word: value ? row.words[0] : row.words[1], tone: "normal" } as const;
}

/** The body of a row: the AI row names where the text goes by the chosen provider. */
export function privacyBody(row: PrivacyRow, general: GeneralSettings | undefined): [string, Record<string, string>?] {
  if (row.id !== "ai") return [`settings.privacy.${row.id}.body`];
  const provider = general?.ai_provider;
  if (provider === undefined) return ["settings.privacy.ai.bodyUnknown"];
  if (provider === "local") return ["settings.privacy.ai.bodyLocal"];
  return ["settings.privacy.ai.bodyHosted", { provider: PROVIDER_NAME_KEY[provider] }];
}
