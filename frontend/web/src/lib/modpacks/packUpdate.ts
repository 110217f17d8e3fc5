// One pack update from preparing to applying: the staged version, its difference with the pack
// as installed, the world count for the backup choice, the apply's progress and its failure.
import { get, writable } from "svelte/store";
import type { Error as AppError, InstanceWithStatus, ModpackProgress, ModSource, Result } from "../bindings";
import type { ModpackUpdateDiff, ModpackUpdateOutcome } from "./packApi";

export type UpdatePhase = "idle" | "preparing" | "confirming" | "applying";

export interface UpdateState {
  phase: UpdatePhase;
  staged?: string;
  versionId?: string;
  versionNumber?: string;
  diff?: ModpackUpdateDiff;
  /** Unknown when the worlds could not be listed. */
  worlds?: number;
  progress?: ModpackProgress;
  error?: string;
}

export interface UpdateDeps {
  fetch(source: ModSource, projectId: string, versionId: string): Promise<Result<string, AppError>>;
  compute(instanceId: string, staged: string): Promise<Result<ModpackUpdateDiff, AppError>>;
  worlds(instanceId: string): Promise<Result<unknown[], AppError>>;
  /** Runs the apply; `progress` gets every phase message. */
  apply(instance: InstanceWithStatus, staged: string, versionId: string, backupWorlds: boolean, progress: (m: ModpackProgress) => void): Promise<Result<ModpackUpdateOutcome, AppError>>;
  describe(e: unknown): string;
  /** After a committed update. */
  applied(instanceId: string): Promise<void> | void;
}

const failed = (e: unknown) => ({ status: "error" as const, error: e as AppError });

export function createUpdateController(deps: UpdateDeps) {
  const state = writable<UpdateState>({ phase: "idle" });
  return {
    subscribe: state.subscribe,
    /** Stages the version and works out what it changes; only for a pack with a project and when idle. */
    async prepare(instance: InstanceWithStatus, version: { id: string; version_number: string }): Promise<void> {
      if (get(state).phase !== "idle" || !instance.mrpack_project_id) return;
      state.set({ phase: "preparing", versionId: version.id, versionNumber: version.version_number });
      const staged = await deps.fetch(instance.mrpack_source ?? "modrinth", instance.mrpack_project_id, version.id).catch(failed);
      if (staged.status !== "ok") return void state.set({ phase: "idle", error: deps.describe(staged.error) });
      const diff = await deps.compute(instance.id, staged.data).catch(failed);
      if (diff.status !== "ok") return void state.set({ phase: "idle", error: deps.describe(diff.error) });
      const worlds = await deps.worlds(instance.id).catch(failed);
      state.set({ phase: "confirming", staged: staged.data, versionId: version.id, versionNumber: version.version_number, diff: diff.data, worlds: worlds.status === "ok" ? worlds.data.length : undefined });
    },
    /** Forgets the staged version; not while preparing or applying. */
    cancel() {
      if (get(state).phase === "confirming") state.set({ phase: "idle" });
    },
    async apply(instance: InstanceWithStatus, backupWorlds: boolean): Promise<boolean> {
      const s = get(state);
      if (s.phase !== "confirming" || !s.staged || !s.versionId) return false;
      state.set({ ...s, phase: "applying", progress: undefined });
      const r = await deps.apply(instance, s.staged, s.versionId, backupWorlds, (m) => state.update((x) => ({ ...x, progress: m }))).catch(failed);
      if (r.status !== "ok") {
        state.set({ phase: "idle", error: r.error == null ? undefined : deps.describe(r.error) });
        return false;
      }
      state.set({ phase: "idle" });
      await deps.applied(instance.id);
      return true;
    },
    clearError() {
      state.update((s) => ({ ...s, error: undefined }));
    },
  };
}
export type UpdateController = ReturnType<typeof createUpdateController>;

/** The apply's progress line: a message key and its values, or none between phases. */
export function progressLine(m: ModpackProgress | undefined): { key: string; values: Record<string, string | number> } | undefined {
  if (!m) return undefined;
  if (m.phase === "installing_file") return { key: "modpacks.imported.detail.updateProgressDownloading", values: { current: m.current, total: m.total, fileName: m.file_name } };
  if (m.phase === "backing_up_world") return { key: "modpacks.imported.detail.updateProgressBackingUp", values: { current: m.current, total: m.total, worldName: m.world_name } };
  if (m.phase === "applying_changes") return { key: "modpacks.imported.detail.updateProgressApplying", values: {} };
  return undefined;
}
