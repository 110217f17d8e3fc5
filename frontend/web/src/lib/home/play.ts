// Starting, installing and stopping games from the home screen, the library and the instance page.
import { get, writable } from "svelte/store";
import { commands, events, type QuickPlay } from "../bindings";
import { describeFailure, translate } from "../i18n";
import { subscription } from "../ipc";
import { operationId, operations } from "../ops/store";
import { toasts } from "../widgets/toasts";
import { activateInstance, refreshInstances } from "../app/root";
import { activeInstanceId, instances } from "../app/state";
import { play } from "../launch/flow";

/** Ids of instances whose game files are being installed from this page. */
export const installing = writable<Set<string>>(new Set());

/** Starts the game of an instance through the launch flow (its questions, its error banner). */
export function startPlay(instanceId: string, quickPlay: QuickPlay | null = null): Promise<void> {
  return play(instanceId, quickPlay);
}

/** Installs an instance's game files as an operation with the install progress as its progress. */
export async function installGame(instanceId: string): Promise<boolean> {
  if (get(installing).has(instanceId)) return false;
  const name = get(instances).find((i) => i.id === instanceId)?.name ?? instanceId;
  const id = operationId("game-install");
  installing.update((s) => new Set(s).add(instanceId));
  const stop = subscription(
    events.installProgress.listen(({ payload: p }) =>
      operations.update(id, { phase: p.phase, progress: p.files_total > 0 ? { current: p.files_done, total: p.files_total, unit: "files" } : null }),
    ),
    "install",
  );
  try {
    await operations.register(id, "game-install", { instanceId }, name, "serial");
    const r = await commands.installInstance(instanceId).catch((e) => ({ status: "error" as const, error: e }));
    operations.finish(id, r.status === "ok" ? "ok" : "failed", r.status === "ok" ? r.data : null);
    if (r.status === "error") toasts.warning(translate("home.installFailed", { name }), [describeFailure(r.error)]);
    return r.status === "ok";
  } catch {
    return false; // cancelled while queued
  } finally {
    stop();
    installing.update((s) => {
      const next = new Set(s);
      next.delete(instanceId);
      return next;
    });
    await refreshInstances();
  }
}

/** Play from a card: make it active first, then install what is missing or start the game. */
export async function playFromCard(instanceId: string): Promise<void> {
  if (instanceId !== get(activeInstanceId)) {
    await activateInstance(instanceId);
    if (get(activeInstanceId) !== instanceId) return;
  }
  const inst = get(instances).find((i) => i.id === instanceId);
  if (!inst) return;
  if (!inst.ready && inst.mc_version) await installGame(instanceId);
  else await startPlay(instanceId);
}

/** Stops a running game; a failure is an error notice titled "Stop". */
export async function stopGame(instanceId: string): Promise<boolean> {
  const r = await commands.stopInstance(instanceId).catch((e) => ({ status: "error" as const, error: e }));
  if (r.status === "error") toasts.warning(translate("sidebar.stop"), [describeFailure(r.error)]);
  return r.status === "ok";
}
