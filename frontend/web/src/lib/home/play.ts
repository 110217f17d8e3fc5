// Starting, installing and stopping games from the home screen, the library and the instance page.
import { derived, get } from "svelte/store";
import { commands, type QuickPlay } from "../bindings";
import { describeFailure, translate } from "../i18n";
import { toasts } from "../widgets/toasts";
import { activateInstance } from "../app/root";
import { activeInstanceId, instances } from "../app/state";
import { install, launchBusy, play } from "../launch/flow";

/** Ids of instances whose game files are being installed. */
export const installing = derived(launchBusy, (busy) => new Set(Object.keys(busy).filter((id) => busy[id] === "installing")));

/** Starts the game of an instance through the launch flow (its questions, its error banner). */
export function startPlay(instanceId: string, quickPlay: QuickPlay | null = null): Promise<void> {
  return play(instanceId, quickPlay);
}

/** Play from a card: make it active first, then install what is missing or start the game. */
export async function playFromCard(instanceId: string): Promise<void> {
  if (instanceId !== get(activeInstanceId)) {
    await activateInstance(instanceId);
    if (get(activeInstanceId) !== instanceId) return;
  }
  const inst = get(instances).find((i) => i.id === instanceId);
  if (!inst) return;
  if (!inst.ready && inst.mc_version) await install(instanceId);
  else await startPlay(instanceId);
}

/** Stops a running game; a failure is an error notice titled "Stop". */
export async function stopGame(instanceId: string): Promise<boolean> {
  const r = await commands.stopInstance(instanceId).catch((e) => ({ status: "error" as const, error: e }));
  if (r.status === "error") toasts.warning(translate("sidebar.stop"), [describeFailure(r.error)]);
  return r.status === "ok";
}
