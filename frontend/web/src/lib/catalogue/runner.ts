// The install runner: every mod install and update of the front end runs as an operation that
// follows the back end's "mod-install-progress" for its instance until the command answers.
import type { CommandResult } from "../ipc";
import type { ModInstallProgress } from "../bindings";
import { operationId, type OperationsStore } from "../ops/store";

export interface RunnerDeps {
  ops: Pick<OperationsStore, "register" | "update" | "finish">;
  listenProgress: (cb: (p: ModInstallProgress) => void) => Promise<() => void>;
  newId?: (kind: "mod-install" | "mod-update") => string;
}

export interface RunRequest<T, E> {
  kind: "mod-install" | "mod-update";
  instanceId: string;
  title: string;
  /** The projects this run installs; another install's events on the same instance are not ours. */
  projects?: string[];
  run: () => Promise<CommandResult<T, E>>;
  details?: (value: T) => unknown[] | null;
}

export async function runModInstall<T, E>(deps: RunnerDeps, req: RunRequest<T, E>): Promise<CommandResult<T, E>> {
  const id = (deps.newId ?? operationId)(req.kind);
  await deps.ops.register(id, req.kind, { instanceId: req.instanceId }, req.title, "concurrent");
  // Listening starts before the command, so its first event is not missed.
  const stop = await deps.listenProgress((p) => {
    if (p.instance_id !== req.instanceId || (req.projects && !req.projects.includes(p.project_id))) return;
    deps.ops.update(id, { phase: p.phase, progress: p.total > 0 ? { current: p.current, total: p.total, unit: "files" } : null });
  });
  try {
    const result = await req.run();
    if (result.status === "ok") deps.ops.finish(id, "ok", req.details?.(result.data) ?? null);
    else deps.ops.finish(id, "failed", null, result.error);
    return result;
  } catch (e) {
    deps.ops.finish(id, "failed", null, e);
    throw e;
  } finally {
    stop();
  }
}
