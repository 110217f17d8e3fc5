// A launch handed over by a desktop shortcut or a second start: make its instance active and play.
import { get } from "svelte/store";
import type { LaunchIntent } from "../bindings";
import { translate } from "../i18n";
import { toasts } from "../widgets/toasts";
import { activateInstance, refreshInstances } from "../app/root";
import { activeInstanceId, instances } from "../app/state";
import { startPlay } from "../home/play";

export async function runIntent(intent: LaunchIntent | null): Promise<void> {
  // Links to modpacks open the modpack screens, which arrive with the modpack subsystem.
  if (!intent || intent.kind !== "launch") return;
  await refreshInstances();
  if (!get(instances).some((i) => i.id === intent.instance)) {
    toasts.warning(translate("shortcut.instanceMissing"));
    return;
  }
  if (get(activeInstanceId) !== intent.instance) {
    await activateInstance(intent.instance);
    if (get(activeInstanceId) !== intent.instance) return;
  }
  await startPlay(intent.instance, intent.quick_play);
}
