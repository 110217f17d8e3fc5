// Installing a catalogue pack: a version is fetched into staging and inspected for the picker,
// with the catalogue it came from remembered for the import. Quick install takes the newest
// version (for the game-version filter when set) and falls back to the details when it can't.
import type { Error as AppError, ModSource, Result } from "../bindings";
import type { ModpackHit, ModpackVersionEntry } from "./api";
import { versionsFor } from "./browse";
import type { CatalogueHints } from "./picker";

/** The newest version by publication date, of those for the filter's game version. */
export function newestVersion(versions: ModpackVersionEntry[], mc: string): ModpackVersionEntry | undefined {
  const time = (v: ModpackVersionEntry) => Date.parse(v.date_published) || 0;
  return versionsFor(versions, mc).reduce<ModpackVersionEntry | undefined>((best, v) => (!best || time(v) > time(best) ? v : best), undefined);
}

export interface InstallDeps {
  versions: (source: ModSource, projectId: string) => Promise<Result<ModpackVersionEntry[], AppError>>;
  fetch: (source: ModSource, projectId: string, versionId: string) => Promise<Result<string, AppError>>;
  open: (path: string, hints: CatalogueHints) => Promise<boolean>;
}

export type FetchOutcome = { kind: "opened" } | { kind: "blocked" } | { kind: "error"; error: unknown };

/** Fetches one version and opens the picker on it. */
export async function fetchAndOpen(deps: InstallDeps, hit: ModpackHit, versionId: string): Promise<FetchOutcome> {
  const r = await deps.fetch(hit.source, hit.project_id, versionId).catch((error: unknown) => ({ status: "error" as const, error }));
  if (r.status !== "ok") {
    const kind = (r.error as { kind?: string } | undefined)?.kind;
    return kind === "modpack_cf_distribution_disabled" ? { kind: "blocked" } : { kind: "error", error: r.error };
  }
  // An inspection failure has said so in its toast.
  await deps.open(r.data, { source: hit.source, projectId: hit.project_id, versionId });
  return { kind: "opened" };
}

/** "details" when the pack's details should open instead of an install. */
export async function quickInstall(deps: InstallDeps, hit: ModpackHit, mc: string): Promise<"opened" | "details"> {
  if (hit.distribution_allowed === false) return "details";
  const r = await deps.versions(hit.source, hit.project_id).catch(() => undefined);
  const newest = r?.status === "ok" ? newestVersion(r.data, mc) : undefined;
  if (!newest) return "details";
  return (await fetchAndOpen(deps, hit, newest.id)).kind === "opened" ? "opened" : "details";
}
