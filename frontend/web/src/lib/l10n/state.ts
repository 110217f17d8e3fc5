// The page root's side of mod translations: which instance the dialog is open for, the target
// language (kept while the program runs) and the AI readiness read on every opening.
import { derived, writable } from "svelte/store";
import { commands, type AiProvider } from "../bindings";
import { locale } from "../i18n";
import { aiReadiness, initialLang, needsKey, type AiReadiness } from "./model";

/** The instance the translations dialog is open for; none while it is closed. */
export const translationsFor = writable<string | undefined>(undefined);
// Picked in the dialog, or named by a coverage answer; until then the interface's language, which
// the saved settings may change after this module loads.
const chosenLang = writable<string | undefined>(undefined);
/** The target language: the interface's until one is chosen; a coverage answer naming another code replaces it. */
export const targetLang = {
  subscribe: derived([locale, chosenLang], ([ui, chosen]) => chosen ?? initialLang(ui)).subscribe,
  set: (lang: string) => chosenLang.set(lang),
};
/** Bumped when translations change anywhere, so the Overview's row reads them again. */
export const l10nChanged = writable(0);

export async function readAiReadiness(): Promise<{ readiness: AiReadiness; provider: AiProvider }> {
  const r = await commands.appSettingsGet().catch(() => undefined);
  const general = r?.status === "ok" ? r.data.general ?? {} : {};
  const provider = general.ai_provider ?? "anthropic";
  let stored: boolean | undefined = false;
  if (general.allow_ai_translation && needsKey(provider)) {
    const k = await commands.l10nPrefillKeyStatus(provider).catch(() => undefined);
    stored = k?.status === "ok" ? k.data : undefined;
  }
  return { readiness: aiReadiness(general.allow_ai_translation, provider, stored), provider };
}
