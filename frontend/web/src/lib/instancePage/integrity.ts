// How a recorded integrity result reads, and the verify and repair operations.
import { get } from "svelte/store";
import { commands, events, type CategoryReport, type IntegrityStatus, type VerifyReport } from "../bindings";
import { describeFailure, translate } from "../i18n";
import { subscription } from "../ipc";
import { operationId, operations } from "../ops/store";
import { toasts } from "../widgets/toasts";
import { refreshInstances } from "../app/root";
import { instances } from "../app/state";

/** When this page started: healthy results recorded before it count as not checked. */
export const pageStartedAt = Date.now();

export type IntegrityState = { kind: "ok" } | { kind: "notes"; forgeUnchecked: boolean } | { kind: "damaged"; problems: number };

type Recorded = Pick<IntegrityStatus, "healthy" | "categories" | "problem_count" | "forge_installer" | "manifest_recoverable">;

export function integrityState(r: Recorded): IntegrityState {
  if (r.healthy) return { kind: "ok" };
  const notes = r.categories.reduce((n, c) => n + (c.built_differently ?? 0), 0) + (r.forge_installer ? 1 : 0);
  if (notes > 0 && r.problem_count - notes <= 0 && !r.manifest_recoverable) return { kind: "notes", forgeUnchecked: !!r.forge_installer };
  return { kind: "damaged", problems: r.problem_count };
}

/** The recorded result to show, or none: only damage survives from before this page started. */
export function shownResult(r: IntegrityStatus | null, startedAt = pageStartedAt): IntegrityStatus | undefined {
  if (!r) return undefined;
  if (integrityState(r).kind !== "damaged" && r.checked_unix_ms < startedAt) return undefined;
  return r;
}

/** One category's line: damage, files built differently, or all good. */
export function categoryLine(c: CategoryReport): { tone: "warning" | "info" | "ok"; key: string; values: Record<string, number> } {
  if (c.missing > 0 || c.corrupt > 0) return { tone: "warning", key: "instance.integrity.countProblems", values: { corrupt: c.corrupt, missing: c.missing } };
  if ((c.built_differently ?? 0) > 0) return { tone: "info", key: "instance.integrity.countBuiltDifferently", values: { count: c.built_differently ?? 0 } };
  return { tone: "ok", key: "instance.integrity.countOk", values: { ok: c.ok, total: c.total } };
}

const asRecorded = (r: VerifyReport): Recorded => ({
  healthy: r.healthy, categories: r.categories, problem_count: r.problems.length, forge_installer: r.forge_installer, manifest_recoverable: r.manifest_recoverable,
});

/** The toast after a verify or a repair. */
export function outcomeToast(kind: "verify" | "repair", name: string, r: VerifyReport): { success: boolean; key: string; values: Record<string, unknown> } {
  const count = r.problems.length;
  if (kind === "repair") {
    return r.healthy
      ? { success: true, key: "instance.integrity.toastRepaired", values: { name } }
      : { success: false, key: "instance.integrity.toastRepairPartial", values: { name, count } };
  }
  const state = integrityState(asRecorded(r));
  if (state.kind === "ok") return { success: true, key: "instance.integrity.toastVerifyOk", values: { name } };
  if (state.kind === "notes") {
    return state.forgeUnchecked
      ? { success: false, key: "instance.integrity.toastVerifyForgeUnchecked", values: { name } }
      : { success: true, key: "instance.integrity.toastVerifyNoDamage", values: { name } };
  }
  return { success: false, key: "instance.integrity.toastVerifyProblems", values: { name, count } };
}

/** Runs a verify or a repair as an operation of the instance, with its progress and toast. */
export async function runIntegrity(kind: "verify" | "repair", instanceId: string): Promise<void> {
  if (operations.busyFor({ instanceId })) return;
  const name = get(instances).find((i) => i.id === instanceId)?.name ?? instanceId;
  const id = operationId(kind);
  const stop = subscription(
    events.verifyProgress.listen(({ payload: p }) => {
      if (p.instance_id !== instanceId) return;
      operations.update(id, { phase: p.phase, progress: { current: p.files_done, total: p.files_total, unit: "files" } });
    }),
    "integrity",
  );
  try {
    await operations.register(id, kind, { instanceId }, name, "serial");
    const call = kind === "verify" ? commands.verifyInstance : commands.repairInstance;
    const r = await call(instanceId).catch((e) => ({ status: "error" as const, error: e }));
    if (r.status === "error") {
      operations.finish(id, "failed", null, r.error);
      toasts.warning(translate("instance.integrity.toastError", { name, error: describeFailure(r.error) }));
      return;
    }
    const toast = outcomeToast(kind, name, r.data);
    operations.finish(id, toast.success ? "ok" : "partial");
    if (toast.success) toasts.success(translate(toast.key, toast.values));
    else toasts.warning(translate(toast.key, toast.values));
  } catch {
    // Cancelled while queued: nothing to say.
  } finally {
    stop();
    await refreshInstances();
  }
}
