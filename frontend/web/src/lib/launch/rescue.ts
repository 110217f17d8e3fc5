// The Java rescue's search: which Javas on this computer could run a version that needs Java R.
import type { DetectedJava } from "../bindings";

export type Tr = (key: string, values?: Record<string, unknown>) => string;

/** Java 8 games need exactly 8; later ones run on their major or anything newer. */
export const fitsMajor = (found: number, required: number) => (required === 8 ? found === 8 : found >= required);

export interface Candidate {
  path: string;
  home: string;
  major: number;
  version: string | null;
}

/**
 * The detected Javas that fit, with those of unknown major checked (`check` answers the major, or
 * null), `limit` at a time; the required major first, then the newest.
 */
export async function findCandidates(
  detected: DetectedJava[],
  required: number,
  check: (path: string) => Promise<number | null>,
  limit = 4,
): Promise<Candidate[]> {
  const found: Candidate[] = [];
  for (const j of detected)
    if (j.major !== null && fitsMajor(j.major, required)) found.push({ path: j.path, home: j.home, major: j.major, version: j.version });
  const unknown = detected.filter((j) => j.major === null);
  for (let i = 0; i < unknown.length; i += limit) {
    const batch = unknown.slice(i, i + limit);
    const majors = await Promise.all(batch.map((j) => check(j.path).catch(() => null)));
    batch.forEach((j, k) => {
      const major = majors[k];
      if (major !== null && fitsMajor(major, required)) found.push({ path: j.path, home: j.home, major, version: j.version });
    });
  }
  return found.sort((a, b) => Number(b.major === required) - Number(a.major === required) || b.major - a.major);
}

/** "Java <version or ?> (<name of its home folder>)". */
export function candidateLabel(c: Candidate): string {
  const folder = c.home.replace(/[\\/]+$/, "").split(/[\\/]/).pop() || c.home;
  return `Java ${c.version ?? "?"} (${folder})`;
}

/** What the panel says about the search. */
export function searchText(t: Tr, major: number, outcome: "failed" | number): string {
  const exact = major === 8 ? "Exact" : "";
  if (outcome === "failed") return t(`java.rescue.searchFailed${exact}`, { major });
  return t(outcome === 0 ? `java.rescue.none${exact}` : `java.rescue.offer${exact}`, { major });
}
