// Optimise: learn the instance's cross-catalogue mod identities, resolve the curated plan, then
// install what it offers one entry after another and sum up the results.
import type { CommandResult } from "../ipc";
import type { Error as AppError, LoaderKind, OptimiseEntry, OptimisePlan } from "../bindings";

type Result<T> = CommandResult<T, AppError>;

/**
 * One learning run per instance at a time: a request during a run waits for it and then runs
 * once more (the run in progress may have started before the mods it should see). Failures
 * are only logged.
 */
export function crossIdLearner(learn: (instanceId: string) => Promise<Result<unknown>>, log: (msg: string) => void = console.warn) {
  const running = new Map<string, Promise<void>>();
  const again = new Map<string, Promise<void>>();

  function start(id: string): Promise<void> {
    const run = learn(id)
      .then((r) => void (r.status === "error" && log(`learning cross ids of ${id} failed: ${r.error.kind}`)), (e) => log(`learning cross ids of ${id} failed: ${e}`))
      .finally(() => running.get(id) === run && running.delete(id));
    running.set(id, run);
    return run;
  }

  return (id: string): Promise<void> => {
    const queued = again.get(id);
    if (queued) return queued;
    const current = running.get(id);
    if (!current) return start(id);
    const next = current.then(() => {
      again.delete(id);
      return start(id);
    });
    again.set(id, next);
    return next;
  };
}

export interface ResolveDeps {
  learn: (instanceId: string) => Promise<void>;
  resolve: (instanceId: string, mcVersion: string, loader: LoaderKind) => Promise<Result<OptimisePlan>>;
  activeInstance: () => string | undefined;
}

export type Resolved = { kind: "plan"; plan: OptimisePlan } | { kind: "failed"; error: unknown } | { kind: "dropped" };

/** Learns, then resolves; the answer is dropped when another instance became active meanwhile. */
export async function resolvePlan(deps: ResolveDeps, instance: { id: string; mc_version: string; loader: LoaderKind }): Promise<Resolved> {
  await deps.learn(instance.id);
  const r = await deps.resolve(instance.id, instance.mc_version, instance.loader).catch((error: unknown) => ({ status: "error" as const, error }));
  if (deps.activeInstance() !== instance.id) return { kind: "dropped" };
  return r.status === "ok" ? { kind: "plan", plan: r.data } : { kind: "failed", error: r.error };
}

export interface PlanSections {
  install: OptimiseEntry[];
  installed: OptimiseEntry[];
  skipped: OptimiseEntry[];
}

export function planSections(plan: OptimisePlan): PlanSections {
  const out: PlanSections = { install: [], installed: [], skipped: [] };
  for (const e of plan.entries) {
    if (e.status.status === "will_install") out.install.push(e);
    else if (e.status.status === "already_installed") out.installed.push(e);
    else out.skipped.push(e);
  }
  return out;
}

/** The reason a skipped entry shows. */
export const skipReasonKey = (e: OptimiseEntry) =>
  e.status.status === "unavailable_for_version" ? "optimise.statusUnavailable" : e.status.status === "conflict_optifine" ? "optimise.statusConflictOptifine" : "optimise.statusUnknown";

export interface InstallCounts {
  installed: number;
  skipped: number;
  failed: number;
}

/** Installs each entry that will install and has a version, in plan order, one after another. */
export async function installPlan(plan: OptimisePlan, install: (entry: OptimiseEntry & { version: NonNullable<OptimiseEntry["version"]> }) => Promise<Result<unknown>>): Promise<InstallCounts> {
  const counts: InstallCounts = { installed: 0, skipped: 0, failed: 0 };
  for (const entry of plan.entries) {
    if (entry.status.status !== "will_install" || !entry.version) continue;
    const r = await install(entry as OptimiseEntry & { version: NonNullable<OptimiseEntry["version"]> }).catch(() => undefined);
    if (r?.status === "ok") counts.installed++;
    else if (r?.error.kind === "mods_already_installed") counts.skipped++;
    else counts.failed++;
  }
  return counts;
}

export function installToast(c: InstallCounts): { kind: "success" | "warning"; key: string; values: Record<string, number> } {
  return c.failed > 0
    ? { kind: "warning", key: "optimise.toastSomeFailed", values: { installed: c.installed, failed: c.failed } }
    : { kind: "success", key: "optimise.toastDone", values: { installed: c.installed, skipped: c.skipped } };
}
