// What the installed list knows about updates: the last check per instance (stored or run here),
// one running check per instance, the rows dropped after an update, hold or removal, and the
// pure rules of the update screens (candidates, summaries, the CurseForge banner, compat hints).
import { writable, type Readable } from "svelte/store";
import type { CommandResult } from "../ipc";
import type { Error as AppError, KeyStatus, ModCompat, ModLocalCompat, ModSource } from "../bindings";
import type { ModUpdateCheck, StoredUpdateCheck } from "./api";

export interface KnownCheck {
  checkedAtMs: number;
  results: ModUpdateCheck[];
  /** Run in this front end (a stored answer never replaces it). */
  live: boolean;
}

export interface InstanceUpdates {
  check?: KnownCheck;
  checking: boolean;
  error?: AppError;
}

export interface UpdateStoreDeps {
  check(instanceId: string): Promise<CommandResult<ModUpdateCheck[], AppError>>;
  last(instanceId: string): Promise<CommandResult<StoredUpdateCheck | null, AppError>>;
  now?: () => number;
}

export function createUpdateStore(deps: UpdateStoreDeps) {
  const state = writable<Record<string, InstanceUpdates>>({});
  const running = new Map<string, Promise<void>>();
  const now = deps.now ?? (() => Date.now());
  const patch = (id: string, f: (s: InstanceUpdates) => InstanceUpdates) => state.update((all) => ({ ...all, [id]: f(all[id] ?? { checking: false }) }));

  return {
    subscribe: state.subscribe as Readable<Record<string, InstanceUpdates>>["subscribe"],
    /** Reads the stored check when the instance is shown; one run here stays newer. */
    async shown(instanceId: string) {
      const r = await deps.last(instanceId);
      if (r.status !== "ok" || !r.data) return;
      const stored = r.data;
      patch(instanceId, (s) => (s.check && (s.check.live || s.check.checkedAtMs > stored.checked_at_secs * 1000) ? s : { ...s, check: { checkedAtMs: stored.checked_at_secs * 1000, results: stored.results, live: false } }));
    },
    /** Runs a check; a second request while one runs shares it. */
    check(instanceId: string): Promise<void> {
      const busy = running.get(instanceId);
      if (busy) return busy;
      patch(instanceId, (s) => ({ ...s, checking: true, error: undefined }));
      const run = (async () => {
        try {
          const r = await deps.check(instanceId);
          if (r.status === "ok") patch(instanceId, (s) => ({ ...s, checking: false, check: { checkedAtMs: now(), results: r.data, live: true } }));
          else patch(instanceId, (s) => ({ ...s, checking: false, error: r.error }));
        } catch (e) {
          patch(instanceId, (s) => ({ ...s, checking: false }));
          throw e;
        } finally {
          running.delete(instanceId);
        }
      })();
      running.set(instanceId, run);
      return run;
    },
    /** Drops the results of updated, held or removed mods. */
    drop(instanceId: string, keep: (r: ModUpdateCheck) => boolean) {
      patch(instanceId, (s) => (s.check ? { ...s, check: { ...s.check, results: s.check.results.filter(keep) } } : s));
    },
  };
}

export type UpdateStore = ReturnType<typeof createUpdateStore>;

export type Available = ModUpdateCheck & { state: Extract<ModUpdateCheck["state"], { kind: "update_available" }> };

/** The rows with an update, sorted by name. */
export function candidates(results: ModUpdateCheck[]): Available[] {
  return results.filter((r): r is Available => r.state.kind === "update_available").sort((a, b) => a.name.toLowerCase().localeCompare(b.name.toLowerCase()));
}

export const projectKey = (source: ModSource, projectId: string) => `${source}:${projectId}`;

/** Whether the CurseForge key banner shows after a check. */
export function needsKeyBanner(results: ModUpdateCheck[] | undefined, key: KeyStatus | undefined): boolean {
  if (!results?.some((r) => r.source === "curseforge" && r.state.kind === "check_failed")) return false;
  return key === "missing" || key === "unknown";
}

/** Failures after which the old jar may not be back in place; every other one kept it. */
const NOT_KEPT = new Set<AppError["kind"]>(["content_update_rollback_incomplete", "content_update_unfinished"]);
export const previousKept = (e: AppError) => !NOT_KEPT.has(e.kind);

export type UpdateOutcome = { sha1: string; name: string } & ({ ok: true; installed: string[] } | { ok: false; reason: string; kept: boolean });

/** The summary toast of several updates: title and lines, as message keys and values. */
export function summarise(outcomes: UpdateOutcome[], tr: (key: string, values?: Record<string, unknown>) => string): { kind: "success" | "warning"; title: string; lines: string[] } {
  const ok = outcomes.filter((o) => o.ok);
  const failed = outcomes.filter((o): o is Extract<UpdateOutcome, { ok: false }> => !o.ok);
  const installed = [...new Set(ok.flatMap((o) => (o.ok ? o.installed : [])))];
  const lines: string[] = [];
  if (installed.length) lines.push(tr("mods.updates.installedDeps", { names: installed.join(", ") }));
  lines.push(...new Set(failed.map((f) => f.reason)));
  if (failed.length && failed.every((f) => f.kept)) lines.push(tr("mods.updates.previousKept"));
  if (!failed.length) return { kind: "success", title: tr("mods.installed.toastUpdated", { count: ok.length }), lines };
  return { kind: "warning", title: tr("mods.installed.toastUpdatedFailed", { count: ok.length, failed: failed.length }), lines };
}

export type Hint = { key: string; values: Record<string, string>; tip: { key: string; values: Record<string, string> } };

/** Why a file may not suit the instance; the first reason is shown, the rest counted. */
export function compatHints(local: ModLocalCompat | undefined, live: ModCompat | undefined, instance: { loader: string; mc: string }): Hint[] {
  const out: Hint[] = [];
  if (local?.loader_mismatch) {
    const detected = local.detected_loader ?? "?";
    out.push({ key: "mods.installed.reasonLoaderMismatch", values: { loader: detected }, tip: { key: "mods.installed.incompatHintLoader", values: { detected, loader: instance.loader } } });
  }
  if (local?.platform_mismatch || live?.status.status === "incompatible") {
    const values = { loader: instance.loader, mc: instance.mc };
    out.push({ key: "mods.installed.reasonNoRelease", values, tip: { key: "mods.installed.incompatHintNoRelease", values } });
  }
  return out;
}

/** Rows the offline scan or the live check calls incompatible. */
export function incompatibleCount(local: ModLocalCompat[], live: ModCompat[]): number {
  const bad = new Set(local.filter((l) => l.loader_mismatch || l.platform_mismatch).map((l) => l.sha1));
  for (const l of live) if (l.status.status === "incompatible") bad.add(l.sha1);
  return bad.size;
}
