// The AI translation block's rules: which provider needs what, the published addresses offered
// as the endpoint's placeholder, and the model field's wording.
import type { AiEndpoints, AiProvider, ProviderDefault } from "../bindings";
import { LINKS } from "./links";

export const AI_PROVIDERS: AiProvider[] = ["anthropic", "gemini", "groq", "local"];
export type CloudProvider = Exclude<AiProvider, "local">;
export const isCloud = (p: AiProvider): p is CloudProvider => p !== "local";

export const PROVIDER_NAME_KEY: Record<AiProvider, string> = {
  anthropic: "settings.aiTranslation.providerAnthropic",
  gemini: "settings.aiTranslation.providerGemini",
  groq: "settings.aiTranslation.providerGroq",
  local: "settings.aiTranslation.providerLocal",
};

/** Each cloud provider's published chat-completions address; never used unless the user sets it. */
export const PUBLISHED_ENDPOINT: Record<CloudProvider, string> = {
  anthropic: "https://api.anthropic.com/v1/chat/completions",
  gemini: "https://generativelanguage.googleapis.com/v1beta/openai/chat/completions",
  groq: "https://api.groq.com/openai/v1/chat/completions",
};

export const KEY_PAGE: Record<CloudProvider, string> = { anthropic: LINKS.aiKeyAnthropic, gemini: LINKS.aiKeyGemini, groq: LINKS.aiKeyGroq };
export const hostOf = (url: string) => {
  try {
    return new URL(url).host;
  } catch {
    return url;
  }
};

/** The whole endpoint map with one provider's address replaced (the store takes the map whole). */
export function withEndpoint(current: AiEndpoints | undefined, provider: CloudProvider, url: string): AiEndpoints {
  const next: AiEndpoints = { ...(current ?? {}) };
  const trimmed = url.trim();
  if (trimmed) next[provider] = trimmed;
  else delete next[provider];
  return next;
}

/** The model field's placeholder and hint keys with their values. */
export function modelWording(provider: AiProvider, defaults: ProviderDefault[] | undefined) {
  if (provider === "local") return { placeholder: ["settings.aiTranslation.modelPlaceholderLocal", {}], hint: ["settings.aiTranslation.modelHintLocal", {}] } as const;
  const model = defaults?.find((d) => d.provider === provider)?.model;
  if (model)
    return { placeholder: ["settings.aiTranslation.modelPlaceholderCloudNamed", { model }], hint: ["settings.aiTranslation.modelHintCloudNamed", { model }] } as const;
  return { placeholder: ["settings.aiTranslation.modelPlaceholderCloud", {}], hint: ["settings.aiTranslation.modelHintCloud", {}] } as const;
}
