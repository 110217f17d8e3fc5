// Which shader loader suits an instance: the candidates per mod loader, OptiFine's Forge builds
// by game version, the availability answers (cached for five minutes) and the hint they add up to.

export type ModLoader = "vanilla" | "fabric" | "quilt" | "forge" | "neoforge";
export type ShaderLoader = "iris" | "oculus";
export type Availability = "available" | "no_build" | "unknown";
export type Installability = "installable" | "not_installable" | "unknown";

export const IRIS_PROJECT = "YL57xq9U";
export const OCULUS_PROJECT = "GchcoXML";
export const PROJECT_OF: Record<ShaderLoader, string> = { iris: IRIS_PROJECT, oculus: OCULUS_PROJECT };
export const OPTIFINE_DOWNLOADS = "https://optifine.net/downloads";

/** One shader loader build looked for on Modrinth: the shader loader and the mod loader it targets. */
export interface Candidate {
  shader: ShaderLoader;
  loader: Exclude<ModLoader, "vanilla">;
}

export function candidatesFor(loader: ModLoader): Candidate[] {
  switch (loader) {
    case "fabric":
      return [{ shader: "iris", loader: "fabric" }];
    case "quilt":
      return [{ shader: "iris", loader: "quilt" }, { shader: "iris", loader: "fabric" }];
    case "neoforge":
      return [{ shader: "iris", loader: "neoforge" }, { shader: "oculus", loader: "neoforge" }];
    case "forge":
      return [{ shader: "oculus", loader: "forge" }];
    case "vanilla":
      return [{ shader: "iris", loader: "fabric" }, { shader: "iris", loader: "neoforge" }, { shader: "oculus", loader: "forge" }];
  }
}

const OPTIFINE_RELEASE = new Set([
  "1.7.2", "1.7.10", "1.8", "1.8.8", "1.8.9", "1.9", "1.9.2", "1.9.4", "1.10", "1.10.2", "1.11", "1.11.2",
  "1.12", "1.12.1", "1.12.2", "1.14.4", "1.15.2", "1.16.1", "1.16.2", "1.16.3", "1.16.4", "1.16.5", "1.17.1",
  "1.18", "1.18.1", "1.18.2", "1.19", "1.19.1", "1.19.2", "1.19.3", "1.19.4", "1.20.1", "1.20.4", "1.21.1",
  "1.21.3", "1.21.4", "1.21.11",
]);
const OPTIFINE_PREVIEW = new Set(["1.20", "1.20.6", "1.21.8", "1.21.10"]);

/** OptiFine's Forge-compatible build for a game version: a release, only a preview, or none. */
export function optifineFor(mc: string): "release" | "preview" | null {
  if (OPTIFINE_RELEASE.has(mc)) return "release";
  if (OPTIFINE_PREVIEW.has(mc)) return "preview";
  return null;
}

/** What an installed mod must be for the hint to stay quiet. */
export interface InstalledModLike {
  name: string;
  filename: string;
  project_id: string | null;
  enabled: boolean;
}

function isShaderLoader(m: InstalledModLike, which: "iris" | "oculus" | "optifine"): boolean {
  if (which !== "optifine" && m.project_id === PROJECT_OF[which]) return true;
  const words = `${m.name} ${m.filename}`.toLowerCase();
  return new RegExp(`(^|[^a-z])${which}([^a-z]|$)`).test(words);
}

/** A non-vanilla instance with an enabled shader loader that fits needs no hint. */
export function hasFittingShaderLoader(loader: ModLoader, mods: InstalledModLike[]): boolean {
  const fitting: Record<ModLoader, ("iris" | "oculus" | "optifine")[]> = {
    fabric: ["iris"],
    quilt: ["iris"],
    neoforge: ["iris", "oculus"],
    forge: ["oculus", "optifine"],
    vanilla: [],
  };
  return mods.some((m) => m.enabled && fitting[loader].some((w) => isShaderLoader(m, w)));
}

/** Availability answers, kept for five minutes per key. */
export const CACHE_TTL_MS = 300_000;
export class AvailabilityCache<V> {
  private entries = new Map<string, { value: V; at: number }>();
  constructor(private now: () => number = () => Date.now()) {}
  get(key: string): V | undefined {
    const e = this.entries.get(key);
    if (!e) return undefined;
    if (this.now() - e.at >= CACHE_TTL_MS) {
      this.entries.delete(key);
      return undefined;
    }
    return e.value;
  }
  set(key: string, value: V) {
    this.entries.set(key, { value, at: this.now() });
  }
  /** "Check again": every answer about this game version goes. */
  forget(mc: string) {
    for (const key of [...this.entries.keys()]) if (key.endsWith(`|${mc}`)) this.entries.delete(key);
  }
}
/** Shared by every hint on the page, whichever instance it shows. */
export const shaderCache = new AvailabilityCache<Availability>();
export const loaderCache = new AvailabilityCache<Installability>();

export const candidateKey = (c: Candidate, mc: string) => `${c.shader}|${c.loader}|${mc}`;
export const loaderKey = (loader: ModLoader, mc: string) => `${loader}|${mc}`;

export interface Option {
  kind: "modrinth" | "optifine";
  shader?: ShaderLoader;
  preview?: boolean;
}

export type Hint =
  | { kind: "none" }
  | { kind: "options"; options: Option[]; unchecked: ShaderLoader[] }
  | { kind: "unchecked"; unchecked: ShaderLoader[] }
  | { kind: "quiltFabricOnly" }
  | { kind: "noneFound"; loader: "fabric" | "quilt" | "neoforge" | "forge" }
  | { kind: "vanilla"; lines: { loader: "fabric" | "neoforge" | "forge"; options: Option[] }[] }
  | { kind: "vanillaUnchecked" }
  | { kind: "vanillaNoneFound" };

/** The hint for a loader instance once every candidate's availability is known. */
export function loaderHint(loader: Exclude<ModLoader, "vanilla">, mc: string, answers: Map<string, Availability>): Hint {
  const cands = candidatesFor(loader);
  const state = (c: Candidate) => answers.get(candidateKey(c, mc)) ?? "unknown";
  const options: Option[] = [];
  const unchecked: ShaderLoader[] = [];
  // Quilt: Iris marked for Quilt counts; its Fabric build alone does not.
  const own = loader === "quilt" ? cands.slice(0, 1) : cands;
  for (const c of own) {
    const s = state(c);
    if (s === "available" && !options.some((o) => o.shader === c.shader)) options.push({ kind: "modrinth", shader: c.shader });
    else if (s === "unknown" && !unchecked.includes(c.shader)) unchecked.push(c.shader);
  }
  if (loader === "forge") {
    const of = optifineFor(mc);
    if (of) options.push({ kind: "optifine", preview: of === "preview" });
  }
  if (options.length) return { kind: "options", options, unchecked };
  if (unchecked.length) return { kind: "unchecked", unchecked };
  if (loader === "quilt" && state(cands[1]) === "available") return { kind: "quiltFabricOnly" };
  return { kind: "noneFound", loader };
}

/** The hint for a vanilla instance: which mod loader would bring a shader loader along. */
export function vanillaHint(mc: string, answers: Map<string, Availability>, loaders: Map<string, Installability>): Hint {
  const lines: { loader: "fabric" | "neoforge" | "forge"; options: Option[] }[] = [];
  let uncertain = false;
  for (const c of candidatesFor("vanilla")) {
    const loader = c.loader as "fabric" | "neoforge" | "forge";
    const installable = loaders.get(loaderKey(loader, mc)) ?? "unknown";
    const s = answers.get(candidateKey(c, mc)) ?? "unknown";
    const options: Option[] = s === "available" ? [{ kind: "modrinth", shader: c.shader }] : [];
    if (loader === "forge") {
      const of = optifineFor(mc);
      if (of) options.push({ kind: "optifine", preview: of === "preview" });
    }
    if (installable === "unknown" || (s === "unknown" && !options.length)) uncertain = true;
    if (installable === "installable" && options.length) lines.push({ loader, options });
  }
  if (lines.length) return { kind: "vanilla", lines };
  return uncertain ? { kind: "vanillaUnchecked" } : { kind: "vanillaNoneFound" };
}
