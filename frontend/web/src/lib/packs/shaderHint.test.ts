import { describe, expect, it } from "vitest";
import {
  AvailabilityCache, CACHE_TTL_MS, candidateKey, candidatesFor, hasFittingShaderLoader, IRIS_PROJECT, loaderHint, loaderKey, optifineFor, vanillaHint,
  type Availability, type Installability, type ModLoader,
} from "./shaderHint";

function answers(mc: string, given: Record<string, Availability>) {
  const out = new Map<string, Availability>();
  for (const [k, v] of Object.entries(given)) {
    const [shader, loader] = k.split("/") as ["iris" | "oculus", Exclude<ModLoader, "vanilla">];
    out.set(candidateKey({ shader, loader }, mc), v);
  }
  return out;
}

describe("shader loader hint", () => {
  it("offers what each loader can take", () => {
    const cases: { loader: Exclude<ModLoader, "vanilla">; mc: string; given: Record<string, Availability>; hint: unknown }[] = [
      { loader: "forge", mc: "1.20.6", given: { "oculus/forge": "no_build" }, hint: { kind: "options", options: [{ kind: "optifine", preview: true }], unchecked: [] } },
      { loader: "forge", mc: "1.20.1", given: { "oculus/forge": "available" }, hint: { kind: "options", options: [{ kind: "modrinth", shader: "oculus" }, { kind: "optifine", preview: false }], unchecked: [] } },
      { loader: "forge", mc: "1.20.2", given: { "oculus/forge": "no_build" }, hint: { kind: "noneFound", loader: "forge" } },
      { loader: "neoforge", mc: "1.21.1", given: { "iris/neoforge": "available", "oculus/neoforge": "unknown" }, hint: { kind: "options", options: [{ kind: "modrinth", shader: "iris" }], unchecked: ["oculus"] } },
      { loader: "neoforge", mc: "1.21.1", given: { "iris/neoforge": "unknown", "oculus/neoforge": "no_build" }, hint: { kind: "unchecked", unchecked: ["iris"] } },
      { loader: "quilt", mc: "1.21.1", given: { "iris/quilt": "no_build", "iris/fabric": "available" }, hint: { kind: "quiltFabricOnly" } },
      { loader: "quilt", mc: "1.21.1", given: { "iris/quilt": "available", "iris/fabric": "available" }, hint: { kind: "options", options: [{ kind: "modrinth", shader: "iris" }], unchecked: [] } },
      { loader: "fabric", mc: "1.21.1", given: { "iris/fabric": "no_build" }, hint: { kind: "noneFound", loader: "fabric" } },
    ];
    for (const c of cases) expect(loaderHint(c.loader, c.mc, answers(c.mc, c.given)), `${c.loader} ${c.mc}`).toEqual(c.hint);
  });

  it("knows OptiFine's Forge builds by game version", () => {
    expect(["1.7.10", "1.16.3", "1.21.11", "1.20.6", "1.21.8", "1.20.2", "1.21"].map(optifineFor)).toEqual(["release", "release", "release", "preview", "preview", null, null]);
  });

  it("stays quiet only for an enabled shader loader that fits", () => {
    const iris = { name: "Iris", filename: "iris-1.7.jar", project_id: null, enabled: true };
    const oculus = { name: "Oculus", filename: "oculus.jar", project_id: null, enabled: true };
    expect(hasFittingShaderLoader("quilt", [iris])).toBe(true);
    expect(hasFittingShaderLoader("quilt", [{ ...iris, enabled: false }])).toBe(false);
    expect(hasFittingShaderLoader("forge", [iris])).toBe(false);
    expect(hasFittingShaderLoader("forge", [oculus])).toBe(true);
    expect(hasFittingShaderLoader("fabric", [{ name: "x", filename: "x.jar", project_id: IRIS_PROJECT, enabled: true }])).toBe(true);
    // A word inside another does not count.
    expect(hasFittingShaderLoader("fabric", [{ name: "Irisformer", filename: "a.jar", project_id: null, enabled: true }])).toBe(false);
    expect(hasFittingShaderLoader("vanilla", [iris])).toBe(false);
  });

  it("tells a vanilla profile which mod loader brings a shader loader", () => {
    const mc = "1.20.6";
    const loaders = (f: Installability, n: Installability, g: Installability) =>
      new Map([[loaderKey("fabric", mc), f], [loaderKey("neoforge", mc), n], [loaderKey("forge", mc), g]]);
    const some = answers(mc, { "iris/fabric": "available", "iris/neoforge": "no_build", "oculus/forge": "no_build" });
    expect(vanillaHint(mc, some, loaders("installable", "installable", "installable"))).toEqual({
      kind: "vanilla",
      lines: [
        { loader: "fabric", options: [{ kind: "modrinth", shader: "iris" }] },
        { loader: "forge", options: [{ kind: "optifine", preview: true }] },
      ],
    });
    const none = answers("1.20.2", { "iris/fabric": "no_build", "iris/neoforge": "no_build", "oculus/forge": "no_build" });
    const l2 = new Map([[loaderKey("fabric", "1.20.2"), "installable" as Installability], [loaderKey("neoforge", "1.20.2"), "installable" as Installability], [loaderKey("forge", "1.20.2"), "installable" as Installability]]);
    expect(vanillaHint("1.20.2", none, l2)).toEqual({ kind: "vanillaNoneFound" });
    l2.set(loaderKey("forge", "1.20.2"), "unknown");
    expect(vanillaHint("1.20.2", none, l2)).toEqual({ kind: "vanillaUnchecked" });
    expect(candidatesFor("vanilla").map((c) => c.loader)).toEqual(["fabric", "neoforge", "forge"]);
  });

  it("keeps answers for five minutes, and forgets a version on request", () => {
    let now = 0;
    const cache = new AvailabilityCache<Availability>(() => now);
    cache.set("iris|fabric|1.21.1", "available");
    cache.set("iris|fabric|1.20.1", "no_build");
    now = CACHE_TTL_MS - 1;
    expect(cache.get("iris|fabric|1.21.1")).toBe("available");
    cache.forget("1.21.1");
    expect(cache.get("iris|fabric|1.21.1")).toBeUndefined();
    expect(cache.get("iris|fabric|1.20.1")).toBe("no_build");
    now = CACHE_TTL_MS;
    expect(cache.get("iris|fabric|1.20.1")).toBeUndefined();
  });
});
