import { describe, expect, it } from "vitest";
import { modelWording, withEndpoint } from "./aiTranslation";
import { PRIVACY_ROWS, privacyBody, privacyState } from "./privacy";

describe("AI translation settings", () => {
  it("replaces one provider's endpoint in the whole map, and an empty one removes it", () => {
    expect(withEndpoint({ groq: "https://g/x" }, "anthropic", "  https://a/y ")).toEqual({ groq: "https://g/x", anthropic: "https://a/y" });
    expect(withEndpoint({ groq: "https://g/x", anthropic: "https://a/y" }, "groq", "  ")).toEqual({ anthropic: "https://a/y" });
    expect(withEndpoint(undefined, "gemini", "")).toEqual({});
  });

  it.each([
    ["local", [{ provider: "groq", model: "llama" }], "settings.aiTranslation.modelPlaceholderLocal", {}],
    ["groq", [{ provider: "groq", model: "llama" }], "settings.aiTranslation.modelPlaceholderCloudNamed", { model: "llama" }],
    ["gemini", [{ provider: "groq", model: "llama" }], "settings.aiTranslation.modelPlaceholderCloud", {}],
    ["anthropic", undefined, "settings.aiTranslation.modelPlaceholderCloud", {}],
  ] as const)("words the model field for %s", (provider, defaults, key, values) => {
    expect(modelWording(provider, defaults as never).placeholder).toEqual([key, values]);
  });

  const ai = PRIVACY_ROWS.find((r) => r.id === "ai")!;
  it("lists the AI row between server pings and updates, read from the permission", () => {
    expect(PRIVACY_ROWS.map((r) => r.id)).toEqual(["serverPing", "ai", "updates"]);
    expect(privacyState("ok", { allow_ai_translation: false }, ai).word).toBe("notAllowed");
    expect(privacyState("ok", { allow_ai_translation: true }, ai).word).toBe("allowed");
  });
  it.each([
    [{}, ["settings.privacy.ai.bodyUnknown"]],
    [{ ai_provider: "local" }, ["settings.privacy.ai.bodyLocal"]],
    [{ ai_provider: "gemini" }, ["settings.privacy.ai.bodyHosted", { provider: "settings.aiTranslation.providerGemini" }]],
  ] as const)("says where %o sends the text", (general, out) => {
    expect(privacyBody(ai, general as never)).toEqual(out);
  });
});
