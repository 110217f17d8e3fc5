// The dependencies tour of the installed list: on which mod it runs, which steps it has, and
// when it may start. It runs once per instance shown: idle until the installed list is on
// screen, then armed until the screen is free and the list has settled, then running or spent.
import type { DepRoot, InstalledMod } from "../bindings";

export type DepsTourStep = "cell" | "requires" | "optional" | "requiredBy";
export type DepsTourPhase = "idle" | "armed" | "running" | "spent";

export interface DepsTourPlan {
  /** The mod whose dependency cell the tour explains. */
  sha1: string;
  /** An enabled row the mod requires, shown for "required by". */
  librarySha1?: string;
  steps: DepsTourStep[];
}

const lower = (s: string) => s.toLowerCase();

/**
 * The tour's target among the rows of the current page: an enabled mod whose dependencies are
 * known and not empty, preferring the first that requires an installed, enabled row of the list.
 */
export function pickDepsTour(page: InstalledMod[], all: InstalledMod[], rootOf: (sha1: string) => DepRoot | undefined): DepsTourPlan | undefined {
  const candidates = page.flatMap((mod) => {
    const root = mod.enabled ? rootOf(mod.sha1) : undefined;
    return root && !root.deps_unknown && root.required.length + root.optional.length > 0 ? [{ mod, root }] : [];
  });
  const libraryOf = (mod: InstalledMod, root: DepRoot) => {
    for (const node of root.required) {
      if (!node.installed) continue;
      const lib = all.find((m) => m.enabled && m.project_id === node.project_id && lower(m.sha1) !== lower(mod.sha1));
      if (lib) return lib;
    }
    return undefined;
  };
  const withLibrary = candidates.map((c) => ({ ...c, lib: libraryOf(c.mod, c.root) })).find((c) => c.lib);
  const chosen = withLibrary ?? candidates[0];
  if (!chosen) return undefined;
  const lib = withLibrary?.lib;
  const steps: DepsTourStep[] = ["cell", "requires"];
  if (chosen.root.optional.length > 0) steps.push("optional");
  if (lib) steps.push("requiredBy");
  return { sha1: lower(chosen.mod.sha1), librarySha1: lib ? lower(lib.sha1) : undefined, steps };
}

/** Whether the element with focus takes typing: the tour would steal it, so it is spent instead. */
export function typingIn(el: Element | null): boolean {
  if (!el) return false;
  const tag = el.tagName.toLowerCase();
  if (tag === "textarea") return true;
  if (tag === "input") return !["checkbox", "radio", "button", "submit", "reset", "range", "color", "file"].includes((el as HTMLInputElement).type);
  return (el as HTMLElement).isContentEditable === true;
}
